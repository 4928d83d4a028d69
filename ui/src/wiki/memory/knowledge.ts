// Knowledge states: stage, familiarity, percent, colour, due-ness.
// Pure; computed on demand, never stored.

import type { Node, Quiz, ReviewEntry, Tree } from '../records';
import {
  type AlgorithmParams,
  type ModelPage,
  type ModelVolume,
  DAY_MS,
  clamp01,
  decayAnchorOf,
  defaultAlgorithmParams,
  retention,
  toMs,
} from './model';

export type Stage = 'cold' | 'familiar' | 'mastered';
export type ReviewReason = 'failed' | 'decayed' | 'untested' | 'none';

export interface KnowledgeState {
  stage: Stage;
  K: number;
  percent: number;
  brightness: number;
  mastery: number;
  flashing: boolean;
  everTested: boolean;
  due: boolean;
  needsTesting: boolean;
  reviewReason: ReviewReason;
  color: string;
  percentLabel: string;
  stateScore: number;
}

export interface Attempt {
  quizId: string;
  reviewedAt: string;
  correct: boolean;
}

/** Quiz id to that quiz's answers, in log order. */
export type Attempts = Record<string, Attempt[]>;

export interface PageState<N = Node> {
  n: N;
  st: KnowledgeState;
}

/** The quiz id under which an answer without a quiz is filed. */
export function nodeQuizId(pageId: string): string {
  return '__node_' + pageId;
}

/** `Attempts` of a page from its review entries (in log order). */
export function attemptsFromEntries(pageId: string, entries: readonly ReviewEntry[]): Attempts {
  const out: Attempts = {};
  for (const e of entries) {
    if (e.nodeId !== pageId) continue;
    const quizId = e.quizId ? e.quizId : nodeQuizId(pageId);
    (out[quizId] ??= []).push({ quizId, reviewedAt: e.reviewedAt, correct: e.correct });
  }
  return out;
}

/** The latest answer: greatest `reviewedAt` (as text); of equal times the later in the list. */
export function latestAttempt<A extends { reviewedAt: string }>(list: readonly A[] | undefined): A | undefined {
  if (!list) return undefined;
  let best: A | undefined;
  for (const a of list) if (best === undefined || a.reviewedAt >= best.reviewedAt) best = a;
  return best;
}

