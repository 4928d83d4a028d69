process.env.TZ = 'Europe/Berlin';
import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import {
  DAY_MS,
  assessAnswer,
  backdateReview,
  clamp01,
  countSittings,
  decayAnchorOf,
  defaultAlgorithmParams as P,
  nextReviewAt,
  retention,
  reviewIntervalDays,
  stabilityAfterAnswer,
  viewedPage,
} from './model';
import type { Node } from '../records';

const T0 = Date.parse('2026-05-18T09:00:00.000Z');
const iso = (ms: number) => new Date(ms).toISOString();

function page(over: Partial<Node> = {}): Node {
  return {
    id: 'n_0001_abcd', title: 'Page', categoryPath: 'A/B', summary: '', tags: [], links: [], aliases: [],
    sourceIds: [], treeId: 't_0001', provenance: 'filed', locked: false, flag: 'none', R: 0.05, S: 1.5, D: 5,
    viewCount: 0, lastReviewedAt: null, lastViewedAt: null, createdAt: iso(T0 - 10 * DAY_MS),
    updatedAt: iso(T0 - 10 * DAY_MS), bodyMd: '', ...over,
  };
}

describe('retention and intervals (reference values)', () => {
  it.each([
    // t, S, k_S, expected
    [0, 1.5, 1, 1],
    [1.5, 1.5, 1, 0.90002],
    [1, 1, 1, 0.90002],
    [1.5, 0, 1, 0.90002], // S = 0 uses S0
    [3, 1.5, 1, 0.82507],
    [10, 4, 1, 0.79399],
    [30, 10, 1, 0.76618],
    [2, 1, 2, 0.90002], // k_S = 2 doubles the effective stability
    [-3, 1.5, 1, 1],
    [NaN, 1.5, 1, 1],
  ])('R(t=%s, S=%s, k_S=%s) = %s', (t, S, kS, want) => {
    expect(retention(t, S, { ...P, k_S: kS })).toBeCloseTo(want, 5);
  });

  it.each([
    [0.9, 1.00029],
    [0.87, 1.36963],
    [0.85, 1.63788],
    [0.95, 0.4607],
  ])('interval factor at rho_target %s is %s', (rho, f) => {
    expect(reviewIntervalDays(1, { ...P, rho_target: rho })).toBeCloseTo(f, 5);
    expect(reviewIntervalDays(4, { ...P, rho_target: rho, k_S: 1.3 })).toBeCloseTo(4 * 1.3 * f, 4);
  });

  it('interval of a non-positive S uses S0; non-finite results give 0', () => {
    expect(reviewIntervalDays(0)).toBeCloseTo(1.5 * 1.00029, 5);
    expect(reviewIntervalDays(Infinity)).toBe(0);
    expect(nextReviewAt(iso(T0), 1.5)).toBeCloseTo(T0 + 1.5 * 1.000289 * DAY_MS, -3);
  });

  it('clamp01', () => {
    expect([clamp01(Infinity), clamp01(-Infinity), clamp01(NaN), clamp01(-1), clamp01(0.3), clamp01(2)]).toEqual([
      1, 0, 0, 0, 0.3, 1,
    ]);
  });

  it('retention never increases with time and stays in 0..1 (property)', () => {
    fc.assert(
      fc.property(
        fc.double({ min: 0, max: 1e5, noNaN: true }),
        fc.double({ min: 0, max: 1e5, noNaN: true }),
        fc.double({ min: 0.01, max: 1e4, noNaN: true }),
        fc.double({ min: 0.5, max: 2, noNaN: true }),
        (a, b, S, kS) => {
          const p = { ...P, k_S: kS };
          const [t1, t2] = a <= b ? [a, b] : [b, a];
          const r1 = retention(t1, S, p);
          const r2 = retention(t2, S, p);
          return r2 <= r1 && r1 <= 1 && r2 >= 0;
        },
      ),
      { seed: 4242 },
    );
  });
});

describe('stability updates', () => {
  it.each([
    // S, correct, dt days, g, expected
    [4, true, 1, 2, 5],
    [4, true, 10, 2, 8],
    [4, true, 0, 2, 4],
    [1.5, true, 0.75, 2, 2.25],
    [1.5, true, 3, 3, 4.5],
    [0, true, 1.5, 2, 3], // S0 stands in
    [0.8, false, 5, 2, 0.5],
    [6, false, 5, 2, 3],
    [NaN, false, 1, 2, 0.75],
  ])('S=%s correct=%s dt=%s g=%s -> %s', (S, correct, dt, g, want) => {
    expect(stabilityAfterAnswer(S, correct, { ...P, g }, dt)).toBeCloseTo(want, 10);
  });
});

