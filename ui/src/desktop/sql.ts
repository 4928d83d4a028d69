// The SQL plug-in's four commands. "sqlite:NAME" names a database file of the app's
// configuration folder; `load` answers the handle the other three take.
import { invoke, type Invoke } from './transport';

/** A bound value: null, a text or a number. */
export type SqlValue = string | number | null;
/** One result row: result-column name to value. */
export type SqlRow = Record<string, SqlValue>;

export interface SqlCommands {
  load(db: string): Promise<string>;
  /** Answers [rows affected, last insert id]. Without `values` the key is left out of the call. */
  execute(db: string, query: string, values?: readonly SqlValue[]): Promise<[number, number]>;
  select(db: string, query: string, values?: readonly SqlValue[]): Promise<SqlRow[]>;
  close(db: string): Promise<boolean>;
}

// The values go as given: the plug-in itself refuses a list that is not one.
const withValues = (args: Record<string, unknown>, values: readonly SqlValue[] | undefined) =>
  values === undefined ? args : { ...args, values };

/** One statement's rows in the column form: the names once, each row's values in their order. */
type RowBlock = { columns: string[]; rows: SqlValue[][] };

/**
 * The rows of a column-form answer as records, as the plug-in's object form has them: a name
 * given twice keeps its first position and its last value; "__proto__" is an own member.
 */
export function rowsOfBlocks(blocks: unknown): SqlRow[] {
  if (!Array.isArray(blocks)) throw `unexpected answer of plugin:sql|select: ${JSON.stringify(blocks)}`;
  const out: SqlRow[] = blocks.length === 1 ? new Array((blocks[0] as RowBlock).rows.length) : [];
  let at = 0;
  for (const { columns, rows } of blocks as RowBlock[]) {
    const plain = !columns.includes('__proto__');
    for (const values of rows) {
      const row: SqlRow = {};
      for (let j = 0; j < columns.length; j++) setMember(row, columns[j]!, values[j] ?? null, plain);
      out[at++] = row;
    }
  }
  return out;
}

// A member as JSON.parse makes it: "__proto__" too is an own member (`plain`: no column has that name).
function setMember(row: SqlRow, name: string, value: SqlValue, plain: boolean): void {
  if (plain || name !== '__proto__') row[name] = value;
  else Object.defineProperty(row, name, { value, writable: true, enumerable: true, configurable: true });
}

/**
 * A column of the packed form: integers or the bits of reals in the number code, the values of
 * cells that are not text, the text cells cut from one string by their lengths (and placed at
 * their rows when the column mixes both kinds). Numbers name texts of the answer.
 */
type PackedColumn = { ints?: number; reals?: number; values?: SqlValue[]; text?: number; at?: number; lens?: number };
type PackedBlock = { columns: string[]; rows: number; cols: PackedColumn[] };

/**
 * Reads a text in the number code one number at a time: per number ASCII characters, the low 6
 * bits in a last one below 0x40, higher bits 6 at a time in characters 0x40 + digit before it.
 */
class Codes {
  private i = 0;
  constructor(private readonly code: string) {}
  get done(): boolean {
    return this.i >= this.code.length;
  }
  next(): number {
    let unit = this.code.charCodeAt(this.i++);
    if (unit < 0x40) return unit;
    let n = 0;
    do {
      n = n * 0x40 + (unit - 0x40);
      unit = this.code.charCodeAt(this.i++);
    } while (unit >= 0x40);
    return n * 0x40 + unit;
  }
}

/** The numbers of a text in the number code. */
export function numbersOf(code: string): number[] {
  const out: number[] = [];
  for (const codes = new Codes(code); !codes.done; ) out.push(codes.next());
  return out;
}

// The columns below read their codes in the loop that makes their cells, into arrays of the
// block's size: no list of numbers in between.

// zigzag: n >= 0 came as 2n, n < 0 as -2n - 1
function intsOf(code: string, rows: number): number[] {
  const out = new Array<number>(rows);
  const codes = new Codes(code);
  for (let r = 0; r < rows; r++) {
    const z = codes.next();
    out[r] = z % 2 === 1 ? -(z + 1) / 2 : z / 2;
  }
  return out;
}

const bits = new DataView(new ArrayBuffer(8));

// Two numbers per real: its high 32 bits, then its low 32 bits.
function realsOf(code: string, rows: number): number[] {
  const out = new Array<number>(rows);
  const codes = new Codes(code);
  for (let r = 0; r < rows; r++) {
    bits.setUint32(4, codes.next(), true);
    bits.setUint32(0, codes.next(), true);
    out[r] = bits.getFloat64(0, true);
  }
  return out;
}

