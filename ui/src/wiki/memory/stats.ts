// Check-ins and statistics: daily goal, check-in status, daily
// statistics rows, internalized events, answered-day counts, the check-in
// calendar, week and growth figures, reading times and page lists. Pure.

import type { AnsweredDays, DailyStat, InternalizedEvent, Node, ReviewEntry, Tree } from '../records';
import { type Zone, addDays, dayKey, keyNoon, keyStart, mondayKey, startOfDay, systemZone, weekdayOfKey } from './calendar';
import { type KnowledgeState, type PageState, isInternalized, latestAttempt } from './knowledge';
import { type AlgorithmParams, DAY_MS, defaultAlgorithmParams, nextReviewAt, retention, reviewIntervalDays, toIso, toMs } from './model';
import { type QuizItem, collator } from './planner';

export const LOCAL_COUNTS_KEY = 'varzo.checkInLocalCounts.v1';
const HISTORY_FLOOR = Date.parse('2020-01-01T00:00:00.000Z');
const FIRST_VOLUME = 't_0001';

export function volumeOf(page: Pick<Node, 'treeId'>): string {
  return page.treeId ? page.treeId : FIRST_VOLUME;
}

// ------------------------------------------------------------ goal, check-in

/** Today's goal: kept once reached, shrunk to what was answered when nothing is due, else the due count up to the round size. */
export function dailyGoal(prevGoal: number | undefined | null, dueLeft: number, answered: number, size: number): number {
  const p = prevGoal && prevGoal > 0 ? prevGoal : 0;
  if (p > 0 && answered >= p) return p;
  if (dueLeft <= 0) return p > 0 ? Math.min(p, answered) : 0;
  return Math.min(size, dueLeft + answered);
}

export function isCheckedIn(goal: number | undefined | null, answered: number): boolean {
  if (goal === undefined || goal === null) return answered > 0;
  return goal > 0 && answered >= goal;
}

/** Day key to the set of quiz ids answered that day (unparsable times skipped). */
export function answersByDay(
  entries: readonly Pick<ReviewEntry, 'quizId' | 'reviewedAt'>[],
  keyOf: (ms: number) => string,
): Map<string, Set<string>> {
  const out = new Map<string, Set<string>>();
  for (const e of entries) {
    const ms = toMs(e.reviewedAt);
    if (Number.isNaN(ms)) continue;
    const k = keyOf(ms);
    let s = out.get(k);
    if (!s) out.set(k, (s = new Set()));
    s.add(e.quizId);
  }
  return out;
}

export interface CheckInStatus {
  goal: number;
  answered: number;
  checkedIn: boolean;
}

/** Whether today's goal is reached, from the due queue, the quizzes shown and today's answers. */
export function checkInStatus(input: {
  dueQueueIds: readonly string[];
  shownToday?: readonly string[] | null;
  answers: readonly Pick<ReviewEntry, 'quizId' | 'reviewedAt'>[];
  todayKey: string;
  dayKey: (ms: number) => string;
  prevGoal?: number | null;
  roundSize: number;
}): CheckInStatus {
  const today = new Set<string>();
  for (const e of input.answers) {
    const ms = toMs(e.reviewedAt);
    if (!Number.isNaN(ms) && input.dayKey(ms) === input.todayKey) today.add(e.quizId);
  }
  const shown = new Set(input.shownToday ?? []);
  const dueLeft = input.dueQueueIds.filter((id) => !today.has(id) && !shown.has(id)).length;
  const goal = dailyGoal(input.prevGoal, dueLeft, today.size, input.roundSize);
  return { goal, answered: today.size, checkedIn: isCheckedIn(goal, today.size) };
}

/** Today indicator's percent; 0 means nothing is shown. */
export function todayPercent(status: Pick<CheckInStatus, 'goal' | 'answered'>, roundSize: number): number {
  const of = Math.max(1, status.goal > 0 ? status.goal : roundSize);
  return Math.min(100, Math.round((status.answered / of) * 100));
}

// ------------------------------------------------------------- daily stats

