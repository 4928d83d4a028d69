// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { PathCheck } from './fileHistory';
import { pruneAtStart, type CleanupPorts } from './connect';

function fakeHistory(paths: string[]) {
  const answers: Record<string, string> = {};
  const calls: string[] = [];
  return {
    answers,
    calls,
    history: {
      dropGoneHistories: async (workspace: string, check: PathCheck) => {
        calls.push(`drop ${workspace}`);
        for (const p of paths) answers[p] = await check(p);
        return 0;
      },
      prunePartStore: async () => (calls.push('prune'), 0),
    },
  };
}

describe('start-up clean-up', () => {
  it('asks each path: present, gone on "notFound", unknown on other failures or after a workspace switch', async () => {
    const f = fakeHistory(['here.md', 'gone.md', 'locked.md', 'late.md']);
    const stamped: string[] = [];
    const ports: CleanupPorts = {
      // the workspace changes before the last path is checked
      openWorkspace: async () => (stamped.length >= 3 ? '/other' : '/ws'),
      listRoot: async () => [],
      stamp: async (path) => {
        stamped.push(path);
        if (path === 'here.md') return { size: 1, modified: 0 };
        throw path === 'locked.md' ? 'readFailed' : 'notFound';
      },
    };
    const { history, answers, calls } = f;
    await pruneAtStart(history, ports);
    expect(answers).toEqual({ 'here.md': 'present', 'gone.md': 'gone', 'locked.md': 'unknown', 'late.md': 'unknown' });
    expect(calls).toEqual(['drop /ws', 'prune']);
  });

  it('does nothing without an open workspace; an unlistable root stops it', async () => {
    const f = fakeHistory([]);
    await pruneAtStart(f.history, { openWorkspace: async () => null, listRoot: async () => [], stamp: async () => ({}) });
    expect(f.calls).toEqual([]);
    await expect(pruneAtStart(f.history, { openWorkspace: async () => '/ws', listRoot: () => Promise.reject('readFailed'), stamp: async () => ({}) })).rejects.toBe('readFailed');
    expect(f.calls).toEqual([]);
  });
});
