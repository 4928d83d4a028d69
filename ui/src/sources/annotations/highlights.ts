/**
 * Highlights kept in the shared database: on PDF pages (table pdf_annotation, by document
 * fingerprint) and in workspace text files (table file_annotation, by workspace path).
 */
import { parseJson, rowText, type OpenDatabase, type SqlRow } from '../../shared/sqlDatabase';
import { deleteWorkspacePaths, moveWorkspacePaths } from '../workspacePaths';

import { highlightColor, type HighlightColor } from '../../shared/annotations/colors';
export { HIGHLIGHT_COLORS, highlightColor, type HighlightColor } from '../../shared/annotations/colors';

export interface PdfAnnotation {
  id: string;
  fingerprint: string;
  page: number;
  rects: unknown[];
  quote: string;
  color: HighlightColor;
  note: string;
  path: string;
  createdAt: string;
  updatedAt: string;
}

export interface FileAnnotation {
  id: string;
  workspace: string;
  path: string;
  quote: string;
  prefix: string;
  suffix: string;
  color: HighlightColor;
  note: string;
  createdAt: string;
  updatedAt: string;
  offset?: number;
}

function pdfAnnotationFromRow(r: SqlRow): PdfAnnotation {
  const rects = parseJson(r.rects);
  return {
    id: rowText(r.id),
    fingerprint: rowText(r.fingerprint),
    page: Number(r.page),
    rects: Array.isArray(rects) ? rects : [],
    quote: rowText(r.quote),
    color: highlightColor(r.color),
    note: rowText(r.note),
    path: rowText(r.path),
    createdAt: rowText(r.created_at),
    updatedAt: rowText(r.updated_at),
  };
}

function fileAnnotationFromRow(r: SqlRow): FileAnnotation {
  const a: FileAnnotation = {
    id: rowText(r.id),
    workspace: rowText(r.workspace),
    path: rowText(r.path),
    quote: rowText(r.quote),
    prefix: rowText(r.prefix),
    suffix: rowText(r.suffix),
    color: highlightColor(r.color),
    note: rowText(r.note),
    createdAt: rowText(r.created_at),
    updatedAt: rowText(r.updated_at),
  };
  if (r.quote_offset !== null && r.quote_offset !== undefined) a.offset = Number(r.quote_offset);
  return a;
}

export class HighlightStore {
  constructor(private readonly db: OpenDatabase) {}

  async listPdfAnnotations(fingerprint: string): Promise<PdfAnnotation[]> {
    const rows = await (await this.db()).select('SELECT * FROM pdf_annotation WHERE fingerprint = $1 ORDER BY page, created_at, id', [fingerprint]);
    return rows.map(pdfAnnotationFromRow);
  }
  async putPdfAnnotation(a: PdfAnnotation) {
    await (await this.db()).execute(
      'INSERT OR REPLACE INTO pdf_annotation (id, fingerprint, page, rects, quote, color, note, path, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)',
      [a.id, a.fingerprint, a.page, JSON.stringify(a.rects ?? []), a.quote, a.color, a.note ?? '', a.path ?? '', a.createdAt, a.updatedAt],
    );
  }
  async deletePdfAnnotation(id: string) {
    await (await this.db()).execute('DELETE FROM pdf_annotation WHERE id = $1', [id]);
  }

  async listFileAnnotations(workspace: string, path: string): Promise<FileAnnotation[]> {
    const rows = await (await this.db()).select('SELECT * FROM file_annotation WHERE workspace = $1 AND path = $2 ORDER BY created_at, id', [workspace, path]);
    return rows.map(fileAnnotationFromRow);
  }
  async putFileAnnotation(a: FileAnnotation) {
    await (await this.db()).execute(
      'INSERT OR REPLACE INTO file_annotation (id, workspace, path, quote, prefix, suffix, color, note, created_at, updated_at, quote_offset) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)',
      [a.id, a.workspace, a.path, a.quote, a.prefix ?? '', a.suffix ?? '', a.color, a.note ?? '', a.createdAt, a.updatedAt, a.offset ?? null],
    );
  }
  async deleteFileAnnotation(id: string) {
    await (await this.db()).execute('DELETE FROM file_annotation WHERE id = $1', [id]);
  }
  async deleteFileAnnotations(workspace: string, path: string) {
    await deleteWorkspacePaths(await this.db(), 'file_annotation', workspace, path);
  }
  async annotatedFiles(workspace: string): Promise<string[]> {
    const rows = await (await this.db()).select('SELECT DISTINCT path FROM file_annotation WHERE workspace = $1 ORDER BY path', [workspace]);
    return rows.map((r) => String(r.path));
  }
  async moveFileAnnotations(workspace: string, from: string, to: string) {
    await moveWorkspacePaths(await this.db(), 'file_annotation', workspace, from, to);
  }
}
