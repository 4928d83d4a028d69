// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import fc from 'fast-check';
import { createWiki } from '../store';
import { memoryStorage } from '../memory/storage';
import { createDesktopHarness, sharedDatabase } from '../testing/desktopHarness';
import type { SyncedRows } from '../store/wikiStore';
import type { Node } from '../records';
import type { Repository } from '../repository/repository';
import { applySyncResult } from './apply';
import { mergeKnowledgeBases } from './merge';
import { canonicalDocument, type KnowledgeBaseExport } from './normalForm';
import { readSlice } from './slice';
import { ShardFormatError } from './errors';
import { T, doc, page, quiz, volume } from '../testing/syncFixtures';

// Real servers and databases: generous under a loaded machine.
vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

const db = sharedDatabase();
const quiet = { warn() {}, error() {} };
const P1 = 'n_0001_aaaa';
const P2 = 'n_0002_bbbb';

async function seeded(d: KnowledgeBaseExport) {
  const repo = db.repo as Repository;
  for (const t of d.trees) await repo.upsertTree(t);
  for (const s of d.sources) await repo.upsertSource(s);
  for (const n of d.nodes) await repo.upsertNode(n);
  for (const id of new Set(d.quizzes.map((q) => q.nodeId))) await repo.replaceNodeQuizzes(id, d.quizzes.filter((q) => q.nodeId === id));
  for (const e of d.reviewLog) await repo.appendReviewLog(e);
  for (const t of d.tombstones) await repo.putTombstone(t);
  const wiki = createWiki({ repository: repo, storage: memoryStorage(), now: db.now, log: quiet });
  await wiki.hydrate();
  return { repo, wiki };
}
const whole = (repo: Repository) => readSlice(repo, { whole: ['t_0001', 't_0002'], stats: 'all' }, quiet);
const ctx = { now: T('12:00'), lastSyncedAt: T('06:00'), activeTreeId: 't_0001' };

