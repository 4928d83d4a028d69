// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  buildPlanets, choosePlanets, dotStyle, globeFitDistance, globeTargetDiameter, labelScroll, labelWidth, layoutOnSphere, noiseOffset,
  NO_STATE_COLOR, stars, tintColor, type GlobePageInput,
} from './model';

const pageOf = (i: number, K: number | null): GlobePageInput => ({
  id: `n_${String(i).padStart(4, '0')}`, title: `P${i}`, flag: 'none', state: K === null ? null : { K, color: 'rgb(200, 180, 40)', brightness: 0.5, flashing: false },
});

const angle = (a: { lat: number; lng: number }, b: { lat: number; lng: number }) => {
  const r = Math.PI / 180;
  const v = (p: typeof a) => [Math.cos(p.lat * r) * Math.cos(p.lng * r), Math.sin(p.lat * r), Math.cos(p.lat * r) * Math.sin(p.lng * r)];
  const [x, y] = [v(a), v(b)];
  return Math.acos(Math.min(1, x[0]! * y[0]! + x[1]! * y[1]! + x[2]! * y[2]!));
};

describe('choosing the planets', () => {
  const pages = Array.from({ length: 80 }, (_, i) => pageOf(i + 1, ((i * 37) % 80) / 80));
  it.each([
    [50, 'wide'],
    [22, 'narrow'],
  ])('80 pages give the %i least familiar (%s)', (limit) => {
    const { ids } = choosePlanets(pages, [], limit);
    const expected = [...pages].sort((a, b) => a.state!.K - b.state!.K).slice(0, limit).map((p) => p.id).sort();
    expect(ids).toEqual(expected);
  });

  it('counts a page without a state as 0 and keeps page-list order on ties', () => {
    const list = [pageOf(3, 0.2), pageOf(2, null), pageOf(1, 0)];
    expect(choosePlanets(list, [], 2).ids).toEqual(['n_0001', 'n_0002']);
  });

  it('keeps links once per pair between kept, distinct pages and weighs pages by their links', () => {
    const list = [pageOf(1, 0), pageOf(2, 0), pageOf(3, 0), pageOf(4, 0.9)];
    const e = (a: number, b: number) => ({ srcId: `n_000${a}`, dstId: `n_000${b}` });
    const c = choosePlanets(list, [e(1, 2), e(2, 1), e(1, 1), e(1, 3), e(1, 4)], 3);
    expect(c.links).toEqual([['n_0001', 'n_0002'], ['n_0001', 'n_0003']]);
    expect([...c.weights.values()]).toEqual([1, 0.35 + 0.5 * 0.65, 0.35 + 0.5 * 0.65]);
  });
});

describe('layoutOnSphere', () => {
  it('puts a single page at latitude 0, longitude 0', () => {
    expect(layoutOnSphere(['a'], [])).toEqual(new Map([['a', { lat: 0, lng: 0 }]]));
  });

  it('draws linked pages closer together than unlinked ones', () => {
    const ids = Array.from({ length: 12 }, (_, i) => `p${String(i).padStart(2, '0')}`);
    const at = layoutOnSphere(ids, [['p00', 'p07'], ['p03', 'p10']]);
    const linked = angle(at.get('p00')!, at.get('p07')!);
    const unlinked = angle(at.get('p00')!, at.get('p05')!);
    expect(linked).toBeLessThan(unlinked);
    for (const { lat, lng } of at.values()) {
      expect(Math.abs(lat)).toBeLessThanOrEqual(90);
      expect(Math.abs(lng)).toBeLessThanOrEqual(180);
    }
  });

  it('gives the same layout for the same input', () => {
    const ids = ['a', 'b', 'c', 'd'];
    expect(layoutOnSphere(ids, [['a', 'c']])).toEqual(layoutOnSphere(ids, [['a', 'c']]));
  });
});

