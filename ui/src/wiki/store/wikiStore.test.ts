// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { MemoryRepository } from '../repository/memoryRepository';
import type { Repository, RowsByIdRequest } from '../repository/repository';
import { isBodyUnloaded } from '../repository/repository';
import { memoryStorage } from '../memory/storage';
import type { Node, Quiz, ReviewEntry, Tree } from '../records';
import { createDesktopHarness } from '../testing/desktopHarness';
import { sampleNode, T0 } from '../testing/repositorySuite';
import { createWiki } from '.';
import { computeEdges } from './links';

const tree = (id: string, status: Tree['status'] = 'active'): Tree => ({ id, name: id, status, createdAt: T0, updatedAt: T0 });
const quiz = (nodeId: string): Quiz => ({ id: `${nodeId}_q1`, nodeId, kind: 'truefalse', prompt: 'p', answer: 'true' });

function gate() {
  let open!: () => void;
  const opened = new Promise<void>((r) => (open = r));
  return { open, opened };
}

/** A memory repository with the by-id reads and write marks of the desktop one. */
function rowRepo(seed: ConstructorParameters<typeof MemoryRepository>[0]) {
  const repo = new MemoryRepository(seed);
  const calls: RowsByIdRequest[] = [];
  const writingIds = new Set<string>();
  const ext = Object.assign(repo, {
    calls,
    writingIds,
    writing: (id: string) => writingIds.has(id),
    writeMark: () => 0,
    async loadRowsById(req: RowsByIdRequest) {
      calls.push(req);
      const ids = new Set(req.nodes ?? []);
      const q = new Set(req.quizNodes ?? []);
      return {
        nodes: (await repo.loadNodes()).filter((n) => ids.has(n.id)),
        quizzes: (await repo.loadQuizzes()).filter((x) => q.has(x.nodeId)),
        translations: [],
        annotations: [],
      };
    },
  });
  return ext;
}

const quiet = { error: () => {}, warn: () => {} };
const wikiOn = (repository: Repository) =>
  createWiki({ repository, now: () => Date.parse('2026-08-01T00:00:00.000Z'), storage: memoryStorage(), log: quiet });