/** The day's statistics row of a volume: totals, internalized pages and their mean stability, goal and check-in. */
export function buildDailyStat(
  now: number,
  treeId: string,
  snapshot: readonly PageState<Pick<Node, 'S'>>[],
  params: AlgorithmParams,
  goal: number | undefined,
  checkedIn: boolean | undefined,
  zone: Zone = systemZone,
): DailyStat {
  const date = dayKey(now, zone);
  let k = 0;
  let sum = 0;
  for (const { n, st } of snapshot) {
    if (!isInternalized(st)) continue;
    k++;
    sum += reviewIntervalDays(n.S, params);
  }
  const row: DailyStat = {
    id: date + '|' + treeId,
    date,
    treeId,
    totalPages: snapshot.length,
    internalizedPages: k,
    meanIntervalDays: k ? Math.round((sum / k) * 10) / 10 : 0,
    updatedAt: toIso(now),
  };
  if (goal !== undefined) row.goal = goal;
  if (checkedIn !== undefined) row.checkedIn = checkedIn;
  return row;
}

/**
 * The recorder's decision: the row to write for today, or null when the
 * stored row already says the same. A check-in is never taken back.
 */
export function dailyStatToRecord(next: DailyStat, stored: DailyStat | undefined): DailyStat | null {
  const row = stored?.checkedIn === true && !next.checkedIn ? { ...next, checkedIn: true } : next;
  if (
    stored &&
    stored.totalPages === row.totalPages &&
    stored.internalizedPages === row.internalizedPages &&
    stored.meanIntervalDays === row.meanIntervalDays &&
    stored.goal === row.goal &&
    stored.checkedIn === row.checkedIn
  )
    return null;
  return row;
}

// ------------------------------------------------------- internalized events

function latestEvent(events: readonly InternalizedEvent[]): InternalizedEvent | undefined {
  let best: InternalizedEvent | undefined;
  for (const e of events) {
    if (!best || e.at > best.at || (e.at === best.at && e.kind === 'left')) best = e;
  }
  return best;
}

function eventOf(page: Pick<Node, 'id' | 'treeId'>, kind: InternalizedEvent['kind'], at: string): InternalizedEvent {
  return { id: `${page.id}|${kind}|${at}`, nodeId: page.id, treeId: volumeOf(page), at, kind };
}

/** The internalized events to add: "entered" for a page newly internalized, "left" for one that fell out. */
export function internalizedEventsFor(
  snapshot: readonly PageState<Pick<Node, 'id' | 'treeId' | 'S' | 'lastReviewedAt' | 'lastViewedAt'>>[],
  events: readonly InternalizedEvent[],
  now: number,
  params: AlgorithmParams = defaultAlgorithmParams,
): InternalizedEvent[] {
  const byPage = new Map<string, InternalizedEvent[]>();
  for (const e of events) {
    let l = byPage.get(e.nodeId);
    if (!l) byPage.set(e.nodeId, (l = []));
    l.push(e);
  }
  const nowIso = toIso(now);
  const out: InternalizedEvent[] = [];
  for (const { n, st } of snapshot) {
    const latest = latestEvent(byPage.get(n.id) ?? []);
    const inside = isInternalized(st);
    if (inside && latest?.kind !== 'entered') {
      const r = n.lastReviewedAt ?? '';
      const v = n.lastViewedAt ?? '';
      const later = r > v ? r : v;
      let g = later && toMs(later) <= now ? later : nowIso;
      if (latest && g <= latest.at) g = nowIso;
      out.push(eventOf(n, 'entered', g));
    } else if (!inside && latest?.kind === 'entered') {
      let at = nowIso;
      if (st.reviewReason === 'decayed' && n.lastReviewedAt) {
        const crossed = nextReviewAt(n.lastReviewedAt, n.S, params);
        const ms = Math.min(now, Math.max(toMs(latest.at), crossed));
        if (Number.isFinite(ms)) at = toIso(ms);
      }
      out.push(eventOf(n, 'left', at));
    }
  }
  return out;
}

// --------------------------------------------------------- answered days

/** FNV-1a over the quiz id and then the answer time. */
export function answerHash(entry: Pick<ReviewEntry, 'quizId'> & { reviewedAt?: string }): number {
  let h = 2166136261;
  const feed = (s: string) => {
    for (let i = 0; i < s.length; i++) {
      h ^= s.charCodeAt(i);
      h = Math.imul(h, 16777619) >>> 0;
    }
  };
  feed(entry.quizId ?? '');
  feed(entry.reviewedAt ?? '');
  return h >>> 0;
}

