import { describe, expect, it } from 'vitest';
import type { Node, Quiz, ReviewEntry, Source, Tree } from '../records';
import { MemoryRepository } from '../repository/memoryRepository';
import { memoryStorage } from '../memory/storage';
import { sampleNode } from '../testing/repositorySuite';
import { createWiki } from '../store';
import { STARTER_INBOX_KEY, uniqueVolumeName, volumeDateRangeName } from './volumes';

const NOW = '2026-08-01T12:00:00.000Z';
const tree = (id: string, over: Partial<Tree> = {}): Tree => ({
  id, name: '', status: 'archived', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z', ...over,
});
const source = (id: string, importedAt = '2026-02-10T08:00:00.000Z'): Source => ({ id, importedAt, summaryMd: '', updatedAt: importedAt });
const quiz = (nodeId: string): Quiz => ({ id: nodeId + '_q0', nodeId, kind: 'truefalse', prompt: 'p', answer: 'true' });
const entry = (nodeId: string): ReviewEntry => ({ nodeId, quizId: nodeId + '_q0', reviewedAt: '2026-07-30T10:00:00.000Z', correct: true });

async function wikiWith(seed: { nodes?: Node[]; trees?: Tree[]; sources?: Source[]; quizzes?: Quiz[]; reviewLog?: ReviewEntry[] }, hooks = {}) {
  const repo = new MemoryRepository(seed);
  const warnings: string[] = [];
  const storage = memoryStorage();
  const wiki = createWiki(
    { repository: repo, now: () => Date.parse(NOW), storage, log: { error: (m) => warnings.push(m), warn: (m) => warnings.push(m) } },
    hooks,
  );
  await wiki.hydrate();
  return { wiki, repo, warnings, storage };
}

describe('volume names', () => {
  it('date ranges from cited sources, else creation times', () => {
    const cases: [Partial<Node>[], string][] = [
      [[], ''],
      [[{ createdAt: '2026-02-10T01:00:00.000Z' }, { createdAt: '2026-02-10T23:00:00.000Z' }], '2026-02-10'],
      [[{ createdAt: '2026-05-25T00:00:00.000Z' }, { createdAt: '2026-02-10T00:00:00.000Z' }], '2026-02-10 → 05-25'],
      [[{ createdAt: '2025-11-02T00:00:00.000Z' }, { createdAt: '2026-01-03T00:00:00.000Z' }], '2025-11-02 → 2026-01-03'],
      [[{ createdAt: '2020-01-01T00:00:00.000Z', sourceIds: ['s1'] }, { createdAt: '2020-01-01T00:00:00.000Z', sourceIds: ['s2', 'gone'] }], '2026-02-10 → 03-01'],
    ];
    const sources = [source('s1'), source('s2', '2026-03-01T00:00:00.000Z')];
    for (const [pages, name] of cases) {
      expect(volumeDateRangeName(pages.map((p, i) => sampleNode('n_' + i, p)), sources)).toBe(name);
    }
  });

  it('unique names count up past taken ones and never clash with themselves', () => {
    const vols = [tree('a', { name: 'May' }), tree('b', { name: 'May (2)' }), tree('c', { name: 'June' })];
    expect(uniqueVolumeName(' May ', vols, 'x')).toBe('May (3)');
    expect(uniqueVolumeName('June', vols, 'c')).toBe('June');
    expect(uniqueVolumeName('  ', vols, 'x')).toBe('');
  });

  it('the default shelving name is unique among the other volumes', async () => {
    const { wiki } = await wikiWith({
      trees: [tree('t_0001', { status: 'active' }), tree('t_0002', { name: '2026-07-14' })],
      nodes: [sampleNode('n_0001_aaaa')],
    });
    expect(wiki.archiveDefaultName()).toBe('2026-07-14 (2)');
  });
});

