// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MemoryRepository } from '../repository/memoryRepository';
import { isBodyUnloaded } from '../repository/repository';
import type { DesktopRepository } from '../repository/desktopRepository';
import { memoryStorage } from '../memory/storage';
import type { Node, Quiz, Tree } from '../records';
import type { WikiState } from './state';
import type { SyncedRows } from './wikiStore';
import { patchedReadBack, readSyncedRows, wholeReadBack } from './readBack';
import { createDesktopHarness, type DesktopHarness } from '../testing/desktopHarness';
import { sampleNode, T0 } from '../testing/repositorySuite';
import { createWiki } from '.';

const tree = (id: string, status: Tree['status'] = 'active'): Tree => ({ id, name: id, status, createdAt: T0, updatedAt: T0 });
const quiz = (nodeId: string, n = 1): Quiz => ({ id: `${nodeId}_q${n}`, nodeId, kind: 'truefalse', prompt: `p${n}`, answer: 'true' });
const NOW = Date.parse('2026-08-01T00:00:00.000Z');

function recordingLog() {
  const lines: string[] = [];
  return { lines, error: (m: string) => void lines.push(m), warn: (m: string) => void lines.push(m) };
}

/** Two windows over one database: the store's and the sync's; an active and an archived volume. */
async function twoWindows(): Promise<{ h: DesktopHarness; mine: DesktopRepository; other: DesktopRepository }> {
  const h = await createDesktopHarness();
  const mine = h.window('main');
  await mine.upsertTree(tree('t_0001'));
  await mine.upsertTree(tree('t_0002', 'archived'));
  return { h, mine, other: h.window('win-1') };
}