describe('applySyncResult', () => {
  it('writes a merge result so that the local copy reads back as the merged document', async () => {
    const { repo, wiki } = await seeded(doc({ nodes: [page(P1)], quizzes: [quiz('q1', P1)] }));
    const base = await whole(repo);
    const remote = doc({
      trees: [volume('t_0001'), volume('t_0002', { status: 'archived', name: 'Old', updatedAt: T('10:00') })],
      nodes: [page(P1, { bodyMd: 'remote body', updatedAt: T('10:00') }), page(P2, { treeId: 't_0002' })],
      quizzes: [quiz('q9', P1)],
      reviewLog: [{ nodeId: P1, quizId: 'q9', reviewedAt: T('10:30'), correct: true }],
      sources: [{ id: 's_0001_aaaa', importedAt: T('08:00'), summaryMd: 'chat', updatedAt: T('08:00') }],
      tombstones: [{ id: 'n_0003_gone', kind: 'node', deletedAt: T('11:00') }],
    });
    const merged = mergeKnowledgeBases(base, remote, ctx);
    expect(await applySyncResult(wiki, merged, base)).toEqual({ withheld: false });
    expect(JSON.stringify(canonicalDocument(await whole(repo)))).toBe(JSON.stringify(merged));
    expect(wiki.get().nodes.find((n) => n.id === P1)?.bodyMd).toBe('remote body');
    expect(wiki.get().trees.map((t) => t.id).sort()).toEqual(['t_0001', 't_0002']);
  });

  it('refuses a document with an unstorable page or volume id before writing anything', async () => {
    const { repo, wiki } = await seeded(doc({ nodes: [page(P1)] }));
    const base = await whole(repo);
    for (const [bad, message] of <[KnowledgeBaseExport, string][]>[
      [{ ...base, nodes: [...base.nodes, page('../../etc'), page(P2, { bodyMd: 'new' })] }, 'page id not storable: ../../etc'],
      [{ ...base, nodes: [page(P2, { treeId: 'a/b' })] }, 'volume id not storable: a/b'],
      [{ ...base, trees: [...base.trees, volume('t 2')] }, 'volume id not storable: t 2'],
    ]) {
      await expect(applySyncResult(wiki, bad, base)).rejects.toThrow(new ShardFormatError(message));
    }
    expect(JSON.stringify(await whole(repo))).toBe(JSON.stringify(base));
  });

  it('leaves pages, volumes and sources that changed after the base and says so', async () => {
    const { repo, wiki } = await seeded(doc({
      trees: [volume('t_0001'), volume('t_0002', { status: 'archived' })],
      nodes: [page(P1), page(P2)],
      sources: [{ id: 's_0001_aaaa', importedAt: T('08:00'), summaryMd: 'chat', updatedAt: T('08:00') }],
    }));
    const base = await whole(repo);
    // the merge drops the shelved volume and the source and rewrites both pages
    const merged = canonicalDocument({
      ...base, trees: base.trees.filter((t) => t.id === 't_0001'), sources: [],
      nodes: base.nodes.map((n) => ({ ...n, bodyMd: 'merged', updatedAt: T('11:00') })),
    });
    // meanwhile, in this window: P1, the shelved volume and the source change
    await repo.upsertNode(page(P1, { bodyMd: 'typed during the sync', updatedAt: T('11:30') }));
    await repo.upsertTree(volume('t_0002', { status: 'archived', name: 'Renamed', updatedAt: T('11:30') }));
    await repo.upsertSource({ id: 's_0001_aaaa', importedAt: T('08:00'), summaryMd: 'edited', updatedAt: T('11:30') });
    await wiki.hydrate();
    expect(await applySyncResult(wiki, merged, base)).toEqual({ withheld: true });
    const after = await whole(repo);
    expect(after.nodes.map((n) => [n.id, n.bodyMd])).toEqual([[P1, 'typed during the sync'], [P2, 'merged']]);
    expect(after.trees.find((t) => t.id === 't_0002')?.name).toBe('Renamed');
    expect(after.sources.map((s) => s.summaryMd)).toEqual(['edited']);
  });

  it('deletes what the merge dropped when it did not change locally', async () => {
    const { repo, wiki } = await seeded(doc({
      trees: [volume('t_0001'), volume('t_0002', { status: 'archived' })],
      nodes: [page(P1), page(P2, { treeId: 't_0002' })],
      sources: [{ id: 's_0001_aaaa', importedAt: T('08:00'), summaryMd: 'chat', updatedAt: T('08:00') }],
    }));
    const base = await whole(repo);
    const merged = canonicalDocument({ ...base, trees: base.trees.filter((t) => t.id === 't_0001'), sources: [], nodes: base.nodes.filter((n) => n.id === P1) });
    expect(await applySyncResult(wiki, merged, base)).toEqual({ withheld: false });
    const after = await whole(repo);
    expect([after.trees.length, after.sources.length, after.nodes.map((n) => n.id)]).toEqual([1, 0, [P1]]);
  });

  it('keeps answers given during the sync and drops those the merge voided', async () => {
    const { repo, wiki } = await seeded(doc({
      nodes: [page(P1)], quizzes: [quiz('q1', P1)],
      reviewLog: [{ nodeId: P1, quizId: 'q1', reviewedAt: T('09:00'), correct: false }],
    }));
    const base = await whole(repo);
    const merged = canonicalDocument({
      ...base, tombstones: [{ id: P1, kind: 'reviewLog', deletedAt: T('10:00') }],
      reviewLog: [{ nodeId: P1, quizId: 'q1', reviewedAt: T('10:30'), correct: true }],
    });
    await repo.appendReviewLog({ nodeId: P1, quizId: 'q1', reviewedAt: T('11:00'), correct: true });
    await repo.putTombstone({ id: 'n_0009_zzzz', kind: 'node', deletedAt: T('11:00') });
    await applySyncResult(wiki, merged, base);
    const after = await whole(repo);
    expect(after.reviewLog.map((e) => e.reviewedAt)).toEqual([T('10:30'), T('11:00')]);
    expect(after.tombstones.map((t) => `${t.kind}:${t.id}`).sort()).toEqual(['node:n_0009_zzzz', `reviewLog:${P1}`]);
    expect(wiki.get().reviewLog.map((e) => e.reviewedAt)).toEqual([T('10:30'), T('11:00')]);
  });
});

