// Store operations of the memory model, settings, quizzes and check-ins, written
// as pure functions over the relevant slice of the WikiStore state plus the
// Repository methods they call. Each answers the next state at once and a
// promise of the persistence, which callers need not wait for (the
// in-memory change stays when a write fails).

import type { DailyStat, InternalizedEvent, Node, Quiz, ReviewEntry, Tombstone, Tree } from '../records';
import { nodeQuizId } from './knowledge';
import { assessAnswer, resetMemoryFields, toIso } from './model';
import { type QuizView, editedQuiz } from './quizzes';
import {
  type MemorySettings,
  loadCalibration,
  paramsForSettings,
  saveCalibration,
  saveMemorySettings,
  tallyCalibration,
  tuneSettings,
} from './settings';
import type { KeyValueStorage } from './storage';

/**
 * The Repository methods these operations call (names and arguments as in
 * the Repository interface), so that the real `Repository` satisfies it.
 */
export interface MemoryRepository {
  upsertNode(node: Node): Promise<unknown>;
  replaceNodeQuizzes(nodeId: string, quizzes: Quiz[]): Promise<unknown>;
  appendReviewLog(entry: ReviewEntry): Promise<unknown>;
  deleteReviewLogForQuiz(quizId: string): Promise<unknown>;
  deleteReviewLogForNode(nodeId: string): Promise<unknown>;
  putTombstone(tombstone: Tombstone): Promise<unknown>;
  upsertDailyStat(stat: DailyStat): Promise<unknown>;
  putInternalizedEvents(events: InternalizedEvent[]): Promise<unknown>;
  deleteInternalizedEvents(ids: string[]): Promise<unknown>;
}

/** The slice of the WikiStore state the memory operations read and change. */
export interface MemoryStoreState {
  nodes: Node[];
  quizzes: Quiz[];
  reviewLog: ReviewEntry[];
  trees: Tree[];
  activeTreeId: string;
  dailyStats: DailyStat[];
  internalizedEvents: InternalizedEvent[];
  memorySettings: MemorySettings;
}

export interface OpEnv {
  /** The current time in milliseconds. */
  now: () => number;
  /** The web view's local storage (settings, calibration). */
  storage?: KeyValueStorage | null;
  /** Error log; defaults to console.error. */
  log?: (message: string, error?: unknown) => void;
}

export interface OpResult<S> {
  state: S;
  /** Settles when every write of the operation has been tried; never rejects. */
  persisted: Promise<void>;
}

export function persistFailure(op: string): string {
  return '[persist] ' + op + ' failed; the in-memory change may not survive a reload';
}

async function attempt(env: OpEnv, op: string, run: () => Promise<unknown>): Promise<void> {
  try {
    await run();
  } catch (e) {
    (env.log ?? ((m, err) => console.error(m, err)))(persistFailure(op), e);
  }
}

const FIRST_VOLUME = 't_0001';
const inActive = (state: MemoryStoreState) => (n: Node) => (n.treeId || FIRST_VOLUME) === state.activeTreeId;

/** `algorithmParams` of the store. */
export function algorithmParams(state: Pick<MemoryStoreState, 'memorySettings'>) {
  return paramsForSettings(state.memorySettings);
}

/** `updateMemorySettings`. */
export function updateMemorySettings<S extends MemoryStoreState>(
  state: S,
  partial: Partial<MemorySettings>,
  env: Pick<OpEnv, 'storage'>,
): S {
  const memorySettings = { ...state.memorySettings, ...partial } as MemorySettings;
  saveMemorySettings(env.storage, memorySettings);
  return { ...state, memorySettings };
}