function hashSum(entries: readonly Pick<ReviewEntry, 'quizId' | 'reviewedAt'>[]): number {
  let h = 0;
  for (const e of entries) h = (h + answerHash(e)) | 0;
  return h;
}

/** The days with answers since the first answer (answers before the history floor are left out). */
export function countAnsweredDays(
  entries: readonly Pick<ReviewEntry, 'quizId' | 'reviewedAt'>[],
  zone: Zone = systemZone,
): AnsweredDays {
  let first: number | undefined;
  for (const e of entries) {
    const ms = toMs(e.reviewedAt);
    if (!Number.isNaN(ms) && ms >= HISTORY_FLOOR && (first === undefined || ms < first)) first = ms;
  }
  const byDay = answersByDay(entries, (ms) => dayKey(ms, zone));
  const days: Record<string, number> = {};
  for (const k of [...byDay.keys()].sort()) days[k] = byDay.get(k)!.size;
  const rec: AnsweredDays = { tz: zone.name, n: entries.length, h: hashSum(entries), days };
  if (first !== undefined) rec.first = first;
  return rec;
}

export function isEmptyRecord(r: AnsweredDays): boolean {
  return r.n === 0 && r.h === 0;
}

function fitsEntries(r: AnsweredDays | undefined, n: number, h: number): boolean {
  return !!r && r.n === n && r.h === h;
}

export interface CheckInCounts {
  counts: { perDay: Record<string, number>; perTree: Record<string, Record<string, number>> };
  earliest: number | undefined;
  stale: { treeId: string; record: AnsweredDays }[];
  local: { treeId: string; record: AnsweredDays }[];
  needAnswers: string[];
}

/** Checked-in day counts, in total and per volume, from the answers and the volumes' stored counts. */
export function checkInCounts(input: {
  answers: readonly ReviewEntry[];
  /** Live pages (not trashed). */
  pages: readonly Pick<Node, 'id' | 'treeId'>[];
  trees: readonly Pick<Tree, 'id' | 'status' | 'answeredDays'>[];
  activeTreeId: string;
  answersIn: (treeId: string) => boolean;
  localCount: Readonly<Record<string, AnsweredDays>>;
  tz?: Zone;
}): CheckInCounts {
  const zone = input.tz ?? systemZone;
  const z = zone.name;
  const treeOfPage = new Map<string, string>();
  for (const p of input.pages) treeOfPage.set(p.id, volumeOf(p));
  const buckets = new Map<string, ReviewEntry[]>();
  for (const e of input.answers) {
    const t = treeOfPage.get(e.nodeId) ?? '';
    let l = buckets.get(t);
    if (!l) buckets.set(t, (l = []));
    l.push(e);
  }
  const trees = new Map(input.trees.map((t) => [t.id, t]));
  const out: CheckInCounts = { counts: { perDay: {}, perTree: {} }, earliest: undefined, stale: [], local: [], needAnswers: [] };
  const use = (treeId: string, r: AnsweredDays) => {
    for (const [k, c] of Object.entries(r.days)) {
      out.counts.perDay[k] = (out.counts.perDay[k] ?? 0) + c;
      if (treeId !== '') {
        const m = (out.counts.perTree[treeId] ??= {});
        m[k] = (m[k] ?? 0) + c;
      }
    }
    if (r.first !== undefined && (out.earliest === undefined || r.first < out.earliest)) out.earliest = r.first;
  };
  const shelved = (id: string) => id !== input.activeTreeId && trees.get(id)?.status === 'archived';
  for (const [treeId, entries] of buckets) {
    if (treeId === '' || !shelved(treeId)) {
      use(treeId, countAnsweredDays(entries, zone));
      continue;
    }
    if (!input.answersIn(treeId)) continue;
    const stored = trees.get(treeId)?.answeredDays;
    const n = entries.length;
    const h = hashSum(entries);
    if (fitsEntries(stored, n, h) && stored!.tz === z) {
      use(treeId, stored!);
      continue;
    }
    const cached = input.localCount[treeId];
    const storedFitsElsewhere = fitsEntries(stored, n, h) && stored!.tz !== z;
    if (storedFitsElsewhere && cached && cached.tz === z && fitsEntries(cached, n, h)) {
      use(treeId, cached);
      continue;
    }
    const fresh = countAnsweredDays(entries, zone);
    use(treeId, fresh);
    (storedFitsElsewhere ? out.local : out.stale).push({ treeId, record: fresh });
  }
  for (const t of input.trees) {
    if (!shelved(t.id) || buckets.has(t.id)) continue;
    const stored = t.answeredDays;
    if (!input.answersIn(t.id)) {
      const cached = input.localCount[t.id];
      if (stored && (stored.tz === z || isEmptyRecord(stored))) use(t.id, stored);
      else if (stored && cached && cached.tz === z && cached.n === stored.n && cached.h === stored.h) use(t.id, cached);
      else out.needAnswers.push(t.id);
    } else if (!stored || !isEmptyRecord(stored)) {
      out.stale.push({ treeId: t.id, record: { tz: z, n: 0, h: 0, days: {} } });
    }
  }
  return out;
}

