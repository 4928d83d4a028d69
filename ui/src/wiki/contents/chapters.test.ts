import { describe, expect, it } from 'vitest';
import type { Node, ReviewEntry, Tree } from '../records';
import { MemoryRepository } from '../repository/memoryRepository';
import { memoryStorage } from '../memory/storage';
import { sampleNode } from '../testing/repositorySuite';
import { createWiki } from '../store';
import { chapterTitleClashes, reorderSiblings, resolveMergeRedirect } from './chapters';
import { COLLAPSED_KEY, expandAncestors, readCollapsed, renameCollapsed, setCollapsed } from './collapsed';

const NOW = '2026-08-01T12:00:00.000Z';
const OLD = '2026-01-01T00:00:00.000Z';
const tree = (id: string, over: Partial<Tree> = {}): Tree => ({ id, name: '', status: 'archived', createdAt: OLD, updatedAt: OLD, ...over });
const at = (id: string, categoryPath: string, over: Partial<Node> = {}) => sampleNode(id, { categoryPath, ...over });

async function wikiWith(seed: { nodes: Node[]; trees: Tree[]; reviewLog?: ReviewEntry[] }, repo = new MemoryRepository(seed)) {
  const storage = memoryStorage();
  const errors: string[] = [];
  const wiki = createWiki({ repository: repo, now: () => Date.parse(NOW), storage, log: { error: (m) => errors.push(m), warn: (m) => errors.push(m) } });
  await wiki.hydrate();
  const active = () => wiki.get().trees.find((t) => t.id === wiki.get().activeTreeId)!;
  return { wiki, repo, storage, errors, active };
}

describe('pure chapter helpers', () => {
  it('reorderSiblings', () => {
    const sib = ['A', 'B', 'C'];
    const cases: [string, 'before' | 'after', string, string[] | null][] = [
      ['C', 'before', 'A', ['C', 'A', 'B']],
      ['A', 'after', 'C', ['B', 'C', 'A']],
      ['A', 'before', 'A', null],
      ['A', 'before', 'B', null],
      ['B', 'after', 'A', null],
      ['X', 'before', 'A', null],
      ['A', 'before', 'X', null],
    ];
    for (const [moved, side, target, want] of cases) expect(reorderSiblings(sib, moved, side, target), `${moved} ${side} ${target}`).toEqual(want);
  });

  it('chapterTitleClashes compares title and alias keys of the chapter with the target', () => {
    const pages = [
      at('n1', 'A', { title: 'Attention!' }),
      at('n2', 'A/Sub', { title: 'Other', aliases: ['Tokens'] }),
      at('n3', 'B', { title: 'Free' }),
      at('n4', 'X', { title: 'attention', treeId: 't_2' }),
      at('n5', 'Y', { title: 'Else', aliases: ['tokens'], treeId: 't_2' }),
      at('n6', 'A', { title: 'Fresh' }),
    ];
    expect(chapterTitleClashes(pages, 't_0001', 'A', 't_2')).toEqual(['Attention!', 'Other']);
    expect(chapterTitleClashes(pages, 't_0001', 'B', 't_2')).toEqual([]);
  });

  it('resolveMergeRedirect follows chains and stops at loops', () => {
    const pages = [{ id: 'c' }, { id: 'x' }];
    const r = { a: 'b', b: 'c', l1: 'l2', l2: 'l1', d: 'gone' };
    const cases: [string, string | null][] = [['x', null], ['a', 'c'], ['b', 'c'], ['l1', null], ['d', null], ['none', null]];
    for (const [id, want] of cases) expect(resolveMergeRedirect(id, pages, r), id).toBe(want);
  });

  it('collapsed chapters in local storage', () => {
    const st = memoryStorage({ [COLLAPSED_KEY]: 'not json' });
    expect(readCollapsed(st).size).toBe(0);
    setCollapsed(st, 'A/B', true);
    setCollapsed(st, 'A', true);
    setCollapsed(st, 'C', true);
    renameCollapsed(st, 'A', 'Z');
    expect([...readCollapsed(st)].sort()).toEqual(['C', 'Z', 'Z/B']);
    expandAncestors(st, 'Z/B');
    expect([...readCollapsed(st)]).toEqual(['C']);
    setCollapsed(st, 'C', false);
    expect(st.getItem(COLLAPSED_KEY)).toBeNull();
  });
});

