// A CSV file as records that keep their original text: unchanged records are written back byte
// for byte, with their own line endings, the byte-order mark and the missing final line end.

export type CsvRecord = { cells: string[]; /** The original text, while unchanged. */ raw?: string; eol: string };
export type CsvDocument = { delimiter: string; bom: boolean; eol: string; trailingEol: boolean; records: CsvRecord[] };

export const EDIT_LIMIT = 2 * 1024 * 1024;
const CANDIDATES = [',', ';', '\t', '|'] as const;
const SNIFF_CHARS = 65_536;
const SNIFF_RECORDS = 20;

type Parsed = { records: CsvRecord[]; firstEol: string | null; trailingEol: boolean };

const QUOTE = 0x22;
const LF = 0x0a;
const CR = 0x0d;

function parseRecords(text: string, delimiter: string, limit = Infinity): Parsed {
  const records: CsvRecord[] = [];
  const d = delimiter.charCodeAt(0);
  const n = text.length;
  let firstEol: string | null = null;
  let trailingEol = false;
  let i = 0;
  while (i < n && records.length < limit) {
    const begin = i;
    const cells: string[] = [];
    let c = 0;
    for (;;) {
      let quoted = '';
      if (text.charCodeAt(i) === QUOTE) {
        i++;
        for (;;) {
          const q = text.indexOf('"', i);
          if (q < 0) {
            quoted += text.slice(i);
            i = n;
            break;
          }
          quoted += text.slice(i, q);
          if (text.charCodeAt(q + 1) === QUOTE) {
            quoted += '"';
            i = q + 2;
          } else {
            i = q + 1;
            break;
          }
        }
      }
      // Unquoted text, or what follows a closing quote, runs to the delimiter or the line end.
      let j = i;
      for (; j < n; j++) {
        c = text.charCodeAt(j);
        if (c === d || c === LF || c === CR) break;
      }
      cells.push(j > i ? quoted + text.slice(i, j) : quoted);
      if (j < n && c === d) {
        i = j + 1;
        continue;
      }
      i = j;
      break;
    }
    const end = i;
    let eol = '';
    if (i < n) {
      eol = c === LF ? '\n' : text.charCodeAt(i + 1) === LF ? '\r\n' : '\r';
      i += eol.length;
      firstEol ??= eol;
    }
    records.push({ cells, raw: text.slice(begin, end), eol });
    trailingEol = eol !== '';
  }
  return { records, firstEol, trailingEol };
}

/** The delimiter that gives the most records of one cell count above 1 in the first 20 records. */
export function sniffDelimiter(text: string): string {
  const head = text.slice(0, SNIFF_CHARS);
  let best = ',';
  let bestScore = 0;
  for (const candidate of CANDIDATES) {
    const { records } = parseRecords(head, candidate, SNIFF_RECORDS);
    const counts = new Map<number, number>();
    for (const r of records) {
      if (r.cells.length === 1 && r.cells[0] === '') continue;
      if (r.cells.length > 1) counts.set(r.cells.length, (counts.get(r.cells.length) ?? 0) + 1);
    }
    let count = 0;
    let freq = 0;
    for (const [c, f] of counts) if (f > freq || (f === freq && c > count)) [count, freq] = [c, f];
    const score = freq * 1000 + count;
    if (freq > 0 && score > bestScore) [best, bestScore] = [candidate, score];
  }
  return best;
}

/** Reads a CSV text (without its byte-order mark). */
export function parseCsv(text: string, bom: boolean, delimiter = sniffDelimiter(text)): CsvDocument {
  const { records, firstEol, trailingEol } = parseRecords(text, delimiter);
  return { delimiter, bom, eol: firstEol ?? '\r\n', trailingEol, records };
}

/** Decodes a file's bytes as UTF-8, noting a byte-order mark; "notUtf8" when they are not. */
export function decodeCsv(bytes: ArrayBuffer | Uint8Array): { text: string; bom: boolean } {
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    throw 'notUtf8';
  }
  const bom = text.startsWith('\uFEFF');
  return { text: bom ? text.slice(1) : text, bom };
}

function cellText(cell: string, delimiter: string): string {
  return cell.includes(delimiter) || /["\r\n]/.test(cell) ? `"${cell.replace(/"/g, '""')}"` : cell;
}

function recordText(r: CsvRecord, delimiter: string): string {
  if (r.raw !== undefined) return r.raw;
  const text = r.cells.map((c) => cellText(c, delimiter)).join(delimiter);
  return text === '' ? '""' : text;
}

/** The file's text again (the byte-order mark as U+FEFF). */
export function writeCsv(doc: CsvDocument): string {
  const last = doc.records.length - 1;
  const parts = doc.records.map((r, i) => recordText(r, doc.delimiter) + (i < last || doc.trailingEol ? r.eol || doc.eol : ''));
  return (doc.bom ? '\uFEFF' : '') + parts.join('');
}

const changed = (cells: string[], eol: string): CsvRecord => ({ cells, eol });

export function setCell(doc: CsvDocument, row: number, column: number, value: string): CsvDocument {
  const record = doc.records[row];
  if (!record || (record.cells[column] ?? '') === value) return doc;
  const cells = [...record.cells];
  while (cells.length <= column) cells.push('');
  cells[column] = value;
  const records = [...doc.records];
  records[row] = changed(cells, record.eol);
  return { ...doc, records };
}

export const widestRow = (doc: CsvDocument) => doc.records.reduce((w, r) => Math.max(w, r.cells.length), 0);

/** A row of as many empty cells as the widest row. */
export function addRow(doc: CsvDocument): CsvDocument {
  return { ...doc, records: [...doc.records, changed(Array<string>(Math.max(1, widestRow(doc))).fill(''), '')] };
}

/** One more column: the first row grows by an empty cell. */
export function addColumn(doc: CsvDocument): CsvDocument {
  const first = doc.records[0];
  if (!first) return addRow(doc);
  return { ...doc, records: [changed([...first.cells, ''], first.eol), ...doc.records.slice(1)] };
}

export function deleteRow(doc: CsvDocument, row: number): CsvDocument {
  if (row < 0 || row >= doc.records.length) return doc;
  return { ...doc, records: doc.records.filter((_, i) => i !== row) };
}

/** How many documents the undo list keeps. */
export const undoDepth = (records: number) => Math.max(10, Math.min(100, Math.floor(2_000_000 / Math.max(1, records))));

/** Spreadsheet column letters: A … Z, AA, AB … */
export function columnName(index: number): string {
  let name = '';
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

/** Column widths in pixels from the first 300 rows. */
export function columnWidths(doc: CsvDocument, columns: number): number[] {
  const widths = Array<number>(columns).fill(0);
  for (const r of doc.records.slice(0, 300)) {
    for (let c = 0; c < Math.min(columns, r.cells.length); c++) {
      let units = 0;
      let chars = 0;
      for (const ch of r.cells[c]!) {
        if (++chars > 80) break;
        units += ch.codePointAt(0)! > 0x2e80 ? 2 : 1;
      }
      widths[c] = Math.max(widths[c]!, units);
    }
  }
  return widths.map((u) => Math.min(360, Math.max(56, u * 7.5 + 20)));
}