// ---------------------------------------------------------------- calendar

export interface CalendarDay {
  key: string;
  at: number;
  state: 'on' | 'part' | 'miss' | 'rest';
  answered: number;
  goal?: number;
}

/** The check-in calendar from the week of `start` to today, with the number of checked-in days. */
export function checkInCalendar(input: {
  start: number;
  now: number;
  stats: readonly Pick<DailyStat, 'date' | 'treeId' | 'goal' | 'checkedIn'>[];
  counts?: CheckInCounts['counts'];
  answers?: readonly ReviewEntry[];
  treeOfNode?: (nodeId: string) => string;
  today: { treeId: string; goal: number; answered: number; checkedIn: boolean };
  zone?: Zone;
}): { firstMonday: string; days: CalendarDay[]; checkedIn: number } {
  const zone = input.zone ?? systemZone;
  let perDay: Record<string, number>;
  let perTree: Record<string, Record<string, number>>;
  if (input.counts) ({ perDay, perTree } = input.counts);
  else {
    perDay = {};
    perTree = {};
    const treeOf = input.treeOfNode ?? (() => '');
    const all = new Map<string, Set<string>>();
    const per = new Map<string, Map<string, Set<string>>>();
    for (const e of input.answers ?? []) {
      const ms = toMs(e.reviewedAt);
      if (Number.isNaN(ms)) continue;
      const k = dayKey(ms, zone);
      (all.get(k) ?? all.set(k, new Set()).get(k)!).add(e.quizId);
      const t = treeOf(e.nodeId);
      const m = per.get(t) ?? per.set(t, new Map()).get(t)!;
      (m.get(k) ?? m.set(k, new Set()).get(k)!).add(e.quizId);
    }
    for (const [k, s] of all) perDay[k] = s.size;
    for (const [t, m] of per) perTree[t] = Object.fromEntries([...m].map(([k, s]) => [k, s.size]));
  }
  const statsByDay = new Map<string, typeof input.stats[number][]>();
  for (const s of input.stats) (statsByDay.get(s.date) ?? statsByDay.set(s.date, []).get(s.date)!).push(s);

  const firstKey = dayKey(Math.min(input.start, input.now), zone);
  const todayKey = dayKey(input.now, zone);
  const days: CalendarDay[] = [];
  let on = 0;
  for (let key = firstKey; key <= todayKey; key = addDays(key, 1)) {
    const g = perDay[key] ?? 0;
    let entries = (statsByDay.get(key) ?? []).map((s) => ({ treeId: s.treeId, goal: s.goal, frozen: s.checkedIn === true }));
    if (key === todayKey) {
      const storedToday = entries.find((e) => e.treeId === input.today.treeId);
      entries = entries.filter((e) => e.treeId !== input.today.treeId);
      entries.push({
        treeId: input.today.treeId,
        goal: input.today.goal,
        frozen: input.today.checkedIn || !!storedToday?.frozen,
      });
    }
    const rows = entries.map((e) => {
      const answered = perTree[e.treeId]?.[key] ?? 0;
      return { ...e, answered, on: e.frozen || isCheckedIn(e.goal, answered) };
    });
    let day: CalendarDay;
    const at = keyNoon(key, zone);
    const onRow = rows.find((r) => r.on);
    if (onRow) {
      day = { key, at, state: 'on', answered: onRow.goal === undefined ? Math.max(g, onRow.answered) : onRow.answered };
      if (onRow.goal !== undefined) day.goal = onRow.goal;
    } else if (rows.length === 0 || rows.every((r) => r.goal === undefined)) {
      day = { key, at, state: g > 0 ? 'on' : 'miss', answered: g };
    } else if (!rows.some((r) => (r.goal ?? 0) > 0)) {
      day = { key, at, state: 'rest', answered: g, goal: 0 };
    } else {
      let best: (typeof rows)[number] | undefined;
      let bestRatio = -1;
      for (const r of rows) {
        if (!r.goal || r.goal <= 0) continue;
        const ratio = r.answered / r.goal;
        if (ratio > bestRatio) {
          best = r;
          bestRatio = ratio;
        }
      }
      day = { key, at, state: best!.answered > 0 ? 'part' : 'miss', answered: best!.answered, goal: best!.goal! };
    }
    if (day.state === 'on') on++;
    days.push(day);
  }
  const wd = weekdayOfKey(firstKey);
  return { firstMonday: addDays(firstKey, -wd), days, checkedIn: on };
}

