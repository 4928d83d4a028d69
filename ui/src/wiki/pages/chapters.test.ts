import { describe, expect, it } from 'vitest';
import { sampleNode } from '../testing/repositorySuite';
import { buildChapterTree, compareSortOrder, contentsOrder, normalizeCategoryPath } from './chapters';

describe('chapter paths and page order', () => {
  it('normalizes typed paths to two trimmed parts', () => {
    const cases: [string, string][] = [
      [' A / B / C ', 'A/B'],
      ['A//B', 'A/B'],
      ['/ /', ''],
      ['  Solo ', 'Solo'],
      ['a/ b', 'a/b'],
    ];
    for (const [typed, stored] of cases) expect(normalizeCategoryPath(typed), typed).toBe(stored);
  });

  it('orders by sort key, ties by id, a page without sortOrder by its updatedAt', () => {
    const pages = [
      sampleNode('n_0003_c', { sortOrder: 5 }),
      sampleNode('n_0002_b', { sortOrder: 5 }),
      sampleNode('n_0001_a', { updatedAt: '1970-01-01T00:00:00.004Z' }),
      sampleNode('n_0004_d', { sortOrder: Number.NaN, updatedAt: 'not a time' }),
    ];
    expect(pages.sort(compareSortOrder).map((p) => p.id)).toEqual(['n_0004_d', 'n_0001_a', 'n_0002_b', 'n_0003_c']);
  });

  it('builds the tree with empty chapters after page chapters, chapter order first, and lists contents order', () => {
    const pages = [
      sampleNode('n_1', { categoryPath: '', sortOrder: 1 }),
      sampleNode('n_2', { categoryPath: 'B', sortOrder: 2 }),
      sampleNode('n_3', { categoryPath: 'A/Sub', sortOrder: 1 }),
      sampleNode('n_4', { categoryPath: 'A', sortOrder: 9 }),
      sampleNode('n_5', { categoryPath: 'B', sortOrder: 1 }),
    ];
    const root = buildChapterTree(pages, ['Empty', 'A/Later'], { A: 10, 'A/Later': 1 });
    expect([...root.children.keys()]).toEqual(['A', 'B', 'Empty']);
    expect([...root.children.get('A')!.children.keys()]).toEqual(['Later', 'Sub']);
    expect(root.children.get('A')!.children.get('Sub')!.path).toBe('A/Sub');
    expect(contentsOrder(root).map((p) => p.id)).toEqual(['n_4', 'n_3', 'n_5', 'n_2', 'n_1']);
    const ordered = buildChapterTree(pages, [], { B: 1 });
    expect([...ordered.children.keys()]).toEqual(['B', 'A']);
  });
});
