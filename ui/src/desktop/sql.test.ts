// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { numbersOf, rowsOfBlocks, rowsOfPacked } from './sql';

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

describe('numbersOf', () => {
  it.each([
    ['one character below 0x40', '\x00\x01\x3f', [0, 1, 0x3f]],
    ['a character 0x40 + digit before the last carries 6 higher bits', '\x41\x00\x49\x71\x00', [0x40, 40000]],
    ['up to 2^53 - 1 in nine characters', '\x5f' + '\x7f'.repeat(7) + '\x3f\x40\x40\x05', [2 ** 53 - 1, 5]],
    ['nothing', '', []],
  ])('%s', (_name, code, numbers) => expect(numbersOf(code)).toEqual(numbers));
});

describe('rowsOfPacked', () => {
  const packed = (blocks: unknown, ...texts: string[]) => [typeof blocks === 'string' ? blocks : JSON.stringify(blocks), ...texts];
  const code = (...numbers: number[]) => String.fromCharCode(...numbers); // each below 0x40

  it('cuts text cells by their UTF-16 lengths, reads coded integers and places values, column by column', () => {
    const long = 'y'.repeat(40000);
    const blocks = [
      {
        columns: ['id', 'n', 'title', 'mixed'],
        rows: 4,
        cols: [{ ints: 5 }, { values: [2.5, null, 9007199254740992, 0] }, { text: 1, lens: 2 }, { values: [7, [0, 255]], text: 3, at: 4, lens: 6 }],
      },
    ];
    const rows = rowsOfPacked(
      packed(
        JSON.stringify(blocks).replace('9007199254740992,0]', '9007199254740992,-0.0]'),
        'a\u{1F600}\u4e2d\u6587\u0000b' + long,
        code(3, 0, 3) + '\x49\x71\x01',
        'x\u00e9y',
        code(0, 2),
        // zigzag: 0, -1, 1, -2^52 + 1
        code(0, 1, 2) + '\x5f' + '\x7f'.repeat(7) + '\x3d',
        code(1, 2),
      ),
    );
    expect(rows.map((row) => (row.title as string).length)).toEqual([3, 0, 3, 40001]);
    rows[3]!.title = (rows[3]!.title as string).slice(0, 1);
    expect(rows).toEqual([
      { id: 0, n: 2.5, title: 'a\u{1F600}', mixed: 'x' },
      { id: -1, n: null, title: '', mixed: 7 },
      { id: 1, n: 9007199254740992, title: '\u4e2d\u6587\u0000', mixed: '\u00e9y' },
      { id: -(2 ** 52) + 1, n: -0, title: 'b', mixed: [0, 255] },
    ]);
    expect(Object.is(rows[0]!.id, 0) && Object.is(rows[3]!.n, -0)).toBe(true);
  });

  it('reads a column of reals from their bits exactly: -0, subnormals, the largest, values no decimal text is short for', () => {
    // The number code of any n below 2^53, the most significant unit first.
    const coded = (n: number) => {
      const units = [n % 0x40];
      for (n = Math.floor(n / 0x40); n > 0; n = Math.floor(n / 0x40)) units.unshift(0x40 + (n % 0x40));
      return String.fromCharCode(...units);
    };
    const reals = [0.5, -0, 5e-324, -2.2250738585072014e-308, 1.7976931348623157e308, 0.1 + 0.2, -1e-300, 2 ** 53 + 2, 12345.678];
    const view = new DataView(new ArrayBuffer(8));
    const code = reals
      .map((x) => {
        view.setFloat64(0, x);
        return coded(view.getUint32(0)) + coded(view.getUint32(4));
      })
      .join('');
    const rows = rowsOfPacked(packed([{ columns: ['r', 'id'], rows: reals.length, cols: [{ reals: 1 }, { ints: 2 }] }], code, coded(0).repeat(reals.length)));
    expect(rows.map((row) => row.r)).toEqual(reals);
    expect(rows.every((row, r) => Object.is(row.r, reals[r]) && row.id === 0)).toBe(true);
  });

  it('reads several blocks, each naming its own texts, as one list of records', () => {
    const rows = rowsOfPacked(
      packed(
        [
          { columns: ['t'], rows: 2, cols: [{ text: 1, lens: 2 }] },
          { columns: ['n', 't'], rows: 1, cols: [{ values: [3] }, { text: 3, lens: 4 }] },
        ],
        'abc',
        code(1, 2),
        'xyz',
        code(3),
      ),
    );
    expect(rows).toEqual([{ t: 'a' }, { t: 'bc' }, { n: 3, t: 'xyz' }]);
    expect(rowsOfPacked(packed([]))).toEqual([]);
  });

  // Records are made by an object literal for the first eight columns, by members past them.
  it.each([3, 12])('keeps the record rules of the other forms with %i columns: a name given twice, __proto__ as an own member', (width) => {
    const names = Array.from({ length: width }, (_, j) => `c${j}`);
    names[1] = '__proto__';
    names[2] = 'c0';
    if (width > 8) names.splice(9, 2, '__proto__', 'c3');
    const block = { columns: names, rows: 1, cols: names.map((_, j) => ({ values: [j] })) };
    const [row] = rowsOfPacked(packed([block]));
    const parsed = JSON.parse(`{${names.map((name, j) => `${JSON.stringify(name)}:${j}`).join(',')}}`);
    expect(row).toEqual(parsed);
    expect(Object.keys(row!)).toEqual(Object.keys(parsed));
    expect(Object.getOwnPropertyDescriptor(row, '__proto__')).toEqual(Object.getOwnPropertyDescriptor(parsed, '__proto__'));
    expect(Object.getPrototypeOf(row)).toBe(Object.prototype);
  });

  it('refuses an answer that is not a list of texts', () => {
    expect(() => rowsOfPacked([{ columns: [], rows: [] }])).toThrow();
    expect(() => rowsOfPacked('[]')).toThrow();
  });
});