/** The start of the check-in history. */
export function historyStart(
  accountCreatedAt: string | number | null | undefined,
  times: readonly (string | number)[],
  now: number,
): number {
  let best = Infinity;
  for (const t of [accountCreatedAt, ...times]) {
    if (t === null || t === undefined) continue;
    const ms = toMs(t);
    if (!Number.isNaN(ms) && ms >= HISTORY_FLOOR && ms < now && ms < best) best = ms;
  }
  return best === Infinity ? now : best;
}

/** Instants for `historyStart` from the stored statistics' days (local noon). */
export function statDayNoons(stats: readonly Pick<DailyStat, 'date'>[], zone: Zone = systemZone): number[] {
  return stats.map((s) => keyNoon(s.date, zone)).filter((x) => Number.isFinite(x));
}

// -------------------------------------------------------------------- week

export interface WeekSummary<N> {
  days: { key: string; answered: number; checkedIn: boolean }[];
  added: number;
  read: number;
  internalized: number;
  internalizedThisWeek: N[];
  todayIdx: number;
  todayAnswered: number;
  todayGoal: number;
}

/** This week's summary from Monday on: pages added and internalized, answers and check-ins per day. */
export function weekSummary<N extends Pick<Node, 'id' | 'createdAt' | 'viewCount'>>(input: {
  pages: readonly N[];
  events: readonly InternalizedEvent[];
  entries: readonly Pick<ReviewEntry, 'quizId' | 'reviewedAt'>[];
  now: number;
  internalizedIds: ReadonlySet<string>;
  goalsByDay: Readonly<Record<string, number | undefined>>;
  todayGoal: number;
  zone?: Zone;
}): WeekSummary<N> {
  const zone = input.zone ?? systemZone;
  const monday = mondayKey(input.now, zone);
  const todayKey = dayKey(input.now, zone);
  const keys = Array.from({ length: 7 }, (_, i) => addDays(monday, i));
  const inWeek = new Set(keys);
  const byDay = answersByDay(input.entries, (ms) => dayKey(ms, zone));
  const todayAnswered = byDay.get(todayKey)?.size ?? 0;
  const days = keys.map((key) => {
    const answered = byDay.get(key)?.size ?? 0;
    const goal = key === todayKey ? input.todayGoal : input.goalsByDay[key];
    return { key, answered, checkedIn: isCheckedIn(goal, answered) };
  });
  const addedPages = input.pages.filter((p) => {
    const ms = toMs(p.createdAt);
    return !Number.isNaN(ms) && inWeek.has(dayKey(ms, zone));
  });
  const pageById = new Map(input.pages.map((p) => [p.id, p]));
  const entered = input.events
    .filter((e) => e.kind === 'entered' && inWeek.has(dayKey(toMs(e.at), zone)) && input.internalizedIds.has(e.nodeId))
    .sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0));
  const seen = new Set<string>();
  const internalizedThisWeek: N[] = [];
  for (const e of entered) {
    const p = pageById.get(e.nodeId);
    if (!p || seen.has(p.id)) continue;
    seen.add(p.id);
    internalizedThisWeek.push(p);
  }
  return {
    days,
    added: addedPages.length,
    read: addedPages.filter((p) => (p.viewCount ?? 0) > 0).length,
    internalized: addedPages.filter((p) => input.internalizedIds.has(p.id)).length,
    internalizedThisWeek,
    todayIdx: keys.indexOf(todayKey),
    todayAnswered,
    todayGoal: input.todayGoal,
  };
}

