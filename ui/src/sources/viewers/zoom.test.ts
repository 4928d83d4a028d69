import { describe, expect, it } from 'vitest';
import { imageFitScale, shownScale, stepScale, stepZoom, zoomKey, type Zoom } from './zoom';

describe('zoom steps', () => {
  it.each([
    [1, 'in', 1.1],
    [1, 'out', 0.9],
    [0.95, 'in', 1.1],
    [0.95, 'out', 0.8],
    [1.1, 'in', 1.3],
    [0.1, 'out', 0.1],
    [24, 'in', 25],
    [25, 'in', 25],
    [2, 'out', 1.8],
  ] as const)('%s zoomed %s is %s', (scale, dir, want) => {
    expect(stepScale(scale, dir)).toBeCloseTo(want, 9);
  });

  it.each<[Zoom, 'in' | 'out', number | null, Zoom]>([
    // From below, within one step of a fit of 0.95: lands on fit.
    [{ scale: 0.9, wide: false }, 'in', 0.95, 'fit'],
    [{ scale: 0.87, wide: false }, 'in', 0.95, 'fit'],
    // Further away it stays a chosen scale.
    [{ scale: 0.8, wide: false }, 'in', 0.95, { scale: 0.9, wide: false }],
    // From fit it leaves fit.
    ['fit', 'in', 0.95, { scale: 1.1, wide: true }],
    ['fit', 'out', 0.95, { scale: 0.8, wide: false }],
    // From above, crossing or within one step: fit.
    [{ scale: 1.04, wide: true }, 'out', 0.95, 'fit'],
    [{ scale: 1, wide: true }, 'out', 0.95, 'fit'],
    [{ scale: 1.1, wide: true }, 'out', 0.95, { scale: 1, wide: true }],
    // Moving away from fit never lands on it.
    [{ scale: 0.9, wide: false }, 'out', 0.95, { scale: 0.8, wide: false }],
    // Without a fit scale only chosen scales.
    ['fit', 'in', null, { scale: 1.1, wide: true }],
    [{ scale: 0.5, wide: true }, 'in', null, { scale: 0.6, wide: true }],
  ])('%j %s with fit %s gives %j', (zoom, dir, fit, want) => {
    expect(stepZoom(zoom, dir, fit)).toEqual(want);
  });

  it('caps a chosen scale that is not wide at the fit scale when the view shrinks', () => {
    expect(shownScale({ scale: 0.8, wide: false }, 0.5)).toBe(0.5);
    expect(shownScale({ scale: 2, wide: true }, 0.5)).toBe(2);
    expect(shownScale('fit', 0.42)).toBe(0.42);
  });

  it('fits an image without enlarging it', () => {
    expect(imageFitScale(1080, 880, 500, 400)).toBe(1);
    expect(imageFitScale(1080, 880, 2000, 400)).toBe(0.5);
    expect(imageFitScale(1080, 480, 500, 4000)).toBe(0.1);
  });

  it('reads the zoom keys with the command key only', () => {
    const k = (key: string, extra: Partial<KeyboardEvent> = {}) =>
      zoomKey({ key, ctrlKey: true, metaKey: false, altKey: false, ...extra }, false);
    expect([k('='), k('+'), k('-'), k('0'), k('a')]).toEqual(['in', 'in', 'out', 'fit', null]);
    expect(k('=', { altKey: true })).toBeNull();
    expect(k('=', { ctrlKey: false })).toBeNull();
  });
});
