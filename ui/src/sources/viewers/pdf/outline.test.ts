import { describe, expect, it } from 'vitest';
import type { OutlineEntry } from './engine';
import { countIn, currentEntry, flattenOutline } from './outline';

const e = (title: string, page: number | null, items: OutlineEntry[] = []): OutlineEntry => ({ title, page, items });

describe('the outline of the panel', () => {
  const outline = [e('One', 1, [e('One.a', 2), e('One.b', 4)]), e('Broken', null), e('Two', 6, [e('Two.a', 6)])];
  const flat = flattenOutline(outline, 9);

  it('gives each entry the pages up to the next entry at its level or above', () => {
    expect(flat.map((f) => [f.entry.title, f.depth, f.from, f.to])).toEqual([
      ['One', 0, 1, 5],
      ['One.a', 1, 2, 3],
      ['One.b', 1, 4, 5],
      ['Broken', 0, null, null],
      ['Two', 0, 6, 9],
      ['Two.a', 1, 6, 9],
    ]);
  });

  it.each([
    [1, 'One'],
    [3, 'One.a'],
    [5, 'One.b'],
    [6, 'Two.a'],
    [9, 'Two.a'],
  ])('marks the deepest entry holding page %i', (page, title) => {
    const path = currentEntry(flat, page);
    expect(flat.find((f) => f.path === path)?.entry.title).toBe(title);
  });

  it('counts the highlights of the pages an entry holds', () => {
    const pages = [1, 2, 2, 5, 7];
    expect(flat.map((f) => countIn(f, pages))).toEqual([4, 2, 1, 0, 1, 1]);
  });

  it('has no current entry before the first entry', () => {
    expect(currentEntry(flattenOutline([e('Late', 3)], 5), 1)).toBeNull();
  });
});
