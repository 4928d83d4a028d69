import { describe, expect, it } from 'vitest';
import type { Node, Quiz, ReviewEntry } from '../records';
import { type MemoryRepository, type MemoryStoreState, deleteQuiz, gradeReview, recordInternalizedEvents, resetActiveVolumeState, updateQuiz } from './operations';
import { DAY_MS } from './model';
import { defaultMemorySettings, loadCalibration, loadMemorySettings } from './settings';
import { memoryStorage } from './storage';

const T0 = Date.parse('2026-05-18T09:00:00.000Z');
const iso = (ms: number) => new Date(ms).toISOString();
const node = (id: string, over: Partial<Node> = {}): Node => ({
  id, title: id, categoryPath: 'A', summary: '', tags: [], links: [], aliases: [], sourceIds: [], treeId: 't_0001',
  provenance: 'filed', locked: false, flag: 'none', R: 0.05, S: 4, D: 5, viewCount: 2, lastReviewedAt: null,
  lastViewedAt: iso(T0 - DAY_MS), firstViewedAt: iso(T0 - 2 * DAY_MS), createdAt: iso(T0 - 10 * DAY_MS), updatedAt: iso(T0 - 10 * DAY_MS), bodyMd: 'b', ...over,
});
const quiz = (nodeId: string, i: number): Quiz => ({ id: `${nodeId}_q${i}`, nodeId, kind: 'truefalse', prompt: 'p', answer: 'true' });

function fakeRepo(fail: string[] = []) {
  const calls: [string, unknown[]][] = [];
  const op = (name: string) => async (...args: unknown[]) => {
    calls.push([name, args]);
    if (fail.includes(name)) throw new Error('disk full');
  };
  const repo: MemoryRepository = {
    upsertNode: op('upsertNode'), replaceNodeQuizzes: op('replaceNodeQuizzes'), appendReviewLog: op('appendReviewLog'),
    deleteReviewLogForQuiz: op('deleteReviewLogForQuiz'), deleteReviewLogForNode: op('deleteReviewLogForNode'),
    putTombstone: op('putTombstone'), upsertDailyStat: op('upsertDailyStat'), putInternalizedEvents: op('putInternalizedEvents'),
    deleteInternalizedEvents: op('deleteInternalizedEvents'),
  };
  return { repo, calls };
}

function state(log: ReviewEntry[] = []): MemoryStoreState {
  return {
    nodes: [node('n_a'), node('n_b', { deletedAt: iso(T0) }), node('n_c', { treeId: 't_0002' })],
    quizzes: [quiz('n_a', 0), quiz('n_a', 1), quiz('n_c', 0)],
    reviewLog: log, trees: [], activeTreeId: 't_0001', dailyStats: [],
    internalizedEvents: [{ id: 'e1', nodeId: 'n_a', treeId: 't_0001', at: iso(T0), kind: 'entered' }],
    memorySettings: { ...defaultMemorySettings },
  };
}

describe('gradeReview', () => {
  it('appends the entry, updates S and lastReviewedAt, tunes k_S and tallies', async () => {
    const storage = memoryStorage();
    const { repo, calls } = fakeRepo();
    const prev = { nodeId: 'n_a', quizId: 'n_a_q0', reviewedAt: iso(T0 - DAY_MS), correct: true };
    const r = gradeReview(state([prev]), repo, 'n_a', true, undefined, { now: () => T0, storage });
    await r.persisted;
    const a = r.state.nodes.find((n) => n.id === 'n_a')!;
    expect(a.S).toBeCloseTo(5, 10);
    expect(a.lastReviewedAt).toBe(iso(T0));
    expect(a.updatedAt).toBe(iso(T0 - 10 * DAY_MS));
    expect(r.state.reviewLog.at(-1)).toEqual({ nodeId: 'n_a', quizId: 'n_a_q0', reviewedAt: iso(T0), correct: true });
    const predicted = Math.pow(1 + 0.2345 / 4, -0.5);
    expect(r.state.memorySettings.autoKS).toBeCloseTo(1 + 0.05 * (1 - predicted), 10);
    expect(loadMemorySettings(storage).autoKS).toBeCloseTo(r.state.memorySettings.autoKS, 12);
    expect(Object.keys(loadCalibration(storage).cells)).toEqual(['9|first|q1']);
    expect(calls.map((c) => c[0])).toEqual(['appendReviewLog', 'upsertNode']);
  });

  it('a first answer touches neither settings nor table; failures are logged and kept', async () => {
    const storage = memoryStorage();
    const logs: string[] = [];
    const { repo } = fakeRepo(['appendReviewLog']);
    const r = gradeReview(state(), repo, 'n_a', false, 'n_a_q1', { now: () => T0, storage, log: (m) => logs.push(m) });
    await r.persisted;
    expect(r.state.memorySettings).toEqual(defaultMemorySettings);
    expect(storage.data.size).toBe(0);
    expect(r.state.reviewLog).toHaveLength(1);
    expect(logs).toEqual(['[persist] appendReviewLog failed; the in-memory change may not survive a reload']);
    expect(gradeReview(state(), repo, 'n_zz', true, undefined, { now: () => T0 }).state.reviewLog).toHaveLength(0);
  });

  it('a page without quizzes is graded under __node_', () => {
    const s = { ...state(), quizzes: [] };
    expect(gradeReview(s, fakeRepo().repo, 'n_a', true, undefined, { now: () => T0 }).state.reviewLog[0]!.quizId).toBe('__node_n_a');
  });
});