function hex(c: string): [number, number, number] {
  const n = parseInt(c.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function mix(from: string, to: string, x: number): string {
  const a = hex(from);
  const b = hex(to);
  const ch = (i: 0 | 1 | 2) => Math.floor(a[i] + (b[i] - a[i]) * x + 0.5 + 1e-9);
  return `rgb(${ch(0)}, ${ch(1)}, ${ch(2)})`;
}

/** Display colour of a stage and familiarity. */
export function knowledgeColor(stage: Stage, familiarity: number): string {
  const x = clamp01(familiarity);
  if (stage === 'cold') return 'rgb(79, 83, 91)';
  if (stage === 'familiar') return mix('#565b65', '#eef3fb', x);
  return mix('#3f3210', '#ffd83f', Math.pow(x, 1.5));
}

export function isInternalized(st: KnowledgeState | null | undefined): boolean {
  return !!st && st.stage === 'mastered' && !st.due;
}

function days(fromMs: number, toMsV: number): number {
  return (toMsV - fromMs) / DAY_MS;
}

/** `knowledgeState`. */
export function knowledgeState(
  page: ModelPage,
  quizzes: readonly Pick<Quiz, 'id'>[],
  attempts: Attempts,
  volume: ModelVolume | null | undefined,
  now: number | string,
  params: AlgorithmParams = defaultAlgorithmParams,
): KnowledgeState {
  const nowMs = toMs(now);
  const tested = !!page.everTested;
  const n = Math.max(0, page.viewCount ?? 0);
  const c = clamp01(1 - Math.pow(1 - params.beta, n));
  const lastViewMs = page.lastViewedAt ? toMs(page.lastViewedAt) : NaN;
  const h =
    n === 0 ? 1 : retention(Number.isNaN(lastViewMs) ? 0 : days(lastViewMs, nowMs), params.S_view, params);

  let answered = 0;
  let right = 0;
  let failed = false;
  for (const q of quizzes) {
    const latest = latestAttempt(attempts[q.id]);
    if (!latest) continue;
    answered++;
    if (latest.correct) right++;
    else failed = true;
  }
  const cov = clamp01(answered / Math.max(1, quizzes.length));
  const acc = answered > 0 ? right / answered : 0;

  let v = 0;
  if (tested) {
    const anchorMs = toMs(decayAnchorOf(page, volume));
    const base = retention(days(anchorMs, nowMs), page.S, params);
    if (!Number.isNaN(lastViewMs) && lastViewMs > anchorMs) {
      const atView = retention(days(anchorMs, lastViewMs), page.S, params);
      const boosted =
        Math.min(params.view_rho_cap, atView + params.view_rho_boost * (1 - atView)) *
        retention(days(lastViewMs, nowMs), params.S_view, params);
      v = Math.max(base, boosted);
    } else v = base;
  }

  const b = clamp01(cov * acc * v);
  const denom = 1 - Math.pow(1 - params.beta, Math.max(1, params.read_full));
  const a = denom > 0 ? clamp01(c / denom) : 0;
  const viewed = n > 0;
  const r = viewed && tested ? 1 : a;
  const stateScore = quizzes.length === 0 ? a : clamp01(params.w_test * b + params.w_read * r);
  const allRight = quizzes.length > 0 && answered === quizzes.length && !failed;

  let stage: Stage;
  let K: number;
  let mastery: number;
  let glow: number;
  if (quizzes.length === 0) {
    K = a;
    stage = viewed && a >= 1 - 1e-9 ? 'mastered' : viewed ? 'familiar' : 'cold';
    mastery = stage === 'mastered' ? a : 0;
    glow = h;
  } else if (tested && viewed && allRight) {
    stage = 'mastered';
    K = mastery = b;
    glow = v;
  } else if (tested && viewed) {
    stage = 'familiar';
    mastery = b;
    K = Math.min(params.silver_cap, Math.max(c, b));
    glow = failed ? 0 : h;
  } else if (tested) {
    stage = 'familiar';
    mastery = 0;
    K = b * params.silver_cap;
    glow = v;
  } else {
    stage = viewed ? 'familiar' : 'cold';
    mastery = 0;
    K = c;
    glow = h;
  }

  const flashing = stage !== 'cold' && K >= params.flash_mastery && glow >= params.flash_rho;
  const needsTesting = quizzes.length > 0 && cov < params.coverage_target;
  const decayed = tested && quizzes.length > 0 && v < params.rho_target;
  const due = needsTesting || decayed || failed;
  const reviewReason: ReviewReason = failed ? 'failed' : decayed ? 'decayed' : needsTesting ? 'untested' : 'none';
  return {
    stage,
    K,
    percent: K,
    brightness: K,
    mastery,
    flashing,
    everTested: tested,
    due,
    needsTesting,
    reviewReason,
    color: knowledgeColor(stage, K),
    percentLabel: stage === 'cold' ? 'New' : Math.round(K * 100) + '%',
    stateScore,
  };
}

/** The store's `knowledgeStateForNode`, as a pure function over the store's records. */
export function knowledgeStateForPage(
  page: Node,
  quizzes: readonly Quiz[],
  entries: readonly ReviewEntry[],
  volume: Tree | null | undefined,
  now: number | string,
  params: AlgorithmParams,
): KnowledgeState {
  const attempts = attemptsFromEntries(page.id, entries);
  const own = quizzes.filter((q) => q.nodeId === page.id);
  const everTested = Object.values(attempts).some((l) => l.length > 0);
  return knowledgeState(
    { ...page, everTested, decayAnchor: page.lastReviewedAt ?? null },
    own,
    attempts,
    volume,
    now,
    params,
  );
}

/** Snapshot rows of the pages that have a state. */
export function volumeSnapshot<N extends { id: string }>(
  pages: readonly N[],
  stateFor: (id: string, now: number) => KnowledgeState | null | undefined,
  now: number,
): PageState<N>[] {
  const out: PageState<N>[] = [];
  for (const n of pages) {
    const st = stateFor(n.id, now);
    if (st) out.push({ n, st });
  }
  return out;
}

export function volumeFamiliarity(states: readonly KnowledgeState[]): number {
  if (states.length === 0) return 0;
  let s = 0;
  for (const st of states) s += st.stateScore;
  return s / states.length;
}

export type Tier = 'mastered' | 'fresh' | 'learning';

export function tierOf(st: KnowledgeState): Tier {
  return isInternalized(st) ? 'mastered' : st.stage === 'cold' ? 'fresh' : 'learning';
}

export function triagePages<N extends Pick<Node, 'id' | 'viewCount'>>(
  pages: readonly N[],
  stateFor: (id: string, now: number) => KnowledgeState | null | undefined,
  now: number,
): { toRead: N[]; toTest: N[]; fading: N[] } {
  const out = { toRead: [] as N[], toTest: [] as N[], fading: [] as N[] };
  for (const p of pages) {
    if (!p.viewCount) {
      out.toRead.push(p);
      continue;
    }
    const r = stateFor(p.id, now)?.reviewReason;
    if (r === 'untested') out.toTest.push(p);
    else if (r === 'decayed' || r === 'failed') out.fading.push(p);
  }
  return out;
}
