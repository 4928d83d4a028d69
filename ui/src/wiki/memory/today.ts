// Today's figures of the active volume, shared by the today indicator, the statistics recorder
// and the review view: its quiz items, due queue, snapshot and check-in status. Memoized on the
// store fields they read, the memory settings, the round state and the day.
import { useEffect, useState } from 'react';
import type { Node, Quiz, ReviewEntry } from '../records';
import type { WikiState } from '../store/state';
import type { Wiki } from '../store';
import { volumeOf } from '../store/volumes';
import { dayKey } from './calendar';
import { attemptsFromEntries, knowledgeStateForPage, type Attempts, type PageState } from './knowledge';
import type { AlgorithmParams } from './model';
import { buildDueQueue, loadRoundState, roundSize, ROUND_EVENT, type QuizItem } from './planner';
import { paramsForSettings } from './settings';
import { buildDailyStat, checkInStatus, dailyStatToRecord, todayPercent, type CheckInStatus } from './stats';
import type { KeyValueStorage } from './storage';

export interface TodayBase {
  day: string;
  treeId: string;
  params: AlgorithmParams;
  nodes: Node[];
  quizById: Map<string, Quiz>;
  attemptsByNode: Map<string, Attempts>;
  items: QuizItem[];
  dueQueue: QuizItem[];
  snapshot: PageState[];
  entries: ReviewEntry[];
  roundSize: number;
  shownToday: string[];
  status: CheckInStatus;
  percent: number;
}

/** The quiz items of a volume: page by page in store order, each page's quizzes in stored order. */
export function volumeQuizItems(nodes: readonly Node[], quizzes: readonly Quiz[], attemptsByNode: ReadonlyMap<string, Attempts>): QuizItem[] {
  const byPage = new Map<string, Quiz[]>();
  for (const q of quizzes) {
    const l = byPage.get(q.nodeId);
    if (l) l.push(q);
    else byPage.set(q.nodeId, [q]);
  }
  const out: QuizItem[] = [];
  for (const n of nodes) {
    const attempts = attemptsByNode.get(n.id) ?? {};
    for (const quiz of byPage.get(n.id) ?? []) out.push({ quiz, attempts: attempts[quiz.id] ?? [], nodeS: n.S });
  }
  return out;
}

let memo: { key: unknown[]; value: TodayBase } | null = null;

/** Today's figures of the active volume at `now`. */
export function todayBase(s: WikiState, now: number, storage: KeyValueStorage | null | undefined): TodayBase {
  const day = dayKey(now);
  const size = roundSize(storage);
  const round = loadRoundState(storage, day, s.activeTreeId);
  const shownToday = round.day === day ? round.shown : [];
  // The due queue moves with time only by the minute; figures follow within the review clock.
  const minute = Math.floor(now / 60_000);
  const key = [s.nodes, s.quizzes, s.reviewLog, s.trees, s.activeTreeId, s.memorySettings, s.dailyStats, day, size, shownToday.join(','), minute];
  if (memo && memo.key.length === key.length && memo.key.every((k, i) => k === key[i])) return memo.value;
  const params = paramsForSettings(s.memorySettings);
  const treeId = s.activeTreeId;
  const nodes = s.nodes.filter((n) => volumeOf(n) === treeId);
  const ids = new Set(nodes.map((n) => n.id));
  const entries = s.reviewLog.filter((e) => ids.has(e.nodeId));
  const quizzes = s.quizzes.filter((q) => ids.has(q.nodeId));
  const attemptsByNode = new Map<string, Attempts>();
  const entriesByNode = new Map<string, ReviewEntry[]>();
  for (const e of entries) {
    const l = entriesByNode.get(e.nodeId);
    if (l) l.push(e);
    else entriesByNode.set(e.nodeId, [e]);
  }
  for (const n of nodes) attemptsByNode.set(n.id, attemptsFromEntries(n.id, entriesByNode.get(n.id) ?? []));
  const items = volumeQuizItems(nodes, quizzes, attemptsByNode);
  const dueQueue = buildDueQueue(items, now, params);
  const tree = s.trees.find((t) => t.id === treeId);
  const quizzesByNode = new Map<string, Quiz[]>();
  for (const q of quizzes) quizzesByNode.set(q.nodeId, [...(quizzesByNode.get(q.nodeId) ?? []), q]);
  const snapshot: PageState[] = nodes.map((n) => ({
    n,
    st: knowledgeStateForPage(n, quizzesByNode.get(n.id) ?? [], entriesByNode.get(n.id) ?? [], tree, now, params),
  }));
  const prevGoal = s.dailyStats.find((d) => d.id === day + '|' + treeId)?.goal ?? null;
  const status = checkInStatus({
    dueQueueIds: dueQueue.map((q) => q.quiz.id),
    shownToday,
    answers: entries,
    todayKey: day,
    dayKey: (ms) => dayKey(ms),
    prevGoal,
    roundSize: size,
  });
  const value: TodayBase = {
    day, treeId, params, nodes, quizById: new Map(quizzes.map((q) => [q.id, q])), attemptsByNode, items, dueQueue, snapshot, entries,
    roundSize: size, shownToday, status, percent: todayPercent(status, size),
  };
  memo = { key, value };
  return value;
}

/** Re-renders on store changes, every 30 s and when a round finishes. */
export function useTodayBase(wiki: Wiki): TodayBase | null {
  const [, tick] = useState(0);
  useEffect(() => {
    const bump = () => tick((n) => n + 1);
    const off = wiki.state.subscribe(bump);
    const clock = setInterval(bump, 30_000);
    window.addEventListener(ROUND_EVENT, bump);
    return () => {
      off();
      clearInterval(clock);
      window.removeEventListener(ROUND_EVENT, bump);
    };
  }, [wiki]);
  const s = wiki.get();
  if (!s.hydrated) return null;
  return todayBase(s, wiki.now(), wiki.storage);
}

/**
 * The main window's statistics recorder: keeps today's row of the active volume current.
 * Answers the function that stops it.
 */
export function startStatsRecorder(wiki: Wiki): () => void {
  let stopped = false;
  const run = () => {
    if (stopped) return;
    const s = wiki.get();
    if (!s.hydrated || s.hydrateError !== null || !s.trees.some((t) => t.id === s.activeTreeId)) return;
    const base = todayBase(s, wiki.now(), wiki.storage);
    const stored = s.dailyStats.find((d) => d.id === base.day + '|' + base.treeId);
    const next = buildDailyStat(wiki.now(), base.treeId, base.snapshot, base.params, base.status.goal, base.status.checkedIn);
    const row = dailyStatToRecord(next, stored);
    if (row) void wiki.recordDailyStat(row);
  };
  const off = wiki.state.subscribe(run);
  const clock = setInterval(run, 30_000);
  window.addEventListener(ROUND_EVENT, run);
  run();
  return () => {
    stopped = true;
    off();
    clearInterval(clock);
    window.removeEventListener(ROUND_EVENT, run);
  };
}
