import { describe, expect, it } from 'vitest';
import { MemoryRepository } from '../repository/memoryRepository';
import { memoryStorage } from '../memory/storage';
import { sampleNode } from '../testing/repositorySuite';
import type { Node } from '../records';
import { createWiki } from '../store';
import { aliasesAfterRename } from './actions';
import { NEW_FLAGS_KEY, UPDATED_FLAGS_KEY } from './flags';

const NOW = Date.parse('2026-08-01T12:00:00.000Z');
const DAY = 86_400_000;

async function wikiWith(nodes: Node[], opts: { now?: number; storage?: ReturnType<typeof memoryStorage> } = {}) {
  const repo = new MemoryRepository({ nodes });
  const errors: string[] = [];
  const wiki = createWiki({
    repository: repo,
    now: () => opts.now ?? NOW,
    storage: opts.storage ?? memoryStorage(),
    log: { error: (m) => errors.push(m), warn: (m) => errors.push(m) },
  });
  await wiki.hydrate();
  return { wiki, repo, errors };
}
const stored = async (repo: MemoryRepository, id: string) => (await repo.loadNodes()).find((n) => n.id === id);

describe('page actions', () => {
  it('keeps former titles as aliases by title key', () => {
    const cases: [string[], string, string, string[]][] = [
      [[], 'Reward Model', 'reward-model', []],
      [[], 'Reward Model', 'Reward models', ['Reward Model']],
      [['RLHF', 'Old'], 'Reward Model', 'rlhf', ['Old', 'Reward Model']],
      [['A', 'a!'], '', 'B', ['A']],
    ];
    for (const [aliases, old, title, out] of cases) expect(aliasesAfterRename(aliases, old, title), title).toEqual(out);
  });

  it('creates a page after its siblings with a normalized path and writes it', async () => {
    const { wiki, repo } = await wikiWith([sampleNode('n_0007_aaaa', { categoryPath: 'A/B', sortOrder: 3_000_000 })]);
    const n = await wiki.createNode({ title: '  New  ', categoryPath: 'A / B / C', links: [' x ', ''], bodyMd: ' body ' });
    expect(n).toMatchObject({ title: 'New', categoryPath: 'A/B', sortOrder: 4_000_000, links: ['x'], bodyMd: 'body', provenance: 'user_edited' });
    expect(n.id).toMatch(/^n_0008_[0-9a-z]{4}$/);
    expect((await stored(repo, n.id))?.title).toBe('New');
  });

  it('renames with aliases, and locking then unlocking leaves user_edited', async () => {
    const { wiki, repo } = await wikiWith([sampleNode('n_0001_aaaa', { title: 'Reward Model', aliases: ['Reward models'] })]);
    wiki.renameNode('n_0001_aaaa', 'Reward models');
    expect(wiki.getNode('n_0001_aaaa')?.aliases).toEqual(['Reward Model']);
    wiki.toggleLock('n_0001_aaaa');
    expect(wiki.getNode('n_0001_aaaa')).toMatchObject({ locked: true, provenance: 'user_locked' });
    wiki.toggleLock('n_0001_aaaa');
    await Promise.resolve();
    expect(await stored(repo, 'n_0001_aaaa')).toMatchObject({ locked: false, provenance: 'user_edited', title: 'Reward models' });
  });

  it('moves by midpoint, and renumbers the chapter when keys are equal', async () => {
    const pages = [
      sampleNode('n_0001_aaaa', { categoryPath: 'C', sortOrder: 1_000_000 }),
      sampleNode('n_0002_aaaa', { categoryPath: 'C', sortOrder: 1_000_001 }),
      sampleNode('n_0003_aaaa', { categoryPath: 'D', sortOrder: 5 }),
    ];
    const { wiki } = await wikiWith(pages);
    wiki.moveNode('n_0003_aaaa', 'C', { kind: 'after', afterId: 'n_0001_aaaa' });
    expect(wiki.getNode('n_0003_aaaa')).toMatchObject({ categoryPath: 'C', sortOrder: 1_000_000.5 });

    const tied = [
      sampleNode('n_0001_aaaa', { categoryPath: 'C', sortOrder: 7 }),
      sampleNode('n_0002_aaaa', { categoryPath: 'C', sortOrder: 7 }),
      sampleNode('n_0003_aaaa', { categoryPath: 'D', sortOrder: 5 }),
    ];
    const { wiki: w2, repo } = await wikiWith(tied);
    w2.moveNode('n_0003_aaaa', 'C', { kind: 'before', beforeId: 'n_0002_aaaa' });
    const order = w2.get().nodes.filter((n) => n.categoryPath === 'C').map((n) => [n.id, n.sortOrder]);
    expect(order.sort((a, b) => Number(a[1]) - Number(b[1]))).toEqual([
      ['n_0001_aaaa', 1_000_000], ['n_0003_aaaa', 2_000_000], ['n_0002_aaaa', 3_000_000],
    ]);
    await Promise.resolve();
    expect((await stored(repo, 'n_0002_aaaa'))?.sortOrder).toBe(3_000_000);
  });

  it('purges trash older than 30 days at the next load, not at exactly 30 days, and leaves a tombstone', async () => {
    const pages = [
      sampleNode('n_0001_aaaa', { deletedAt: new Date(NOW - 30 * DAY - 1).toISOString() }),
      sampleNode('n_0002_aaaa', { deletedAt: new Date(NOW - 30 * DAY).toISOString() }),
    ];
    const { wiki, repo } = await wikiWith(pages);
    expect(wiki.get().trashedNodes.map((n) => n.id)).toEqual(['n_0002_aaaa']);
    expect((await repo.loadNodes()).map((n) => n.id)).toEqual(['n_0002_aaaa']);
    expect(await repo.loadTombstones()).toMatchObject([{ id: 'n_0001_aaaa', kind: 'node' }]);
  });

  it('trashes and restores; restoring clears the New and Updated marks', async () => {
    const storage = memoryStorage({ [NEW_FLAGS_KEY]: '["n_0001_aaaa", 3]', [UPDATED_FLAGS_KEY]: '{"no": 1}' });
    const { wiki, repo } = await wikiWith([sampleNode('n_0001_aaaa')], { storage });
    expect(wiki.get().newNodeIds).toEqual(['n_0001_aaaa']);
    expect(wiki.get().updatedNodeIds).toEqual([]);
    await wiki.deleteNode('n_0001_aaaa');
    expect(wiki.getNode('n_0001_aaaa')).toBeUndefined();
    expect((await stored(repo, 'n_0001_aaaa'))?.deletedAt).toBe(new Date(NOW).toISOString());
    await wiki.restoreNode('n_0001_aaaa');
    expect(wiki.get()).toMatchObject({ newNodeIds: [], trashedNodes: [] });
    expect(storage.data.get(NEW_FLAGS_KEY)).toBe('[]');
    expect((await stored(repo, 'n_0001_aaaa'))?.deletedAt).toBeUndefined();
  });

  it('heal leaves locked pages, updatedAt and code alone', async () => {
    const body = 'See \\(a\\).\n\n```\n\\(kept\\)\n```';
    const { wiki, repo } = await wikiWith([
      sampleNode('n_0001_aaaa', { bodyMd: body, sortOrder: 1 }),
      sampleNode('n_0002_aaaa', { bodyMd: body, sortOrder: 1, locked: true }),
    ]);
    wiki.healNodeMarkdown('n_0001_aaaa');
    wiki.healNodeMarkdown('n_0002_aaaa');
    await Promise.resolve();
    const healed = await stored(repo, 'n_0001_aaaa');
    expect(healed).toMatchObject({ bodyMd: 'See $a$.\n\n```\n\\(kept\\)\n```', updatedAt: sampleNode('x').updatedAt, provenance: 'llm_unverified' });
    expect((await stored(repo, 'n_0002_aaaa'))?.bodyMd).toBe(body);
  });

  it('counts a view without touching updatedAt, keeping a later lastViewedAt', async () => {
    const later = '2027-01-01T00:00:00.000Z';
    const { wiki } = await wikiWith([sampleNode('n_0001_aaaa', { sortOrder: 1, lastViewedAt: later })]);
    wiki.markViewed('n_0001_aaaa', '2026-08-01T12:00:00.000Z');
    expect(wiki.getNode('n_0001_aaaa')).toMatchObject({
      viewCount: 1, lastViewedAt: later, firstViewedAt: '2026-08-01T12:00:00.000Z', updatedAt: sampleNode('x').updatedAt,
    });
  });

  it('rewrites a body only for unprotected pages and backdates its review', async () => {
    const { wiki } = await wikiWith([
      sampleNode('n_0001_aaaa', { sortOrder: 1 }),
      sampleNode('n_0002_aaaa', { sortOrder: 1, provenance: 'user_edited' }),
    ]);
    await expect(wiki.rewriteNodeBody('n_0009_zzzz', 'x')).rejects.toThrow('rewriteNodeBody: node not found (n_0009_zzzz)');
    await expect(wiki.rewriteNodeBody('n_0002_aaaa', 'x')).rejects.toThrow('rewriteNodeBody: node is protected (locked / user_edited)');
    await wiki.rewriteNodeBody('n_0002_aaaa', 'allowed', { allowUserEdited: true });
    await wiki.rewriteNodeBody('n_0001_aaaa', 'new');
    expect(wiki.getNode('n_0001_aaaa')).toMatchObject({ bodyMd: 'new', lastReviewedAt: sampleNode('x').createdAt });
    expect(wiki.getNode('n_0002_aaaa')?.bodyMd).toBe('allowed');
  });
});