describe('applySyncResult, the store after it', () => {
  // Texts a page file or a row may keep otherwise than given: CR LF, a leading byte-order mark, a
  // lone surrogate, plain text.
  const text = fc.constantFrom('plain', 'two\r\nlines', '\uFEFFmarked', 'lone \uD800 half', 'x\r\r\ny', '');
  // The native plug-in's harness takes no lone surrogate in the JSON of its commands: row texts
  // carry one only against the stand-in.
  const rowText = process.env.VARZO_SQL_PLUGIN_MODULE ? text.filter((t) => !t.includes('\uD800')) : text;
  const remotePage = fc.record({
    n: fc.nat(5),
    title: rowText,
    body: text,
    volume: fc.constantFrom('t_0001', 't_0002'),
    R: fc.oneof(fc.double({ noNaN: true, noDefaultInfinity: true }), fc.constant(-0)),
    sortOrder: fc.option(fc.oneof(fc.integer(), fc.double({ noNaN: true, noDefaultInfinity: true })), { nil: undefined }),
    trashed: fc.boolean(),
    tags: fc.array(rowText, { maxLength: 2 }),
  });
  const pageId = (n: number) => `n_000${n}_abcd`;

  it('holds what reading the applied rows back gives', async () => {
    await fc.assert(fc.asyncProperty(fc.array(remotePage, { maxLength: 6 }), async (remotes) => {
      const h = await createDesktopHarness();
      try {
        const repo = h.window('main', { now: () => Date.parse(T('12:00')) });
        await repo.upsertTree(volume('t_0001'));
        await repo.upsertTree(volume('t_0002', { status: 'archived', name: 'Shelf' }));
        for (const n of [0, 2, 4]) await repo.upsertNode(page(pageId(n), { treeId: n === 4 ? 't_0002' : 't_0001' }));
        const wiki = createWiki({ repository: repo, storage: memoryStorage(), now: () => Date.parse(T('12:00')), log: quiet });
        const reader = createWiki({ repository: h.window('win-1'), storage: memoryStorage(), now: () => Date.parse(T('12:00')), log: quiet });
        await wiki.hydrate();
        await reader.hydrate();
        const base = await readSlice(repo, { whole: ['t_0001', 't_0002'], stats: 'all' }, quiet);
        const nodes = new Map<string, Node>();
        for (const r of remotes) {
          nodes.set(pageId(r.n), page(pageId(r.n), {
            title: r.title, bodyMd: r.body, treeId: r.volume, R: r.R, sortOrder: r.sortOrder, tags: r.tags,
            updatedAt: T('10:00'), ...(r.trashed ? { deletedAt: T('10:00') } : {}),
          }));
        }
        // one plain page each time, which the store takes as written
        nodes.set('n_0009_plai', page('n_0009_plai', { updatedAt: T('10:00') }));
        const remote = doc({ trees: base.trees, nodes: [...nodes.values()] });
        const merged = mergeKnowledgeBases(base, remote, { now: T('12:00'), lastSyncedAt: null, activeTreeId: 't_0001' });
        let applied: SyncedRows | undefined;
        const take = wiki.applySyncedRows;
        wiki.applySyncedRows = async (rows) => {
          applied = rows;
          // the same rows read back from the database and the page files by another window's
          // store, before either writes back the sort orders it seeds
          await reader.applySyncedRows({ ...rows, stored: undefined });
          return take(rows);
        };
        await applySyncResult(wiki, merged, base);
        const held = (w: typeof wiki) => {
          const s = w.get();
          return {
            nodes: s.nodes, trashedNodes: s.trashedNodes, trees: s.trees, activeTreeId: s.activeTreeId, edges: s.edges,
            quizzes: s.quizzes, translations: s.translations, annotations: s.annotations, reviewLog: s.reviewLog, recordVolumes: s.recordVolumes,
          };
        };
        expect(held(wiki)).toEqual(held(reader));
        expect(applied?.stored?.map((p) => p.node.id)).toContain('n_0009_plai');
      } finally {
        await h.dispose();
      }
    }), { numRuns: 15 });
  }, 240_000);

  it('reads back a page this window wrote again after the batch', async () => {
    const { repo, wiki } = await seeded(doc({ nodes: [page(P1), page(P2)] }));
    const base = await whole(repo);
    const merged = canonicalDocument({ ...base, nodes: base.nodes.map((n) => ({ ...n, bodyMd: 'merged', updatedAt: T('11:00') })) });
    // typed while the apply goes on to the deletion records, after its batch
    const tombstones = repo.loadTombstones.bind(repo);
    repo.loadTombstones = async () => {
      repo.loadTombstones = tombstones;
      await repo.upsertNode(page(P1, { bodyMd: 'typed after the batch', updatedAt: T('11:30') }));
      return tombstones();
    };
    await applySyncResult(wiki, merged, base);
    expect(wiki.get().nodes.map((n) => [n.id, n.bodyMd])).toEqual([[P1, 'typed after the batch'], [P2, 'merged']]);
  });
});