describe('quiz edits and memory reset', () => {
  const log = [
    { nodeId: 'n_a', quizId: 'n_a_q0', reviewedAt: iso(T0 - DAY_MS), correct: true },
    { nodeId: 'n_a', quizId: 'n_a_q1', reviewedAt: iso(T0 - DAY_MS), correct: true },
    { nodeId: 'n_c', quizId: 'n_c_q0', reviewedAt: iso(T0 - DAY_MS), correct: true },
  ];

  it('updateQuiz erases its answers; deleteQuiz removes it', async () => {
    const { repo, calls } = fakeRepo();
    const u = updateQuiz(state(log), repo, { ...quiz('n_a', 0), prompt: 'new' }, { now: () => T0 });
    await u.persisted;
    expect(u.state.reviewLog.map((e) => e.quizId)).toEqual(['n_a_q1', 'n_c_q0']);
    expect(u.state.quizzes[0]!.prompt).toBe('new');
    expect(calls.map((c) => c[0])).toEqual(['replaceNodeQuizzes', 'deleteReviewLogForQuiz', 'upsertNode']);
    const d = deleteQuiz(state(log), repo, 'n_a_q1', { now: () => T0 });
    expect(d.state.quizzes.map((q) => q.id)).toEqual(['n_a_q0', 'n_c_q0']);
    expect(deleteQuiz(state(log), repo, 'nope', { now: () => T0 }).state.quizzes).toHaveLength(3);
  });

  it('resetActiveVolumeState resets live and trashed pages of the active volume and writes tombstones', async () => {
    const { repo, calls } = fakeRepo();
    const r = resetActiveVolumeState(state(log), repo, { now: () => T0 });
    await r.persisted;
    const [a, b, c] = r.state.nodes;
    expect([a!.S, a!.viewCount, a!.lastViewedAt, b!.viewCount, c!.S]).toEqual([1.5, 0, null, 0, 4]);
    expect(r.state.reviewLog.map((e) => e.nodeId)).toEqual(['n_c']);
    expect(r.state.internalizedEvents).toEqual([]);
    expect(calls.map((x) => x[0] + ':' + ((x[1][0] as { id?: string }).id ?? x[1][0]))).toEqual([
      'deleteInternalizedEvents:e1',
      'upsertNode:n_a', 'deleteReviewLogForNode:n_a', 'putTombstone:n_a',
      'upsertNode:n_b', 'deleteReviewLogForNode:n_b', 'putTombstone:n_b',
    ]);
    expect(calls.find((x) => x[0] === 'putTombstone')![1][0]).toEqual({ id: 'n_a', kind: 'reviewLog', deletedAt: iso(T0) });
  });

  it('recordInternalizedEvents adds only new ids', () => {
    const r = recordInternalizedEvents(state(), fakeRepo().repo, [{ id: 'e1', nodeId: 'n_a', treeId: 't_0001', at: '', kind: 'entered' }, { id: 'e2', nodeId: 'n_a', treeId: 't_0001', at: '', kind: 'left' }], { now: () => T0 });
    expect(r.state.internalizedEvents.map((e) => e.id)).toEqual(['e1', 'e2']);
  });
});
