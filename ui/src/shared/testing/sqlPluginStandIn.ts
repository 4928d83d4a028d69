/**
 * Stand-in for the framework's SQL plug-in over better-sqlite3 (Node only).
 *
 * It is a SQL command family (`sql`: load, execute, select, close) answering as the native
 * plug-in does, so tests run the data layer through the real adapter (`loadSqlDatabase`).
 * What it emulates of the native plug-in:
 * - "sqlite:" + name opens that file in the stand-in's configuration folder, created in WAL mode;
 * - per connection string a pool of several connections on the one file, shared by every
 *   "window" (every adapter) of the process; calls take connections round-robin, so
 *   consecutive calls land on different connections like in the real pool; a later `load`
 *   of the same string puts a fresh pool in place of the old one;
 * - every pragma set explicitly on each connection: journal_mode = WAL, foreign_keys = ON,
 *   busy_timeout (5000 ms unless told otherwise), synchronous = FULL, recursive_triggers = OFF;
 * - the connection string names a plain file of that folder ("invalid connection string: ..."
 *   otherwise);
 * - a script is split statement by statement; each statement binds "$N" from the one list
 *   (any other placeholder form, or a number past the list, is refused); the first failing
 *   statement ends the call, the ones before it stay done;
 * - `[rowsAffected, lastInsertId]` counts only the statements that changed rows;
 * - a call that ends inside a transaction has it rolled back before the connection serves
 *   another call: a failed call still answers its own error, a successful one is refused;
 * - answers resolve asynchronously; failures reject with a text holding SQLite's message.
 */
import Database from 'better-sqlite3';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { splitSqlStatements, sqlParameters } from './sqlSplit';
import type { SqlCommands, SqlValue } from '../../desktop/sql';

type Conn = Database.Database;

interface Pool {
  file: string;
  connections: Conn[];
  next: number;
}

export interface SqlPluginStandInOptions {
  /** the application configuration folder */
  dir: string;
  /** connections per pool (the native plug-in holds up to 10) */
  poolSize?: number;
  /** lock wait of every connection, ms (the native plug-in: 5000) */
  busyTimeoutMs?: number;
}

export interface StandInCall {
  cmd: keyof SqlCommands;
  query?: string;
  values?: unknown[];
}

export class SqlPluginStandIn {
  readonly dir: string;
  readonly poolSize: number;
  readonly busyTimeoutMs: number;
  private readonly pools = new Map<string, Pool>();
  /** every call received, in order (tests count statements with it) */
  readonly calls: StandInCall[] = [];
  /** when set, a call whose query this returns an error text for fails with that text */
  failWhen: ((query: string) => string | undefined) | undefined;

  constructor(options: SqlPluginStandInOptions) {
    this.dir = options.dir;
    this.poolSize = options.poolSize ?? 4;
    this.busyTimeoutMs = options.busyTimeoutMs ?? 5000;
  }

  /** The commands a window would call. */
  readonly sql: SqlCommands = {
    load: (db) => this.answer('load', { db }) as Promise<string>,
    execute: (db, query, values) => this.answer('execute', { db, query, values }) as Promise<[number, number]>,
    select: (db, query, values) => this.answer('select', { db, query, values }) as Promise<Record<string, SqlValue>[]>,
    close: (db) => this.answer('close', { db }) as Promise<boolean>,
  };

  private async answer(cmd: keyof SqlCommands, args: { db: string; query?: string; values?: readonly SqlValue[] }): Promise<unknown> {
    await tick();
    this.calls.push({ cmd, query: args.query, values: args.values && [...args.values] });
    try {
      const result = this.handle(cmd, args);
      await tick();
      return result;
    } catch (e) {
      await tick();
      // the native plug-in rejects with its error text
      throw e instanceof Error ? e.message : String(e);
    }
  };

  /** Closes every connection (end of a test). */
  closeAll(): void {
    for (const pool of this.pools.values()) closePool(pool);
    this.pools.clear();
  }

  /** Direct access for assertions: a fresh read connection on the file of a connection string. */
  inspect(connection: string = 'sqlite:varzo.db'): Conn {
    const db = new Database(this.fileOf(connection));
    db.pragma(`busy_timeout = ${this.busyTimeoutMs}`);
    return db;
  }

  private fileOf(connection: string): string {
    const name = connection.startsWith('sqlite:') ? connection.slice('sqlite:'.length) : undefined;
    if (name === undefined || name === '' || name === '.' || name === '..' || /[/\\\0]/.test(name)) {
      throw new Error(`invalid connection string: ${connection}`);
    }
    return join(this.dir, name);
  }

