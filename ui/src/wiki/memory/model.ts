// Memory model: the power-law forgetting curve, intervals, the
// decay anchor, sittings, the answer assessment and back-dating. Pure.

import type { Node, Tree } from '../records';

/** One day in milliseconds. */
export const DAY_MS = 86_400_000;

/** The effective parameter record of the memory model. */
export interface AlgorithmParams {
  FACTOR: number;
  DECAY: number;
  S0: number;
  S_min: number;
  g: number;
  k_S: number;
  rho_target: number;
  beta: number;
  read_full: number;
  S_view: number;
  view_rho_boost: number;
  view_rho_cap: number;
  w_test: number;
  w_read: number;
  silver_cap: number;
  coverage_target: number;
  flash_mastery: number;
  flash_rho: number;
}

export const defaultAlgorithmParams: Readonly<AlgorithmParams> = Object.freeze({
  FACTOR: 0.2345,
  DECAY: -0.5,
  S0: 1.5,
  S_min: 0.5,
  g: 2,
  k_S: 1,
  rho_target: 0.9,
  beta: 0.55,
  read_full: 3,
  S_view: 4,
  view_rho_boost: 0.5,
  view_rho_cap: 0.95,
  w_test: 0.5,
  w_read: 0.5,
  silver_cap: 0.9,
  coverage_target: 1,
  flash_mastery: 0.85,
  flash_rho: 0.9,
});

/** Memory state of a new page. */
export const NEW_PAGE_MEMORY = Object.freeze({ R: 0.05, S: 1.5, D: 5, viewCount: 0 });

/** The page fields the model reads, plus the derived `decayAnchor` / `everTested`. */
export type ModelPage = Pick<Node, 'id' | 'S' | 'createdAt'> &
  Partial<Pick<Node, 'lastReviewedAt' | 'lastViewedAt' | 'viewCount' | 'treeId'>> & {
    /** The page's `lastReviewedAt` (derived at read time). */
    decayAnchor?: string | null;
    everTested?: boolean;
  };

/** The volume fields the model reads. */
export type ModelVolume = Pick<Tree, 'status'> & Partial<Pick<Tree, 'archivedAt'>>;

/** Milliseconds of an instant given as text or number; NaN when unparsable. */
export function toMs(t: string | number | null | undefined): number {
  if (typeof t === 'number') return t;
  if (typeof t !== 'string' || t === '') return NaN;
  return Date.parse(t);
}

/** ISO 8601 text in UTC with milliseconds. */
export function toIso(ms: number): string {
  return new Date(ms).toISOString();
}

export function clamp01(x: number): number {
  if (Number.isNaN(x) || x === -Infinity) return 0;
  if (x === Infinity) return 1;
  return x < 0 ? 0 : x > 1 ? 1 : x;
}

function positiveOrS0(S: number, params: AlgorithmParams): number {
  return typeof S === 'number' && Number.isFinite(S) && S > 0 ? S : params.S0;
}

/** R(t) = (1 + FACTOR t / (S k_S))^DECAY. */
export function retention(t: number, S: number, params: AlgorithmParams = defaultAlgorithmParams): number {
  const s = typeof S === 'number' && S > 0 ? S : params.S0;
  const eff = Math.max(s * params.k_S, 0.0001);
  const tt = typeof t === 'number' && Number.isFinite(t) && t > 0 ? t : 0;
  return clamp01(Math.pow(1 + (params.FACTOR * tt) / eff, params.DECAY));
}

/** Days until the recall probability reaches `rho_target`. */
export function reviewIntervalDays(S: number, params: AlgorithmParams = defaultAlgorithmParams): number {
  const s = typeof S === 'number' && S > 0 ? S : params.S0;
  const d = (s * params.k_S * (Math.pow(params.rho_target, 1 / params.DECAY) - 1)) / params.FACTOR;
  return Number.isFinite(d) && d > 0 ? d : 0;
}

/** `lastReviewedAt` plus `reviewIntervalDays` days, in milliseconds. */
export function nextReviewAt(
  lastReviewedAt: string,
  S: number,
  params: AlgorithmParams = defaultAlgorithmParams,
): number {
  return toMs(lastReviewedAt) + reviewIntervalDays(S, params) * DAY_MS;
}

