// Workbooks (.xlsx): visible sheets read row by row as display texts, and the whole book as text.
import { BUILT_IN_FORMATS, formatNumber } from './numberFormat';
import { attr, child, childElements, children, decodeSpreadsheetEscapes, descendant, descendants, OfficeError, parseRelationships, parseXml, relationshipId, relsPath } from './xml';
import { readOfficeZip, type OfficeZip } from './zip';

export type Merge = { r0: number; c0: number; r1: number; c1: number };
export type SheetReader = {
  merges: Merge[];
  /** Rows by the sheet's dimension, when it gives one. */
  total: number | null;
  readonly done: boolean;
  /** Up to n further rows, each a list of display texts; rows missing in between come back empty. */
  next(n: number): string[][];
};
export type Workbook = { sheets: string[]; sheet(index: number): Promise<SheetReader> };

const WORKBOOK = 'xl/workbook.xml';
const TEXT_ROWS = 2000;

/** "BC12" → column 54, row 12 (column 1-based). */
function parseRef(ref: string): { col: number; row: number } | null {
  const m = /^\$?([A-Z]{1,3})\$?(\d+)$/.exec(ref.toUpperCase());
  if (!m) return null;
  let col = 0;
  for (const ch of m[1]!) col = col * 26 + ch.charCodeAt(0) - 64;
  return { col, row: Number(m[2]) };
}

function columnName(col: number): string {
  let s = '';
  for (let c = col; c > 0; c = Math.floor((c - 1) / 26)) s = String.fromCharCode(65 + ((c - 1) % 26)) + s;
  return s;
}