  private handle(cmd: keyof SqlCommands, args: { db: string; query?: string; values?: readonly SqlValue[] }): unknown {
    switch (cmd) {
      case 'load': {
        const db = String(args.db);
        const file = this.fileOf(db);
        mkdirSync(this.dir, { recursive: true });
        const old = this.pools.get(db);
        if (old) closePool(old);
        const connections: Conn[] = [];
        for (let i = 0; i < this.poolSize; i++) connections.push(this.open(file));
        this.pools.set(db, { file, connections, next: 0 });
        return db;
      }
      case 'execute': {
        const db = String(args.db);
        const query = String(args.query ?? '');
        const values = valueList(args.values);
        const conn = this.take(db);
        this.injectedFailure(query);
        return inOneCall(conn, () => {
          let rowsAffected = 0;
          let lastInsertId = 0;
          for (const sql of splitSqlStatements(query)) {
            const stmt = conn.prepare(sql);
            const bound = bindable(sql, values);
            if (stmt.reader) {
              stmt.all(bound);
            } else {
              const r = stmt.run(bound);
              // better-sqlite3 reports 0 for a statement that changed nothing
              if (r.changes > 0) {
                rowsAffected += r.changes;
                lastInsertId = Number(r.lastInsertRowid);
              }
            }
          }
          return [rowsAffected, lastInsertId];
        });
      }
      case 'select': {
        const db = String(args.db);
        const query = String(args.query ?? '');
        const values = valueList(args.values);
        const conn = this.take(db);
        this.injectedFailure(query);
        return inOneCall(conn, () => {
          let rows: unknown[] | null = null;
          for (const sql of splitSqlStatements(query)) {
            const stmt = conn.prepare(sql);
            const bound = bindable(sql, values);
            if (!stmt.reader) {
              stmt.run(bound);
              continue;
            }
            const read = plainRows(stmt.all(bound));
            if (rows === null) rows = read;
            else for (const r of read) rows.push(r);
          }
          return rows ?? [];
        });
      }
      case 'close': {
        const db = String(args.db);
        const pool = this.pools.get(db);
        if (!pool) return false;
        closePool(pool);
        this.pools.delete(db);
        return true;
      }
    }
  }

  private injectedFailure(query: string): void {
    const text = this.failWhen?.(query);
    if (text !== undefined) throw new Error(text);
  }

  private open(file: string): Conn {
    const db = new Database(file, { timeout: this.busyTimeoutMs });
    db.pragma('journal_mode = WAL');
    db.pragma('foreign_keys = ON');
    db.pragma(`busy_timeout = ${this.busyTimeoutMs}`);
    db.pragma('synchronous = FULL');
    db.pragma('recursive_triggers = OFF');
    return db;
  }

  private take(handle: string): Conn {
    const pool = this.pools.get(handle);
    if (!pool) throw new Error(`database ${handle} not loaded`);
    const conn = pool.connections[pool.next % pool.connections.length]!;
    pool.next = (pool.next + 1) % pool.connections.length;
    return conn;
  }
}

function closePool(pool: Pool): void {
  for (const c of pool.connections) {
    try {
      c.close();
    } catch {
      // already closed
    }
  }
}

function tick(): Promise<void> {
  return new Promise((resolve) => setImmediate(resolve));
}

/**
 * Runs one call's statements; a transaction the call leaves open is rolled back before the
 * connection serves another call. A failure keeps its own error; a success that left the
 * transaction open is refused.
 */
function inOneCall<T>(conn: Conn, run: () => T): T {
  let result: T;
  try {
    result = run();
  } catch (e) {
    if (conn.inTransaction) rollBack(conn);
    throw e;
  }
  if (conn.inTransaction) {
    rollBack(conn);
    throw new Error('a call must not leave a transaction open: it was rolled back (send BEGIN and COMMIT in one execute)');
  }
  return result;
}

function rollBack(conn: Conn): void {
  try {
    conn.exec('ROLLBACK');
  } catch {
    // SQLite already ended it
  }
}

function valueList(values: unknown): unknown[] {
  if (values === undefined || values === null) return [];
  if (!Array.isArray(values)) throw new Error('invalid arguments: values must be a list');
  return values;
}

/** One statement's binding object for better-sqlite3: {"1": v1, ...} for the "$N" it holds. */
function bindable(statement: string, values: unknown[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const name of sqlParameters(statement)) {
    const n = /^\$[0-9]+$/.test(name) ? Number(name.slice(1)) : 0;
    if (n === 0) throw new Error(`unsupported parameter ${name}: use $1, $2, ...`);
    if (n > values.length) throw new Error(`missing value for parameter ${name}: ${values.length} values given`);
    out[String(n)] = toSqlite(values[n - 1]);
  }
  return out;
}

function toSqlite(v: unknown): unknown {
  if (v === null || v === undefined) return null;
  if (typeof v === 'string') return v;
  if (typeof v === 'number') return v; // bound as a real value, like the native plug-in
  if (typeof v === 'boolean') return v ? 1 : 0;
  return JSON.stringify(v);
}

/**
 * The rows as the native plug-in answers them: blobs as lists of byte values, big integers as
 * numbers. The rows better-sqlite3 made are plain objects of their own, so they are changed in
 * place, and only where a value is not already as answered.
 */
function plainRows(rows: unknown[]): unknown[] {
  for (const row of rows as Record<string, unknown>[]) {
    for (const k in row) {
      const v = row[k];
      if (typeof v === 'bigint') row[k] = Number(v);
      else if (v instanceof Uint8Array) row[k] = Array.from(v);
    }
  }
  return rows;
}