/** The instant from which a page's recall decays. */
export function decayAnchorOf(page: ModelPage, volume?: ModelVolume | null): string {
  if (volume && volume.status === 'archived' && volume.archivedAt) return volume.archivedAt;
  const anchor = page.decayAnchor !== undefined ? page.decayAnchor : page.lastReviewedAt;
  return anchor ? anchor : page.createdAt;
}

/** Number of sittings (answers at least 6 hours after the one before). */
export function countSittings(times: readonly (string | number)[]): number {
  const ms = times.map(toMs).filter((x) => !Number.isNaN(x));
  ms.sort((a, b) => a - b);
  let n = 0;
  let prev = NaN;
  for (const t of ms) {
    if (n === 0 || t - prev >= 0.25 * DAY_MS) n++;
    prev = t;
  }
  return n;
}

export interface AnswerAssessment {
  S: number;
  dtDays: number;
  predicted: number | null;
  newSitting: boolean;
  calibrates: 'k_S' | 'g' | null;
}

/** The new stability after an answer. */
export function stabilityAfterAnswer(
  S: number,
  correct: boolean,
  params: AlgorithmParams = defaultAlgorithmParams,
  dtDays: number,
): number {
  if (!correct) {
    const s = typeof S === 'number' && Number.isFinite(S) ? S : params.S0;
    return Math.max(params.S_min, s / 2);
  }
  const s = positiveOrS0(S, params);
  const dt = typeof dtDays === 'number' && Number.isFinite(dtDays) && dtDays > 0 ? dtDays : 0;
  const a = Math.min(1, dt / Math.max(s, 0.0001));
  return s * (1 + (params.g - 1) * a);
}

/** Assess an answer given the `reviewedAt` times of the page's earlier entries. */
export function assessAnswer(
  page: ModelPage,
  correct: boolean,
  now: string | number,
  params: AlgorithmParams,
  times: readonly (string | number)[],
): AnswerAssessment {
  let prev = NaN;
  for (const t of times) {
    const ms = toMs(t);
    if (!Number.isNaN(ms) && (Number.isNaN(prev) || ms > prev)) prev = ms;
  }
  if (Number.isNaN(prev) && page.lastReviewedAt) prev = toMs(page.lastReviewedAt);
  const hasPrev = !Number.isNaN(prev);
  const from = hasPrev ? prev : toMs(page.createdAt);
  let dt = (toMs(now) - from) / DAY_MS;
  if (!Number.isFinite(dt) || dt < 0) dt = 0;
  const predicted = hasPrev ? retention(dt, page.S, params) : null;
  const newSitting = !hasPrev || dt >= 0.25;
  let calibrates: AnswerAssessment['calibrates'] = null;
  if (predicted !== null && newSitting) {
    const n = countSittings(times);
    calibrates = n === 1 ? 'k_S' : n >= 2 ? 'g' : null;
  }
  return { S: stabilityAfterAnswer(page.S, correct, params, dt), dtDays: dt, predicted, newSitting, calibrates };
}

/** The earlier of the page's last review (or creation) and now minus `days`. */
export function backdateReview(page: ModelPage, now: string | number, days = 2): string {
  const own = page.decayAnchor !== undefined ? page.decayAnchor : page.lastReviewedAt;
  const base = toMs(own ? own : page.createdAt);
  const limit = toMs(now) - days * DAY_MS;
  return toIso(Number.isNaN(base) ? limit : Math.min(base, limit));
}

/** The memory fields a reset returns a page to. */
export function resetMemoryFields<T extends Node>(page: T, params: AlgorithmParams = defaultAlgorithmParams): T {
  return {
    ...page,
    R: 0.05,
    S: params.S0,
    D: 5,
    viewCount: 0,
    lastReviewedAt: null,
    lastViewedAt: null,
    firstViewedAt: null,
  };
}

/** For `markViewed`: the page after a counted view at `at`. */
export function viewedPage<T extends Node>(page: T, at: string): T {
  const last = page.lastViewedAt && page.lastViewedAt > at ? page.lastViewedAt : at;
  return {
    ...page,
    viewCount: Math.max(0, page.viewCount || 0) + 1,
    lastViewedAt: last,
    firstViewedAt: page.firstViewedAt ? page.firstViewedAt : at,
  };
}
