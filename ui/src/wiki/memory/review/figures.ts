// Drawing figures of the review view's cards: the check-in grid, the growth chart, the memory
// tiers and domains, the day lines and the tips that show for their first hovers only.
import { addDays, weekdayOfKey } from '../calendar';
import { tierOf, type KnowledgeState, type PageState } from '../knowledge';
import type { CalendarDay } from '../stats';
import { readKey, writeKey, type KeyValueStorage } from '../storage';

export type CellState = CalendarDay['state'] | 'before' | 'future';
export interface GridCell {
  key: string;
  state: CellState;
  day?: CalendarDay;
}

/**
 * The check-in grid: one column per week (Monday at the top) from the calendar's first Monday,
 * widened back with empty weeks to `minWeeks`; cells before the first calendar day are "before",
 * cells after today "future". Each month is labelled over the first column holding its 1st.
 */
export function historyGrid(
  cal: { firstMonday: string; days: readonly CalendarDay[] },
  minWeeks: number,
): { weeks: GridCell[][]; months: { col: number; month: string }[] } {
  const byKey = new Map(cal.days.map((d) => [d.key, d]));
  const first = cal.days[0]?.key ?? cal.firstMonday;
  const last = cal.days[cal.days.length - 1]?.key ?? first;
  const lastMonday = addDays(last, -weekdayOfKey(last));
  let count = 0;
  for (let k = cal.firstMonday; k <= lastMonday; k = addDays(k, 7)) count++;
  const total = Math.max(count, minWeeks);
  const start = addDays(cal.firstMonday, -7 * (total - count));
  const weeks: GridCell[][] = [];
  const months: { col: number; month: string }[] = [];
  for (let w = 0; w < total; w++) {
    const monday = addDays(start, 7 * w);
    const col: GridCell[] = [];
    for (let i = 0; i < 7; i++) {
      const key = addDays(monday, i);
      const day = byKey.get(key);
      if (day) col.push({ key, state: day.state, day });
      else col.push({ key, state: key < first ? 'before' : 'future' });
      if (key.endsWith('-01')) months.push({ col: w, month: key.slice(0, 7) });
    }
    weeks.push(col);
  }
  return { weeks, months };
}

/** The text key and values of a day's line in the check-in history. */
export function dayLine(day: CalendarDay): { key: string; values: Record<string, number> } {
  const values: Record<string, number> = { answered: day.answered };
  if (day.goal !== undefined) values.goal = day.goal;
  switch (day.state) {
    case 'on':
      return { key: day.goal !== undefined ? 'onGoal' : 'on', values };
    case 'part':
      return { key: 'part', values };
    case 'miss':
      return { key: day.goal !== undefined && day.goal > 0 ? 'missGoal' : 'miss', values };
    default:
      return { key: 'rest', values };
  }
}

export interface ChartPoint {
  date: string;
  total: number;
  internalized: number | null;
}

/** SVG paths of the growth chart in a `w` by `h` box: the total, the internalized line and its area. */
export function growthPaths(points: readonly ChartPoint[], w: number, h: number): { total: string; line: string; area: string; last: { x: number; y: number } | null } {
  const n = points.length;
  if (n === 0) return { total: '', line: '', area: '', last: null };
  const top = Math.max(1, ...points.map((p) => p.total), ...points.map((p) => p.internalized ?? 0));
  const x = (i: number) => (n === 1 ? w / 2 : (i / (n - 1)) * w);
  const y = (v: number) => h - (v / top) * h;
  const fmt = (v: number) => Math.round(v * 100) / 100;
  const total = points.map((p, i) => `${i ? 'L' : 'M'}${fmt(x(i))},${fmt(y(p.total))}`).join(' ');
  const known = points.map((p, i) => ({ i, v: p.internalized })).filter((p): p is { i: number; v: number } => p.v !== null);
  const line = known.map((p, k) => `${k ? 'L' : 'M'}${fmt(x(p.i))},${fmt(y(p.v))}`).join(' ');
  const area = known.length ? `${line} L${fmt(x(known[known.length - 1]!.i))},${h} L${fmt(x(known[0]!.i))},${h} Z` : '';
  const end = points[n - 1]!;
  return { total, line, area, last: { x: fmt(x(n - 1)), y: fmt(y(end.internalized ?? end.total)) } };
}

/** Shares of the tiers "New", "Learning" and "Internalized" in percent (summing to 100 when any page). */
export function tierShares(states: readonly KnowledgeState[]): { fresh: number; learning: number; mastered: number; counts: Record<'fresh' | 'learning' | 'mastered', number> } {
  const counts = { fresh: 0, learning: 0, mastered: 0 };
  for (const st of states) counts[tierOf(st)]++;
  const n = states.length;
  if (n === 0) return { fresh: 0, learning: 0, mastered: 0, counts };
  const mastered = Math.round((counts.mastered / n) * 100);
  const learning = Math.round((counts.learning / n) * 100);
  return { fresh: 100 - mastered - learning, learning, mastered, counts };
}

/** Mean `stateScore` per domain (first chapter part, or "Other"), weakest first; ties by name. */
export function domainFamiliarity<N extends { categoryPath: string }>(snapshot: readonly PageState<N>[]): { domain: string; percent: number; width: number; pages: number }[] {
  const sums = new Map<string, { s: number; n: number }>();
  for (const { n, st } of snapshot) {
    const d = (n.categoryPath ?? '').split('/')[0]!.trim() || 'Other';
    const e = sums.get(d) ?? { s: 0, n: 0 };
    e.s += st.stateScore;
    e.n++;
    sums.set(d, e);
  }
  return [...sums]
    .map(([domain, { s, n }]) => {
      const mean = s / n;
      return { domain, mean, percent: Math.round(mean * 100), width: Math.max(2, Math.round(mean * 100)), pages: n };
    })
    .sort((a, b) => a.mean - b.mean || (a.domain < b.domain ? -1 : a.domain > b.domain ? 1 : 0))
    .map(({ mean: _m, ...r }) => r);
}

export const HINT_HOVERS_KEY = 'varzo.hintHovers';
export const HINT_LIMIT = 3;

function hoverCounts(storage: KeyValueStorage | null | undefined): Record<string, number> {
  try {
    const v = JSON.parse(readKey(storage, HINT_HOVERS_KEY) ?? '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

/** Counts one hover of a tile's tip; answers whether the tip shows (its first three hovers only). */
export function takeHintHover(storage: KeyValueStorage | null | undefined, id: string): boolean {
  const counts = hoverCounts(storage);
  const seen = Number(counts[id]) || 0;
  if (seen >= HINT_LIMIT) return false;
  counts[id] = seen + 1;
  writeKey(storage, HINT_HOVERS_KEY, JSON.stringify(counts));
  return true;
}

/** The calendar-day distance from `at` to `todayKey` as "Today", "Yesterday" or a day count. */
export function daysAgo(atKey: string, todayKey: string): number {
  const a = Date.parse(atKey + 'T00:00:00Z');
  const b = Date.parse(todayKey + 'T00:00:00Z');
  return Math.max(0, Math.round((b - a) / 86_400_000));
}