describe('assessAnswer', () => {
  it('first answer: dt from createdAt, no prediction, no calibration', () => {
    const p = page({ createdAt: iso(T0 - 0.75 * DAY_MS) });
    const a = assessAnswer(p, true, T0, P, []);
    expect(a).toEqual({ S: 1.5 * (1 + 0.5), dtDays: 0.75, predicted: null, newSitting: true, calibrates: null });
  });

  it('a previous lastReviewedAt without entries gives a prediction', () => {
    const p = page({ lastReviewedAt: iso(T0 - 1.5 * DAY_MS) });
    const a = assessAnswer(p, true, T0, P, []);
    expect(a.predicted).toBeCloseTo(0.90002, 5);
    expect(a.calibrates).toBeNull(); // no sittings among the entries
  });

  it('sittings: 5 hours later is no new sitting; a day later after one sitting calibrates k_S; after two, g', () => {
    const p = page();
    const t1 = iso(T0);
    const t2 = iso(T0 + 5 * 3600_000);
    const second = assessAnswer(p, true, t2, P, [t1]);
    expect(second.newSitting).toBe(false);
    expect(second.calibrates).toBeNull();
    const third = assessAnswer(p, true, T0 + 29 * 3600_000, P, [t1, t2]);
    expect(third.newSitting).toBe(true);
    expect(countSittings([t1, t2])).toBe(1);
    expect(third.calibrates).toBe('k_S'); // as the algorithm computes it, not "g"
    const t3 = iso(T0 + DAY_MS);
    expect(assessAnswer(p, true, T0 + 2 * DAY_MS, P, [t1, t3]).calibrates).toBe('g');
  });

  it('countSittings drops unparsable times and sorts', () => {
    expect(countSittings([iso(T0 + DAY_MS), 'x', iso(T0), iso(T0 + 6 * 3600_000), iso(T0 + 7 * 3600_000)])).toBe(3);
    expect(countSittings([])).toBe(0);
  });

  it('an answer never moves the next due date into the past (property)', () => {
    fc.assert(
      fc.property(
        fc.double({ min: 0.01, max: 1000, noNaN: true }),
        fc.boolean(),
        fc.integer({ min: 0, max: 400 * 24 }),
        fc.double({ min: 0.5, max: 2, noNaN: true }),
        fc.double({ min: 1.2, max: 5, noNaN: true }),
        fc.constantFrom(0.85, 0.87, 0.9, 0.95),
        (S, correct, hoursAgo, kS, g, rho) => {
          const params = { ...P, k_S: kS, g, rho_target: rho };
          const p = page({ S, lastReviewedAt: iso(T0 - hoursAgo * 3600_000) });
          const a = assessAnswer(p, correct, T0, params, [p.lastReviewedAt!]);
          return nextReviewAt(iso(T0), a.S, params) > T0;
        },
      ),
      { seed: 7 },
    );
  });
});

describe('decay anchor, back-dating and views', () => {
  it('decayAnchorOf', () => {
    const p = page({ lastReviewedAt: iso(T0) });
    expect(decayAnchorOf(p, null)).toBe(iso(T0));
    expect(decayAnchorOf(page(), { status: 'active' })).toBe(page().createdAt);
    expect(decayAnchorOf(p, { status: 'archived', archivedAt: '2026-01-01T00:00:00.000Z' })).toBe('2026-01-01T00:00:00.000Z');
    expect(decayAnchorOf(p, { status: 'archived' })).toBe(iso(T0));
  });

  it('backdateReview keeps a week-old time and moves an hour-old one to now minus two days', () => {
    expect(backdateReview(page({ lastReviewedAt: iso(T0 - 7 * DAY_MS) }), T0)).toBe(iso(T0 - 7 * DAY_MS));
    expect(backdateReview(page({ lastReviewedAt: iso(T0 - 3600_000) }), T0)).toBe(iso(T0 - 2 * DAY_MS));
    expect(backdateReview(page({ createdAt: iso(T0 - DAY_MS) }), T0)).toBe(iso(T0 - 2 * DAY_MS));
  });

  it('markViewed with an earlier time adds a view and keeps the later time', () => {
    const p = page({ viewCount: 2, lastViewedAt: iso(T0), firstViewedAt: iso(T0 - DAY_MS) });
    const v = viewedPage(p, iso(T0 - 3600_000));
    expect([v.viewCount, v.lastViewedAt, v.firstViewedAt]).toEqual([3, iso(T0), iso(T0 - DAY_MS)]);
  });
});