describe('applySyncedRows', () => {
  let h: DesktopHarness;
  let mine: DesktopRepository;
  let other: DesktopRepository;
  beforeEach(async () => {
    ({ h, mine, other } = await twoWindows());
    for (const id of ['n_0001_aaaa', 'n_0002_aaaa', 'n_0003_aaaa']) await mine.upsertNode(sampleNode(id, { sortOrder: 1 }));
    await mine.upsertNode(sampleNode('n_0004_aaaa', { treeId: 't_0002', sortOrder: 1 }));
    await mine.replaceNodeQuizzes('n_0001_aaaa', [quiz('n_0001_aaaa')]);
    await mine.appendReviewLog({ nodeId: 'n_0002_aaaa', quizId: 'n_0002_aaaa_q1', reviewedAt: T0, correct: true });
  });
  afterEach(async () => h.dispose());

  const wikiOn = (repository: DesktopRepository | MemoryRepository, log = recordingLog()) =>
    createWiki({ repository, now: () => NOW, storage: memoryStorage(), log });

  it('reads back only the changed rows: edited, new, deleted pages, their records and answers', async () => {
    const wiki = wikiOn(mine);
    await wiki.hydrate();
    const generation = wiki.loadGeneration();
    await other.upsertNode(sampleNode('n_0001_aaaa', { title: 'Renamed', bodyMd: 'New body', sortOrder: 1 }));
    await other.upsertNode(sampleNode('n_0005_aaaa', { links: ['Renamed'] })); // no sort order: seeded
    await other.deleteNode('n_0003_aaaa');
    await other.replaceNodeQuizzes('n_0002_aaaa', [quiz('n_0002_aaaa'), quiz('n_0002_aaaa', 2)]);
    await other.appendReviewLog({ nodeId: 'n_0002_aaaa', quizId: 'n_0002_aaaa_q2', reviewedAt: '2026-07-20T00:00:00.000Z', correct: false });
    const listed: string[] = [];
    const read = mine.loadRowsById.bind(mine);
    mine.loadRowsById = async (req) => (listed.push(...(req.nodes ?? [])), read(req));

    await wiki.applySyncedRows({
      nodes: ['n_0001_aaaa', 'n_0005_aaaa', 'n_0003_aaaa'], records: ['n_0002_aaaa'], reviewLog: ['n_0002_aaaa'], sources: false, stats: false,
    });

    const s = wiki.get();
    expect(listed.sort()).toEqual(['n_0001_aaaa', 'n_0003_aaaa', 'n_0005_aaaa']);
    expect(wiki.loadGeneration()).toBe(generation + 1);
    expect(s.nodes.map((n) => n.id)).toEqual(['n_0001_aaaa', 'n_0002_aaaa', 'n_0004_aaaa', 'n_0005_aaaa']);
    expect(wiki.getNode('n_0001_aaaa')).toMatchObject({ title: 'Renamed', bodyMd: 'New body' });
    expect(wiki.getNode('n_0005_aaaa')?.bodyMd).toBe('Body of n_0005_aaaa');
    expect(isBodyUnloaded(wiki.getNode('n_0004_aaaa')!)).toBe(true);
    expect(s.edges).toEqual([{ srcId: 'n_0005_aaaa', dstId: 'n_0001_aaaa', type: 'related' }]);
    expect(s.quizzes.map((q) => q.id).sort()).toEqual(['n_0001_aaaa_q1', 'n_0002_aaaa_q1', 'n_0002_aaaa_q2']);
    expect(s.reviewLog.map((e) => e.quizId).sort()).toEqual(['n_0002_aaaa_q1', 'n_0002_aaaa_q2']);
    expect(s.recordVolumes).toEqual(['t_0001']);
    // the seeded order of the new page is written back
    await mine.idle();
    const stored = (await mine.loadNodeIndex()).find((n) => n.id === 'n_0005_aaaa');
    expect(stored?.sortOrder).toBe(Date.parse(T0));
  });

  it('follows a volume switch: the new active volume gets bodies and records, the old one is stripped', async () => {
    const wiki = wikiOn(mine);
    await wiki.hydrate();
    await other.replaceNodeQuizzes('n_0004_aaaa', [quiz('n_0004_aaaa')]);
    await other.upsertTree({ ...tree('t_0001', 'archived'), archivedAt: T0 });
    await other.upsertTree(tree('t_0002'));

    await wiki.applySyncedRows({ nodes: [], records: [], reviewLog: [], sources: false, stats: false });

    const s = wiki.get();
    expect(s.activeTreeId).toBe('t_0002');
    expect(s.recordVolumes).toEqual(['t_0002']);
    expect(wiki.getNode('n_0004_aaaa')?.bodyMd).toBe('Body of n_0004_aaaa');
    expect(isBodyUnloaded(wiki.getNode('n_0001_aaaa')!)).toBe(true);
    expect(s.quizzes.map((q) => q.id)).toEqual(['n_0004_aaaa_q1']);
  });

  it('takes a whole load without by-id reads, before hydration, or after a failed read-back', async () => {
    const memory = new MemoryRepository({ nodes: [sampleNode('n_0001_aaaa', { sortOrder: 1 })] });
    const plain = wikiOn(memory);
    await plain.hydrate();
    await memory.upsertNode(sampleNode('n_0002_aaaa', { sortOrder: 1 }));
    await plain.applySyncedRows({ nodes: [], records: [], reviewLog: [], sources: false, stats: false });
    expect(plain.get().nodes.map((n) => n.id)).toEqual(['n_0001_aaaa', 'n_0002_aaaa']);

    const early = wikiOn(mine);
    await early.applySyncedRows({ nodes: ['n_0001_aaaa'], records: [], reviewLog: [], sources: false, stats: false });
    expect(early.get()).toMatchObject({ hydrated: true, hydrateError: null });
    expect(early.get().nodes).toHaveLength(4);

    const log = recordingLog();
    const wiki = wikiOn(mine, log);
    await wiki.hydrate();
    await other.upsertNode(sampleNode('n_0002_aaaa', { title: 'From the sync', sortOrder: 1 }));
    const read = mine.loadRowsById.bind(mine);
    mine.loadRowsById = async () => {
      mine.loadRowsById = read;
      throw new Error('database is locked');
    };
    await wiki.applySyncedRows({ nodes: ['n_0002_aaaa'], records: [], reviewLog: [], sources: false, stats: false });
    expect(log.lines).toContain('[sync] reading back the applied rows failed; reloading the wiki');
    expect(wiki.getNode('n_0002_aaaa')?.title).toBe('From the sync');
    expect(wiki.get().hydrateError).toBeNull();
  });
});

