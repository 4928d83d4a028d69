/**
 * Which SQL plug-in the data-layer suites run against.
 *
 * Default: the better-sqlite3 stand-in. To run the same suites against the native plug-in,
 * set VARZO_SQL_PLUGIN_MODULE to a module exporting `createSqlTarget(root: string):
 * Promise<SqlTarget>` whose `sql` commands reach the plug-in with its folders under `root`
 * (./nativeSqlTarget.ts does so through the headless IPC harness).
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { SqlCommands } from '../../desktop/sql';
import { loadSqlDatabase, type SqlDatabase } from '../sqlDatabase';
import type Database from 'better-sqlite3';
import { SqlPluginStandIn, type StandInCall } from './sqlPluginStandIn';

export interface SqlTarget {
  name: string;
  /** configuration folder holding the database files */
  dir: string;
  sql: SqlCommands;
  /** call log, fault injection and direct file access (the stand-in itself, or a recorder in front of the native plug-in) */
  standIn?: SqlTargetProbe;
  dispose(): Promise<void> | void;
}

export interface SqlTargetProbe {
  /** every call received, in order */
  readonly calls: StandInCall[];
  /** when set, a call whose query this returns an error text for fails with that text */
  failWhen: ((query: string) => string | undefined) | undefined;
  /** a fresh connection on the file of a connection string, outside the plug-in */
  inspect(connection?: string): Database.Database;
}

/** Stand-in only; the native plug-in keeps its own pool and lock wait. */
export interface SqlTargetOptions {
  poolSize?: number;
  busyTimeoutMs?: number;
}

export function tempDir(prefix = 'varzo-'): string {
  return mkdtempSync(join(tmpdir(), prefix));
}

export async function createSqlTarget(options: SqlTargetOptions = {}): Promise<SqlTarget> {
  const dir = tempDir('varzo-sql-');
  const modulePath = process.env.VARZO_SQL_PLUGIN_MODULE;
  if (modulePath) {
    const mod = (await import(/* @vite-ignore */ modulePath)) as {
      createSqlTarget(root: string): Promise<SqlTarget>;
    };
    return mod.createSqlTarget(dir);
  }
  const standIn = new SqlPluginStandIn({ dir, ...options });
  return {
    name: 'stand-in',
    dir,
    sql: standIn.sql,
    standIn,
    dispose() {
      standIn.closeAll();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** One window's client of "sqlite:varzo.db" (or another name) over the target. */
export function openWindowDb(target: SqlTarget, connection = 'sqlite:varzo.db'): Promise<SqlDatabase> {
  return loadSqlDatabase(target.sql, connection);
}

/** A logger that keeps its warnings. */
export function recordingLogger(): { warn(message: string, ...d: unknown[]): void; warnings: string[] } {
  const warnings: string[] = [];
  return {
    warnings,
    warn(message: string) {
      warnings.push(message);
    },
  };
}