describe('reloadTree', () => {
  it('over an empty active volume deletes it with a "tree" tombstone', async () => {
    const { wiki, repo } = await wikiWith({
      trees: [tree('t_0001', { status: 'active' }), tree('t_0002', { archivedAt: '2026-03-01T00:00:00.000Z', name: 'Old' })],
      nodes: [sampleNode('n_0001_aaaa', { treeId: 't_0002' })],
    });
    await wiki.reloadTree('t_0002');
    expect(wiki.get().activeTreeId).toBe('t_0002');
    expect(wiki.get().trees.map((t) => t.id)).toEqual(['t_0002']);
    const rows = await repo.loadTrees();
    expect(rows).toEqual([expect.objectContaining({ id: 't_0002', status: 'active', activatedAt: NOW, updatedAt: NOW })]);
    expect(rows[0]!.archivedAt).toBeUndefined();
    expect(await repo.loadTombstones()).toEqual([{ id: 't_0001', kind: 'tree', deletedAt: NOW }]);
  });

  it('shelves a volume with pages under a unique name, with its answers counted and reviewed pages stamped', async () => {
    const pushes: string[] = [];
    const { wiki, repo } = await wikiWith(
      {
        trees: [tree('t_0001', { status: 'active' }), tree('t_0002', { name: '2026-07-14' }), tree('t_0003', { status: 'active', name: 'Stray' })],
        nodes: [sampleNode('n_0001_aaaa'), sampleNode('n_0002_aaaa'), sampleNode('n_0003_aaaa', { treeId: 't_0002' })],
        quizzes: [quiz('n_0001_aaaa')],
        reviewLog: [entry('n_0001_aaaa')],
      },
      { queuePush: () => pushes.push('push') },
    );
    await wiki.reloadTree('t_0002');
    const rows = new Map((await repo.loadTrees()).map((t) => [t.id, t]));
    expect(rows.get('t_0001')).toMatchObject({ status: 'archived', name: '2026-07-14 (2)', archivedAt: NOW, answeredDays: { n: 1 } });
    expect(rows.get('t_0003')).toMatchObject({ status: 'archived', archivedAt: NOW });
    expect(rows.get('t_0002')).toMatchObject({ status: 'active' });
    const stored = await repo.loadNodes();
    expect(stored.find((n) => n.id === 'n_0001_aaaa')?.lastReviewedAt).toBe(NOW);
    expect(stored.find((n) => n.id === 'n_0002_aaaa')?.lastReviewedAt).toBeNull();
    expect(pushes).toEqual(['push']);
    await wiki.reloadTree('t_0002');
    expect(pushes).toHaveLength(1);
  });
});

describe('renameTree', () => {
  it('writes nothing for the same trimmed name and allows a name already in use', async () => {
    const { wiki, repo } = await wikiWith({ trees: [tree('t_0001', { status: 'active', name: 'A' }), tree('t_0002', { name: 'B' })] });
    await wiki.renameTree('t_0002', '  B ');
    expect((await repo.loadTrees())[1]!.updatedAt).toBe('2026-01-01T00:00:00.000Z');
    await wiki.renameTree('t_0002', ' A ');
    expect((await repo.loadTrees())[1]).toMatchObject({ name: 'A', updatedAt: NOW });
  });
});

describe('deleting pages keeps the sources that trashed pages still cite', () => {
  const seed = () => ({
    trees: [tree('t_0001', { status: 'active' }), tree('t_0002', { publishedVolumeId: 'cv1' })],
    nodes: [
      sampleNode('n_ob_0001', { sourceIds: ['s_keep'] }),
      sampleNode('n_0002_aaaa', { sourceIds: ['s_a', 's_shared'] }),
      sampleNode('n_0003_aaaa', { treeId: 't_0002', sourceIds: ['s_b', 's_shared', 's_trash'] }),
      sampleNode('n_0004_aaaa', { treeId: 't_0002', sourceIds: ['s_trash'], deletedAt: '2026-07-30T00:00:00.000Z' }),
      sampleNode('n_0005_aaaa', { sourceIds: ['s_trash2'], deletedAt: '2026-07-30T00:00:00.000Z' }),
    ],
    sources: ['s_keep', 's_a', 's_b', 's_shared', 's_trash', 's_trash2'].map((id) => source(id)),
    quizzes: [quiz('n_0002_aaaa'), quiz('n_0003_aaaa')],
    reviewLog: [entry('n_0002_aaaa'), entry('n_0003_aaaa')],
  });

  it('deleteTree: pages, their records, orphaned sources and the volume go with tombstones; the trash stays', async () => {
    const removed: string[] = [];
    const { wiki, repo } = await wikiWith(seed(), { removeCommunityVolume: async (id: string) => void removed.push(id) });
    await wiki.deleteTree('t_0001');
    expect(wiki.get().trees).toHaveLength(2);
    await wiki.deleteTree('t_0002');
    const s = wiki.get();
    expect(s.trees.map((t) => t.id)).toEqual(['t_0001']);
    expect(s.nodes.map((n) => n.id)).toEqual(['n_ob_0001', 'n_0002_aaaa']);
    expect(s.trashedNodes.map((n) => n.id)).toEqual(['n_0004_aaaa', 'n_0005_aaaa']);
    expect(s.quizzes.map((q) => q.nodeId)).toEqual(['n_0002_aaaa']);
    expect(s.reviewLog.map((e) => e.nodeId)).toEqual(['n_0002_aaaa']);
    expect(s.sources.map((x) => x.id).sort()).toEqual(['s_a', 's_keep', 's_shared', 's_trash', 's_trash2']);
    const tombs = (await repo.loadTombstones()).map((t) => `${t.kind}:${t.id}`).sort();
    expect(tombs).toEqual(['node:n_0003_aaaa', 'source:s_b', 'tree:t_0002']);
    expect((await repo.loadSources()).map((x) => x.id)).not.toContain('s_b');
    expect(removed).toEqual(['cv1']);
  });

  it('clearActiveVolume keeps starter pages, the trash and what they cite', async () => {
    const { wiki, repo } = await wikiWith(seed());
    await wiki.clearActiveVolume();
    const s = wiki.get();
    expect(s.nodes.map((n) => n.id)).toEqual(['n_ob_0001', 'n_0003_aaaa']);
    expect(s.sources.map((x) => x.id).sort()).toEqual(['s_b', 's_keep', 's_shared', 's_trash', 's_trash2']);
    expect((await repo.loadTombstones()).map((t) => `${t.kind}:${t.id}`).sort()).toEqual(['node:n_0002_aaaa', 'source:s_a']);
  });

  it('resetToFirstVisit clears, forgets the starter inbox and reloads', async () => {
    let inbox = 0;
    const { wiki, storage } = await wikiWith(seed(), { reloadInbox: async () => void inbox++ });
    storage.setItem(STARTER_INBOX_KEY, '1');
    await wiki.resetToFirstVisit();
    expect(storage.getItem(STARTER_INBOX_KEY)).toBeNull();
    expect(wiki.get().nodes.map((n) => n.id)).toEqual(['n_ob_0001', 'n_0003_aaaa']);
    expect(inbox).toBe(1);
  });
});

