/**
 * The native SQL plug-in as a SQL target: one headless IPC harness process per target, with
 * HOME and the XDG folders under the target's folder, so its database files live in
 * `<dir>/config/com.varzo.app` as in the real application.
 *
 * Select it with VARZO_SQL_PLUGIN_MODULE=<path of this file>; the harness binary is taken from
 * VARZO_IPC_HARNESS (default ../build/tools/ipc_harness/ipc_harness relative to ui/).
 *
 * Calls are recorded, and `failWhen` fails a call before it is sent, as with the stand-in, so
 * the suites' call counts and fault injection work unchanged against the real plug-in.
 */
import Database from 'better-sqlite3';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { sqlCommands, type SqlCommands, type SqlValue } from '../../desktop/sql';
import type { StandInCall } from './sqlPluginStandIn';
import type { SqlTarget, SqlTargetProbe } from './sqlTarget';

const UI_DIR = fileURLToPath(new URL('../../..', import.meta.url));

export function harnessPath(): string {
  return process.env.VARZO_IPC_HARNESS ? resolve(process.env.VARZO_IPC_HARNESS) : resolve(UI_DIR, '../build/tools/ipc_harness/ipc_harness');
}

interface Pending {
  resolve(value: unknown): void;
  reject(error: string): void;
}

interface HarnessLine {
  ok: boolean;
  reply?: unknown;
  error?: string;
  id?: number;
}

/** A running harness: `call` sends one command as the given web view and settles with its answer. */
export interface Harness {
  call(cmd: string, args?: Record<string, unknown>, label?: string): Promise<unknown>;
  /** ends the input and waits for the process to exit (killing it after a grace period) */
  close(): Promise<void>;
}

export function startHarness(root: string, binary = harnessPath()): Harness {
  if (!existsSync(binary)) throw new Error(`IPC harness not found at ${binary} (build it, or set VARZO_IPC_HARNESS)`);
  const env: NodeJS.ProcessEnv = {
    PATH: process.env.PATH,
    HOME: join(root, 'home'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_STATE_HOME: join(root, 'state'),
  };
  for (const d of ['home', 'config', 'data', 'cache', 'state']) mkdirSync(join(root, d), { recursive: true });
  const child = spawn(binary, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const pending = new Map<number, Pending>();
  let nextId = 1;
  let stderr = '';
  let ended: string | undefined;
  const exited = new Promise<void>((done) => {
    child.on('exit', (code, signal) => {
      ended = ended === 'the IPC harness was closed' ? ended : `the IPC harness exited (${signal ?? code})${stderr ? `: ${stderr.trim()}` : ''}`;
      for (const p of pending.values()) p.reject(ended);
      pending.clear();
      done();
    });
  });
  child.on('error', (e) => {
    ended = `the IPC harness could not run: ${e.message}`;
  });
  child.stderr.setEncoding('utf8').on('data', (text: string) => {
    stderr = (stderr + text).slice(-4000);
  });
  createInterface({ input: child.stdout }).on('line', (text) => {
    const line = JSON.parse(text) as HarnessLine;
    const p = line.id === undefined ? undefined : pending.get(line.id);
    if (!p) return;
    pending.delete(line.id!);
    if (line.ok) p.resolve(line.reply);
    else p.reject(line.error ?? 'the IPC harness answered no error text');
  });

  return {
    call(cmd, args = {}, label = 'main') {
      if (ended) return Promise.reject(ended);
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        child.stdin.write(JSON.stringify({ cmd, args, label, id }) + '\n');
      });
    },
    async close() {
      // Calls made after this are refused like calls after an exit, never written to the ended input.
      if (!ended) {
        ended = 'the IPC harness was closed';
        child.stdin.end();
      }
      const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
      await exited;
      clearTimeout(timer);
    },
  };
}

export async function createSqlTarget(root: string): Promise<SqlTarget> {
  const harness = startHarness(root);
  const dir = join(root, 'config', 'com.varzo.app');
  const calls: StandInCall[] = [];
  const probe: SqlTargetProbe = {
    calls,
    failWhen: undefined,
    inspect(connection = 'sqlite:varzo.db') {
      const db = new Database(join(dir, connection.slice('sqlite:'.length)));
      db.pragma('busy_timeout = 5000');
      return db;
    },
  };
  const native = sqlCommands((cmd, args) => harness.call(cmd, args as Record<string, unknown> | undefined));
  const record = (cmd: StandInCall['cmd'], query?: string, values?: readonly SqlValue[]) => {
    calls.push({ cmd, query, values: values && [...values] });
    const injected = query === undefined ? undefined : probe.failWhen?.(query);
    if (injected !== undefined) throw injected;
  };
  const sql: SqlCommands = {
    load: async (db) => (record('load'), native.load(db)),
    execute: async (db, query, values) => (record('execute', query, values), native.execute(db, query, values)),
    select: async (db, query, values) => (record('select', query, values), native.select(db, query, values)),
    close: async (db) => (record('close'), native.close(db)),
  };
  return {
    name: 'native',
    dir,
    sql,
    standIn: probe,
    async dispose() {
      await harness.close();
      rmSync(root, { recursive: true, force: true });
    },
  };
}
