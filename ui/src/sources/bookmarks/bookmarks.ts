/**
 * Bookmarks in files, kept in the shared database (table file_bookmark) by absolute path, so
 * nested workspaces share them. The key is the path as the file system compares it.
 */
import { parseJson, rowText, rowTextOrNull, sqlLength, type OpenDatabase, type SqlRow } from '../../shared/sqlDatabase';

export interface FileBookmark {
  id: string;
  absPath: string;
  fingerprint: string | null;
  kind: string;
  locator: unknown;
  label: string;
  createdAt: string;
  updatedAt: string;
}

export type Platform = 'linux' | 'macos' | 'windows';

/** undefined when the locator does not parse */
function bookmarkFromRow(r: SqlRow): FileBookmark | undefined {
  const locator = parseJson(r.locator);
  if (locator === undefined) return undefined;
  return {
    id: rowText(r.id),
    absPath: rowText(r.abs_path),
    fingerprint: rowTextOrNull(r.fingerprint),
    kind: rowText(r.kind),
    locator,
    label: rowText(r.label),
    createdAt: rowText(r.created_at),
    updatedAt: rowText(r.updated_at),
  };
}

/** The stored absolute path of a bookmark and its key (case folded where the file system folds case). */
export function bookmarkPath(path: string, platform: Platform): { abs: string; key: string } {
  if (platform === 'linux') {
    const abs = path.replace(/\/+$/, '');
    return { abs, key: abs };
  }
  const abs = path.replace(/\\/g, '/').replace(/\/+$/, '');
  return { abs, key: abs.toLowerCase() };
}

export class BookmarkRows {
  constructor(
    private readonly db: OpenDatabase,
    private readonly platform: Platform = 'linux',
  ) {}

  private bookmarkPath(path: string) {
    return bookmarkPath(path, this.platform);
  }
  /** bookmarks of the files below `folder` (nested workspaces share them) */
  async listBookmarksUnder(folder: string): Promise<FileBookmark[]> {
    const prefix = `${this.bookmarkPath(folder).key}/`;
    const rows = await (await this.db()).select(
      'SELECT * FROM file_bookmark WHERE substr(path_key, 1, $1) = $2 ORDER BY created_at, id',
      [sqlLength(prefix), prefix],
    );
    return rows.map(bookmarkFromRow).filter((b): b is FileBookmark => b !== undefined);
  }
  async putBookmark(b: FileBookmark) {
    const { abs, key } = this.bookmarkPath(b.absPath);
    await (await this.db()).execute(
      'INSERT OR REPLACE INTO file_bookmark (id, abs_path, path_key, fingerprint, kind, locator, label, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)',
      [b.id, abs, key, b.fingerprint ?? null, b.kind, JSON.stringify(b.locator ?? null), b.label, b.createdAt, b.updatedAt],
    );
  }
  async deleteBookmark(id: string) {
    await (await this.db()).execute('DELETE FROM file_bookmark WHERE id = $1', [id]);
  }
  /** re-paths the bookmarks of `from` and of everything below it */
  async moveBookmarks(from: string, to: string) {
    const db = await this.db();
    const old = this.bookmarkPath(from);
    const target = this.bookmarkPath(to);
    const rows = await this.bookmarkRowsAt(old.key);
    // the part below `from` is taken from the stored path by components, as case folding may change lengths
    const depth = old.key.split('/').length;
    for (const r of rows) {
      const rest = String(r.abs_path).split('/').slice(depth).join('/');
      const abs = rest === '' ? target.abs : `${target.abs}/${rest}`;
      await db.execute('UPDATE file_bookmark SET abs_path = $2, path_key = $3 WHERE id = $1', [String(r.id), abs, this.bookmarkPath(abs).key]);
    }
  }
  async deleteBookmarksUnder(path: string) {
    const { key } = this.bookmarkPath(path);
    await (await this.db()).execute('DELETE FROM file_bookmark WHERE path_key = $1 OR substr(path_key, 1, $2) = $3', [key, sqlLength(key) + 1, `${key}/`]);
  }
  private async bookmarkRowsAt(key: string) {
    return (await this.db()).select('SELECT id, abs_path FROM file_bookmark WHERE path_key = $1 OR substr(path_key, 1, $2) = $3', [key, sqlLength(key) + 1, `${key}/`]);
  }
}
