// @vitest-environment node
import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import type { Node, ReviewEntry, Tombstone } from '../records';
import { canonicalDocument, type KnowledgeBaseExport } from './normalForm';
import { mergeKnowledgeBases, type MergeContext } from './merge';
import { T, day, doc, page, quiz, volume } from '../testing/syncFixtures';

const ctx = (over: Partial<MergeContext> = {}): MergeContext => ({ now: T('12:00'), lastSyncedAt: T('06:00'), activeTreeId: 't_0001', ...over });
const P = 'n_0001_aaaa';
const text = (d: KnowledgeBaseExport) => JSON.stringify(d);
const both = (l: KnowledgeBaseExport, r: KnowledgeBaseExport, c = ctx()) => {
  const a = mergeKnowledgeBases(l, r, c);
  // the other device merges the same two copies the other way round and must agree
  expect(text(mergeKnowledgeBases(r, l, c))).toBe(text(a));
  return a;
};

describe('merge: deletions', () => {
  it.each([
    ['an edit after the deletion brings the page back', T('10:05'), true],
    ['an edit before the deletion stays deleted', T('09:55'), false],
    ['an edit at the deletion time stays deleted', T('10:00'), false],
  ])('%s', (_, editedAt, kept) => {
    const tomb: Tombstone = { id: P, kind: 'node', deletedAt: T('10:00') };
    const deleted = doc({ tombstones: [tomb] });
    const edited = doc({ nodes: [page(P, { updatedAt: editedAt, bodyMd: 'edited' })] });
    const out = both(deleted, edited);
    expect(out.nodes.map((n) => n.bodyMd)).toEqual(kept ? ['edited'] : []);
    expect(out.tombstones).toEqual(kept ? [] : [tomb]);
  });

  it('drops the deletion records past 90 days and keeps the younger ones', () => {
    const old = { id: 'a', kind: 'source', deletedAt: '2026-04-15T11:59:00.000Z' } as Tombstone; // 90 days + 1 min
    const young = { id: 'b', kind: 'source', deletedAt: '2026-04-17T12:00:00.000Z' } as Tombstone; // 88 days
    const bad = { id: 'c', kind: 'source', deletedAt: 'yesterday' } as Tombstone;
    expect(both(doc({ tombstones: [old, young, bad] }), doc()).tombstones).toEqual([young]);
  });

  it('drops volumes, sources and highlights deleted after their last change', () => {
    const l = doc({ trees: [volume('t_0001'), volume('t_0002', { status: 'archived', updatedAt: T('08:00') })], tombstones: [] });
    const r = doc({ tombstones: [{ id: 't_0002', kind: 'tree', deletedAt: T('09:00') }] });
    expect(both(l, r).trees.map((t) => t.id)).toEqual(['t_0001']);
  });
});

describe('merge: winners', () => {
  it.each([
    ['the memory merge changes nothing: the winner itself', { bodyMd: 'old', updatedAt: T('08:00') }, true],
    ['the other side answered later: a new record with its memory', { bodyMd: 'old', updatedAt: T('08:00'), lastReviewedAt: T('09:30'), R: 0.5, S: 3, D: 4 }, false],
    ['both the same: the record of the side merged in', {}, true],
  ])('a page held on both sides, %s', (_, other, itself) => {
    const r = canonicalDocument(doc({ nodes: [page(P, { bodyMd: 'new', updatedAt: T('09:00') })] }));
    const l = canonicalDocument(doc({ nodes: [page(P, { bodyMd: 'new', updatedAt: T('09:00'), ...other })] }));
    const winner = r.nodes[0]!;
    const out = mergeKnowledgeBases(l, r, ctx({ lastSyncedAt: T('08:30') }));
    // the same text whichever way round
    expect(text(mergeKnowledgeBases(r, l, ctx({ lastSyncedAt: T('08:30') })))).toBe(text(out));
    expect(out.nodes).toHaveLength(1);
    expect(out.nodes[0] === winner).toBe(itself);
    const { bodyMd: _b, updatedAt: _u, ...memory } = other as Partial<Node>;
    expect(out.nodes[0]).toEqual({ ...winner, ...memory });
  });

  it('lets the greater JSON text win on equal times, the same on both devices', () => {
    const a = doc({ nodes: [page(P, { title: 'Apple' })] });
    const b = doc({ nodes: [page(P, { title: 'Banana' })] });
    expect(both(a, b, ctx({ lastSyncedAt: null })).nodes[0]!.title).toBe('Banana');
  });

  it('merging a document with itself answers its canonical form', () => {
    const d = doc({
      nodes: [page('n_0002_bbbb'), page(P, { moved: { at: T('09:00'), prev: T('08:30') } })],
      quizzes: [quiz('q1', P)],
      reviewLog: [{ nodeId: P, quizId: 'q1', reviewedAt: T('09:10'), correct: true }],
      dailyStats: [day('2026-07-14', 't_0001')],
    });
    expect(text(mergeKnowledgeBases(d, d, ctx()))).toBe(text(canonicalDocument(d)));
  });
});