const REF = /(?<![A-Za-z0-9_.])(\$?)([A-Z]{1,3})(\$?)(\d+)(?![A-Za-z0-9_.(])/g;

/** A formula with every relative reference outside quoted texts moved by rows and columns. */
export function shiftFormula(formula: string, rows: number, cols: number): string {
  return formula
    .split(/("[^"]*"|'[^']*')/)
    .map((part, k) =>
      k % 2 === 1
        ? part
        : part.replace(REF, (_m, colAbs: string, col: string, rowAbs: string, row: string) => {
            const c = parseRef(col + '1')!.col + (colAbs ? 0 : cols);
            const r = Number(row) + (rowAbs ? 0 : rows);
            return c < 1 || r < 1 ? _m : `${colAbs}${columnName(c)}${rowAbs}${r}`;
          }),
    )
    .join('');
}

/** The text of t elements inside an element, phonetic runs left out. */
function richText(el: Element): string {
  let text = '';
  const walk = (node: Element) => {
    for (const c of childElements(node)) {
      if (c.localName === 'rPh') continue;
      if (c.localName === 't') text += c.textContent ?? '';
      else walk(c);
    }
  };
  walk(el);
  return decodeSpreadsheetEscapes(text);
}

export async function openWorkbook(bytes: Uint8Array, options: { formulas?: boolean } = {}): Promise<Workbook> {
  const zip = readOfficeZip(bytes);
  const bookText = await zip.text(WORKBOOK);
  if (bookText === null) throw new OfficeError('damaged');
  const book = parseXml(bookText);
  const sheetsEl = descendant(book, 'sheets');
  if (!sheetsEl) throw new OfficeError('damaged');
  const pr = descendant(book, 'workbookPr');
  const date1904 = ['1', 'true'].includes(attr(pr, 'date1904') ?? '');
  const rels = parseRelationships(await zip.text(relsPath(WORKBOOK)), WORKBOOK);
  const visible: { name: string; part: string }[] = [];
  for (const s of children(sheetsEl, 'sheet')) {
    const state = attr(s, 'state');
    const rel = rels.get(relationshipId(s) ?? '');
    if (state === 'hidden' || state === 'veryHidden' || !rel || rel.external) continue;
    visible.push({ name: attr(s, 'name') ?? '', part: rel.target });
  }

  const formats: string[] = [];
  const stylesText = await zip.text('xl/styles.xml');
  if (stylesText !== null) {
    const styles = parseXml(stylesText);
    const custom = new Map<number, string>();
    for (const f of descendants(styles, 'numFmt')) custom.set(Number(attr(f, 'numFmtId')), attr(f, 'formatCode') ?? 'General');
    const xfs = descendant(styles, 'cellXfs');
    for (const xf of xfs ? children(xfs, 'xf') : []) {
      const id = Number(attr(xf, 'numFmtId') ?? 0);
      formats.push(custom.get(id) ?? BUILT_IN_FORMATS[id] ?? 'General');
    }
  }

  let shared: Promise<string[]> | null = null;
  const sharedStrings = () =>
    (shared ??= zip.text('xl/sharedStrings.xml').then((xml) => (xml === null ? [] : children(parseXml(xml).documentElement, 'si').map(richText))));

  return {
    sheets: visible.map((s) => s.name),
    sheet: async (index) => {
      const entry = visible[index];
      if (!entry) throw new OfficeError('damaged');
      return readSheet(zip, entry.part, { formats, date1904, formulas: options.formulas ?? false, strings: await sharedStrings() });
    },
  };
}

type SheetContext = { formats: string[]; date1904: boolean; formulas: boolean; strings: string[] };

async function readSheet(zip: OfficeZip, part: string, ctx: SheetContext): Promise<SheetReader> {
  const xml = await zip.text(part);
  if (xml === null) throw new OfficeError('damaged');
  const doc = parseXml(xml);
  const merges: Merge[] = [];
  for (const m of descendants(doc, 'mergeCell')) {
    const [a, b] = (attr(m, 'ref') ?? '').split(':');
    const from = parseRef(a ?? '');
    const to = parseRef(b ?? a ?? '');
    if (from && to) merges.push({ r0: from.row - 1, c0: from.col - 1, r1: to.row - 1, c1: to.col - 1 });
  }
  const dim = attr(descendant(doc, 'dimension'), 'ref');
  const last = dim ? parseRef(dim.split(':').pop()!) : null;
  const data = descendant(doc, 'sheetData');
  const rows = data ? children(data, 'row') : [];
  const sharedFormulas = new Map<string, { formula: string; row: number; col: number }>();

  const cellText = (c: Element, row: number, col: number): string => {
    const type = attr(c, 't');
    const v = child(c, 'v');
    const raw = v?.textContent ?? null;
    let value = '';
    if (type === 's') value = raw === null ? '' : (ctx.strings[Number(raw)] ?? '');
    else if (type === 'inlineStr') {
      const is = child(c, 'is');
      value = is ? richText(is) : '';
    } else if (type === 'b') value = raw === '1' ? 'TRUE' : raw === '0' ? 'FALSE' : (raw ?? '');
    else if (type === 'str' || type === 'e' || type === 'd') value = decodeSpreadsheetEscapes(raw ?? '');
    else if (raw !== null && raw.trim() !== '') {
      const n = Number(raw);
      value = Number.isFinite(n) ? formatNumber(n, ctx.formats[Number(attr(c, 's') ?? 0)] ?? 'General', ctx.date1904) : raw;
    }
    if (!ctx.formulas) return value;
    const f = child(c, 'f');
    if (!f) return value;
    let formula = f.textContent ?? '';
    if (attr(f, 't') === 'shared') {
      const si = attr(f, 'si') ?? '';
      const first = sharedFormulas.get(si);
      if (formula) sharedFormulas.set(si, { formula, row, col });
      else if (first) formula = shiftFormula(first.formula, row - first.row, col - first.col);
    }
    if (!formula) return value;
    return value !== '' ? `${value} (=${formula})` : `(=${formula}, not calculated)`;
  };

  let at = 0;
  let nextRow = 1;
  let pending: string[] | null = null;
  let pendingRow = 0;
  /** The next row with any text, with its 1-based number; null at the end. */
  const readRow = (): { row: number; cells: string[] } | null => {
    while (at < rows.length) {
      const r = rows[at++]!;
      const rowNo = Number(attr(r, 'r')) || nextRow;
      nextRow = rowNo + 1;
      const cells: string[] = [];
      let col = 0;
      for (const c of children(r, 'c')) {
        const ref = parseRef(attr(c, 'r') ?? '');
        col = ref ? ref.col : col + 1;
        const text = cellText(c, rowNo, col);
        if (text !== '') cells[col - 1] = text;
      }
      if (cells.length === 0) continue;
      return { row: rowNo, cells: Array.from(cells, (x) => x ?? '') };
    }
    return null;
  };
  let emitted = 0;
  let done = false;
  return {
    merges,
    total: last ? last.row : null,
    get done() {
      return done;
    },
    next(n) {
      const out: string[][] = [];
      while (out.length < n && !done) {
        if (!pending) {
          const r = readRow();
          if (!r) {
            done = true;
            break;
          }
          pending = r.cells;
          pendingRow = r.row;
        }
        if (emitted + 1 < pendingRow) {
          out.push([]);
          emitted++;
          continue;
        }
        out.push(pending);
        emitted = pendingRow;
        pending = null;
      }
      if (!pending && at >= rows.length) done = true;
      return out;
    },
  };
}

export async function workbookToText(bytes: Uint8Array): Promise<string> {
  const book = await openWorkbook(bytes);
  const lines: string[] = [];
  for (let k = 0; k < book.sheets.length; k++) {
    lines.push(`## ${book.sheets[k]}`, '');
    const sheet = await book.sheet(k);
    for (const row of sheet.next(TEXT_ROWS)) {
      let end = row.length;
      while (end > 0 && row[end - 1] === '') end--;
      lines.push(row.slice(0, end).join(' | '));
    }
    lines.push('');
  }
  return lines.join('\n').trimEnd();
}
