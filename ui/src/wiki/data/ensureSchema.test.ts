// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ensureSchema } from './ensureSchema';
import { COLUMN_MIGRATIONS, INDEX_NAMES, SCHEMA_FINGERPRINT, SCHEMA_SCRIPT, SYNC_TRIGGERS, TABLE_NAMES, splitSchemaScript } from './schema';
import type { SqlDatabase } from '../../shared/sqlDatabase';
import { createSqlTarget, openWindowDb, recordingLogger, type SqlTarget } from '../../shared/testing/sqlTarget';

let target: SqlTarget;
let db: SqlDatabase;
beforeEach(async () => {
  target = await createSqlTarget();
  db = await openWindowDb(target);
});
afterEach(async () => {
  await target.dispose();
});

async function names(type: string): Promise<string[]> {
  const rows = await db.select<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = $1 AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name",
    [type],
  );
  return rows.map((r) => r.name);
}

describe('the three lists', () => {
  it('have 44 script statements, 44 migrations and 60 trigger statements', () => {
    expect(splitSchemaScript(SCHEMA_SCRIPT)).toHaveLength(44);
    expect(COLUMN_MIGRATIONS).toHaveLength(44);
    expect(SYNC_TRIGGERS).toHaveLength(60);
    expect(TABLE_NAMES).toHaveLength(26);
    expect(INDEX_NAMES).toHaveLength(20);
  });
});

describe('ensureSchema on a new file', () => {
  it('creates 26 tables, 20 indexes, 27 triggers, sqlite_sequence and sets user_version', async () => {
    const log = recordingLogger();
    const report = await ensureSchema(db, log);
    expect(report).toEqual({ ran: true, versionWritten: true, failures: [] });
    expect(log.warnings).toEqual([]);
    const tables = await names('table');
    expect(tables).toEqual([...TABLE_NAMES, 'sqlite_sequence'].sort());
    expect(await names('index')).toEqual([...INDEX_NAMES].sort());
    expect(await names('trigger')).toHaveLength(27);
    const v = await db.select<{ user_version: number }>('PRAGMA user_version');
    expect(v[0]!.user_version).toBe(SCHEMA_FINGERPRINT);
  });
});