describe('WikiStore loading', () => {
  it('takes t_0001 when there are no volume rows, and seeds and writes back missing sort orders', async () => {
    const repo = new MemoryRepository({ trees: [], nodes: [sampleNode('n_0001_aaaa', { treeId: '' })] });
    const wiki = wikiOn(repo);
    await wiki.hydrate();
    expect(wiki.get()).toMatchObject({ activeTreeId: 't_0001', hydrated: true, hydrateError: null });
    expect(wiki.activeNodes().map((n) => n.id)).toEqual(['n_0001_aaaa']);
    expect(wiki.getNode('n_0001_aaaa')?.sortOrder).toBe(Date.parse(T0));
    expect((await repo.loadNodes())[0]!.sortOrder).toBe(Date.parse(T0));
  });

  it('loads bodies and records of every active volume and of shelved ones only on demand', async () => {
    const h = await createDesktopHarness();
    try {
      const repo = h.window();
      for (const t of [tree('t_0001'), tree('t_0002'), tree('t_0003', 'archived')]) await repo.upsertTree(t);
      const pages = [
        sampleNode('n_0001_aaaa', { treeId: 't_0001', deletedAt: T0 }),
        sampleNode('n_0002_aaaa', { treeId: 't_0002' }),
        sampleNode('n_0003_aaaa', { treeId: 't_0003' }),
      ];
      for (const p of pages) {
        await repo.upsertNode(p);
        await repo.replaceNodeQuizzes(p.id, [quiz(p.id)]);
      }
      const wiki = wikiOn(repo);
      await wiki.hydrate();
      const s = wiki.get();
      expect(s.hydrateError).toBeNull();
      expect(s.activeTreeId).toBe('t_0002');
      expect([...s.recordVolumes].sort()).toEqual(['t_0001', 't_0002']);
      expect(s.quizzes.map((q) => q.nodeId).sort()).toEqual(['n_0001_aaaa', 'n_0002_aaaa']);
      expect(wiki.getNode('n_0002_aaaa')?.bodyMd).toBe('Body of n_0002_aaaa');
      expect(isBodyUnloaded(wiki.getNode('n_0003_aaaa')!)).toBe(true);

      const before = wiki.get();
      wiki.releaseVolume('t_0002');
      expect(wiki.get()).toBe(before);

      await wiki.ensureVolumeLoaded('t_0003');
      expect(wiki.getNode('n_0003_aaaa')?.bodyMd).toBe('Body of n_0003_aaaa');
      expect(wiki.get().quizzes.some((q) => q.nodeId === 'n_0003_aaaa')).toBe(true);
      const loaded = wiki.get();
      await wiki.ensureBodies(['n_0003_aaaa']);
      expect(wiki.get()).toBe(loaded);

      wiki.releaseVolume('t_0003');
      expect(isBodyUnloaded(wiki.getNode('n_0003_aaaa')!)).toBe(true);
      expect(wiki.get().quizzes.some((q) => q.nodeId === 'n_0003_aaaa')).toBe(false);
      expect(wiki.get().recordVolumes).not.toContain('t_0003');
    } finally {
      await h.dispose();
    }
  });

  it('defers row reloads during hydrate and applies them once, merged, afterwards', async () => {
    const repo = rowRepo({ nodes: [sampleNode('n_0001_aaaa', { sortOrder: 1 })] });
    const g = gate();
    const loadTrees = repo.loadTrees.bind(repo);
    repo.loadTrees = async () => (await g.opened, loadTrees());
    const wiki = wikiOn(repo);
    const hydrating = wiki.hydrate();
    await repo.upsertNode(sampleNode('n_0002_aaaa', { sortOrder: 2 }));
    await wiki.reloadRows({ nodes: ['n_0001_aaaa'] });
    await wiki.reloadRows({ nodes: ['n_0002_aaaa'] });
    expect(repo.calls).toEqual([]);
    g.open();
    await hydrating;
    await expect.poll(() => repo.calls.length).toBe(1);
    expect([...(repo.calls[0]!.nodes ?? [])].sort()).toEqual(['n_0001_aaaa', 'n_0002_aaaa']);
    expect(wiki.get().nodes.map((n) => n.id).sort()).toEqual(['n_0001_aaaa', 'n_0002_aaaa']);
  });

  it('drops a listed page that is gone, with its quizzes, unless this window is writing it', async () => {
    const pages = [sampleNode('n_0001_aaaa', { sortOrder: 1 }), sampleNode('n_0002_aaaa', { sortOrder: 1 })];
    const repo = rowRepo({ nodes: pages });
    await repo.replaceNodeQuizzes('n_0001_aaaa', [quiz('n_0001_aaaa')]);
    const wiki = wikiOn(repo);
    await wiki.hydrate();
    await repo.deleteNode('n_0001_aaaa');
    await repo.deleteNode('n_0002_aaaa');
    repo.writingIds.add('n_0002_aaaa');
    await wiki.reloadRows({ nodes: ['n_0001_aaaa', 'n_0002_aaaa'], quizzes: ['n_0001_aaaa'] });
    expect(wiki.get().nodes.map((n) => n.id)).toEqual(['n_0002_aaaa']);
    expect(wiki.get().quizzes).toEqual([]);
  });

  it('reads a page again once its write is done when a change made elsewhere came in while it was written', async () => {
    const repo = rowRepo({ nodes: [sampleNode('n_0001_aaaa', { sortOrder: 1, title: 'Own' })] });
    const wiki = wikiOn(repo);
    await wiki.hydrate();
    const written = gate();
    Object.assign(repo, { idle: () => written.opened });
    // Another window locks the page while this one is still writing it.
    await repo.upsertNode({ ...(await repo.loadNodes())[0]!, locked: true, provenance: 'user_locked' });
    repo.writingIds.add('n_0001_aaaa');
    await wiki.reloadRows({ nodes: ['n_0001_aaaa'] });
    expect(wiki.getNode('n_0001_aaaa')?.locked).toBe(false);
    repo.writingIds.delete('n_0001_aaaa');
    written.open();
    await expect.poll(() => wiki.getNode('n_0001_aaaa')?.locked).toBe(true);
    expect(repo.calls).toHaveLength(2);
  });

  it('keeps an answer recorded while a reload of its page is in flight', async () => {
    const entry = (at: string): ReviewEntry => ({ nodeId: 'n_0001_aaaa', quizId: 'n_0001_aaaa_q1', reviewedAt: at, correct: true });
    const repo = rowRepo({ nodes: [sampleNode('n_0001_aaaa', { sortOrder: 1 })], reviewLog: [entry('2026-07-01T00:00:00.000Z')] });
    const wiki = wikiOn(repo);
    await wiki.hydrate();
    const g = gate();
    const loadLog = repo.loadReviewLog.bind(repo);
    repo.loadReviewLog = async () => (await g.opened, loadLog());
    const reloading = wiki.reloadRows({ reviewLog: ['n_0001_aaaa'] });
    const fresh = entry('2026-08-01T00:00:00.000Z');
    wiki.set((s) => ({ reviewLog: [...s.reviewLog, fresh] }));
    g.open();
    await reloading;
    expect(wiki.get().reviewLog.map((e) => e.reviewedAt)).toEqual(['2026-07-01T00:00:00.000Z', '2026-08-01T00:00:00.000Z']);
  });

  it('shows the load failure with its error text', async () => {
    const repo = new MemoryRepository();
    repo.loadTrees = async () => {
      throw new Error('file is not a database');
    };
    const wiki = wikiOn(repo);
    await wiki.hydrate();
    expect(wiki.get()).toMatchObject({ hydrated: true, hydrateError: 'file is not a database' });
  });

  it('resolves links by title key, a title beating an alias, once per pair and never to itself', () => {
    const pages: Node[] = [
      sampleNode('n_1', { title: 'Policy', aliases: ['Reward Model'], links: ['reward-model', 'Value', 'policy'] }),
      sampleNode('n_2', { title: 'Reward model', links: ['Policy'] }),
      sampleNode('n_3', { title: 'Value', aliases: [] }),
    ];
    expect(computeEdges(pages)).toEqual([
      { srcId: 'n_1', dstId: 'n_2', type: 'related' },
      { srcId: 'n_1', dstId: 'n_3', type: 'related' },
    ]);
  });
});
