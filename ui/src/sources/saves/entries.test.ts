import { describe, expect, it, vi } from 'vitest';
import { createSaveCoordination } from './coordination';
import { createPathFollowers, deleteEntry, unsavedBlock } from './entries';

const coordination = () => createSaveCoordination({ workspace: () => '/ws', openWorkspace: async () => '/ws' });

describe('moves blocked by unsaved text', () => {
  it('names the file and tells a gone file with a draft from a failed save', async () => {
    const saves = coordination();
    expect(await unsavedBlock(saves, 'plan', 'archive/plan')).toBeNull();
    await saves.enqueueWrite('plan/a.md', async () => Promise.reject('writeFailed')).catch(() => {});
    expect(await unsavedBlock(saves, 'plan', 'archive/plan')).toEqual({ code: 'unsaved', path: 'plan/a.md' });
    saves.bumpGeneration('plan/a.md');
    saves.setDraft('Plan.assets/x.md', 'draft');
    saves.markGone('Plan.assets/x.md', true);
    expect(await unsavedBlock(saves, 'Plan.md', 'Plan 2.md', 'Plan.assets')).toEqual({ code: 'gone', path: 'Plan.assets/x.md' });
  });
});

describe('deleteEntry', () => {
  function ports(saves = coordination()) {
    const calls: string[] = [];
    const followers = createPathFollowers();
    followers.register('versions', { removed: (w, p) => void calls.push(`versions ${w} ${p}`) });
    return {
      calls,
      saves,
      ports: {
        saves,
        remove: vi.fn(async (p: string) => (calls.push('remove ' + p), 'trash' as const)),
        forget: (p: string) => void calls.push('forget ' + p),
        refreshTree: () => void calls.push('refresh'),
        followers,
        workspace: '/ws',
      },
    };
  }

  it('waits for the queued writes, then deletes, forgets and tells the followers', async () => {
    const { calls, saves, ports: p } = ports();
    let finish = () => {};
    const slow = new Promise<void>((resolve) => (finish = resolve));
    void saves.enqueueWrite('a/b.md', () => slow);
    const done = deleteEntry('a', p);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls).toEqual([]);
    finish();
    expect(await done).toBe('trash');
    expect(calls).toEqual(['remove a', 'forget a', 'refresh', 'versions /ws a']);
  });

  it('deletes again when a write slipped in meanwhile', async () => {
    const { calls, saves, ports: p } = ports();
    p.remove.mockImplementationOnce(async (path: string) => {
      calls.push('remove ' + path);
      // a save that had already passed its generation check lands now
      void saves.enqueueWrite('a/b.md', async () => {});
      return 'trash';
    });
    await deleteEntry('a', p);
    expect(calls).toEqual(['remove a', 'forget a', 'refresh', 'remove a', 'refresh', 'versions /ws a']);
  });

  it('makes a pending save below the deleted folder a no-op', async () => {
    const { saves, ports: p } = ports();
    const birth = saves.generationOf('a/b.md');
    await deleteEntry('a', p);
    expect(saves.generationOf('a/b.md')).not.toBe(birth);
  });
});

describe('path followers', () => {
  it('tells every follower, logging one that fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const followers = createPathFollowers();
    const moved = vi.fn();
    followers.register('bookmarks', { moved: async () => Promise.reject('db') });
    const off = followers.register('annotations', { moved });
    await followers.moved('/ws', 'a.md', 'b.md');
    expect(moved).toHaveBeenCalledWith('/ws', 'a.md', 'b.md');
    expect(warn).toHaveBeenCalledWith('[sources] bookmarks not moved', 'db');
    off();
    await followers.moved('/ws', 'b.md', 'c.md');
    expect(moved).toHaveBeenCalledTimes(1);
    warn.mockRestore();
  });
});
