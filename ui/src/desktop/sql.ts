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

/** The commands over a call function: the real transport, or a test's reach into the native harness. */
export function sqlCommands(call: Invoke = invoke): SqlCommands {
  return {
    load: (db) => call('plugin:sql|load', { db }) as Promise<string>,
    execute: (db, query, values) => call('plugin:sql|execute', withValues({ db, query }, values)) as Promise<[number, number]>,
    select: (db, query, values) => call('plugin:sql|select', withValues({ db, query }, values)) as Promise<SqlRow[]>,
    close: (db) => call('plugin:sql|close', { db }) as Promise<boolean>,
  };
}

export const sql: SqlCommands = sqlCommands();
