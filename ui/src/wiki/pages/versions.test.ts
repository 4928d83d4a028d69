// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { MemoryRepository } from '../repository/memoryRepository';
import { memoryStorage } from '../memory/storage';
import { sampleNode } from '../testing/repositorySuite';
import { createWiki } from '../store';
import { chatbotLabel } from './versions';

const ID = 'n_0001_aaaa';

async function setup(over: Parameters<typeof sampleNode>[1] = {}) {
  const clock = { t: Date.parse('2026-08-01T10:00:00.000Z') };
  const errors: string[] = [];
  const repo = new MemoryRepository({ nodes: [sampleNode(ID, { bodyMd: 'original', ...over })] });
  const wiki = createWiki({ repository: repo, now: () => clock.t, storage: memoryStorage(), log: { error: (m) => errors.push(m), warn() {} } });
  await wiki.hydrate();
  return { wiki, repo, clock, errors };
}

describe('page versions', () => {
  it('keeps one version per 120 s gap while the user saves every few seconds', async () => {
    const { wiki, repo, clock } = await setup();
    const start = clock.t;
    for (let s = 0; s <= 300; s += 4) {
      clock.t = start + s * 1000;
      wiki.updateBody(ID, `text at ${s}`);
      await wiki.capturesSettled();
    }
    const kept = await repo.listNodeVersions(ID);
    // kept before the saves at 0 s, 120 s and 240 s, each holding the text before that save
    expect(kept.map((v) => [v.createdAt, v.bodyMd])).toEqual([
      [new Date(start + 240_000).toISOString(), 'text at 236'],
      [new Date(start + 120_000).toISOString(), 'text at 116'],
      [new Date(start).toISOString(), 'original'],
    ]);
    expect(wiki.get().versionCaptureTick).toBe(3);
  });

  it('keeps the ten newest, and one id per millisecond', async () => {
    const { wiki, repo, clock } = await setup();
    for (let i = 0; i < 11; i++) {
      clock.t += 1;
      wiki.set({ nodes: wiki.get().nodes.map((n) => ({ ...n, bodyMd: `v${i}` })) });
      await wiki.__recordNodeVersion(ID, { source: 'claude', intent: 'tidy' });
    }
    let kept = await repo.listNodeVersions(ID);
    expect(kept.map((v) => v.bodyMd)).toEqual(['v10', 'v9', 'v8', 'v7', 'v6', 'v5', 'v4', 'v3', 'v2', 'v1']);
    expect(kept[0]).toMatchObject({ id: `${ID}_v${clock.t}`, source: 'claude', intent: 'tidy' });
    await wiki.keepPageVersion(ID, { title: 'T', summary: '', bodyMd: 'same millisecond' });
    kept = await repo.listNodeVersions(ID);
    expect(kept.map((v) => v.bodyMd).slice(0, 2)).toEqual(['same millisecond', 'v9']);
  });

  it('restores a version after keeping the current text, so restoring the newest brings it back', async () => {
    const { wiki, repo, clock } = await setup({ locked: true, provenance: 'user_locked' });
    wiki.updateBody(ID, 'edited', 'new summary');
    await wiki.capturesSettled();
    const [original] = await repo.listNodeVersions(ID);
    expect(original!.bodyMd).toBe('original');
    clock.t += 1000;
    await wiki.restoreNodeVersion(ID, original!.id);
    expect(wiki.getNode(ID)).toMatchObject({ bodyMd: 'original', summary: 'sum', provenance: 'user_locked' });
    const afterRestore = await repo.listNodeVersions(ID);
    // the record rule kept "edited"; the restore's own write captured nothing more
    expect(afterRestore.map((v) => v.bodyMd)).toEqual(['edited', 'original']);
    clock.t += 1000;
    await wiki.restoreNodeVersion(ID, afterRestore[0]!.id);
    expect(wiki.getNode(ID)).toMatchObject({ bodyMd: 'edited', summary: 'new summary' });
    await wiki.restoreNodeVersion(ID, 'n_0001_aaaa_v1');
    expect(wiki.getNode(ID)!.bodyMd).toBe('edited');
  });

  it('keeps nothing for a trashed page and lets the edit go on when the version write fails', async () => {
    const { wiki, repo, errors } = await setup();
    repo.addNodeVersion = async () => {
      throw new Error('disk full');
    };
    wiki.updateBody(ID, 'still saved');
    await wiki.capturesSettled();
    expect(wiki.getNode(ID)!.bodyMd).toBe('still saved');
    expect(errors).toEqual(['[persist] addNodeVersion failed; the in-memory change may not survive a reload']);
    await wiki.deleteNode(ID);
    let called = false;
    repo.addNodeVersion = async () => void (called = true);
    await wiki.__recordNodeVersion(ID);
    await wiki.keepPageVersion(ID, { title: 't', summary: '', bodyMd: 'b' });
    expect(called).toBe(false);
  });

  it.each([['chatgpt', 'ChatGPT'], ['claude', 'Claude'], ['gemini', 'Gemini'], ['assistant', 'Assistant'], ['copilot', null], ['toString', null], [undefined, null]])(
    'labels source %j as %j', (source, label) => {
      expect(chatbotLabel(source)).toBe(label);
    });
});