describe('planets and dots', () => {
  it('draws a page without a state in rgb(88, 92, 100) with no glow boost', () => {
    const c = choosePlanets([pageOf(1, null)], [], 50);
    const [p] = buildPlanets([pageOf(1, null)], c, layoutOnSphere(c.ids, []));
    expect(p).toMatchObject({ color: NO_STATE_COLOR, r: 0, mastered: false, flagged: false });
    // blur 0.45 × size and spread 0.1 × size at alpha 0.16, size round(9 + 0.35 × 11) = 13
    expect(dotStyle(p!).boxShadow!.endsWith(`, 0 0 ${0.45 * 13}px ${0.1 * 13}px rgba(88, 92, 100, 0.16)`)).toBe(true);
  });

  it('marks a flagged planet with the dashed border and sizes dots by weight', () => {
    expect(dotStyle({ id: 'x', color: NO_STATE_COLOR, r: 0, flagged: true, mastered: false, weight: 1 })).toMatchObject({ border: '2px dashed #8b5cf6', width: '20px' });
  });

  it.each([
    ['rgb(128, 128, 128)', 0.5, 0.5, 'rgb(192, 192, 192)'],
    ['rgb(200, 100, 100)', 0, -0.1, 'rgb(184, 65, 65)'],
    ['rgb(200, 100, 100)', 1, 0, 'rgb(250, 50, 50)'],
    ['rgb(0, 0, 0)', 0.5, -0.5, 'rgb(0, 0, 0)'],
  ])('tintColor(%s, %f, %f) = %s', (c, f, s, out) => expect(tintColor(c, f, s)).toBe(out));

  it('shifts the noise per page, the second offset negative for a hash at or past 2^31', () => {
    expect(noiseOffset('a')).toEqual([97 % 45, (97 >> 4) % 45]);
    const hash = (id: string) => [...id].reduce((h, ch) => (Math.imul(h, 31) + ch.charCodeAt(0)) >>> 0, 0);
    const id = Array.from({ length: 50 }, (_, i) => `n_${i}_page`).find((x) => hash(x) >= 2 ** 31)!;
    const h = hash(id);
    const big = noiseOffset(id);
    expect(big[1]).toBeLessThan(0);
    expect(big).toEqual([h % 45, ((h | 0) >> 4) % 45]);
  });
});

describe('labels', () => {
  it.each([
    [81, null],
    [82, { distance: -1, seconds: 4 }],
    [132, { distance: -51, seconds: 6 }],
  ])('a label %i pixels wide scrolls: %o', (w, out) => expect(labelScroll(w)).toEqual(out));

  it('estimates one font size per CJK character and 0.58 of it otherwise, unless measured', () => {
    expect(labelWidth('知识ab', 10)).toBeCloseTo(2 * 10 + 2 * 5.8);
    expect(labelWidth('abc', 10, () => 42)).toBe(42);
    expect(labelWidth('abc', 10, () => null)).toBeCloseTo(17.4);
  });
});

describe('camera and stars', () => {
  it('fits the globe to the panel, 310 without a size', () => {
    expect(globeTargetDiameter(1000, 600)).toBe(444);
    expect(globeTargetDiameter(100, 100)).toBe(80);
    expect(globeFitDistance(0, 0, 50)).toBe(310);
    const d = globeFitDistance(1000, 600, 50);
    // The globe's angular size at distance d equals the target's share of the view.
    expect(Math.tan(Math.asin(100 / d))).toBeCloseTo((444 / 600) * Math.tan((25 * Math.PI) / 180));
  });

  it('places the same stars for the same panel, at most 120', () => {
    expect(stars(800, 500)).toEqual(stars(800, 500));
    expect(stars(800, 500)).toHaveLength(36);
    expect(stars(4000, 3000)).toHaveLength(120);
    for (const s of stars(800, 500)) {
      expect(s.x).toBeLessThan(800);
      expect(s.radius).toBeGreaterThanOrEqual(0.35);
      expect(s.opacity).toBeLessThanOrEqual(0.42);
    }
  });
});
