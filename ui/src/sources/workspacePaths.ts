/**
 * Rows of the shared database keyed by workspace and workspace path ("/"-separated, relative),
 * moved and deleted together with everything below an entry.
 */
import { sqlLength, type SqlDatabase } from '../shared/sqlDatabase';

export type WorkspacePathTable = 'file_version' | 'file_annotation';

/** re-paths the entry `from` and everything below it */
export async function moveWorkspacePaths(db: SqlDatabase, table: WorkspacePathTable, workspace: string, from: string, to: string) {
  await db.execute(
    `UPDATE ${table} SET path = $3 || substr(path, $4) WHERE workspace = $1 AND (path = $2 OR substr(path, 1, $5) = $6)`,
    [workspace, from, to, sqlLength(from) + 1, sqlLength(from) + 1, `${from}/`],
  );
}

export async function deleteWorkspacePaths(db: SqlDatabase, table: WorkspacePathTable, workspace: string, path: string) {
  await db.execute(`DELETE FROM ${table} WHERE workspace = $1 AND (path = $2 OR substr(path, 1, $3) = $4)`, [
    workspace, path, sqlLength(path) + 1, `${path}/`,
  ]);
}