/** `gradeReview`, with the settings' tuning and tally. */
export function gradeReview<S extends MemoryStoreState>(
  state: S,
  repo: Pick<MemoryRepository, 'appendReviewLog' | 'upsertNode'>,
  nodeId: string,
  correct: boolean,
  quizId: string | undefined,
  env: OpEnv,
): OpResult<S> {
  const now = toIso(env.now());
  const idx = state.nodes.findIndex((n) => n.id === nodeId);
  if (idx < 0) return { state, persisted: Promise.resolve() };
  const page = state.nodes[idx]!;
  const qid = quizId || state.quizzes.find((q) => q.nodeId === nodeId)?.id || nodeQuizId(nodeId);
  const params = paramsForSettings(state.memorySettings);
  const own = state.reviewLog.filter((e) => e.nodeId === nodeId);
  const assessment = assessAnswer(page, correct, now, params, own.map((e) => e.reviewedAt));

  const settings = tuneSettings(state.memorySettings, correct, assessment);
  if (settings !== state.memorySettings) saveMemorySettings(env.storage, settings);
  if (assessment.predicted !== null) {
    const earlier = state.reviewLog.filter((e) => e.quizId === qid).length;
    const table = tallyCalibration(loadCalibration(env.storage), assessment.predicted, correct, assessment.newSitting, earlier);
    saveCalibration(env.storage, table);
  }

  const entry: ReviewEntry = { nodeId, quizId: qid, reviewedAt: now, correct };
  const updated: Node = { ...page, S: assessment.S, lastReviewedAt: now };
  const nodes = state.nodes.slice();
  nodes[idx] = updated;
  const next = { ...state, reviewLog: [...state.reviewLog, entry], memorySettings: settings, nodes };
  const persisted = (async () => {
    await attempt(env, 'appendReviewLog', () => repo.appendReviewLog({ ...entry }));
    await attempt(env, 'upsertNode', () => repo.upsertNode({ ...updated }));
  })();
  return { state: next, persisted };
}

function touchPage(state: MemoryStoreState, nodeId: string, now: string): { nodes: Node[]; page: Node | undefined } {
  const idx = state.nodes.findIndex((n) => n.id === nodeId);
  if (idx < 0) return { nodes: state.nodes, page: undefined };
  const nodes = state.nodes.slice();
  const page = { ...nodes[idx]!, updatedAt: now };
  nodes[idx] = page;
  return { nodes, page };
}

function writeQuizChange<S extends MemoryStoreState>(
  state: S,
  repo: Pick<MemoryRepository, 'replaceNodeQuizzes' | 'deleteReviewLogForQuiz' | 'upsertNode'>,
  quizzes: Quiz[],
  quizId: string,
  nodeId: string,
  env: OpEnv,
): OpResult<S> {
  const now = toIso(env.now());
  const reviewLog = state.reviewLog.filter((e) => e.quizId !== quizId);
  const { nodes, page } = touchPage(state, nodeId, now);
  const next = { ...state, quizzes, reviewLog, nodes };
  const pageQuizzes = quizzes.filter((q) => q.nodeId === nodeId).map((q) => ({ ...q }));
  const persisted = (async () => {
    await attempt(env, 'replaceNodeQuizzes', () => repo.replaceNodeQuizzes(nodeId, pageQuizzes));
    await attempt(env, 'deleteReviewLogForQuiz', () => repo.deleteReviewLogForQuiz(quizId));
    if (page) await attempt(env, 'upsertNode', () => repo.upsertNode({ ...page }));
  })();
  return { state: next, persisted };
}

/** `updateQuiz`: replaces the quiz and erases its answers. */
export function updateQuiz<S extends MemoryStoreState>(
  state: S,
  repo: Pick<MemoryRepository, 'replaceNodeQuizzes' | 'deleteReviewLogForQuiz' | 'upsertNode'>,
  view: QuizView,
  env: OpEnv,
): OpResult<S> {
  const quiz = editedQuiz(view);
  const idx = state.quizzes.findIndex((q) => q.id === quiz.id);
  if (idx < 0) return { state, persisted: Promise.resolve() };
  const quizzes = state.quizzes.slice();
  quizzes[idx] = quiz;
  return writeQuizChange(state, repo, quizzes, quiz.id, quiz.nodeId, env);
}