describe('empty chapters and chapter order', () => {
  it('creates normalized empty chapters only where no page is, and deletes listed ones', async () => {
    const { wiki, active } = await wikiWith({ trees: [tree('t_0001', { status: 'active' })], nodes: [at('n_0001_aaaa', 'A/B')] });
    await wiki.createEmptyCategory('  X /  / Y / Z ');
    await wiki.createEmptyCategory('A');
    await wiki.createEmptyCategory('A/B');
    await wiki.createEmptyCategory('X/Y');
    expect(active().emptyCategories).toEqual(['X/Y']);
    await wiki.deleteEmptyCategory('Q');
    await wiki.deleteEmptyCategory('X/Y');
    expect(active().emptyCategories).toEqual([]);
  });

  it('reorders siblings with fresh keys and writes nothing when the order stays', async () => {
    const { wiki, repo } = await wikiWith({
      trees: [tree('t_0001', { status: 'active', emptyCategories: ['C'], categoryOrder: { Other: 5 } })],
      nodes: [at('n1', 'A'), at('n2', 'B'), at('n3', 'B/x')],
    });
    await wiki.reorderCategory('B', 'before', 'B');
    await wiki.reorderCategory('A', 'before', 'B');
    await wiki.reorderCategory('B/x', 'after', 'A');
    expect((await repo.loadTrees())[0]!.updatedAt).toBe(OLD);
    await wiki.reorderCategory('C', 'before', 'A');
    expect((await repo.loadTrees())[0]).toMatchObject({ categoryOrder: { Other: 5, C: 1e6, A: 2e6, B: 3e6 }, updatedAt: NOW });
  });
});

describe('renameCategory', () => {
  const seed = () => ({
    trees: [tree('t_0001', { status: 'active', emptyCategories: ['ML/NN/Empty', 'Other'], categoryOrder: { 'ML/NN': 2, 'ML/NN/Deep': 3, ML: 1 } })],
    nodes: [at('n1', 'ML/NN'), at('n2', 'ML/NN/Deep'), at('n3', 'ML/Trees'), at('n4', 'ML/NNx'), at('n5', 'ML/NN', { treeId: 't_2' })],
  });

  it.each([
    ['   ', 'empty'],
    ['a/b', 'invalid'],
    [' NN ', 'same'],
    ['Trees', 'exists'],
  ] as const)('%j answers %s', async (name, want) => {
    const { wiki } = await wikiWith(seed());
    expect(await wiki.renameCategory('ML/NN', name)).toBe(want);
  });

  it('rewrites pages, sub-chapters, empty chapters, order keys and the collapsed state', async () => {
    const { wiki, repo, storage, active } = await wikiWith(seed());
    setCollapsed(storage, 'ML/NN', true);
    expect(await wiki.renameCategory('ML/NN', ' Neural ')).toBe('ok');
    const paths = Object.fromEntries(wiki.get().nodes.map((n) => [n.id, n.categoryPath]));
    expect(paths).toEqual({ n1: 'ML/Neural', n2: 'ML/Neural/Deep', n3: 'ML/Trees', n4: 'ML/NNx', n5: 'ML/NN' });
    expect(active()).toMatchObject({
      emptyCategories: ['ML/Neural/Empty', 'Other'], categoryOrder: { 'ML/Neural': 2, 'ML/Neural/Deep': 3, ML: 1 }, updatedAt: NOW,
    });
    expect(readCollapsed(storage).has('ML/Neural')).toBe(true);
    await Promise.resolve();
    expect((await repo.loadNodes()).find((n) => n.id === 'n2')?.categoryPath).toBe('ML/Neural/Deep');
  });
});

