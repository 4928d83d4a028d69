import { describe, expect, it } from 'vitest';
import { applyTableOp, parseTable, splitCells, writeTable, type TableOp } from './tableModel';

const T = '| a | b |\n| :-- | --: |\n| 1 | 2 |\n| 3 | 4 |\n\n';

describe('table model', () => {
  it('reads cells at unescaped bars, trimmed, and alignment from the second line', () => {
    expect(splitCells('| x \\| y | z |')).toEqual(['x \\| y', 'z']);
    expect(splitCells('a|b')).toEqual(['a', 'b']);
    const t = parseTable(T)!;
    expect(t.align).toEqual(['left', 'right']);
    expect(t.rows).toEqual([['a', 'b'], ['1', '2'], ['3', '4']]);
    expect(t.trailing).toBe('\n\n');
  });

  it('writes every line as "| " cells " |", keeping the trailing line breaks', () => {
    expect(writeTable(parseTable('|a|b|\n|:-:|---|\n|1|2|\n')!)).toBe('| a | b |\n| :---: | --- |\n| 1 | 2 |\n');
  });

  it.each<[TableOp, string | null]>([
    [{ op: 'insertRow', row: 1, below: false }, '| a | b |\n| :--- | ---: |\n|  |  |\n| 1 | 2 |\n| 3 | 4 |\n\n'],
    [{ op: 'insertRow', row: 0, below: true }, '| a | b |\n| :--- | ---: |\n|  |  |\n| 1 | 2 |\n| 3 | 4 |\n\n'],
    [{ op: 'insertRow', row: 0, below: false }, null],
    [{ op: 'deleteRow', row: 2 }, '| a | b |\n| :--- | ---: |\n| 1 | 2 |\n\n'],
    [{ op: 'deleteRow', row: 0 }, null],
    [{ op: 'moveRow', row: 2, to: 1 }, '| a | b |\n| :--- | ---: |\n| 3 | 4 |\n| 1 | 2 |\n\n'],
    [{ op: 'moveRow', row: 1, to: 0 }, null],
    [{ op: 'insertColumn', col: 0, after: true }, '| a |  | b |\n| :--- | --- | ---: |\n| 1 |  | 2 |\n| 3 |  | 4 |\n\n'],
    [{ op: 'deleteColumn', col: 0 }, '| b |\n| ---: |\n| 2 |\n| 4 |\n\n'],
    [{ op: 'moveColumn', col: 1, to: 0 }, '| b | a |\n| ---: | :--- |\n| 2 | 1 |\n| 4 | 3 |\n\n'],
    [{ op: 'alignColumn', col: 0, align: 'center' }, '| a | b |\n| :---: | ---: |\n| 1 | 2 |\n| 3 | 4 |\n\n'],
    [{ op: 'alignColumn', col: 0, align: 'left' }, '| a | b |\n| --- | ---: |\n| 1 | 2 |\n| 3 | 4 |\n\n'],
    [{ op: 'setCell', row: 1, col: 1, text: 'x|y\nz' }, '| a | b |\n| :--- | ---: |\n| 1 | x\\|y z |\n| 3 | 4 |\n\n'],
    [{ op: 'padRow', row: 1 }, null],
  ])('%j', (op, expected) => {
    const next = applyTableOp(parseTable(T)!, op);
    expect(next && writeTable(next)).toBe(expected);
  });

  it('does not delete the last column', () => {
    expect(applyTableOp(parseTable('| a |\n|---|\n| 1 |')!, { op: 'deleteColumn', col: 0 })).toBeNull();
  });

  it('pads a short row to the column count', () => {
    const t = parseTable('| a | b |\n|---|---|\n| 1 |')!;
    expect(t.rows[1]).toEqual(['1']);
    expect(writeTable(applyTableOp(t, { op: 'padRow', row: 1 })!)).toBe('| a | b |\n| --- | --- |\n| 1 |  |');
  });
});
