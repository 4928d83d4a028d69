import { describe, expect, it } from 'vitest';
import {
  addColumn,
  addRow,
  columnName,
  columnWidths,
  decodeCsv,
  deleteRow,
  parseCsv,
  setCell,
  sniffDelimiter,
  undoDepth,
  writeCsv,
} from './csvDocument';

const bytes = (s: string) => new TextEncoder().encode(s);
const open = (s: string) => {
  const { text, bom } = decodeCsv(bytes(s));
  return parseCsv(text, bom);
};

describe('CSV sniffing and reading', () => {
  it.each([
    ['semicolons with quoted commas', 'name;note\n"a, b";"c, d"\n"e, f";g\n', ';'],
    ['one column', 'alpha\nbeta\ngamma\n', ','],
    ['tabs', 'a\tb\tc\n1\t2\t3\n', '\t'],
    ['pipes beat a stray comma', 'a|b\n1|2,5\n3|4\n', '|'],
    ['tie goes to the earlier candidate', 'a,b;c\n', ','],
    ['empty lines ignored', 'a;b\n\n\n1;2\n', ';'],
  ])('%s', (_, text, want) => {
    expect(sniffDelimiter(text)).toBe(want);
  });

  it('reads quotes, doubled quotes, line ends inside quotes and mixed line ends', () => {
    const doc = parseCsv('a,"b ""q"", c"\r\n"x\ny",z\rlast,', false, ',');
    expect(doc.records.map((r) => r.cells)).toEqual([
      ['a', 'b "q", c'],
      ['x\ny', 'z'],
      ['last', ''],
    ]);
    expect(doc.records.map((r) => r.eol)).toEqual(['\r\n', '\r', '']);
    expect(doc.eol).toBe('\r\n');
    expect(doc.trailingEol).toBe(false);
  });

  it.each([
    ['a quote not starting a cell is text', 'a,"b\nc', ';', [['a,"b'], ['c']], ['\n', '']],
    ['an unclosed quote runs to the end', 'a,"b\nc', ',', [['a', 'b\nc']], ['']],
    ['text after a closing quote joins the cell', '"x"y,z\n', ',', [['xy', 'z']], ['\n']],
    ['a quote inside a cell is text', 'a"b,c\n', ',', [['a"b', 'c']], ['\n']],
    ['empty cells at both ends', ',a,\n', ',', [['', 'a', '']], ['\n']],
    ['empty lines are records of one empty cell', '\n\r\n\r', ',', [[''], [''], ['']], ['\n', '\r\n', '\r']],
    ['the other candidates are text', ',\t;|\n', '\t', [[',', ';|']], ['\n']],
    ['a quoted empty cell and a final empty cell', '"",\r\n', ',', [['', '']], ['\r\n']],
  ])('reads %s', (_, text, delimiter, cells, eols) => {
    const doc = parseCsv(text, false, delimiter);
    expect(doc.records.map((r) => r.cells)).toEqual(cells);
    expect(doc.records.map((r) => r.eol)).toEqual(eols);
    expect(writeCsv(doc)).toBe(text);
  });

  it('refuses bytes that are not UTF-8 and notes the byte-order mark', () => {
    expect(() => decodeCsv(new Uint8Array([0x61, 0xff, 0x62]))).toThrow();
    expect(decodeCsv(bytes('\uFEFFa,b'))).toEqual({ text: 'a,b', bom: true });
  });
});

describe('CSV write-back', () => {
  it.each([
    ['CRLF with BOM and no final line end', '\uFEFFid,name\r\n1,"Ann, A."\r\n2,Bob'],
    ['LF with a final line end', 'a,b\n"x""y",2\n'],
    ['mixed line ends and odd quoting kept', 'a , "b" ,c\r\n"1"x,2\n3,4\r'],
    ['only a line end', '\n'],
    ['empty file', ''],
  ])('an unchanged document gives the same bytes: %s', (_, text) => {
    const doc = open(text);
    expect(bytes(writeCsv(doc))).toEqual(bytes(text));
  });

  it('rewrites only the edited record and keeps CRLF, the mark and the missing final line end', () => {
    const text = '\uFEFFid;name\r\n1;"Ann; A."\r\n2;  Bob  ';
    const edited = setCell(open(text), 2, 1, 'Bo "B"; b');
    expect(writeCsv(edited)).toBe('\uFEFFid;name\r\n1;"Ann; A."\r\n2;"Bo ""B""; b"');
  });

  it('quotes cells with the delimiter, quotes or line ends, and writes an empty record as two quotes', () => {
    let doc = open('a,b\n');
    doc = setCell(doc, 0, 0, 'x\ny');
    doc = setCell(doc, 0, 2, 'z');
    expect(writeCsv(doc)).toBe('"x\ny",b,z\n');
    doc = setCell(open('a\nb\n'), 0, 0, '');
    expect(writeCsv(doc)).toBe('""\nb\n');
  });

  it('adds rows with the document line end, columns on the first row, and deletes rows', () => {
    const base = open('a,b,c\r\n1,2\r\n3');
    const grown = addRow(base);
    expect(grown.records[3]!.cells).toEqual(['', '', '']);
    expect(writeCsv(grown)).toBe('a,b,c\r\n1,2\r\n3\r\n,,');
    expect(writeCsv(addColumn(base))).toBe('a,b,c,\r\n1,2\r\n3');
    expect(writeCsv(deleteRow(base, 1))).toBe('a,b,c\r\n3');
    expect(writeCsv(deleteRow(base, 2))).toBe('a,b,c\r\n1,2');
  });
});

describe('CSV grid measures', () => {
  it('names columns, limits undo depth and sizes columns', () => {
    expect([0, 25, 26, 27, 51, 52, 701, 702].map(columnName)).toEqual(['A', 'Z', 'AA', 'AB', 'AZ', 'BA', 'ZZ', 'AAA']);
    expect([1, 20_000, 50_000, 1_000_000].map(undoDepth)).toEqual([100, 100, 40, 10]);
    const doc = parseCsv(`x,${'w'.repeat(100)},中文字\n`, false, ',');
    expect(columnWidths(doc, 4)).toEqual([56, 360, 65, 56]);
  });
});