describe("a sync's read-back patched in place of what it changed", () => {
  let h: DesktopHarness;
  let mine: DesktopRepository;
  let other: DesktopRepository;
  const ids = { a: 'n_0001_aaaa', b: 'n_0002_aaaa', c: 'n_0003_aaaa', far: 'n_0004_aaaa', gone: 'n_0006_aaaa', farGone: 'n_0007_aaaa' };
  beforeEach(async () => {
    ({ h, mine, other } = await twoWindows());
    await mine.upsertNode(sampleNode(ids.a, { sortOrder: 1, links: [`Title ${ids.b}`] }));
    await mine.upsertNode(sampleNode(ids.b, { sortOrder: 2 }));
    await mine.upsertNode(sampleNode(ids.c, { sortOrder: 3, links: ['Fresh'] }));
    await mine.upsertNode(sampleNode(ids.far, { treeId: 't_0002', sortOrder: 1 }));
    await mine.upsertNode(sampleNode(ids.gone, { sortOrder: 4, deletedAt: T0 }));
    await mine.upsertNode(sampleNode(ids.farGone, { treeId: 't_0002', sortOrder: 2, deletedAt: T0 }));
    await mine.replaceNodeQuizzes(ids.a, [quiz(ids.a)]);
    await mine.replaceNodeQuizzes(ids.far, [quiz(ids.far)]);
    await mine.upsertTranslation({ id: `${ids.a}_fr`, nodeId: ids.a, lang: 'fr', summary: 'Résumé', bodyMd: 'Corps', createdAt: T0, updatedAt: T0 });
    await mine.appendReviewLog({ nodeId: ids.b, quizId: `${ids.b}_q1`, reviewedAt: T0, correct: true });
    await mine.appendReviewLog({ nodeId: ids.gone, quizId: `${ids.gone}_q1`, reviewedAt: T0, correct: false });
  });
  afterEach(async () => h.dispose());

  const wikiOn = (repository: DesktopRepository) => createWiki({ repository, now: () => NOW, storage: memoryStorage(), log: recordingLog() });
  const none: SyncedRows = { nodes: [], records: [], reviewLog: [], sources: false, stats: false };
  /** Pages written by the sync's batch, with the Repository's answer of them as stored. */
  const written = async (nodes: Node[], deleteNodes: string[] = []): Promise<SyncedRows> => {
    const r = await other.writeBatch({ nodes, deleteNodes, synced: true, answerStored: true });
    expect(r.failed).toEqual([]);
    return { ...none, nodes: [...nodes.map((n) => n.id), ...deleteNodes], records: deleteNodes, reviewLog: deleteNodes, ...(r.stored ? { stored: r.stored } : {}) };
  };
  const page = async (id: string) => (await other.loadNodes()).find((n) => n.id === id)!;
  const byKey = <T>(key: (x: T) => string) => (a: T, b: T) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0);
  /** What a store holds, with records and answers in one order (the lists' order is not kept). */
  const held = (s: Pick<WikiState, 'nodes' | 'trashedNodes' | 'edges' | 'quizzes' | 'translations' | 'annotations' | 'recordVolumes' | 'reviewLog' | 'activeTreeId' | 'trees'>) => ({
    nodes: s.nodes.map((n) => ({ ...n, unloaded: isBodyUnloaded(n) })),
    trashedNodes: s.trashedNodes.map((n) => ({ ...n, unloaded: isBodyUnloaded(n) })),
    edges: s.edges,
    quizzes: [...s.quizzes].sort(byKey((q) => q.id)),
    translations: [...s.translations].sort(byKey((t) => t.id)),
    annotations: [...s.annotations].sort(byKey((a) => a.id)),
    reviewLog: [...s.reviewLog].sort(byKey((e) => `${e.nodeId} ${e.quizId} ${e.reviewedAt}`)),
    recordVolumes: [...s.recordVolumes].sort(),
    activeTreeId: s.activeTreeId,
    trees: [...s.trees].sort(byKey((t) => t.id)),
  });

  const cases: {
    name: string;
    /** the active set changes, or the store's lists do not stand as a read-back leaves them: the pass over every page runs */
    whole?: boolean;
    /** the active volume changes: the store then loads the new one's pages by itself, which a fresh load does not */
    switches?: boolean;
    before?: (wiki: ReturnType<typeof wikiOn>) => Promise<void>;
    pull: () => Promise<SyncedRows>;
    then: (s: WikiState, was: WikiState) => void;
  }[] = [
    {
      name: 'a changed body keeps the links',
      pull: async () => written([{ ...(await page(ids.a)), bodyMd: 'New body' }]),
      then: (s, was) => {
        expect(s.nodes.find((n) => n.id === ids.a)?.bodyMd).toBe('New body');
        expect(s.edges).toBe(was.edges);
      },
    },
    {
      name: 'a changed title moves a link',
      pull: async () => written([{ ...(await page(ids.b)), title: 'Fresh' }]),
      then: (s) => expect(s.edges).toEqual([{ srcId: ids.c, dstId: ids.b, type: 'related' }]),
    },
    {
      name: 'pages moved between volumes: bodies and records follow the set',
      pull: async () => written([{ ...(await page(ids.b)), treeId: 't_0002' }, { ...(await page(ids.far)), treeId: 't_0001' }]),
      then: (s) => {
        expect(isBodyUnloaded(s.nodes.find((n) => n.id === ids.b)!)).toBe(true);
        expect(s.nodes.find((n) => n.id === ids.far)?.bodyMd).toBe(`Body of ${ids.far}`);
        expect(s.quizzes.map((q) => q.nodeId)).toContain(ids.far);
        expect(s.reviewLog.map((e) => e.nodeId)).not.toContain(ids.b);
      },
    },
    {
      name: 'removed pages take their records and answers along',
      pull: async () => written([], [ids.a, ids.b]),
      then: (s) => {
        expect(s.nodes.map((n) => n.id)).toEqual([ids.c, ids.far]);
        expect(s.quizzes.map((q) => q.nodeId)).not.toContain(ids.a);
        expect(s.translations).toEqual([]);
        expect(s.reviewLog.map((e) => e.nodeId)).toEqual([ids.gone]);
      },
    },
    {
      name: 'a new archived volume with its page',
      pull: async () => {
        await other.upsertTree(tree('t_0003', 'archived'));
        return written([sampleNode('n_0005_aaaa', { treeId: 't_0003', sortOrder: 1 })]);
      },
      then: (s) => {
        expect(s.trees.map((t) => t.id)).toContain('t_0003');
        expect(isBodyUnloaded(s.nodes.find((n) => n.id === 'n_0005_aaaa')!)).toBe(true);
      },
    },
    {
      name: 'a new active volume widens the set',
      whole: true,
      pull: async () => {
        await other.upsertTree(tree('t_0003'));
        return written([sampleNode('n_0005_aaaa', { treeId: 't_0003', sortOrder: 1 })]);
      },
      then: (s) => expect(s.recordVolumes.sort()).toEqual(['t_0001', 't_0003']),
    },
    {
      name: 'a conflict copy in the active volume',
      pull: async () => written([sampleNode(`${ids.a}__conflict_e40c292c`, { title: 'Copy', bodyMd: 'a', sortOrder: 9, links: [`Title ${ids.c}`] })]),
      then: (s) => {
        expect(s.nodes.find((n) => n.id === `${ids.a}__conflict_e40c292c`)?.bodyMd).toBe('a');
        expect(s.edges).toContainEqual({ srcId: `${ids.a}__conflict_e40c292c`, dstId: ids.c, type: 'related' });
      },
    },
    {
      name: 'memory rows: quizzes and answers of live and trashed pages, an archived page left alone',
      pull: async () => {
        await other.replaceNodeQuizzes(ids.b, [quiz(ids.b), quiz(ids.b, 2)]);
        await other.replaceNodeQuizzes(ids.far, [quiz(ids.far, 3)]);
        await other.appendReviewLog({ nodeId: ids.a, quizId: `${ids.a}_q1`, reviewedAt: T0, correct: true });
        await other.appendReviewLog({ nodeId: ids.gone, quizId: `${ids.gone}_q2`, reviewedAt: T0, correct: true });
        await other.appendReviewLog({ nodeId: ids.farGone, quizId: `${ids.farGone}_q1`, reviewedAt: T0, correct: true });
        return { ...none, records: [ids.b, ids.far], reviewLog: [ids.a, ids.gone, ids.farGone] };
      },
      then: (s) => {
        expect(s.quizzes.map((q) => q.id).sort()).toEqual([`${ids.a}_q1`, `${ids.b}_q1`, `${ids.b}_q2`]);
        expect(s.reviewLog).toHaveLength(5);
      },
    },
    {
      name: 'a page trashed and one restored',
      pull: async () => written([{ ...(await page(ids.c)), deletedAt: T0 }, { ...(await page(ids.gone)), deletedAt: null }]),
      then: (s) => {
        expect(s.trashedNodes.map((n) => [n.id, isBodyUnloaded(n)])).toEqual([[ids.c, true], [ids.farGone, true]]);
        expect(s.nodes.find((n) => n.id === ids.gone)?.bodyMd).toBe(`Body of ${ids.gone}`);
      },
    },
    {
      name: 'the active volume emptied: the next active one with pages takes over',
      whole: true,
      switches: true,
      before: async (wiki) => {
        await other.upsertTree(tree('t_0003'));
        await other.upsertNode(sampleNode('n_0005_aaaa', { treeId: 't_0003', sortOrder: 1 }));
        await wiki.hydrate();
      },
      pull: async () => written([], [ids.a, ids.b, ids.c]),
      then: (s) => expect(s.activeTreeId).toBe('t_0003'),
    },
    {
      name: 'a body held outside the set is let go',
      whole: true,
      before: (wiki) => wiki.ensureBodies([ids.far]),
      pull: async () => written([{ ...(await page(ids.a)), bodyMd: 'New body' }]),
      then: (s) => expect(isBodyUnloaded(s.nodes.find((n) => n.id === ids.far)!)).toBe(true),
    },
  ];

  it.each(cases)('$name: the same store as a whole read-back', async (c) => {
    const wiki = wikiOn(mine);
    await wiki.hydrate();
    await c.before?.(wiki);
    const was = wiki.get();
    const rows = await c.pull();

    const { input } = await readSyncedRows(mine, rows);
    const patched = await patchedReadBack(mine, wiki.get, input);
    const whole = await wholeReadBack(mine, wiki.get, input);
    if (c.whole) expect(patched).toBeNull();
    else expect(held(patched!)).toEqual(held(whole));

    await wiki.applySyncedRows(rows);
    await mine.idle();
    c.then(wiki.get(), was);
    if (c.switches) return;
    const fresh = wikiOn(mine);
    await fresh.hydrate();
    expect(held(wiki.get())).toEqual(held(fresh.get()));

    // A later pull over the lists this read-back installed.
    await wiki.applySyncedRows(await written([sampleNode('n_0008_aaaa', { sortOrder: 5, bodyMd: 'Later' })]));
    const later = wikiOn(mine);
    await later.hydrate();
    expect(held(wiki.get())).toEqual(held(later.get()));
    expect(wiki.getNode('n_0008_aaaa')?.bodyMd).toBe('Later');
  });
});
