/**
 * Schema creation, migrations and schema version.
 */
import {
  COLUMN_MIGRATIONS,
  SCHEMA_FINGERPRINT,
  SCHEMA_SCRIPT,
  SYNC_TRIGGERS,
  TRIGGER_PAIRS,
  splitSchemaScript,
} from './schema';
import { ScriptBatch, consoleLogger, executeScript, type Logger } from './scriptBatch';
import type { SqlDatabase } from '../../shared/sqlDatabase';

export interface EnsureSchemaReport {
  /** false when the stored version matched and nothing ran */
  ran: boolean;
  /** whether `PRAGMA user_version` was written */
  versionWritten: boolean;
  /** statements that failed for a reason other than a duplicate column */
  failures: { statement: string; error: string }[];
}

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/**
 * Brings the file to the program's schema when its `user_version` differs from the
 * fingerprint. Fails only when the version read or a schema-script statement fails.
 *
 * Each trigger's DROP and CREATE run as one transactional script,
 * so another window's write can never land between them and miss its change mark.
 */
export async function ensureSchema(db: SqlDatabase, log: Logger = consoleLogger): Promise<EnsureSchemaReport> {
  const rows = await db.select<{ user_version: number }>('PRAGMA user_version');
  const stored = rows[0]?.user_version;
  if (stored === SCHEMA_FINGERPRINT) return { ran: false, versionWritten: false, failures: [] };

  for (const statement of splitSchemaScript(SCHEMA_SCRIPT)) {
    await db.execute(statement);
  }

  const failures: EnsureSchemaReport['failures'] = [];
  for (const statement of COLUMN_MIGRATIONS) {
    try {
      await db.execute(statement);
    } catch (e) {
      const error = messageOf(e);
      if (error.toLowerCase().includes('duplicate column')) continue;
      log.warn('[schema] migration failed; retried on the next start', statement, error);
      failures.push({ statement, error });
    }
  }

  const pairs = new Map<string, string>(TRIGGER_PAIRS.map(([drop, create]) => [drop, create]));
  const pairedCreates = new Set<string>(TRIGGER_PAIRS.map(([, create]) => create));
  for (const statement of SYNC_TRIGGERS) {
    if (pairedCreates.has(statement)) continue; // ran together with its DROP
    const create = pairs.get(statement);
    try {
      if (create !== undefined) {
        const batch = new ScriptBatch().add('BEGIN IMMEDIATE').add(statement).add(create).add('COMMIT');
        await executeScript(db, batch, log);
      } else {
        await db.execute(statement);
      }
    } catch (e) {
      const error = messageOf(e);
      const text = create !== undefined ? `${statement};\n${create}` : statement;
      log.warn('[schema] sync trigger failed; retried on the next start', text, error);
      failures.push({ statement: text, error });
    }
  }

  let versionWritten = false;
  if (failures.length === 0) {
    await db.execute(`PRAGMA user_version = ${SCHEMA_FINGERPRINT}`);
    versionWritten = true;
  }
  return { ran: true, versionWritten, failures };
}
