// Review round planner: due queue, page order, round plan with
// tiers, practice, and the day's round state.

import type { Node, Quiz } from '../records';
import { type Attempt, type Attempts, latestAttempt } from './knowledge';
import { type AlgorithmParams, DAY_MS, defaultAlgorithmParams, reviewIntervalDays, retention, toMs } from './model';
import { type KeyValueStorage, readKey, removeKey, writeKey } from './storage';

export const ROUND_STATE_KEY = 'varzo.internalizeRound.v1';
export const ROUND_SIZE_KEY = 'varzo.roundSize.v1';
export const ROUND_REOPEN_KEY = 'varzo.internalizeRound.reopen';
export const ROUND_EVENT = 'varzo:round';
export const roundSizes = [5, 7, 10] as const;
export type RoundSize = (typeof roundSizes)[number];

/** English collation. */
export const collator = new Intl.Collator('en');

export interface QuizItem {
  quiz: Pick<Quiz, 'id' | 'nodeId'> & Partial<Quiz>;
  attempts: readonly Attempt[];
  nodeS: number;
}

function sOf(S: number | undefined, params: AlgorithmParams): number {
  return typeof S === 'number' && S > 0 ? S : params.S0;
}

function codeUnitCompare(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

interface Ranked<T> {
  item: T;
  rank: number;
  time: number;
  id: string;
}

function rankItem(item: QuizItem, nowMs: number, params: AlgorithmParams, keepFresh: boolean): Ranked<QuizItem> | null {
  const latest = latestAttempt(item.attempts);
  const id = item.quiz.id;
  if (!latest) return { item, rank: 1, time: 0, id };
  const t = toMs(latest.reviewedAt);
  if (!latest.correct) return { item, rank: 0, time: t, id };
  const r = retention((nowMs - t) / DAY_MS, sOf(item.nodeS, params), params);
  if (r < params.rho_target) return { item, rank: 2, time: t, id };
  return keepFresh ? { item, rank: 3, time: t, id } : null;
}

function sortRanked<T>(list: Ranked<T>[]): T[] {
  list.sort((a, b) => a.rank - b.rank || (a.time - b.time || 0) || codeUnitCompare(a.id, b.id));
  return list.map((r) => r.item);
}

/** The due quizzes in due order. */
export function buildDueQueue<T extends QuizItem>(
  items: readonly T[],
  now: number,
  params: AlgorithmParams = defaultAlgorithmParams,
): T[] {
  const ranked: Ranked<T>[] = [];
  for (const it of items) {
    const r = rankItem(it, now, params, false);
    if (r) ranked.push(r as Ranked<T>);
  }
  return sortRanked(ranked);
}

/** All of one page's quizzes, weakest first. */
export function orderPageQuizzes<Q extends Pick<Quiz, 'id' | 'nodeId'>>(
  quizzes: readonly Q[],
  attempts: Attempts,
  S: number,
  now: number,
  params: AlgorithmParams = defaultAlgorithmParams,
): Q[] {
  const ranked = quizzes.map((quiz) => {
    const r = rankItem({ quiz, attempts: attempts[quiz.id] ?? [], nodeS: S }, now, params, true)!;
    return { ...r, item: quiz };
  });
  return sortRanked(ranked);
}

export interface AssistantPage<Q extends Pick<Quiz, 'id' | 'nodeId'>> {
  id: string;
  quizzes: readonly Q[];
  attempts: Attempts;
  S: number;
}

/** The due queue, then one quiz for each page without a due one. */
export function assistantQueue<Q extends Pick<Quiz, 'id' | 'nodeId'>>(
  pages: readonly AssistantPage<Q>[],
  now: number,
  params: AlgorithmParams = defaultAlgorithmParams,
): Q[] {
  const items: (QuizItem & { q: Q; page: string })[] = [];
  for (const p of pages)
    for (const q of p.quizzes) items.push({ quiz: q, q, page: p.id, attempts: p.attempts[q.id] ?? [], nodeS: p.S });
  const due = buildDueQueue(items, now, params);
  const out = due.map((d) => d.q);
  const withDue = new Set(due.map((d) => d.page));
  for (const p of pages) {
    if (withDue.has(p.id) || p.quizzes.length === 0) continue;
    const first = orderPageQuizzes(p.quizzes, p.attempts, p.S, now, params)[0];
    if (first) out.push(first);
  }
  return out;
}

export type PlannerPage = Pick<Node, 'id'> & Partial<Pick<Node, 'viewCount' | 'firstViewedAt' | 'lastViewedAt'>>;

export interface PlanInput<Q extends Pick<Quiz, 'id' | 'nodeId'>> {
  dueQueue: readonly Q[];
  isAnswered: (quizId: string) => boolean;
  pageOf: (pageId: string) => PlannerPage | null | undefined;
  pageHasAnswers: (pageId: string) => boolean;
  startOfToday: number;
  size: number;
  exclude?: ReadonlySet<string>;
}

export interface RoundPlan<Q> {
  quizzes: Q[];
  newCount: number;
  reviewCount: number;
  reviewsLeft: number;
  newLeft: number;
  unreadNewCount: number;
  /** The tier of each planned question, parallel to `quizzes` (for tests and views). */
  tiers: number[];
}

/** The tier of a due quiz. */
export function tierOfQuiz<Q extends Pick<Quiz, 'id' | 'nodeId'>>(q: Q, input: PlanInput<Q>): number {
  if (input.isAnswered(q.id)) return 3;
  const page = input.pageOf(q.nodeId);
  if (!page || !page.viewCount) return 4;
  if (input.pageHasAnswers(q.nodeId)) return 2;
  const first = page.firstViewedAt || page.lastViewedAt;
  const t = first ? toMs(first) : NaN;
  if (Number.isNaN(t) || t < input.startOfToday) return 0;
  return 1;
}

/** Places questions so that two in a row come from different pages where possible. */
function spread<T>(list: T[], pageOf: (t: T) => string): T[] {
  const rest = list.slice();
  const out: T[] = [];
  let last: string | undefined;
  while (rest.length) {
    let i = rest.findIndex((t) => pageOf(t) !== last);
    if (i < 0) i = 0;
    const [t] = rest.splice(i, 1) as [T];
    out.push(t);
    last = pageOf(t);
  }
  return out;
}

/** The round plan of the day. */
export function planRound<Q extends Pick<Quiz, 'id' | 'nodeId'>>(input: PlanInput<Q>): RoundPlan<Q> {
  const n = Math.max(1, Math.floor(input.size));
  const byTier: Q[][] = [[], [], [], [], []];
  const seen = new Set<string>();
  for (const q of input.dueQueue) {
    if (input.exclude?.has(q.id) || seen.has(q.id)) continue;
    seen.add(q.id);
    byTier[tierOfQuiz(q, input)]!.push(q);
  }
  const taken: Q[][] = [[], [], [], [], []];
  let count = 0;
  for (let t = 0; t < 5 && count < n; t++) {
    const tier = byTier[t]!;
    const k = Math.min(tier.length, n - count);
    taken[t] = tier.slice(0, k);
    count += k;
  }
  const quizzes: Q[] = [];
  const tiers: number[] = [];
  let last: string | undefined;
  for (let t = 0; t < 5; t++) {
    const rest = taken[t]!.slice();
    while (rest.length) {
      let i = rest.findIndex((q) => q.nodeId !== last);
      if (i < 0) i = 0;
      const [q] = rest.splice(i, 1) as [Q];
      quizzes.push(q);
      tiers.push(t);
      last = q.nodeId;
    }
  }
  const takenNonReview = taken[0]!.length + taken[1]!.length + taken[2]!.length + taken[4]!.length;
  const allNonReview = byTier[0]!.length + byTier[1]!.length + byTier[2]!.length + byTier[4]!.length;
  return {
    quizzes,
    tiers,
    reviewCount: taken[3]!.length,
    newCount: takenNonReview,
    reviewsLeft: byTier[3]!.length - taken[3]!.length,
    newLeft: allNonReview - takenNonReview,
    unreadNewCount: taken[4]!.length,
  };
}

/** The answered quizzes that are not due, each with its retention since its last answer. */
export function practiceCandidates<T extends QuizItem>(
  items: readonly T[],
  now: number,
  params: AlgorithmParams = defaultAlgorithmParams,
): { quiz: T['quiz']; retention: number }[] {
  const out: { quiz: T['quiz']; retention: number }[] = [];
  for (const it of items) {
    const latest = latestAttempt(it.attempts);
    if (!latest || !latest.correct) continue;
    const r = retention((now - toMs(latest.reviewedAt)) / DAY_MS, sOf(it.nodeS, params), params);
    if (r >= params.rho_target) out.push({ quiz: it.quiz, retention: r });
  }
  return out;
}

/** Practice questions. */
export function planPractice<Q extends Pick<Quiz, 'id' | 'nodeId'>>(
  candidates: readonly { quiz: Q; retention: number }[],
  size: number,
  exclude?: ReadonlySet<string>,
): Q[] {
  const n = Math.max(1, Math.floor(size));
  const list = candidates.filter((c) => !exclude?.has(c.quiz.id));
  list.sort((a, b) => a.retention - b.retention || collator.compare(a.quiz.id, b.quiz.id));
  return spread(
    list.slice(0, n).map((c) => c.quiz),
    (q) => q.nodeId,
  );
}

export function roundMinutes(size: number): number {
  return Math.max(1, Math.round((size * 25) / 60));
}

export function roundSize(storage: KeyValueStorage | null | undefined): RoundSize {
  const text = readKey(storage, ROUND_SIZE_KEY);
  const n = text === null ? NaN : Number(text);
  return (roundSizes as readonly number[]).includes(n) && text!.trim() !== '' ? (n as RoundSize) : 7;
}

export function setRoundSize(storage: KeyValueStorage | null | undefined, size: number): void {
  if ((roundSizes as readonly number[]).includes(size)) writeKey(storage, ROUND_SIZE_KEY, String(size));
}

// ---------------------------------------------------------------- round state

export type RoundPhase = 'main' | 'retry' | 'summary';

export interface ActiveRound {
  quizIds: string[];
  picks: (string | null)[];
  cur: number;
  phase: RoundPhase;
  retryQueue: string[];
  retryPicked: string | null;
  fixed: string[];
  start: Record<string, { internalized: boolean; intervalDays: number }>;
  newCount: number;
}

export interface RoundState {
  day: string;
  treeId: string;
  roundsDone: number;
  shown: string[];
  active: ActiveRound | null;
}

export function freshRoundState(day: string, treeId: string): RoundState {
  return { day, treeId, roundsDone: 0, shown: [], active: null };
}

/** Today's round state of the volume from storage; another day keeps only the active round. */
export function loadRoundState(storage: KeyValueStorage | null | undefined, day: string, treeId: string): RoundState {
  const text = readKey(storage, ROUND_STATE_KEY);
  if (text === null) return freshRoundState(day, treeId);
  let s: RoundState;
  try {
    s = JSON.parse(text) as RoundState;
  } catch {
    return freshRoundState(day, treeId);
  }
  if (!s || typeof s !== 'object' || s.treeId !== treeId || !Array.isArray(s.shown)) return freshRoundState(day, treeId);
  if (s.day === day) return s;
  return { ...freshRoundState(day, treeId), active: s.active ?? null };
}

export function saveRoundState(storage: KeyValueStorage | null | undefined, state: RoundState): void {
  writeKey(storage, ROUND_STATE_KEY, JSON.stringify(state));
}

export function setReopenMark(session: KeyValueStorage | null | undefined): void {
  writeKey(session, ROUND_REOPEN_KEY, '1');
}

/** Answers whether the mark was set, and removes it. */
export function takeReopenMark(session: KeyValueStorage | null | undefined): boolean {
  const set = readKey(session, ROUND_REOPEN_KEY) === '1';
  removeKey(session, ROUND_REOPEN_KEY);
  return set;
}

/** A new active round. */
export function startRound(
  questions: readonly Pick<Quiz, 'id' | 'nodeId'>[],
  newCount: number,
  standing: (pageId: string) => { internalized: boolean; S: number },
  params: AlgorithmParams = defaultAlgorithmParams,
): ActiveRound {
  const start: ActiveRound['start'] = {};
  for (const q of questions) {
    if (start[q.nodeId]) continue;
    const s = standing(q.nodeId);
    start[q.nodeId] = { internalized: s.internalized, intervalDays: reviewIntervalDays(s.S, params) };
  }
  return {
    quizIds: questions.map((q) => q.id),
    picks: questions.map(() => null),
    cur: 0,
    phase: 'main',
    retryQueue: [],
    retryPicked: null,
    fixed: [],
    start,
    newCount,
  };
}

function nextUnpicked(picks: readonly (string | null)[], from: number): number {
  const n = picks.length;
  for (let k = 1; k <= n; k++) {
    const i = (from + k) % n;
    if (picks[i] === null || picks[i] === undefined) return i;
  }
  return -1;
}

function afterMainPick(r: ActiveRound): ActiveRound {
  const i = nextUnpicked(r.picks, r.cur);
  if (i >= 0) return { ...r, cur: i };
  return { ...r, phase: r.retryQueue.length ? 'retry' : 'summary' };
}

/**
 * An answer in the main pass. Answers the round and the grade to
 * record (null when ignored).
 */
export function answerMain(
  r: ActiveRound,
  value: string,
  quiz: Pick<Quiz, 'id' | 'answer'>,
): { round: ActiveRound; correct: boolean | null } {
  if (r.phase !== 'main' || r.picks[r.cur] != null) return { round: r, correct: null };
  const correct = value === quiz.answer;
  const picks = r.picks.slice();
  picks[r.cur] = value;
  const id = r.quizIds[r.cur]!;
  const retryQueue = !correct && !r.retryQueue.includes(id) ? [...r.retryQueue, id] : r.retryQueue;
  return { round: { ...r, picks, retryQueue }, correct };
}

/** An answer in the retry pass (never graded). */
export function answerRetry(r: ActiveRound, value: string, quiz: Pick<Quiz, 'id' | 'answer'>): ActiveRound {
  if (r.phase !== 'retry') return r;
  const right = value === quiz.answer;
  return {
    ...r,
    retryPicked: value,
    fixed: right && !r.fixed.includes(quiz.id) ? [...r.fixed, quiz.id] : r.fixed,
  };
}

/** Advancing. */
export function advanceRound(r: ActiveRound): ActiveRound {
  if (r.phase === 'retry') {
    const retryQueue = r.retryQueue.slice(1);
    return { ...r, retryQueue, retryPicked: null, phase: retryQueue.length ? 'retry' : 'summary' };
  }
  if (r.phase === 'main') return afterMainPick(r);
  return r;
}

/** Jumping to a question (main phase only). */
export function jumpTo(r: ActiveRound, index: number): ActiveRound {
  if (r.phase !== 'main' || index < 0 || index >= r.quizIds.length) return r;
  return { ...r, cur: index };
}

/** Finishing a round. */
export function finishRound(state: RoundState): RoundState {
  if (!state.active) return state;
  return {
    ...state,
    roundsDone: state.roundsDone + 1,
    shown: [...state.shown, ...state.active.quizIds],
    active: null,
  };
}

/** The round without that quiz (null when it was the last one), its position and retry queue kept consistent. */
export function dropQuizFromRound(r: ActiveRound, quizId: string): ActiveRound | null {
  const idx = r.quizIds.indexOf(quizId);
  if (idx < 0) return r;
  const quizIds = r.quizIds.filter((_, i) => i !== idx);
  if (quizIds.length === 0) return null;
  const picks = r.picks.filter((_, i) => i !== idx);
  const wasHead = r.retryQueue[0] === quizId;
  const retryQueue = r.retryQueue.filter((id) => id !== quizId);
  const fixed = r.fixed.filter((id) => id !== quizId);
  let cur = idx < r.cur ? r.cur - 1 : r.cur;
  cur = Math.min(cur, quizIds.length - 1);
  let out: ActiveRound = { ...r, quizIds, picks, retryQueue, fixed, cur };
  if (r.phase === 'retry') {
    if (retryQueue.length) {
      if (wasHead) out = { ...out, retryPicked: null };
    } else out = { ...out, phase: 'summary' };
  } else if (r.phase === 'main' && picks[cur] != null) {
    out = afterMainPick(out);
  }
  return out;
}

/** Drops quizzes that no longer exist and clears picks whose answers are gone. */
export function reconcileRound(
  r: ActiveRound,
  quizExists: (quizId: string) => boolean,
  quizHasAnswers: (quizId: string) => boolean,
): ActiveRound | null {
  let out: ActiveRound | null = r;
  for (const id of r.quizIds) {
    if (!quizExists(id)) {
      out = dropQuizFromRound(out, id);
      if (!out) return null;
    }
  }
  const lost = new Set(out.quizIds.filter((id, i) => out!.picks[i] != null && !quizHasAnswers(id)));
  if (lost.size === 0) return out;
  const picks = out.picks.map((p, i) => (lost.has(out!.quizIds[i]!) ? null : p));
  let next: ActiveRound = {
    ...out,
    picks,
    retryQueue: out.retryQueue.filter((id) => !lost.has(id)),
    fixed: out.fixed.filter((id) => !lost.has(id)),
  };
  if (next.phase !== 'main') {
    const first = picks.findIndex((p) => p == null);
    next = { ...next, phase: 'main', retryPicked: null, cur: first < 0 ? 0 : first };
  }
  return next;
}

export function roundsEqual(a: ActiveRound | null, b: ActiveRound | null): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