describe('merge: conflict copies', () => {
  const local = doc({
    nodes: [page(P, { bodyMd: 'b', updatedAt: T('10:00'), title: 'X' })],
    quizzes: [quiz('q1', P, { prompt: 'local' })],
    reviewLog: [{ nodeId: P, quizId: 'q1', reviewedAt: T('10:01'), correct: true }],
  });
  const remote = doc({
    nodes: [page(P, { bodyMd: 'a', updatedAt: T('09:00'), title: 'X', treeId: 't_0001' })],
    quizzes: [quiz('q1', P, { prompt: 'remote' })],
  });

  it('keeps the losing body as a copy in the active volume with the loser\'s quizzes and no answers', () => {
    const out = both(local, remote, ctx({ activeTreeId: 't_0009' }));
    const copyId = `${P}__conflict_e40c292c`;
    expect(out.nodes.map((n) => n.id)).toEqual([P, copyId]);
    const copy = out.nodes[1]!;
    expect(copy).toMatchObject({ title: 'X (conflict copy)', treeId: 't_0009', flag: 'conflict', provenance: 'user_edited', bodyMd: 'a', updatedAt: T('09:00') });
    expect(out.quizzes.map((q) => [q.id, q.nodeId, q.prompt])).toEqual([
      [`${copyId}__q1`, copyId, 'remote'],
      ['q1', P, 'local'],
    ]);
    expect(out.reviewLog.map((e) => e.nodeId)).toEqual([P]);
  });

  it.each([
    ['never synced', null],
    ['one side unchanged since the last sync', T('09:30')],
  ])('makes no copy when %s', (_, lastSyncedAt) => {
    expect(both(local, remote, ctx({ lastSyncedAt })).nodes.map((n) => n.id)).toEqual([P]);
  });
});

describe('merge: moves', () => {
  const base = page(P, { treeId: 't_0001', updatedAt: T('08:00'), bodyMd: 'old' });
  it('keeps an edit made in place after a move made elsewhere, in the new volume, newer than the edit', () => {
    const moved = { ...base, treeId: 't_0002', categoryPath: 'New', updatedAt: T('09:00'), moved: { at: T('09:00'), prev: T('08:00') } };
    const edited = { ...base, bodyMd: 'new', updatedAt: T('09:30') };
    const out = both(doc({ nodes: [moved] }), doc({ nodes: [edited] }), ctx({ lastSyncedAt: null })).nodes[0]!;
    // the result differs from the edit in place, so it must be newer than the edit for the editing device to take it
    expect(out).toMatchObject({ bodyMd: 'new', treeId: 't_0002', categoryPath: 'New', updatedAt: '2026-07-14T09:30:00.001Z' });
    expect(out.moved).toEqual({ at: '2026-07-14T09:30:00.001Z', prev: T('09:30') });
  });

  it('makes the result 1 ms newer than both when the edit and the move share a time', () => {
    const moved = { ...base, treeId: 't_0002', updatedAt: T('09:00'), moved: { at: T('09:00'), prev: T('08:00') } };
    const edited = { ...base, bodyMd: 'new', updatedAt: T('09:00') };
    const out = both(doc({ nodes: [moved] }), doc({ nodes: [edited] }), ctx({ lastSyncedAt: null })).nodes[0]!;
    expect(out).toMatchObject({ bodyMd: 'new', treeId: 't_0002', updatedAt: '2026-07-14T09:00:00.001Z' });
    expect(out.moved).toEqual({ at: '2026-07-14T09:00:00.001Z', prev: T('09:00') });
  });

  it('takes a bare move when the content is the same', () => {
    const moved = { ...base, treeId: 't_0002', updatedAt: T('09:00'), moved: { at: T('09:00'), prev: T('08:00') }, viewCount: 3, lastViewedAt: T('08:59') };
    const out = both(doc({ nodes: [moved] }), doc({ nodes: [base] })).nodes[0]!;
    expect(out).toMatchObject({ treeId: 't_0002', updatedAt: T('09:00'), moved: { at: T('09:00'), prev: T('08:00') }, viewCount: 3 });
  });
});

describe('merge: memory', () => {
  const reviewed = (at: string, R: number, over: Partial<Node> = {}) => page(P, { lastReviewedAt: at, lastViewedAt: at, R, viewCount: 4, ...over });
  const answer = (at: string): ReviewEntry => ({ nodeId: P, quizId: 'q1', reviewedAt: at, correct: true });

  it('voids the answers and views before a memory reset and keeps those after', () => {
    const resetSide = doc({
      nodes: [page(P, { R: 0, viewCount: 1, lastViewedAt: T('10:30'), updatedAt: T('10:00') })],
      tombstones: [{ id: P, kind: 'reviewLog', deletedAt: T('10:00') }],
      reviewLog: [answer(T('10:40'))],
    });
    const other = doc({ nodes: [reviewed(T('09:00'), 7, { updatedAt: T('09:00') })], reviewLog: [answer(T('09:00'))] });
    const out = both(resetSide, other);
    expect(out.reviewLog.map((e) => e.reviewedAt)).toEqual([T('10:40')]);
    expect(out.nodes[0]).toMatchObject({ R: 0, lastReviewedAt: null, viewCount: 1, lastViewedAt: T('10:30') });
  });

  it('takes the memory of the later review and the most views', () => {
    const out = both(doc({ nodes: [reviewed(T('09:00'), 3, { viewCount: 9, firstViewedAt: T('07:00') })] }),
      doc({ nodes: [reviewed(T('10:00'), 5, { viewCount: 2, firstViewedAt: T('06:00'), lastImportedAt: T('05:00') })] }));
    expect(out.nodes[0]).toMatchObject({ R: 5, lastReviewedAt: T('10:00'), viewCount: 9, firstViewedAt: T('06:00'), lastImportedAt: T('05:00') });
  });
});

