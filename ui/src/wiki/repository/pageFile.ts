/**
 * The page file (path, exact text, reading back) and id checks.
 */
import { utf8Length } from '../../shared/utf8';
import { FIRST_VOLUME_ID } from '../data/schema';
import type { Node } from '../records';

/** Plain name for the native side: 1-255 bytes, not "." or "..", no "/", ":", "\" or NUL. */
export function isPlainName(name: string): boolean {
  if (name === '.' || name === '..') return false;
  const bytes = utf8Length(name);
  // eslint-disable-next-line no-control-regex -- a NUL is one of the refused characters
  return bytes >= 1 && bytes <= 255 && !/[/:\\\u0000]/.test(name);
}

/**
 * Ids that come from outside (backups, cloud copies) must never become
 * file paths unchecked. Page and volume ids are plain names of 1-128 ASCII letters, digits, "_", "-".
 */
export const SAFE_ID = /^[A-Za-z0-9_-]{1,128}$/;
export function isSafeId(id: string): boolean {
  return SAFE_ID.test(id);
}

/** The first volume or page id of a document that is not a safe id, or null when all are. */
export function unsafeIdIn(doc: { trees: readonly { id: unknown }[]; nodes: readonly { id: unknown; treeId?: unknown }[] }): { what: 'volume' | 'page'; id: unknown } | null {
  const safe = (v: unknown) => typeof v === 'string' && isSafeId(v);
  for (const t of doc.trees) if (!safe(t.id)) return { what: 'volume', id: t.id };
  for (const n of doc.nodes) {
    if (!safe(n.id)) return { what: 'page', id: n.id };
    if (n.treeId !== undefined && n.treeId !== null && n.treeId !== '' && !safe(n.treeId)) return { what: 'volume', id: n.treeId };
  }
  return null;
}

export class InvalidIdError extends Error {
  constructor(tree: string, id: string) {
    super(`not a page file: ${tree}/${id}`);
    this.name = 'InvalidIdError';
  }
}

export function volumeOf(node: Pick<Node, 'treeId'>): string {
  return node.treeId ? node.treeId : FIRST_VOLUME_ID;
}

/** Joins a root and parts: "\" when the root contains a backslash, else "/". */
export function joinPath(root: string, ...parts: string[]): string {
  const sep = root.includes('\\') ? '\\' : '/';
  const trimmed = root.replace(/[\\/]+$/, '');
  return [trimmed, ...parts].join(sep);
}

export function relativePagePath(volume: string, id: string): string {
  return `${volume}/${id}.md`;
}