describe('moveChapterToVolume', () => {
  const seed = () => ({
    trees: [
      tree('t_0001', { status: 'active', emptyCategories: ['ML/NN/Later'], categoryOrder: { ML: 1, 'ML/NN': 4, 'ML/NN/Deep': 2 } }),
      tree('t_0002', { name: 'Shelf', archivedAt: '2026-06-01T00:00:00.000Z', categoryOrder: { Old: 7 } }),
    ],
    nodes: [
      at('n_0001_aaaa', 'ML/NN', { title: 'Perceptron' }),
      at('n_0002_aaaa', 'ML/NN/Deep', { title: 'ResNet', updatedAt: '2026-05-01T00:00:00.000Z', moved: { at: '2026-05-01T00:00:00.000Z', prev: 't_x' } }),
      at('n_0003_aaaa', 'ML/NN', { title: 'Dropout', deletedAt: '2026-07-30T00:00:00.000Z' }),
      at('n_0004_aaaa', 'Stats', { title: 'Mean' }),
      at('n_0005_aaaa', 'Old', { title: 'perceptron', treeId: 't_0002' }),
    ],
    reviewLog: [{ nodeId: 'n_0001_aaaa', quizId: 'n_0001_aaaa_q0', reviewedAt: '2026-07-01T00:00:00.000Z', correct: true }],
  });

  it('a second-level chapter becomes a top-level chapter of a new volume; its parent stays as an empty chapter', async () => {
    const pushes: number[] = [];
    const repo = new MemoryRepository(seed());
    const storage = memoryStorage();
    const wiki = createWiki({ repository: repo, now: () => Date.parse(NOW), storage }, { queuePush: () => pushes.push(1) });
    await wiki.hydrate();
    const id = await wiki.moveChapterToVolume('ML/NN', { kind: 'new', name: '  ' });
    expect(id).toMatch(/^t_0003_[0-9a-z]{4}$/);
    const rows = new Map((await repo.loadTrees()).map((t) => [t.id, t]));
    expect(rows.get(id!)).toMatchObject({
      name: 'NN', status: 'archived', archivedAt: NOW,
      categoryOrder: { NN: 4, 'NN/Deep': 2 }, emptyCategories: ['NN/Later'], answeredDays: { n: 1 },
    });
    expect(rows.get('t_0001')).toMatchObject({ emptyCategories: ['ML'], categoryOrder: { ML: 1 }, activatedAt: '2026-06-01T00:00:00.000Z', updatedAt: NOW });
    const stored = new Map((await repo.loadNodes()).map((n) => [n.id, n]));
    expect(stored.get('n_0001_aaaa')).toMatchObject({ treeId: id, categoryPath: 'NN', lastReviewedAt: NOW, moved: { at: NOW, prev: '2026-07-14T09:30:00.000Z' } });
    expect(stored.get('n_0002_aaaa')).toMatchObject({ categoryPath: 'NN/Deep', moved: { at: NOW, prev: 't_x' } });
    expect(stored.get('n_0003_aaaa')).toMatchObject({ treeId: id, categoryPath: 'NN' });
    expect(wiki.get().nodes.filter((n) => n.treeId === 't_0001').map((n) => n.id)).toEqual(['n_0004_aaaa']);
    expect(wiki.recordsLoaded(id!)).toBe(true);
    expect(wiki.pendingVolumeIds().size).toBe(0);
    expect(pushes).toEqual([1]);
  });

  it('moves nothing into a shelved volume with a page of the same title, nor an empty chapter into a new volume', async () => {
    const { wiki, repo } = await wikiWith(seed());
    expect(await wiki.moveChapterToVolume('ML/NN', { kind: 'existing', id: 't_0002' })).toBeNull();
    expect(await wiki.moveChapterToVolume('ML/NN/Later', { kind: 'new', name: 'x' })).toBeNull();
    expect(await wiki.moveChapterToVolume('Stats', { kind: 'existing', id: 't_0001' })).toBeNull();
    expect((await repo.loadTrees()).every((t) => t.updatedAt === OLD)).toBe(true);
  });

  it('into an existing shelved volume: order keys after its own, an empty chapter moves alone', async () => {
    const { wiki, repo } = await wikiWith(seed());
    expect(await wiki.moveChapterToVolume('Stats', { kind: 'existing', id: 't_0002' })).toBe('t_0002');
    expect((await repo.loadTrees()).find((t) => t.id === 't_0002')).toMatchObject({ categoryOrder: { Old: 7, Stats: 8 } });
    expect(await wiki.moveChapterToVolume('ML/NN/Later', { kind: 'existing', id: 't_0002' })).toBe('t_0002');
    expect((await repo.loadTrees()).find((t) => t.id === 't_0002')).toMatchObject({ emptyCategories: ['Later'] });
  });

  it('a failed write rolls the store and the written rows back and raises', async () => {
    class Failing extends MemoryRepository {
      writes = 0;
      armed = false;
      override async upsertNode(n: Node) {
        if (this.armed && n.treeId !== 't_0001' && ++this.writes === 2) throw new Error('disk full');
        return super.upsertNode(n);
      }
    }
    const repo = new Failing(seed());
    const { wiki } = await wikiWith(seed(), repo);
    repo.armed = true;
    const before = wiki.get();
    await expect(wiki.moveChapterToVolume('ML/NN', { kind: 'new', name: 'New' })).rejects.toThrow('disk full');
    const s = wiki.get();
    expect(s.trees).toBe(before.trees);
    expect(s.nodes.map((n) => [n.id, n.treeId, n.categoryPath])).toEqual(before.nodes.map((n) => [n.id, n.treeId, n.categoryPath]));
    const rows = await repo.loadTrees();
    expect(rows.map((t) => t.id)).toEqual(['t_0001', 't_0002']);
    expect(rows[0]).toMatchObject({ emptyCategories: ['ML/NN/Later'], updatedAt: NOW });
    const first = (await repo.loadNodes()).find((n) => n.id === 'n_0001_aaaa')!;
    expect(first).toMatchObject({ treeId: 't_0001', categoryPath: 'ML/NN', updatedAt: NOW, moved: { at: NOW } });
    expect(s.nodes.find((n) => n.id === 'n_0001_aaaa')).toMatchObject({ updatedAt: NOW, moved: { at: NOW } });
    expect(wiki.pendingVolumeIds().size).toBe(0);
  });
});