describe('merge: volumes, statistics and events', () => {
  it('gives a shelved volume back its answer days when the archive time matches', () => {
    const days = { tz: 'UTC', n: 2, h: 1, days: { '2026-07-13': 1 } };
    const l = doc({ trees: [volume('t_0002', { status: 'archived', archivedAt: T('08:00'), updatedAt: T('08:00'), answeredDays: days })] });
    const r = doc({ trees: [volume('t_0002', { status: 'archived', archivedAt: T('08:00'), updatedAt: T('09:00'), name: 'Renamed' })] });
    expect(both(l, r).trees[0]).toMatchObject({ name: 'Renamed', answeredDays: days });
    const other = doc({ trees: [volume('t_0002', { status: 'archived', archivedAt: T('08:30'), updatedAt: T('09:00') })] });
    expect(both(l, other).trees[0]!.answeredDays).toBeUndefined();
  });

  it('keeps a check-in of the older day record with its goal', () => {
    const l = doc({ dailyStats: [day('2026-07-14', 't_0001', { checkedIn: true, goal: 5, updatedAt: T('10:00') })] });
    const r = doc({ dailyStats: [day('2026-07-14', 't_0001', { totalPages: 9, updatedAt: T('11:00') })] });
    expect(both(l, r).dailyStats[0]).toMatchObject({ totalPages: 9, checkedIn: true, goal: 5 });
  });

  it('drops "left" events older than 400 days and events voided by a reset', () => {
    const ev = (at: string, kind: 'entered' | 'left', nodeId = P) => ({ id: `${nodeId}|${kind}|${at}`, nodeId, treeId: 't_0001', at, kind });
    const l = doc({
      internalizedEvents: [ev('2025-06-01T00:00:00.000Z', 'left'), ev('2025-06-01T00:00:00.000Z', 'entered'), ev(T('09:00'), 'entered', 'n_0002_bbbb')],
      tombstones: [{ id: 'n_0002_bbbb', kind: 'reviewLog', deletedAt: T('09:00') }],
    });
    expect(both(l, doc()).internalizedEvents.map((e) => e.kind)).toEqual(['entered']);
  });
});

describe('merge: properties', () => {
  const ids = ['n_0001_aaaa', 'n_0002_bbbb', 'n_0003_cccc'];
  const time = fc.integer({ min: 0, max: 5 }).map((m) => `2026-07-14T09:0${m}:00.000Z`);
  const pageArb = fc.record({
    id: fc.constantFrom(...ids), body: fc.constantFrom('a', 'b', 'c'), at: time, vol: fc.constantFrom('t_0001', 't_0002'),
    moved: fc.option(time, { nil: undefined }), reviewed: fc.option(time, { nil: null }), views: fc.nat(3),
  }).map((p) => page(p.id, {
    bodyMd: p.body, updatedAt: p.at, treeId: p.vol, lastReviewedAt: p.reviewed, viewCount: p.views, R: p.views,
    ...(p.moved ? { moved: { at: p.moved, prev: '2026-07-14T08:00:00.000Z' } } : {}),
  }));
  const docArb = fc.record({
    nodes: fc.uniqueArray(pageArb, { selector: (n) => n.id, maxLength: 3 }),
    tombstones: fc.uniqueArray(fc.record({ id: fc.constantFrom(...ids), kind: fc.constantFrom('node', 'reviewLog'), deletedAt: time }) as fc.Arbitrary<Tombstone>, { selector: (t) => `${t.kind}:${t.id}`, maxLength: 2 }),
  }).map((d) => doc(d));

  it('answers the same text in either order, and settles after one more round', () => {
    fc.assert(fc.property(docArb, docArb, fc.option(time, { nil: null }), (a, b, last) => {
      const c = ctx({ lastSyncedAt: last });
      const ab = mergeKnowledgeBases(a, b, c);
      expect(text(mergeKnowledgeBases(b, a, c))).toBe(text(ab));
      // a page held by one side only keeps its memory as it is; the next round voids what a reset voids
      const again = mergeKnowledgeBases(ab, ab, c);
      expect(text(mergeKnowledgeBases(again, again, c))).toBe(text(again));
    }), { numRuns: 400 });
  });
});
