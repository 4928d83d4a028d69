process.env.TZ = 'Europe/Berlin';
import { describe, expect, it } from 'vitest';
import type { Node, Quiz, ReviewEntry } from '../records';
import {
  attemptsFromEntries,
  isInternalized,
  knowledgeColor,
  knowledgeState,
  knowledgeStateForPage,
  triagePages,
  volumeFamiliarity,
} from './knowledge';
import { DAY_MS, defaultAlgorithmParams as P, retention } from './model';

const T0 = Date.parse('2026-05-18T09:00:00.000Z');
const iso = (ms: number) => new Date(ms).toISOString();
const H = 3600_000;

function page(over: Partial<Node> = {}): Node {
  return {
    id: 'n_0001_abcd', title: 'Page', categoryPath: 'A', summary: '', tags: [], links: [], aliases: [], sourceIds: [],
    treeId: 't_0001', provenance: 'filed', locked: false, flag: 'none', R: 0.05, S: 1.5, D: 5, viewCount: 0,
    lastReviewedAt: null, lastViewedAt: null, createdAt: iso(T0 - 30 * DAY_MS), updatedAt: iso(T0 - 30 * DAY_MS),
    bodyMd: '', ...over,
  };
}
const quiz = (i: number): Quiz => ({ id: `n_0001_abcd_q${i}`, nodeId: 'n_0001_abcd', kind: 'truefalse', prompt: 'p', answer: 'true' });
const entry = (q: number, at: number, correct = true): ReviewEntry => ({
  nodeId: 'n_0001_abcd', quizId: `n_0001_abcd_q${q}`, reviewedAt: iso(at), correct,
});

interface Scenario {
  name: string;
  page: Partial<Node>;
  quizzes: number;
  log: ReviewEntry[];
  now: number;
  want: { stage: string; label: string; color: string; due: boolean; reason: string; internalized: boolean; K?: number; flashing?: boolean };
}

const scenarios: Scenario[] = [
  { name: 'no quizzes, never viewed', page: {}, quizzes: 0, log: [], now: T0,
    want: { stage: 'cold', label: 'New', color: 'rgb(79, 83, 91)', due: false, reason: 'none', internalized: false, K: 0 } },
  // Not "55%" after one view: the formula gives K = a = 0.55 / 0.908875 = 0.60514 -> "61%".
  { name: 'no quizzes, one view', page: { viewCount: 1, lastViewedAt: iso(T0 - H) }, quizzes: 0, log: [], now: T0,
    want: { stage: 'familiar', label: '61%', color: 'rgb(178, 183, 192)', due: false, reason: 'none', internalized: false, K: 0.60514 } },
  { name: 'no quizzes, two views', page: { viewCount: 2, lastViewedAt: iso(T0 - H) }, quizzes: 0, log: [], now: T0,
    want: { stage: 'familiar', label: '88%', color: 'rgb(219, 224, 233)', due: false, reason: 'none', internalized: false, K: 0.877459 } },
  { name: 'no quizzes, three views', page: { viewCount: 3, lastViewedAt: iso(T0 - H) }, quizzes: 0, log: [], now: T0,
    want: { stage: 'mastered', label: '100%', color: 'rgb(255, 216, 63)', due: false, reason: 'none', internalized: true, K: 1, flashing: true } },
  { name: 'quizzes, viewed once, never answered', page: { viewCount: 1, lastViewedAt: iso(T0 - H) }, quizzes: 2, log: [], now: T0,
    want: { stage: 'familiar', label: '55%', color: 'rgb(170, 175, 184)', due: true, reason: 'untested', internalized: false, K: 0.55 } },
  { name: 'all right, viewed, answered just now', page: { viewCount: 1, lastViewedAt: iso(T0 - H), lastReviewedAt: iso(T0) },
    quizzes: 2, log: [entry(0, T0), entry(1, T0)], now: T0,
    want: { stage: 'mastered', label: '100%', color: 'rgb(255, 216, 63)', due: false, reason: 'none', internalized: true, K: 1, flashing: true } },
  { name: 'all right, 1.6 days later: decayed', page: { viewCount: 1, lastViewedAt: iso(T0 - H), lastReviewedAt: iso(T0) },
    quizzes: 2, log: [entry(0, T0), entry(1, T0)], now: T0 + 1.6 * DAY_MS,
    want: { stage: 'mastered', label: '89%', color: 'rgb(225, 190, 56)', due: true, reason: 'decayed', internalized: false, K: retention(1.6, 1.5) } },
  { name: 'one latest answer wrong', page: { viewCount: 3, lastViewedAt: iso(T0 - H), lastReviewedAt: iso(T0) },
    quizzes: 2, log: [entry(0, T0 - DAY_MS), entry(0, T0, false), entry(1, T0)], now: T0,
    want: { stage: 'familiar', label: '90%', color: 'rgb(223, 228, 236)', due: true, reason: 'failed', internalized: false, K: 0.9, flashing: false } },
  { name: 'answered right, never viewed', page: { lastReviewedAt: iso(T0) }, quizzes: 1, log: [entry(0, T0)], now: T0,
    want: { stage: 'familiar', label: '90%', color: 'rgb(223, 228, 236)', due: false, reason: 'none', internalized: false, K: 0.9 } },
  { name: 'half the quizzes answered', page: { viewCount: 1, lastViewedAt: iso(T0 - H), lastReviewedAt: iso(T0) },
    quizzes: 2, log: [entry(0, T0)], now: T0,
    want: { stage: 'familiar', label: '55%', color: 'rgb(170, 175, 184)', due: true, reason: 'untested', internalized: false, K: 0.55 } },
];