// Each cell cut from the run by its length.
function textsOf(run: string, lengths: string, rows: number): string[] {
  const out = new Array<string>(rows);
  const codes = new Codes(lengths);
  for (let r = 0, from = 0; r < rows; r++) out[r] = run.slice(from, (from += codes.next()));
  return out;
}

function packedColumn(texts: string[], rows: number, { ints, reals, values, text, at, lens }: PackedColumn): SqlValue[] {
  if (ints !== undefined) return intsOf(texts[ints]!, rows);
  if (reals !== undefined) return realsOf(texts[reals]!, rows);
  if (text === undefined) return values!;
  const run = texts[text]!;
  if (at === undefined) return textsOf(run, texts[lens!]!, rows);
  const lengths = numbersOf(texts[lens!]!);
  const where = numbersOf(texts[at]!);
  const column = new Array<SqlValue>(rows);
  let from = 0;
  for (let k = 0, next = 0, r = 0; r < rows; r++) {
    if (where[k] === r) column[r] = run.slice(from, (from += lengths[k++]!));
    else column[r] = values![next++]!;
  }
  return column;
}

type RowMaker = (r: number) => SqlRow;

/**
 * Records of one block with a fixed shape: an object literal for up to eight columns (computed
 * names keep "__proto__" an own member and a name given twice in its first place with its last
 * value, as JSON.parse does), the further columns set one by one.
 */
function rowMaker(columns: string[], values: SqlValue[][]): RowMaker {
  const [k0 = '', k1 = '', k2 = '', k3 = '', k4 = '', k5 = '', k6 = '', k7 = ''] = columns;
  const [a = [], b = [], c = [], d = [], e = [], f = [], g = [], h = []] = values;
  const first: RowMaker[] = [
    () => ({}),
    (r) => ({ [k0]: a[r]! }),
    (r) => ({ [k0]: a[r]!, [k1]: b[r]! }),
    (r) => ({ [k0]: a[r]!, [k1]: b[r]!, [k2]: c[r]! }),
    (r) => ({ [k0]: a[r]!, [k1]: b[r]!, [k2]: c[r]!, [k3]: d[r]! }),
    (r) => ({ [k0]: a[r]!, [k1]: b[r]!, [k2]: c[r]!, [k3]: d[r]!, [k4]: e[r]! }),
    (r) => ({ [k0]: a[r]!, [k1]: b[r]!, [k2]: c[r]!, [k3]: d[r]!, [k4]: e[r]!, [k5]: f[r]! }),
    (r) => ({ [k0]: a[r]!, [k1]: b[r]!, [k2]: c[r]!, [k3]: d[r]!, [k4]: e[r]!, [k5]: f[r]!, [k6]: g[r]! }),
    (r) => ({ [k0]: a[r]!, [k1]: b[r]!, [k2]: c[r]!, [k3]: d[r]!, [k4]: e[r]!, [k5]: f[r]!, [k6]: g[r]!, [k7]: h[r]! }),
  ];
  if (columns.length < first.length) return first[columns.length]!;
  const eight = first[8]!;
  const plain = !columns.includes('__proto__', 8);
  return (r) => {
    const row = eight(r);
    for (let j = 8; j < columns.length; j++) setMember(row, columns[j]!, values[j]![r]!, plain);
    return row;
  };
}

/**
 * The rows of a packed answer as records: texts[0] is the JSON text of the blocks, the others
 * the text cells of one column each, one after another, and numbers in the number code.
 */
export function rowsOfPacked(texts: unknown): SqlRow[] {
  if (!Array.isArray(texts) || typeof texts[0] !== 'string') throw `unexpected answer of plugin:sql|select: ${JSON.stringify(texts)}`;
  const blocks = JSON.parse(texts[0]) as PackedBlock[];
  const out: SqlRow[] = blocks.length === 1 ? new Array(blocks[0]!.rows) : [];
  let at = 0;
  for (const { columns, rows, cols } of blocks) {
    const make = rowMaker(columns, cols.map((c) => packedColumn(texts as string[], rows, c)));
    for (let r = 0; r < rows; r++) out[at++] = make(r);
  }
  return out;
}

/** The commands over a call function: the real transport, or a test's reach into the native harness. */
export function sqlCommands(call: Invoke = invoke): SqlCommands {
  return {
    load: (db) => call('plugin:sql|load', { db }) as Promise<string>,
    execute: (db, query, values) => call('plugin:sql|execute', withValues({ db, query }, values)) as Promise<[number, number]>,
    // Rows come packed: the texts of the cells are carried as they are, with only numbers to parse.
    select: async (db, query, values) => rowsOfPacked(await call('plugin:sql|select', withValues({ db, query, shape: 'packed' }, values))),
    close: (db) => call('plugin:sql|close', { db }) as Promise<boolean>,
  };
}

export const sql: SqlCommands = sqlCommands();