describe('ensureSchema, further cases', () => {
  it('new file: annotations.color and file_annotation.quote_offset are the last columns', async () => {
    await ensureSchema(db);
    for (const [table, col] of [['annotations', 'color'], ['file_annotation', 'quote_offset']] as const) {
      const cols = await db.select<{ name: string }>(`SELECT name FROM pragma_table_info('${table}') ORDER BY cid`);
      expect(cols.at(-1)!.name).toBe(col);
    }
  });

  it('new file starts with one "all" mark, seq 1, installed 1', async () => {
    await ensureSchema(db);
    expect(await db.select('SELECT kind, tree_id, node_id, seq FROM sync_mark')).toEqual([
      { kind: 'all', tree_id: '', node_id: '', seq: 1 },
    ]);
    const meta = await db.select('SELECT key, value FROM sync_meta ORDER BY key');
    expect(meta).toEqual([
      { key: 'installed', value: 1 },
      { key: 'pushed', value: 0 },
      { key: 'seq', value: 1 },
      { key: 'suspend', value: 0 },
    ]);
  });

  it('a second opening executes nothing but the version read', async () => {
    await ensureSchema(db);
    const before = target.standIn!.calls.length;
    const report = await ensureSchema(db);
    expect(report.ran).toBe(false);
    const calls = target.standIn!.calls.slice(before);
    expect(calls.map((c) => c.query)).toEqual(['PRAGMA user_version']);
  });

  it('a new file: 44 script statements, 44 migrations, trigger list in 33 calls (pairs together), then the version', async () => {
    const before = target.standIn!.calls.length;
    await ensureSchema(db);
    const calls = target.standIn!.calls.slice(before).map((c) => c.query ?? '');
    // 1 read + 44 + 44 + (3 + 27 pairs + rollback-free + 3) + 1 version write
    expect(calls.length).toBe(1 + 44 + 44 + 33 + 1);
    expect(calls.at(-1)).toBe(`PRAGMA user_version = ${SCHEMA_FINGERPRINT}`);
    const pairCall = calls.find((q) => q.includes('DROP TRIGGER IF EXISTS sync_nodes_insert'))!;
    expect(pairCall.startsWith('BEGIN IMMEDIATE;\nDROP TRIGGER IF EXISTS sync_nodes_insert;\nCREATE TRIGGER sync_nodes_insert')).toBe(true);
    expect(pairCall.endsWith(';\nCOMMIT')).toBe(true);
  });

  it('upgrades a file whose nodes lack tree_id and whose sources lack updated_at values', async () => {
    const raw = target.standIn!.inspect();
    raw.exec(`CREATE TABLE nodes (id TEXT PRIMARY KEY, title TEXT NOT NULL, category_path TEXT NOT NULL,
      summary TEXT NOT NULL DEFAULT '', tags TEXT NOT NULL DEFAULT '[]', links TEXT NOT NULL DEFAULT '[]',
      md_path TEXT NOT NULL, provenance TEXT NOT NULL DEFAULT 'llm_unverified', locked INTEGER NOT NULL DEFAULT 0,
      flag TEXT NOT NULL DEFAULT 'none', r REAL NOT NULL DEFAULT 0.0, s REAL NOT NULL DEFAULT 1.0, d REAL NOT NULL DEFAULT 5.0,
      last_reviewed_at TEXT, last_viewed_at TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
      INSERT INTO nodes (id, title, category_path, md_path, created_at, updated_at) VALUES ('n_0001_aaaa', 'A', '', 'x', 't', 't');
      CREATE TABLE sources (id TEXT PRIMARY KEY, imported_at TEXT NOT NULL, title TEXT, summary_md_path TEXT NOT NULL,
      created_at TEXT NOT NULL, updated_at TEXT);
      INSERT INTO sources (id, imported_at, summary_md_path, created_at, updated_at) VALUES ('s_1', '2020', '', '2020', NULL), ('s_2', '2021', '', '2021', 'kept');`);
    raw.close();
    const log = recordingLogger();
    const report = await ensureSchema(db, log);
    expect(report.failures).toEqual([]);
    expect(await db.select('SELECT id, tree_id, source_ids, aliases FROM nodes')).toEqual([
      { id: 'n_0001_aaaa', tree_id: 't_0001', source_ids: '[]', aliases: '[]' },
    ]);
    expect(await db.select('SELECT id, updated_at, summary, refs FROM sources ORDER BY id')).toEqual([
      { id: 's_1', updated_at: '2020', summary: '', refs: '[]' },
      { id: 's_2', updated_at: 'kept', summary: '', refs: '[]' },
    ]);
    expect(await names('index')).toContain('idx_nodes_tree');
    // the rows predate the triggers: one "all" mark
    expect(await db.select('SELECT kind FROM sync_mark')).toEqual([{ kind: 'all' }]);
  });

  it('a migration failing for another reason warns, keeps user_version, and the opening succeeds', async () => {
    target.standIn!.failWhen = (q) => (q.startsWith('ALTER TABLE quiz ADD COLUMN explanation') ? 'disk I/O error' : undefined);
    const log = recordingLogger();
    const report = await ensureSchema(db, log);
    expect(report.versionWritten).toBe(false);
    expect(log.warnings).toEqual(['[schema] migration failed; retried on the next start']);
    expect((await db.select<{ user_version: number }>('PRAGMA user_version'))[0]!.user_version).toBe(0);
    target.standIn!.failWhen = undefined;
    const again = await ensureSchema(db, log);
    expect(again.versionWritten).toBe(true);
  });

  it('a failing schema-script statement fails the opening', async () => {
    target.standIn!.failWhen = (q) => (q.startsWith('CREATE TABLE IF NOT EXISTS quiz') ? 'database or disk is full' : undefined);
    await expect(ensureSchema(db)).rejects.toThrow('database or disk is full');
    expect((await db.select<{ user_version: number }>('PRAGMA user_version'))[0]!.user_version).toBe(0);
  });

  it('a negative fingerprint is stored and compares equal when read back', async () => {
    await db.execute('PRAGMA user_version = -468965076');
    expect((await db.select<{ user_version: number }>('PRAGMA user_version'))[0]!.user_version).toBe(-468965076);
  });

  it('two windows opening at once end with the same file and the version written', async () => {
    const db2 = await openWindowDb(target);
    const [a, b] = await Promise.all([ensureSchema(db), ensureSchema(db2)]);
    expect(a.failures.concat(b.failures)).toEqual([]);
    expect(await names('trigger')).toHaveLength(27);
    expect(await db.select("SELECT kind FROM sync_mark")).toEqual([{ kind: 'all' }]);
  });
});