describe('enforceActiveVolumeInvariant', () => {
  it('adopts orphans into a shelved volume named by dates and deletes emptied volumes', async () => {
    let pushed = 0;
    const { wiki, repo } = await wikiWith(
      {
        trees: [tree('t_0001', { status: 'active' }), tree('t_0002'), tree('t_0003')],
        nodes: [
          sampleNode('n_0001_aaaa'),
          sampleNode('n_0002_aaaa', { treeId: 't_0009', createdAt: '2026-03-04T00:00:00.000Z' }),
          sampleNode('n_0003_aaaa', { treeId: 't_0009', createdAt: '2026-02-01T00:00:00.000Z' }),
          sampleNode('n_0004_aaaa', { treeId: 't_0002', deletedAt: '2026-07-25T00:00:00.000Z' }),
          sampleNode('n_0005_aaaa', { treeId: 't_0003' }),
        ],
      },
      { pushNow: async () => void pushed++ },
    );
    let during: string[] = [];
    await wiki.withPendingVolume('t_0003', async () => {
      await repo.deleteNode('n_0005_aaaa');
      await wiki.enforceActiveVolumeInvariant();
      during = (await repo.loadTrees()).map((t) => t.id);
    });
    expect(during).toContain('t_0003');
    expect(during).not.toContain('t_0002');
    const adopted = (await repo.loadTrees()).find((t) => t.id === 't_0009');
    expect(adopted).toMatchObject({ status: 'archived', name: '2026-02-01 → 03-04', createdAt: '2026-02-01T00:00:00.000Z', archivedAt: NOW });
    expect((await repo.loadTombstones()).map((t) => `${t.kind}:${t.id}`)).toEqual(['tree:t_0002']);
    expect(pushed).toBe(1);
    await wiki.enforceActiveVolumeInvariant();
    expect((await repo.loadTrees()).map((t) => t.id)).not.toContain('t_0003');
    expect(pushed).toBe(2);
    await wiki.enforceActiveVolumeInvariant();
    expect(pushed).toBe(2);
  });

  it('a second active volume arriving by sync is shelved; the store keeps its active one', async () => {
    const { wiki, repo } = await wikiWith({
      trees: [tree('t_0001', { status: 'active' }), tree('t_0002', { updatedAt: '2026-07-31T00:00:00.000Z' })],
      nodes: [sampleNode('n_0001_aaaa'), sampleNode('n_0002_aaaa', { treeId: 't_0002' })],
    });
    await repo.upsertTree(tree('t_0002', { status: 'active', updatedAt: '2026-07-31T00:00:00.000Z' }));
    await wiki.enforceActiveVolumeInvariant();
    expect(wiki.get().activeTreeId).toBe('t_0001');
    expect((await repo.loadTrees()).find((t) => t.id === 't_0002')).toMatchObject({ status: 'archived', archivedAt: NOW });
  });
});
