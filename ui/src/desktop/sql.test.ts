// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { rowsOfBlocks, rowsOfPacked } from './sql';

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

describe('rowsOfPacked', () => {
  const packed = (blocks: unknown, ...runs: string[]) => [JSON.stringify(blocks), ...runs];

  it('cuts text cells by their UTF-16 lengths and places values, column by column', () => {
    const rows = rowsOfPacked(
      packed(
        [
          {
            columns: ['id', 'title', 'mixed'],
            rows: 4,
            cols: [
              { values: [1, 2.5, null, 9007199254740992] },
              { text: 1, lens: [3, 0, 3, 1] },
              { values: [null, 7, null, [0, 255]], text: 2, at: [0, 2], lens: [1, 2] },
            ],
          },
        ],
        'a\u{1F600}\u4e2d\u6587\u0000b',
        'x\u00e9y',
      ),
    );
    expect(rows).toEqual([
      { id: 1, title: 'a\u{1F600}', mixed: 'x' },
      { id: 2.5, title: '', mixed: 7 },
      { id: null, title: '\u4e2d\u6587\u0000', mixed: '\u00e9y' },
      { id: 9007199254740992, title: 'b', mixed: [0, 255] },
    ]);
  });

  it('reads several blocks, each naming its own texts, as one list of records', () => {
    const rows = rowsOfPacked(
      packed(
        [
          { columns: ['t'], rows: 2, cols: [{ text: 1, lens: [1, 2] }] },
          { columns: ['n', 't'], rows: 1, cols: [{ values: [3] }, { text: 2, lens: [3] }] },
        ],
        'abc',
        'xyz',
      ),
    );
    expect(rows).toEqual([{ t: 'a' }, { t: 'bc' }, { n: 3, t: 'xyz' }]);
    expect(rowsOfPacked(packed([]))).toEqual([]);
  });

  it('keeps the record rules of the other forms: a name given twice, __proto__ as an own member', () => {
    const block = { columns: ['d', '__proto__', 'd'], rows: 1, cols: [{ values: [1] }, { values: [null] }, { text: 1, lens: [1] }] };
    const [row] = rowsOfPacked(packed([block], 'z'));
    const parsed = JSON.parse('{"d":1,"__proto__":null,"d":"z"}');
    expect(row).toEqual(parsed);
    expect(Object.keys(row!)).toEqual(Object.keys(parsed));
    expect(Object.getPrototypeOf(row)).toBe(Object.prototype);
  });

  it('refuses an answer that is not a list of texts', () => {
    expect(() => rowsOfPacked([{ columns: [], rows: [] }])).toThrow();
    expect(() => rowsOfPacked('[]')).toThrow();
  });
});
