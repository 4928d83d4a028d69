/**
 * Stand-in for the framework's SQL plug-in over better-sqlite3 (Node only).
 *
 * It answers the plug-in's four commands as `invoke` would ("plugin:sql|load", "|execute",
 * "|select", "|close"), so tests run the data layer through the real invoke-backed adapter
 * (`loadInvokeSqlDatabase`). What it emulates of the native plug-in:
 * - "sqlite:" + name opens that file in the stand-in's configuration folder, created in WAL mode;
 * - per connection string a pool of several connections on the one file, shared by every
 *   "window" (every adapter) of the process; calls take connections round-robin, so
 *   consecutive calls land on different connections like in the real pool; a later `load`
 *   of the same string puts a fresh pool in place of the old one;
 * - every pragma set explicitly on each connection: journal_mode = WAL, foreign_keys = ON,
 *   busy_timeout (5000 ms unless told otherwise), synchronous = FULL, recursive_triggers = OFF;
 * - a script is split statement by statement; each statement binds "$N" from the one list;
 *   the first failing statement ends the call, the ones before it stay done;
 * - answers resolve asynchronously; failures reject with a text holding SQLite's message.
 */
import Database from 'better-sqlite3';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { splitSqlStatements } from './sqlSplit';
import type { InvokeFn } from '../data/sqlDatabase';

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
  cmd: string;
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

  /** The invoke function a window would use. */
  readonly invoke: InvokeFn = async (cmd, args = {}) => {
    await tick();
    this.calls.push({ cmd, query: args.query as string | undefined, values: args.values as unknown[] | undefined });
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
    if (!connection.startsWith('sqlite:')) throw new Error(`unsupported connection string: ${connection}`);
    const name = connection.slice('sqlite:'.length);
    if (name === ':memory:' || name.length === 0) throw new Error('in-memory databases are not supported');
    return join(this.dir, name);
  }

  private handle(cmd: string, args: Record<string, unknown>): unknown {
    switch (cmd) {
      case 'plugin:sql|load': {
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
      case 'plugin:sql|execute': {
        const conn = this.take(String(args.db));
        const query = String(args.query ?? '');
        this.injectedFailure(query);
        const values = bindable(args.values);
        let rowsAffected = 0;
        let lastInsertId = 0;
        for (const sql of splitSqlStatements(query)) {
          const stmt = conn.prepare(sql);
          if (stmt.reader) {
            stmt.all(values);
          } else {
            const r = stmt.run(values);
            rowsAffected += r.changes;
            lastInsertId = Number(r.lastInsertRowid);
          }
        }
        return [rowsAffected, lastInsertId];
      }
      case 'plugin:sql|select': {
        const conn = this.take(String(args.db));
        const query = String(args.query ?? '');
        this.injectedFailure(query);
        const values = bindable(args.values);
        const rows: unknown[] = [];
        for (const sql of splitSqlStatements(query)) {
          const stmt = conn.prepare(sql);
          if (stmt.reader) rows.push(...stmt.all(values).map(plainRow));
          else stmt.run(values);
        }
        return rows;
      }
      case 'plugin:sql|close': {
        const db = String(args.db);
        const pool = this.pools.get(db);
        if (!pool) return false;
        closePool(pool);
        this.pools.delete(db);
        return true;
      }
      default:
        throw new Error(`unknown command ${cmd}`);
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
    if (!pool) throw new Error(`no database loaded for ${handle}`);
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

/** The values list as a better-sqlite3 binding object: {"1": v1, "2": v2, ...}. */
function bindable(values: unknown): Record<string, unknown> {
  const list = Array.isArray(values) ? values : [];
  const out: Record<string, unknown> = {};
  list.forEach((v, i) => {
    out[String(i + 1)] = toSqlite(v);
  });
  return out;
}

function toSqlite(v: unknown): unknown {
  if (v === null || v === undefined) return null;
  if (typeof v === 'string') return v;
  if (typeof v === 'number') return v; // bound as a real value, like the native plug-in
  if (typeof v === 'boolean') return v ? 1 : 0;
  return JSON.stringify(v);
}

function plainRow(row: unknown): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(row as Record<string, unknown>)) {
    out[k] = typeof v === 'bigint' ? Number(v) : v instanceof Uint8Array ? Array.from(v) : v;
  }
  return out;
}
