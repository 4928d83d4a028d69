// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { rowsOfBlocks } from './sql';

describe('rowsOfBlocks', () => {
  it('makes one record per row, block after block, as the object form has them', () => {
    const rows = rowsOfBlocks([
      { columns: ['id', 'title'], rows: [[1, 'a'], [2, null]] },
      { columns: ['n'], rows: [[3.5]] },
    ]);
    expect(rows).toEqual([{ id: 1, title: 'a' }, { id: 2, title: null }, { n: 3.5 }]);
    expect(rowsOfBlocks([])).toEqual([]);
  });

  it('a name given twice keeps its first position and its last value, as JSON.parse of the object form does', () => {
    const row = rowsOfBlocks([{ columns: ['d', 'e', 'd'], rows: [[1, 2, 3]] }])[0]!;
    expect(row).toEqual(JSON.parse('{"d":1,"e":2,"d":3}'));
    expect(Object.keys(row)).toEqual(['d', 'e']);
  });

  it('a column named __proto__ is an own member and leaves the prototype alone', () => {
    const row = rowsOfBlocks([{ columns: ['a', '__proto__'], rows: [[1, null]] }])[0]!;
    const parsed = JSON.parse('{"a":1,"__proto__":null}');
    expect(Object.getPrototypeOf(row)).toBe(Object.prototype);
    expect(Object.keys(row)).toEqual(Object.keys(parsed));
    expect(Object.getOwnPropertyDescriptor(row, '__proto__')).toEqual(Object.getOwnPropertyDescriptor(parsed, '__proto__'));
  });

  it('refuses an answer that is not a list of blocks', () => {
    expect(() => rowsOfBlocks({ rows: [] })).toThrow();
  });
});