/** `deleteQuiz`; unknown ids are ignored. */
export function deleteQuiz<S extends MemoryStoreState>(
  state: S,
  repo: Pick<MemoryRepository, 'replaceNodeQuizzes' | 'deleteReviewLogForQuiz' | 'upsertNode'>,
  quizId: string,
  env: OpEnv,
): OpResult<S> {
  const quiz = state.quizzes.find((q) => q.id === quizId);
  if (!quiz) return { state, persisted: Promise.resolve() };
  return writeQuizChange(state, repo, state.quizzes.filter((q) => q.id !== quizId), quizId, quiz.nodeId, env);
}

/**
 * `resetActiveVolumeState`. Recomputing the active
 * volume's page links belongs to the page model; the
 * reset changes no title or link, so the links stay as they are here.
 */
export function resetActiveVolumeState<S extends MemoryStoreState>(
  state: S,
  repo: Pick<MemoryRepository, 'upsertNode' | 'deleteReviewLogForNode' | 'putTombstone' | 'deleteInternalizedEvents'>,
  env: OpEnv,
): OpResult<S> {
  const inVol = inActive(state);
  const targets = state.nodes.filter(inVol);
  if (targets.length === 0) return { state, persisted: Promise.resolve() };
  const params = paramsForSettings(state.memorySettings);
  const ids = new Set(targets.map((n) => n.id));
  const nodes = state.nodes.map((n) => (ids.has(n.id) ? resetMemoryFields(n, params) : n));
  const dropped = state.internalizedEvents.filter((e) => ids.has(e.nodeId));
  const next = {
    ...state,
    nodes,
    reviewLog: state.reviewLog.filter((e) => !ids.has(e.nodeId)),
    internalizedEvents: state.internalizedEvents.filter((e) => !ids.has(e.nodeId)),
  };
  const deletedAt = toIso(env.now());
  const ordered = nodes.filter((n) => ids.has(n.id));
  ordered.sort((a, b) => Number(!!a.deletedAt) - Number(!!b.deletedAt));
  const persisted = (async () => {
    if (dropped.length)
      await attempt(env, 'deleteInternalizedEvents', () => repo.deleteInternalizedEvents(dropped.map((e) => e.id)));
    for (const n of ordered) {
      await attempt(env, 'upsertNode', () => repo.upsertNode({ ...n }));
      await attempt(env, 'deleteReviewLogForNode', () => repo.deleteReviewLogForNode(n.id));
      await attempt(env, 'putTombstone', () => repo.putTombstone({ id: n.id, kind: 'reviewLog', deletedAt }));
    }
  })();
  return { state: next, persisted };
}

/** `recordDailyStat`. */
export function recordDailyStat<S extends MemoryStoreState>(
  state: S,
  repo: Pick<MemoryRepository, 'upsertDailyStat'>,
  stat: DailyStat,
  env: OpEnv,
): OpResult<S> {
  const idx = state.dailyStats.findIndex((s) => s.id === stat.id);
  const dailyStats = state.dailyStats.slice();
  if (idx < 0) dailyStats.push(stat);
  else dailyStats[idx] = stat;
  return {
    state: { ...state, dailyStats },
    persisted: attempt(env, 'upsertDailyStat', () => repo.upsertDailyStat({ ...stat })),
  };
}

/** `recordInternalizedEvents`: adds those whose id is new. */
export function recordInternalizedEvents<S extends MemoryStoreState>(
  state: S,
  repo: Pick<MemoryRepository, 'putInternalizedEvents'>,
  events: readonly InternalizedEvent[],
  env: OpEnv,
): OpResult<S> {
  const known = new Set(state.internalizedEvents.map((e) => e.id));
  const fresh: InternalizedEvent[] = [];
  for (const e of events) {
    if (known.has(e.id)) continue;
    known.add(e.id);
    fresh.push(e);
  }
  if (fresh.length === 0) return { state, persisted: Promise.resolve() };
  return {
    state: { ...state, internalizedEvents: [...state.internalizedEvents, ...fresh] },
    persisted: attempt(env, 'putInternalizedEvents', () => repo.putInternalizedEvents(fresh.map((e) => ({ ...e })))),
  };
}
