/**
 * Which SQL plug-in the data-layer suites run against.
 *
 * Default: the better-sqlite3 stand-in. To run the same suites against the native plug-in
 * (through the headless IPC harness, once it exists), set VARZO_SQL_PLUGIN_MODULE to a module
 * exporting `createSqlTarget(dir: string): Promise<SqlTarget>` whose `invoke` reaches the plug-in
 * with its configuration folder at `dir`.
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { loadInvokeSqlDatabase, type InvokeFn, type SqlDatabase } from '../data/sqlDatabase';
import { SqlPluginStandIn } from './sqlPluginStandIn';

export interface SqlTarget {
  name: string;
  /** configuration folder holding the database files */
  dir: string;
  invoke: InvokeFn;
  /** the stand-in itself when the target is the stand-in (for call counts and fault injection) */
  standIn?: SqlPluginStandIn;
  dispose(): Promise<void> | void;
}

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
      createSqlTarget(dir: string): Promise<SqlTarget>;
    };
    return mod.createSqlTarget(dir);
  }
  const standIn = new SqlPluginStandIn({ dir, ...options });
  return {
    name: 'stand-in',
    dir,
    invoke: standIn.invoke,
    standIn,
    dispose() {
      standIn.closeAll();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** One window's client of "sqlite:varzo.db" (or another name) over the target. */
export function openWindowDb(target: SqlTarget, connection = 'sqlite:varzo.db'): Promise<SqlDatabase> {
  return loadInvokeSqlDatabase(target.invoke, connection);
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