function needsQuotes(v: string): boolean {
  return v === '' || /[:#[\]{}"',\n]/.test(v) || /^\s|\s$/.test(v);
}

/** q(v): a header value, quoted when it needs quotes. */
export function q(v: string): string {
  if (!needsQuotes(v)) return v;
  const inner = v.replace(/[\r\n]+/g, ' ').replace(/\\/g, '\\\\').replace(/"/g, '\\"');
  return `"${inner}"`;
}

export function list(items: readonly string[]): string {
  return `[${items.map(q).join(', ')}]`;
}

/** The exact page file text for a record (body taken from `bodyMd`). */
export function pageFileText(node: Node, body: string = node.bodyMd): string {
  const lines = [
    '---',
    `id: ${node.id}`,
    `title: ${q(node.title)}`,
    `category_path: ${q(node.categoryPath)}`,
    `summary: ${q(node.summary)}`,
    `tags: ${list(node.tags ?? [])}`,
  ];
  if (node.aliases && node.aliases.length > 0) lines.push(`aliases: ${list(node.aliases)}`);
  if (node.sourceRef) lines.push(`source_ref: ${q(node.sourceRef)}`);
  lines.push(
    `provenance: ${node.provenance}`,
    `locked: ${node.locked ? 'true' : 'false'}`,
    `flag: ${node.flag}`,
    `created_at: ${node.createdAt}`,
    `updated_at: ${node.updatedAt}`,
    '---',
  );
  return `${lines.join('\n')}\n${body}\n`;
}

export interface FrontMatter {
  id?: string;
  title?: string;
  category_path?: string;
  summary?: string;
  source_ref?: string;
  provenance?: string;
  flag?: string;
  created_at?: string;
  updated_at?: string;
  locked?: boolean;
  tags?: string[];
  aliases?: string[];
}

export interface ParsedPageFile {
  frontMatter: FrontMatter;
  body: string;
}

export function unquote(value: string): string {
  const v = value.trim();
  if (v.length >= 2 && v.startsWith('"') && v.endsWith('"')) {
    return v.slice(1, -1).replace(/\\"/g, '"').replace(/\\\\/g, '\\');
  }
  return v;
}

export function parseList(value: string): string[] {
  const v = value.trim();
  if (!v.startsWith('[') || !v.endsWith(']')) return [];
  const inner = v.slice(1, -1).trim();
  const items: string[] = [];
  let cur = '';
  let inQuotes = false;
  for (let i = 0; i < inner.length; i++) {
    const c = inner[i]!;
    if (inQuotes && c === '\\' && i + 1 < inner.length) {
      cur += c + inner[i + 1]!;
      i++;
      continue;
    }
    if (c === '"') inQuotes = !inQuotes;
    if (c === ',' && !inQuotes) {
      items.push(cur);
      cur = '';
      continue;
    }
    cur += c;
  }
  items.push(cur);
  return items.map(unquote).filter((s) => s.length > 0);
}

/** Where the front matter's closing line begins (its "\n"), or -1 when the text has none. */
function frontMatterEnd(text: string): number {
  return text.startsWith('---\n') ? text.indexOf('\n---', 3) : -1;
}

/** The body after the front matter closing at `end`: its line and one final newline dropped. */
function bodyAfter(text: string, end: number): string {
  const from = text.charCodeAt(end + 4) === 10 ? end + 5 : end + 4;
  const to = text.length > from && text.charCodeAt(text.length - 1) === 10 ? text.length - 1 : text.length;
  return text.slice(from, to);
}

/** Reads a page file's text. */
export function parsePageFile(text: string): ParsedPageFile {
  const end = frontMatterEnd(text);
  if (end < 0) return { frontMatter: {}, body: text };
  const block = text.slice(4, end);
  const body = bodyAfter(text, end);
  const fm: FrontMatter = {};
  for (const line of block.split('\n')) {
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const key = line.slice(0, colon).trim();
    const value = line.slice(colon + 1).trim();
    switch (key) {
      case 'id':
      case 'title':
      case 'category_path':
      case 'summary':
      case 'source_ref':
      case 'provenance':
      case 'flag':
      case 'created_at':
      case 'updated_at':
        fm[key] = unquote(value);
        break;
      case 'locked':
        fm.locked = unquote(value) === 'true';
        break;
      case 'tags':
      case 'aliases':
        fm[key] = parseList(value);
        break;
      default:
        break;
    }
  }
  return { frontMatter: fm, body };
}

/**
 * A written text as reading its file answers it: invalid UTF-8 (here a lone surrogate) becomes
 * U+FFFD, a leading byte-order mark is dropped and CR LF becomes LF.
 */
export function textAsRead(text: string): string {
  const wellFormed = (text as unknown as { isWellFormed(): boolean }).isWellFormed()
    ? text
    : text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
  const bare = wellFormed.startsWith('\uFEFF') ? wellFormed.slice(1) : wellFormed;
  return bare.includes('\r\n') ? bare.replace(/\r\n/g, '\n') : bare;
}

/** The body of a page file's text. */
export function bodyOf(text: string): string {
  const end = frontMatterEnd(text);
  return end < 0 ? text : bodyAfter(text, end);
}

/** Conflict copy name: path without ".md", ".conflict-YYYYMMDD-HHMMSS", suffix, ".md". */
export function conflictCopyName(pagePath: string, at: Date, n = 1): string {
  const base = pagePath.replace(/\.md$/i, '');
  const p2 = (x: number) => String(x).padStart(2, '0');
  const stamp = `${String(at.getFullYear()).padStart(4, '0')}${p2(at.getMonth() + 1)}${p2(at.getDate())}-${p2(at.getHours())}${p2(at.getMinutes())}${p2(at.getSeconds())}`;
  return `${base}.conflict-${stamp}${n > 1 ? `-${n}` : ''}.md`;
}
