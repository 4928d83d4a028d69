import { describe, expect, it } from 'vitest';
import { MemoryRepository } from '../wiki/repository/memoryRepository';
import { memoryStorage } from '../wiki/memory/storage';
import { sampleNode } from '../wiki/testing/repositorySuite';
import { createWiki } from '../wiki/store';
import { frameWiki } from './wiki';

describe('the frame view of the wiki store', () => {
  it('notifies only when a field the frame reads changes, and lists the active volume', async () => {
    const repo = new MemoryRepository({ nodes: [sampleNode('n_0001_aaaa', { sortOrder: 1 }), sampleNode('n_0002_aaaa', { treeId: 't_0009', sortOrder: 1 })] });
    const wiki = createWiki({ repository: repo, storage: memoryStorage(), log: { error: () => {}, warn: () => {} } });
    const frame = frameWiki(wiki);
    let calls = 0;
    frame.state.subscribe(() => calls++);
    await frame.hydrate();
    expect(frame.state.get()).toMatchObject({ hydrated: true, hydrateError: null });
    expect(frame.state.get().activeNodes.map((n) => n.id)).toEqual(['n_0001_aaaa']);
    const seen = calls;
    const view = frame.state.get();
    wiki.set({ versionCaptureTick: 5 });
    expect(calls).toBe(seen);
    expect(frame.state.get()).toBe(view);
    wiki.toggleLock('n_0001_aaaa');
    expect(calls).toBe(seen + 1);
  });
});
