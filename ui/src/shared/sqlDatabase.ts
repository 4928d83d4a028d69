/**
 * The interface's client of the SQL plug-in.
 *
 * The data layer is written against `SqlDatabase`; `loadSqlDatabase` builds one over the SQL
 * command family: the gate's, or in tests the better-sqlite3 stand-in
 * (ui/src/shared/testing/sqlPluginStandIn.ts) or the native plug-in in the headless harness.
 * Booleans are written as 1 and 0 by the callers.
 */
import type { SqlCommands, SqlRow, SqlValue } from '../desktop/sql';

export type { SqlRow, SqlValue } from '../desktop/sql';

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

export interface SqlDatabase {
  /** The handle the plug-in answered to `load` (the connection string). */
  readonly handle: string;
  execute(query: string, values?: readonly SqlValue[]): Promise<ExecuteResult>;
  select<R extends SqlRow = SqlRow>(query: string, values?: readonly SqlValue[]): Promise<R[]>;
  close(): Promise<boolean>;
}

export const VARZO_DB = 'sqlite:varzo.db';

/** Every failure of the plug-in surfaces as an Error whose message holds SQLite's text. */
export class SqlError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'SqlError';
  }
}

export function toSqlError(e: unknown): Error {
  if (e instanceof Error) return e;
  if (typeof e === 'string') return new SqlError(e);
  if (e && typeof e === 'object' && 'message' in e && typeof (e as { message: unknown }).message === 'string') {
    return new SqlError((e as { message: string }).message);
  }
  try {
    return new SqlError(JSON.stringify(e));
  } catch {
    return new SqlError(String(e));
  }
}

async function call<T>(answer: () => Promise<T>): Promise<T> {
  try {
    return await answer();
  } catch (e) {
    throw toSqlError(e);
  }
}

function parseExecute(answer: unknown): ExecuteResult {
  if (Array.isArray(answer) && answer.length >= 2) {
    return { rowsAffected: Number(answer[0]), lastInsertId: Number(answer[1]) };
  }
  if (answer && typeof answer === 'object') {
    const o = answer as Record<string, unknown>;
    return { rowsAffected: Number(o.rowsAffected ?? 0), lastInsertId: Number(o.lastInsertId ?? 0) };
  }
  throw new SqlError(`unexpected answer of plugin:sql|execute: ${JSON.stringify(answer)}`);
}

/** Loads the connection; the answered text is the handle of every later call. */
export async function loadSqlDatabase(sql: SqlCommands, connection: string = VARZO_DB): Promise<SqlDatabase> {
  const answer: unknown = await call(() => sql.load(connection));
  const handle = typeof answer === 'string' ? answer : connection;
  return {
    handle,
    async execute(query, values = []) {
      return parseExecute(await call(() => sql.execute(handle, query, values)));
    },
    async select<R extends SqlRow = SqlRow>(query: string, values: readonly SqlValue[] = []) {
      const rows: unknown = await call(() => sql.select(handle, query, values));
      if (!Array.isArray(rows)) throw new SqlError(`unexpected answer of plugin:sql|select: ${JSON.stringify(rows)}`);
      return rows as R[];
    },
    async close() {
      return Boolean(await call(() => sql.close(handle)));
    },
  };
}

/** The database the stores of every subsystem share, opened once by its first caller. */
export type OpenDatabase = () => Promise<SqlDatabase>;

/** A JSON column's value; undefined when it is not a text or does not parse. */
export function parseJson(text: unknown): unknown {
  if (typeof text !== 'string') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** A column read as text: "" for NULL. */
export const rowText = (v: SqlValue | undefined): string => (v === null || v === undefined ? '' : String(v));
/** A column read as text, NULL kept. */
export const rowTextOrNull = (v: SqlValue | undefined): string | null => (v === null || v === undefined ? null : String(v));

/** Length in characters as SQLite's substr and length count them (code points). */
export function sqlLength(s: string): number {
  let n = 0;
  for (const _ of s) n++;
  return n;
}

/** Largest IN list of one statement. */
export const ID_SLICE = 500;

/** Cuts a list into slices of at most `size`. */
export function slices<T>(list: readonly T[], size: number = ID_SLICE): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

/** "$1,$2,...": numbered placeholders from `start` (1-based) for `count` values. */
export function placeholders(count: number, start = 1): string {
  const parts: string[] = [];
  for (let i = 0; i < count; i++) parts.push(`$${start + i}`);
  return parts.join(',');
}

/**
 * The rows of `selectWhere` (a select ending in the column to match) whose column is one of `ids`:
 * one statement over the ids as one JSON value, however many.
 */
export async function selectInList<R extends SqlRow = SqlRow>(db: SqlDatabase, ids: readonly string[] | undefined, selectWhere: string): Promise<R[]> {
  if (!ids || ids.length === 0) return [];
  return db.select<R>(`${selectWhere} IN (SELECT value FROM json_each($1))`, [JSON.stringify(ids)]);
}

/**
 * Runs `sqlFor(placeholders)` once per slice of 500 ids and joins the answers in slice order.
 * `extra` values are bound after the ids (the template numbers them after the slice).
 */
export async function selectByIds<R extends SqlRow>(
  db: SqlDatabase,
  ids: readonly string[],
  sqlFor: (inList: string, sliceLength: number) => string,
  extra: readonly SqlValue[] = [],
): Promise<R[]> {
  const out: R[] = [];
  for (const part of slices(ids)) {
    const rows = await db.select<R>(sqlFor(placeholders(part.length), part.length), [...part, ...extra]);
    out.push(...rows);
  }
  return out;
}
