/**
 * Records the DesktopRepository keeps for the workspace features and the agent panel,
 * with their row mappings. Their owners give them meaning; here they are only stored.
 */
import type { SqlRow, SqlValue } from '../data/sqlDatabase';
import { parseJson } from './rows';

export interface AgentChatSummary {
  id: string;
  /** the custom title when the user gave one, else the title of the first message */
  title: string;
  named: boolean;
  provider: string;
  createdAt: string;
  updatedAt: string;
}

export interface AgentChat {
  sessionId: string | null;
  provider: string;
  items: unknown[];
}

export interface AgentChatInput {
  id: string;
  workspace: string;
  title: string;
  sessionId?: string | null;
  provider?: string | null;
  items: unknown[];
}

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

export const HIGHLIGHT_COLORS = ['powder', 'sage', 'sand', 'blush'] as const;
export type HighlightColor = (typeof HIGHLIGHT_COLORS)[number];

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

export interface OfficeProposal {
  id: string;
  path: string;
  status: string;
  at: number;
  engineId?: string | null;
  [field: string]: unknown;
}

export type Platform = 'linux' | 'macos' | 'windows';

export const DEFAULT_PROVIDER = 'claude';

const text = (v: SqlValue | undefined): string => (v === null || v === undefined ? '' : String(v));
const textOrNull = (v: SqlValue | undefined): string | null => (v === null || v === undefined ? null : String(v));

export function highlightColor(v: SqlValue | undefined): HighlightColor {
  return (HIGHLIGHT_COLORS as readonly string[]).includes(String(v)) ? (v as HighlightColor) : 'powder';
}

export function agentChatSummaryFromRow(r: SqlRow): AgentChatSummary {
  const custom = textOrNull(r.custom_title);
  return {
    id: text(r.id),
    title: custom ?? text(r.title),
    named: custom !== null,
    provider: textOrNull(r.provider) ?? DEFAULT_PROVIDER,
    createdAt: text(r.created_at),
    updatedAt: text(r.updated_at),
  };
}

export function agentChatFromRow(r: SqlRow): AgentChat {
  const items = parseJson(r.items);
  return { sessionId: textOrNull(r.session_id), provider: textOrNull(r.provider) ?? DEFAULT_PROVIDER, items: Array.isArray(items) ? items : [] };
}

export function fileVersionFromRow(r: SqlRow): FileVersion {
  return {
    id: text(r.id),
    path: text(r.path),
    content: text(r.content),
    source: textOrNull(r.source),
    createdAt: text(r.created_at),
    manifest: textOrNull(r.manifest),
    bytes: Number(r.bytes ?? 0),
  };
}

const encoder = new TextEncoder();
/** UTF-8 length of the content plus that of the manifest */
export function versionBytes(v: FileVersionInput): number {
  return encoder.encode(v.content).length + (v.manifest == null ? 0 : encoder.encode(v.manifest).length);
}

export function pdfAnnotationFromRow(r: SqlRow): PdfAnnotation {
  const rects = parseJson(r.rects);
  return {
    id: text(r.id),
    fingerprint: text(r.fingerprint),
    page: Number(r.page),
    rects: Array.isArray(rects) ? rects : [],
    quote: text(r.quote),
    color: highlightColor(r.color),
    note: text(r.note),
    path: text(r.path),
    createdAt: text(r.created_at),
    updatedAt: text(r.updated_at),
  };
}

export function fileAnnotationFromRow(r: SqlRow): FileAnnotation {
  const a: FileAnnotation = {
    id: text(r.id),
    workspace: text(r.workspace),
    path: text(r.path),
    quote: text(r.quote),
    prefix: text(r.prefix),
    suffix: text(r.suffix),
    color: highlightColor(r.color),
    note: text(r.note),
    createdAt: text(r.created_at),
    updatedAt: text(r.updated_at),
  };
  if (r.quote_offset !== null && r.quote_offset !== undefined) a.offset = Number(r.quote_offset);
  return a;
}

/** undefined when the locator does not parse */
export function bookmarkFromRow(r: SqlRow): FileBookmark | undefined {
  const locator = parseJson(r.locator);
  if (locator === undefined) return undefined;
  return {
    id: text(r.id),
    absPath: text(r.abs_path),
    fingerprint: textOrNull(r.fingerprint),
    kind: text(r.kind),
    locator,
    label: text(r.label),
    createdAt: text(r.created_at),
    updatedAt: text(r.updated_at),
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

/** Length in characters as SQLite's substr and length count them (code points). */
export function sqlLength(s: string): number {
  let n = 0;
  for (const _ of s) n++;
  return n;
}
