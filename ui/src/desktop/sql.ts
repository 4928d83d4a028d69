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
      for (let j = 0; j < columns.length; j++) {
        const name = columns[j]!;
        const value = values[j] ?? null;
        if (plain || name !== '__proto__') row[name] = value;
        else Object.defineProperty(row, name, { value, writable: true, enumerable: true, configurable: true });
      }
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
    // Rows come in the column form: a shorter text, which the page parses faster than one object per row.
    select: async (db, query, values) => rowsOfBlocks(await call('plugin:sql|select', withValues({ db, query, shape: 'columns' }, values))),
    close: (db) => call('plugin:sql|close', { db }) as Promise<boolean>,
  };
}

export const sql: SqlCommands = sqlCommands();