// ------------------------------------------------------------------ growth

/** Total and internalized pages per day over the last `days` days. */
export function growthSeries(
  stats: readonly Pick<DailyStat, 'date' | 'totalPages' | 'internalizedPages'>[],
  pages: readonly Pick<Node, 'createdAt'>[],
  now: number,
  days = 90,
  zone: Zone = systemZone,
): { date: string; total: number; internalized: number | null }[] {
  const todayKey = dayKey(now, zone);
  let first: string | undefined;
  const created = pages.map((p) => toMs(p.createdAt)).filter((x) => !Number.isNaN(x));
  for (const ms of created) {
    const k = dayKey(ms, zone);
    if (!first || k < first) first = k;
  }
  for (const s of stats) if (!first || s.date < first) first = s.date;
  if (!first) return [];
  const floor = addDays(todayKey, -days);
  const startKey = first > floor ? first : floor;
  const byDate = new Map(stats.map((s) => [s.date, s]));
  created.sort((a, b) => a - b);
  const out: { date: string; total: number; internalized: number | null }[] = [];
  let i = 0;
  for (let key = startKey; key < todayKey; key = addDays(key, 1)) {
    const row = byDate.get(key);
    if (row) {
      out.push({ date: key, total: row.totalPages, internalized: row.internalizedPages });
      continue;
    }
    const end = keyStart(addDays(key, 1), zone);
    while (i < created.length && created[i]! < end) i++;
    out.push({ date: key, total: i, internalized: null });
  }
  return out;
}

// ----------------------------------------------------------- reading, news

const CJK_RE = /[\u3400-\u9fff\uf900-\ufaff\u3040-\u30ff\uac00-\ud7af]/g;

