/**
 * Reading, acknowledging and writing change marks.
 */
import { ScriptBatch, consoleLogger, executeScript, type Logger } from './scriptBatch';
import type { SqlDatabase } from '../../shared/sqlDatabase';

export type SyncMarkKind = 'n' | 'o' | 'g' | 'm' | 'all';

export interface SyncMarkKey {
  kind: SyncMarkKind | string;
  treeId: string;
  nodeId: string;
}

export interface SyncMarkRecord extends SyncMarkKey {
  seq: number;
}

export interface SyncMarksAnswer {
  marks: SyncMarkRecord[];
  pushedThrough: number;
}

export const RAISE_SEQ_SQL =
  "INSERT INTO sync_meta (key, value) VALUES ('seq', 1) ON CONFLICT(key) DO UPDATE SET value = value + 1";

/** $1 = JSON array of [kind, treeId, nodeId] triples. */
export const PUT_MARKS_SQL =
  "INSERT OR REPLACE INTO sync_mark (kind, tree_id, node_id, seq) SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), json_extract(value, '$[2]'), (SELECT value FROM sync_meta WHERE key = 'seq') FROM json_each($1)";

/** Adds the two statements of an explicit marking (raise "seq", put the marks) to a script. */
export function addExplicitMarks(batch: ScriptBatch, marks: readonly SyncMarkKey[]): void {
  if (marks.length === 0) return;
  batch.add(RAISE_SEQ_SQL);
  batch.add(PUT_MARKS_SQL, [JSON.stringify(marks.map((m) => [m.kind, m.treeId, m.nodeId]))]);
}

/**
 * The marks after the pushed watermark, read with it in one statement, so that they answer the
 * watermark they were read against.
 */
async function marksAfterPushed(db: SqlDatabase): Promise<SyncMarksAnswer> {
  const rows = await db.select<{ pushed: number; kind: string | null; tree_id: string; node_id: string; seq: number }>(
    "SELECT p.pushed, m.kind, m.tree_id, m.node_id, m.seq FROM (SELECT COALESCE((SELECT value FROM sync_meta WHERE key = 'pushed'), 0) AS pushed) p LEFT JOIN sync_mark m ON m.seq > p.pushed",
  );
  return {
    marks: rows.filter((r) => r.kind !== null).map((r) => ({ kind: r.kind!, treeId: r.tree_id, nodeId: r.node_id, seq: Number(r.seq) })),
    pushedThrough: Number(rows[0]?.pushed ?? 0),
  };
}

/** The marks after `after` and the pushed watermark; without `after`, the marks after that watermark. */
export async function loadSyncMarks(db: SqlDatabase, after?: number): Promise<SyncMarksAnswer> {
  if (after === undefined) return marksAfterPushed(db);
  const [rows, pushed] = await Promise.all([
    db.select<{ kind: string; tree_id: string; node_id: string; seq: number }>(
      'SELECT kind, tree_id, node_id, seq FROM sync_mark WHERE seq > $1',
      [after],
    ),
    db.select<{ value: number }>("SELECT value FROM sync_meta WHERE key = 'pushed'"),
  ]);
  return {
    marks: rows.map((r) => ({ kind: r.kind, treeId: r.tree_id, nodeId: r.node_id, seq: Number(r.seq) })),
    pushedThrough: Number(pushed[0]?.value ?? 0),
  };
}

/**
 * The watermark `loadSyncMarks()` answers (the greatest mark sequence after the pushed one, else
 * the pushed one) without the marks: one row.
 */
export async function loadSyncWatermark(db: SqlDatabase): Promise<number> {
  const rows = await db.select<{ watermark: number | null }>(
    "SELECT MAX(COALESCE((SELECT value FROM sync_meta WHERE key = 'pushed'), 0), COALESCE((SELECT MAX(seq) FROM sync_mark), 0)) AS watermark",
  );
  return Number(rows[0]?.watermark ?? 0);
}

export async function markSyncPushed(db: SqlDatabase, seq: number): Promise<void> {
  await db.execute(
    "INSERT INTO sync_meta (key, value) VALUES ('pushed', $1) ON CONFLICT(key) DO UPDATE SET value = MAX(value, excluded.value)",
    [seq],
  );
}

export async function markSync(db: SqlDatabase, marks: readonly SyncMarkKey[], log: Logger = consoleLogger): Promise<void> {
  if (marks.length === 0) return;
  const batch = new ScriptBatch().add('BEGIN IMMEDIATE');
  addExplicitMarks(batch, marks);
  batch.add('COMMIT');
  await executeScript(db, batch, log);
}

/** Opening step: clear a stale suspend flag; failures only warn. */
export async function clearStaleSuspend(db: SqlDatabase, log: Logger = consoleLogger): Promise<void> {
  try {
    await db.execute("UPDATE sync_meta SET value = 0 WHERE key = 'suspend' AND value <> 0");
  } catch (e) {
    log.warn('[schema] could not check the sync marks', e);
  }
}
