/**
 * The stored versions of workspace files (table file_version): a text version keeps its
 * content, a document version its manifest of stored parts.
 */
import { placeholders, rowText, rowTextOrNull, slices, type OpenDatabase, type SqlRow } from '../../shared/sqlDatabase';
import { deleteWorkspacePaths, moveWorkspacePaths } from '../workspacePaths';

export interface FileVersion {
  id: string;
  path: string;
  content: string;
  source: string | null;
  createdAt: string;
  manifest: string | null;
  bytes: number;
}

export type FileVersionInput = Omit<FileVersion, 'bytes' | 'source' | 'manifest'> & { source?: string | null; manifest?: string | null };

function versionFromRow(r: SqlRow): FileVersion {
  return {
    id: rowText(r.id),
    path: rowText(r.path),
    content: rowText(r.content),
    source: rowTextOrNull(r.source),
    createdAt: rowText(r.created_at),
    manifest: rowTextOrNull(r.manifest),
    bytes: Number(r.bytes ?? 0),
  };
}

const encoder = new TextEncoder();
/** UTF-8 length of the content plus that of the manifest */
export function versionBytes(v: FileVersionInput): number {
  return encoder.encode(v.content).length + (v.manifest == null ? 0 : encoder.encode(v.manifest).length);
}

export class FileVersionStore {
  constructor(private readonly db: OpenDatabase) {}

  async listFileVersions(workspace: string, path: string): Promise<FileVersion[]> {
    const rows = await (await this.db()).select(
      'SELECT id, path, content, source, created_at, manifest, bytes FROM file_version WHERE workspace = $1 AND path = $2 ORDER BY created_at DESC, id DESC',
      [workspace, path],
    );
    return rows.map(versionFromRow);
  }
  async latestFileVersionStamp(workspace: string, path: string): Promise<{ createdAt: string; bytes: number } | null> {
    const [row] = await (await this.db()).select(
      'SELECT created_at, bytes FROM file_version WHERE workspace = $1 AND path = $2 ORDER BY created_at DESC, id DESC LIMIT 1',
      [workspace, path],
    );
    return row ? { createdAt: String(row.created_at), bytes: Number(row.bytes ?? 0) } : null;
  }
  async latestFileVersion(workspace: string, path: string): Promise<FileVersion | null> {
    const [row] = await (await this.db()).select(
      'SELECT id, path, content, source, created_at, manifest, bytes FROM file_version WHERE workspace = $1 AND path = $2 ORDER BY created_at DESC, id DESC LIMIT 1',
      [workspace, path],
    );
    return row ? versionFromRow(row) : null;
  }
  /** every stored manifest, so the part store can tell which parts are still referenced */
  async listFileManifests(): Promise<string[]> {
    const rows = await (await this.db()).select('SELECT manifest FROM file_version WHERE manifest IS NOT NULL');
    return rows.map((r) => String(r.manifest));
  }
  /** stores a version, keeps that file's `keep` newest, then applies the total size cap when given */
  async addFileVersion(workspace: string, v: FileVersionInput, keep: number, cap?: number) {
    const db = await this.db();
    await db.execute(
      'INSERT OR REPLACE INTO file_version (id, workspace, path, content, source, created_at, manifest, bytes) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)',
      [v.id, workspace, v.path, v.content, v.source ?? null, v.createdAt, v.manifest ?? null, versionBytes(v)],
    );
    // a negative LIMIT means no limit in SQLite
    const count = Number.isFinite(keep) ? Math.max(0, Math.floor(keep)) : 0;
    await db.execute(
      'DELETE FROM file_version WHERE workspace = $1 AND path = $2 AND id NOT IN (SELECT id FROM file_version WHERE workspace = $1 AND path = $2 ORDER BY created_at DESC, id DESC LIMIT $3)',
      [workspace, v.path, count],
    );
    if (cap !== undefined) await this.capFileHistory(cap);
  }
  /** over the cap: drop versions that are not the newest of their file, oldest first, until the excess is covered */
  async capFileHistory(cap: number) {
    const db = await this.db();
    const [sum] = await db.select('SELECT COALESCE(SUM(bytes), 0) AS total FROM file_version');
    let excess = Number(sum?.total ?? 0) - cap;
    if (!(excess > 0)) return;
    const rows = await db.select(
      'SELECT id, bytes FROM (SELECT id, bytes, created_at, ROW_NUMBER() OVER (PARTITION BY workspace, path ORDER BY created_at DESC, id DESC) AS rank FROM file_version) WHERE rank > 1 ORDER BY created_at, id',
    );
    const doomed: string[] = [];
    for (const r of rows) {
      if (excess <= 0) break;
      doomed.push(String(r.id));
      excess -= Number(r.bytes ?? 0);
    }
    for (const part of slices(doomed)) await db.execute(`DELETE FROM file_version WHERE id IN (${placeholders(part.length)})`, part);
  }
  /** paths whose newest version is older than `before`, by path */
  async listStaleFileHistories(workspace: string, before: string): Promise<string[]> {
    const rows = await (await this.db()).select(
      'SELECT path FROM file_version WHERE workspace = $1 GROUP BY path HAVING MAX(created_at) < $2 ORDER BY path',
      [workspace, before],
    );
    return rows.map((r) => String(r.path));
  }
  async moveFileVersions(workspace: string, from: string, to: string) {
    await moveWorkspacePaths(await this.db(), 'file_version', workspace, from, to);
  }
  async deleteFileVersions(workspace: string, path: string) {
    await deleteWorkspacePaths(await this.db(), 'file_version', workspace, path);
  }
}