describe('knowledge-state scenarios (stage, percent, colour)', () => {
  it.each(scenarios)('$name', (s) => {
    const p = page(s.page);
    const qs = Array.from({ length: s.quizzes }, (_, i) => quiz(i));
    const st = knowledgeStateForPage(p, qs, s.log, null, s.now, P);
    expect(st.stage).toBe(s.want.stage);
    expect(st.percentLabel).toBe(s.want.label);
    expect(st.color).toBe(s.want.color);
    expect(st.due).toBe(s.want.due);
    expect(st.reviewReason).toBe(s.want.reason);
    expect(isInternalized(st)).toBe(s.want.internalized);
    if (s.want.K !== undefined) expect(st.K).toBeCloseTo(s.want.K, 5);
    if (s.want.flashing !== undefined) expect(st.flashing).toBe(s.want.flashing);
    expect(st.percent).toBe(st.K);
  });

  it('a view after the last answer lifts recall: 0.6 at the view gives 0.8 right after', () => {
    // Find the S for which recall is 0.6 after 10 days: (1 + 0.2345*10/S)^-0.5 = 0.6.
    const S = (0.2345 * 10) / (1 / 0.36 - 1);
    const p = { ...page({ S, viewCount: 1, lastViewedAt: iso(T0), lastReviewedAt: iso(T0 - 10 * DAY_MS) }), everTested: true };
    const st = knowledgeState(p, [quiz(0)], attemptsFromEntries(p.id, [entry(0, T0 - 10 * DAY_MS)]), null, T0, P);
    expect(st.K).toBeCloseTo(0.8, 6);
    const later = knowledgeState(p, [quiz(0)], attemptsFromEntries(p.id, [entry(0, T0 - 10 * DAY_MS)]), null, T0 + 4 * DAY_MS, P);
    expect(later.K).toBeCloseTo(Math.max(retention(14, S), 0.8 * retention(4, 4)), 6);
  });

  it('a page in a shelved volume decays from archivedAt', () => {
    const p = page({ viewCount: 1, lastViewedAt: iso(T0 - 40 * DAY_MS), lastReviewedAt: iso(T0 - 30 * DAY_MS), S: 10 });
    const vol = { id: 't_0002', name: 'v', status: 'archived' as const, createdAt: '', updatedAt: '', archivedAt: iso(T0 - DAY_MS) };
    const st = knowledgeStateForPage(p, [quiz(0)], [entry(0, T0 - 30 * DAY_MS)], vol, T0, P);
    expect(st.K).toBeCloseTo(retention(1, 10), 6);
    expect(isInternalized(st)).toBe(true);
  });

  it('legend colours', () => {
    expect(knowledgeColor('cold', 0)).toBe('rgb(79, 83, 91)');
    expect(knowledgeColor('familiar', 0.75)).toBe('rgb(200, 205, 214)');
    expect(knowledgeColor('mastered', 0.95)).toBe('rgb(241, 204, 60)');
    expect(knowledgeColor('familiar', 0)).toBe('rgb(86, 91, 101)');
    expect(knowledgeColor('mastered', 2)).toBe('rgb(255, 216, 63)');
  });

  it('triage and volume familiarity', () => {
    const pages = [page({ id: 'a' }), page({ id: 'b', viewCount: 1 }), page({ id: 'c', viewCount: 1 }), page({ id: 'd', viewCount: 1 })];
    const reasons: Record<string, string> = { a: 'none', b: 'untested', c: 'decayed', d: 'none' };
    const stateFor = (id: string) => ({ reviewReason: reasons[id] }) as never;
    const t = triagePages(pages, stateFor, T0);
    expect([t.toRead, t.toTest, t.fading].map((l) => l.map((p) => p.id))).toEqual([['a'], ['b'], ['c']]);
    expect(volumeFamiliarity([])).toBe(0);
  });
});
