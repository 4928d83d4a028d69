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

/** A column of the packed form: the values of cells that are not text, the text cells cut from one string. */
type PackedColumn = { values?: SqlValue[]; text?: number; at?: number[]; lens?: number[] };
type PackedBlock = { columns: string[]; rows: number; cols: PackedColumn[] };

/**
 * The rows of a packed answer as records: texts[0] is the JSON text of the blocks, the others
 * the text cells of one column each, one after another, cut by their lengths in UTF-16 code units.
 */
export function rowsOfPacked(texts: unknown): SqlRow[] {
  if (!Array.isArray(texts) || typeof texts[0] !== 'string') throw `unexpected answer of plugin:sql|select: ${JSON.stringify(texts)}`;
  const blocks = JSON.parse(texts[0]) as PackedBlock[];
  const out: SqlRow[] = blocks.length === 1 ? new Array(blocks[0]!.rows) : [];
  let at = 0;
  for (const { columns, rows, cols } of blocks) {
    const values = cols.map(({ values, text, at: where, lens }) => {
      if (text === undefined) return values!;
      const run = texts[text] as string;
      const column = values ?? new Array<SqlValue>(rows);
      let from = 0;
      for (let k = 0; k < lens!.length; k++) {
        const to = from + lens![k]!;
        column[where ? where[k]! : k] = run.slice(from, to);
        from = to;
      }
      return column;
    });
    const plain = !columns.includes('__proto__');
    for (let r = 0; r < rows; r++) {
      const row: SqlRow = {};
      for (let j = 0; j < columns.length; j++) setMember(row, columns[j]!, values[j]![r]!, plain);
      out[at++] = row;
    }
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
