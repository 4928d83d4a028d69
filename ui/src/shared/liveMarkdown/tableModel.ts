// Markdown tables as a model: the header line, the alignment line and the body lines, cut into
// cells at "|" not preceded by "\". Every operation answers the whole table text again;
// positions that do not apply answer null.

export type Align = 'left' | 'center' | 'right' | null;

export type TableModel = {
  indent: string;
  /** Row 0 is the header; the others are the body, as written (shorter rows are padded when written). */
  rows: string[][];
  align: Align[];
  /** The line breaks after the last line, kept as they were. */
  trailing: string;
};

/** Cells of one table line, trimmed; a leading and a trailing "|" are ignored. */
export function splitCells(line: string): string[] {
  const cells: string[] = [];
  let cell = '';
  for (let i = 0; i < line.length; i++) {
    const ch = line[i]!;
    if (ch === '\\' && i + 1 < line.length) {
      cell += ch + line[i + 1];
      i++;
    } else if (ch === '|') {
      cells.push(cell);
      cell = '';
    } else cell += ch;
  }
  cells.push(cell);
  const trimmed = cells.map((c) => c.trim());
  if (trimmed.length > 1 && trimmed[0] === '' && /^\s*\|/.test(line)) trimmed.shift();
  if (trimmed.length > 1 && trimmed[trimmed.length - 1] === '' && /(^|[^\\])\|\s*$/.test(line)) trimmed.pop();
  return trimmed;
}

const ALIGN_CELL = /^:?-+:?$/;

function readAlign(cell: string): Align {
  const left = cell.startsWith(':');
  const right = cell.endsWith(':');
  return left && right ? 'center' : right ? 'right' : left ? 'left' : null;
}

/** Whether a line is a table's alignment line. */
export function isAlignLine(line: string): boolean {
  if (!line.includes('-')) return false;
  const cells = splitCells(line);
  return cells.length > 0 && cells.every((c) => ALIGN_CELL.test(c)) && (line.includes('|') || cells.length > 1);
}

export function parseTable(text: string): TableModel | null {
  const body = text.replace(/\n+$/, '');
  const trailing = text.slice(body.length);
  const lines = body.split('\n');
  if (lines.length < 2 || !lines[0]!.includes('|') || !isAlignLine(lines[1]!)) return null;
  const indent = /^[ \t]*/.exec(lines[0]!)![0];
  const rows = [lines[0]!, ...lines.slice(2)].map(splitCells);
  const width = rows[0]!.length;
  const align = pad(splitCells(lines[1]!), width).slice(0, width).map(readAlign);
  return { indent, rows, align, trailing };
}

function pad(row: string[], width: number): string[] {
  return row.length >= width ? row : [...row, ...Array<string>(width - row.length).fill('')];
}

const ALIGN_TEXT: Record<string, string> = { left: ':---', center: ':---:', right: '---:', none: '---' };

export function writeTable(t: TableModel): string {
  const line = (cells: string[]) => `${t.indent}| ${pad(cells, t.align.length).join(' | ')} |`;
  const alignLine = line(t.align.map((a) => ALIGN_TEXT[a ?? 'none']!));
  const [header, ...body] = t.rows;
  return [line(header!), alignLine, ...body.map(line)].join('\n') + t.trailing;
}

const cols = (t: TableModel) => t.align.length;
const copy = (t: TableModel): TableModel => ({ ...t, rows: t.rows.map((r) => [...r]), align: [...t.align] });

export type TableOp =
  | { op: 'insertRow'; row: number; below: boolean }
  | { op: 'deleteRow'; row: number }
  | { op: 'moveRow'; row: number; to: number }
  | { op: 'insertColumn'; col: number; after: boolean }
  | { op: 'deleteColumn'; col: number }
  | { op: 'moveColumn'; col: number; to: number }
  | { op: 'alignColumn'; col: number; align: Align }
  | { op: 'padRow'; row: number }
  | { op: 'setCell'; row: number; col: number; text: string };

/** Applies one operation; null when the position does not apply. */
export function applyTableOp(t: TableModel, o: TableOp): TableModel | null {
  const n = t.rows.length;
  const c = cols(t);
  const next = copy(t);
  switch (o.op) {
    case 'insertRow': {
      const at = o.row + (o.below ? 1 : 0);
      if (o.row < 0 || o.row >= n || at < 1) return null;
      next.rows.splice(at, 0, Array<string>(c).fill(''));
      return next;
    }
    case 'deleteRow':
      if (o.row < 1 || o.row >= n) return null;
      next.rows.splice(o.row, 1);
      return next;
    case 'moveRow': {
      if (o.row < 1 || o.row >= n || o.to < 1 || o.to >= n || o.to === o.row) return null;
      const [row] = next.rows.splice(o.row, 1);
      next.rows.splice(o.to, 0, row!);
      return next;
    }
    case 'insertColumn': {
      const at = o.col + (o.after ? 1 : 0);
      if (o.col < 0 || o.col >= c) return null;
      next.rows = next.rows.map((r) => pad(r, c));
      for (const r of next.rows) r.splice(at, 0, '');
      next.align.splice(at, 0, null);
      return next;
    }
    case 'deleteColumn':
      if (o.col < 0 || o.col >= c || c === 1) return null;
      next.rows = next.rows.map((r) => pad(r, c));
      for (const r of next.rows) r.splice(o.col, 1);
      next.align.splice(o.col, 1);
      return next;
    case 'moveColumn': {
      if (o.col < 0 || o.col >= c || o.to < 0 || o.to >= c || o.to === o.col) return null;
      next.rows = next.rows.map((r) => pad(r, c));
      for (const r of next.rows) r.splice(o.to, 0, r.splice(o.col, 1)[0]!);
      next.align.splice(o.to, 0, next.align.splice(o.col, 1)[0]!);
      return next;
    }
    case 'alignColumn':
      if (o.col < 0 || o.col >= c) return null;
      next.align[o.col] = next.align[o.col] === o.align ? null : o.align;
      return next;
    case 'padRow': {
      const row = next.rows[o.row];
      if (!row || row.length >= c) return null;
      next.rows[o.row] = pad(row, c);
      return next;
    }
    case 'setCell': {
      if (!next.rows[o.row] || o.col < 0 || o.col >= c) return null;
      const row = (next.rows[o.row] = pad(next.rows[o.row]!, c));
      row[o.col] = o.text.replace(/\r?\n/g, ' ').replace(/(^|[^\\])\|/g, '$1\\|');
      return next;
    }
  }
}
