import { describe, expect, it } from 'vitest';
import type { Rect } from './engine';
import { clipRect, mergeLineRects } from './rects';

describe('selection rectangles', () => {
  it.each<[string, Rect[], Rect[]]>([
    ['pieces of one line touching', [[10, 10, 50, 22], [51, 10, 90, 22]], [[10, 10, 90, 22]]],
    ['a gap of 2 px or more stays apart', [[10, 10, 50, 22], [52, 10, 90, 22]], [[10, 10, 50, 22], [52, 10, 90, 22]]],
    ['overlapping sideways on one line', [[10, 10, 60, 22], [40, 11, 90, 23]], [[10, 10, 90, 23]]],
    ['half the smaller height is not enough', [[10, 10, 50, 20], [50, 15, 90, 25]], [[10, 10, 50, 20], [50, 15, 90, 25]]],
    ['a superscript over more than half its height joins', [[10, 10, 50, 30], [50, 8, 56, 18]], [[10, 8, 56, 30]]],
    [
      'two lines of several pieces, out of order',
      [[60, 40, 90, 52], [10, 10, 50, 22], [10, 40, 60, 52], [50, 10, 80, 22]],
      [[10, 10, 80, 22], [10, 40, 90, 52]],
    ],
    ['a chain merges through a middle piece', [[10, 10, 20, 20], [40, 10, 50, 20], [19, 10, 41, 20]], [[10, 10, 50, 20]]],
  ])('%s', (_, rects, merged) => {
    expect(mergeLineRects(rects)).toEqual(merged);
  });

  it('clips to the page and drops what lies outside', () => {
    expect(clipRect([-5, 10, 30, 620], 200, 600)).toEqual([0, 10, 30, 600]);
    expect(clipRect([210, 10, 230, 20], 200, 600)).toBeNull();
  });
});