/** Estimated reading time in whole minutes (at least 1): CJK characters, words, code blocks, tables and formulas. */
export function readingMinutes(body: string): number {
  const text = body ?? '';
  const c = (text.match(CJK_RE) ?? []).length;
  const w = (text.replace(CJK_RE, ' ').match(/[A-Za-z0-9\u00c0-\u024f]+/g) ?? []).length;
  const lines = text.split(/\r?\n/);
  const fences = lines.filter((l) => /^\s*(```|~~~)/.test(l)).length;
  const f = Math.floor(fences / 2);
  const t = lines.filter((l) => {
    const cells = l.trim().replace(/^\|/, '').replace(/\|$/, '').split('|');
    return cells.length >= 2 && cells.every((x) => /^\s*:?-{3,}:?\s*$/.test(x));
  }).length;
  const m = Math.floor((text.match(/\$\$/g) ?? []).length / 2);
  return Math.max(1, Math.ceil(c / 200 + w / 150 + 0.5 * f + 0.5 * t + 0.3 * m));
}

export interface NewsItem<N> {
  node: N;
  kind: 'new' | 'updated';
  at: string;
  minutes: number;
  quizCount: number;
}

/** Pages never read and pages updated since last read, newest first, grouped by their top category. */
export function newsGroups<N extends Pick<Node, 'id' | 'createdAt' | 'viewCount' | 'lastViewedAt' | 'lastImportedAt' | 'categoryPath' | 'bodyMd'>>(
  pages: readonly N[],
  quizCount: (pageId: string) => number,
): { domain: string; items: NewsItem<N>[] }[] {
  const items: NewsItem<N>[] = [];
  for (const p of pages) {
    let kind: NewsItem<N>['kind'] | null = null;
    let at = '';
    if (!p.viewCount) {
      kind = 'new';
      at = p.createdAt;
    } else if (p.lastImportedAt && p.lastImportedAt > (p.lastViewedAt ?? '')) {
      kind = 'updated';
      at = p.lastImportedAt;
    }
    if (kind) items.push({ node: p, kind, at, minutes: readingMinutes(p.bodyMd), quizCount: quizCount(p.id) });
  }
  items.sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : collator.compare(a.node.id, b.node.id)));
  const groups: { domain: string; items: NewsItem<N>[] }[] = [];
  const byDomain = new Map<string, { domain: string; items: NewsItem<N>[] }>();
  for (const it of items) {
    const domain = (it.node.categoryPath ?? '').split('/')[0]!.trim() || 'Other';
    let g = byDomain.get(domain);
    if (!g) {
      g = { domain, items: [] };
      byDomain.set(domain, g);
      groups.push(g);
    }
    g.items.push(it);
  }
  return groups;
}

/** Pages read in the last `days` days that are not internalized yet, most recently read first. */
export function recentlyRead<N extends Pick<Node, 'id' | 'viewCount' | 'lastViewedAt' | 'firstViewedAt'>>(
  snapshot: readonly PageState<N>[],
  openCount: (pageId: string) => number,
  now: number,
  excluded: ReadonlySet<string>,
  days = 7,
): { node: N; mem: { stage: KnowledgeState['stage']; percent: number }; open: number }[] {
  const rows: { node: N; mem: { stage: KnowledgeState['stage']; percent: number }; open: number; t: number }[] = [];
  for (const { n, st } of snapshot) {
    if (excluded.has(n.id) || !n.viewCount || isInternalized(st)) continue;
    const t = toMs(n.lastViewedAt || n.firstViewedAt || '');
    if (Number.isNaN(t) || t < now - days * DAY_MS) continue;
    rows.push({ node: n, mem: { stage: st.stage, percent: st.percent }, open: openCount(n.id), t });
  }
  rows.sort((a, b) => b.t - a.t || collator.compare(a.node.id, b.node.id));
  return rows.map(({ t: _t, ...r }) => r);
}

/** Read pages, not internalized, that have exactly one quiz left to answer correctly. */
export function oneAwayPages<N extends Pick<Node, 'id' | 'viewCount'>>(
  snapshot: readonly PageState<N>[],
  quizIdsOf: (pageId: string) => readonly string[],
  answersOf: (quizId: string) => readonly { reviewedAt: string; correct: boolean }[],
): N[] {
  const out: N[] = [];
  for (const { n, st } of snapshot) {
    if (!n.viewCount || isInternalized(st)) continue;
    const ids = quizIdsOf(n.id);
    if (ids.length === 0) continue;
    let open = 0;
    for (const id of ids) {
      const latest = latestAttempt(answersOf(id));
      if (!latest || !latest.correct) open++;
    }
    if (open === 1) out.push(n);
  }
  return out;
}

/** Tomorrow 09:00 local. */
export function tomorrowNine(now: number, zone: Zone = systemZone): number {
  const k = addDays(dayKey(now, zone), 1);
  const [y, m, d] = k.split('-').map(Number) as [number, number, number];
  return zone.instant(y, m, d, 9);
}

/** How many answered quizzes are due at `instant`: last answered wrong, or recall fallen below the target. */
export function dueByTomorrow(items: readonly QuizItem[], instant: number, params: AlgorithmParams = defaultAlgorithmParams): number {
  let n = 0;
  for (const it of items) {
    const latest = latestAttempt(it.attempts);
    if (!latest) continue;
    if (!latest.correct) n++;
    else {
      const S = it.nodeS > 0 ? it.nodeS : params.S0;
      if (retention((instant - toMs(latest.reviewedAt)) / DAY_MS, S, params) < params.rho_target) n++;
    }
  }
  return n;
}

/** Tomorrow's load as the review view shows it. */
export function tomorrowLoad(items: readonly QuizItem[], instant: number, size: number, params?: AlgorithmParams): number {
  const never = items.filter((i) => i.attempts.length === 0).length;
  return Math.min(size, dueByTomorrow(items, instant, params) + never);
}

export { startOfDay };
