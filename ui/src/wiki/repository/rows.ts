/**
 * Record-to-row mapping and the record statements (numbered and "?" forms).
 */
import { FIRST_VOLUME_ID } from '../data/schema';
import { parseJson, type SqlRow, type SqlValue } from '../../shared/sqlDatabase';
import type { ActionLogEntry, AnsweredDays, Annotation, NodeVersion, Node, Quiz, ReviewEntry, Source, SourceTrace, Tombstone, Translation, Tree } from '../records';
import { relativePagePath } from './pageFile';

function stringList(text: unknown): string[] {
  const v = parseJson(text);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}
const str = (v: SqlValue | undefined): string | undefined => (v === null || v === undefined ? undefined : String(v));

interface RecordStatement {
  columns: readonly string[];
  /** numbered form, for a statement run alone */
  numbered: string;
  /** "?" single-row template, for ScriptBatch.addRows */
  template: string;
}
function upsertStatement(table: string, columns: readonly string[], conflict: string): RecordStatement {
  const set = columns.filter((c) => !conflict.split(',').map((s) => s.trim()).includes(c)).map((c) => `${c} = excluded.${c}`).join(', ');
  const tail = ` ON CONFLICT(${conflict}) DO UPDATE SET ${set}`;
  return {
    columns,
    numbered: `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map((_, i) => `$${i + 1}`).join(', ')})${tail}`,
    template: `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(',')})${tail}`,
  };
}
function replaceStatement(table: string, columns: readonly string[]): RecordStatement {
  return {
    columns,
    numbered: `INSERT OR REPLACE INTO ${table} (${columns.join(', ')}) VALUES (${columns.map((_, i) => `$${i + 1}`).join(', ')})`,
    template: `INSERT OR REPLACE INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(',')})`,
  };
}

// ---- nodes ------------------------------------------------------------------------------------
export const NODE_COLUMNS = [
  'id', 'title', 'category_path', 'summary', 'tags', 'links', 'aliases', 'source_ids', 'tree_id', 'source_ref',
  'md_path', 'provenance', 'locked', 'flag', 'r', 's', 'd', 'view_count', 'last_reviewed_at', 'last_viewed_at',
  'last_verified_at', 'prev_body_md', 'deleted_at', 'sort_order', 'first_viewed_at', 'last_imported_at',
  'moved_at', 'moved_prev', 'created_at', 'updated_at',
] as const;
export const NODE_STATEMENT = upsertStatement('nodes', NODE_COLUMNS, 'id');
export const NODE_SELECT = `SELECT ${NODE_COLUMNS.join(', ')} FROM nodes`;

export function nodeValues(n: Node): SqlValue[] {
  const volume = n.treeId || FIRST_VOLUME_ID;
  return [
    n.id, n.title, n.categoryPath, n.summary, JSON.stringify(n.tags ?? []), JSON.stringify(n.links ?? []),
    JSON.stringify(n.aliases ?? []), JSON.stringify(n.sourceIds ?? []), volume, n.sourceRef ?? null,
    relativePagePath(volume, n.id), n.provenance, n.locked ? 1 : 0, n.flag, n.R, n.S, n.D, n.viewCount ?? 0,
    n.lastReviewedAt ?? null, n.lastViewedAt ?? null, n.lastVerifiedAt ?? null, n.prevBodyMd ?? null,
    n.deletedAt ?? null, n.sortOrder ?? null, n.firstViewedAt ?? null, n.lastImportedAt ?? null,
    n.moved?.at ?? null, n.moved ? n.moved.prev : null, n.createdAt, n.updatedAt,
  ];
}

export function nodeFromRow(r: SqlRow): Node {
  const node: Node = {
    id: String(r.id),
    title: String(r.title ?? ''),
    categoryPath: String(r.category_path ?? ''),
    summary: String(r.summary ?? ''),
    tags: stringList(r.tags),
    links: stringList(r.links),
    aliases: stringList(r.aliases),
    sourceIds: stringList(r.source_ids),
    treeId: r.tree_id ? String(r.tree_id) : FIRST_VOLUME_ID,
    provenance: String(r.provenance ?? 'llm_unverified'),
    locked: Number(r.locked) === 1,
    flag: String(r.flag ?? 'none'),
    R: Number(r.r ?? 0),
    S: Number(r.s ?? 1),
    D: Number(r.d ?? 5),
    viewCount: Number(r.view_count ?? 0),
    lastReviewedAt: str(r.last_reviewed_at) ?? null,
    lastViewedAt: str(r.last_viewed_at) ?? null,
    lastVerifiedAt: str(r.last_verified_at) ?? null,
    prevBodyMd: str(r.prev_body_md) ?? null,
    createdAt: String(r.created_at),
    updatedAt: String(r.updated_at),
    bodyMd: '',
  };
  if (r.source_ref !== null && r.source_ref !== undefined) node.sourceRef = String(r.source_ref);
  if (r.deleted_at !== null && r.deleted_at !== undefined) node.deletedAt = String(r.deleted_at);
  if (r.sort_order !== null && r.sort_order !== undefined) node.sortOrder = Number(r.sort_order);
  if (r.first_viewed_at !== null && r.first_viewed_at !== undefined) node.firstViewedAt = String(r.first_viewed_at);
  if (r.last_imported_at !== null && r.last_imported_at !== undefined) node.lastImportedAt = String(r.last_imported_at);
  if (r.moved_at !== null && r.moved_at !== undefined) node.moved = { at: String(r.moved_at), prev: r.moved_prev == null ? '' : String(r.moved_prev) };
  return node;
}

const NUMERIC_NODE_COLUMNS: ReadonlySet<string> = new Set(['locked', 'r', 's', 'd', 'view_count', 'sort_order']);
const NUMERIC_AT = NODE_COLUMNS.map((c) => NUMERIC_NODE_COLUMNS.has(c));
const wellFormed = (v: string) => (v as unknown as { isWellFormed(): boolean }).isWellFormed();

/** Whether a column keeps the value as given: a well-formed text in a text column, a finite number (not -0) in a numeric one. */
function keptAsGiven(numeric: boolean, v: SqlValue): boolean {
  if (v === null) return true;
  if (numeric) return typeof v === 'number' && Number.isFinite(v) && !Object.is(v, -0);
  return typeof v === 'string' && wellFormed(v);
}

/** A list column as reading it answers: a list of texts alone (no holes) is copied as it is. */
function listAsStored(given: unknown, text: SqlValue): string[] {
  if (Array.isArray(given)) {
    let plain = true;
    for (let i = 0; i < given.length && plain; i++) plain = typeof given[i] === 'string';
    if (plain) return given.slice() as string[];
  }
  return stringList(text);
}

/**
 * The record that reading back the row written from `n` answers, without the read; undefined when
 * the database may keep a value otherwise than it was given (then only a read tells). The same
 * record as `nodeFromRow` of those values, made from them directly.
 */
export function nodeAsStored(n: Node, values: SqlValue[] = nodeValues(n)): Node | undefined {
  for (let i = 0; i < NODE_COLUMNS.length; i++) if (!keptAsGiven(NUMERIC_AT[i]!, values[i]!)) return undefined;
  const v = values as (string | number | null)[];
  const node: Node = {
    id: String(v[0]),
    title: String(v[1] ?? ''),
    categoryPath: String(v[2] ?? ''),
    summary: String(v[3] ?? ''),
    tags: listAsStored(n.tags ?? [], v[4]!),
    links: listAsStored(n.links ?? [], v[5]!),
    aliases: listAsStored(n.aliases ?? [], v[6]!),
    sourceIds: listAsStored(n.sourceIds ?? [], v[7]!),
    treeId: v[8] ? String(v[8]) : FIRST_VOLUME_ID,
    provenance: String(v[11] ?? 'llm_unverified'),
    locked: Number(v[12]) === 1,
    flag: String(v[13] ?? 'none'),
    R: Number(v[14] ?? 0),
    S: Number(v[15] ?? 1),
    D: Number(v[16] ?? 5),
    viewCount: Number(v[17] ?? 0),
    lastReviewedAt: v[18] === null ? null : String(v[18]),
    lastViewedAt: v[19] === null ? null : String(v[19]),
    lastVerifiedAt: v[20] === null ? null : String(v[20]),
    prevBodyMd: v[21] === null ? null : String(v[21]),
    createdAt: String(v[28]),
    updatedAt: String(v[29]),
    bodyMd: '',
  };
  if (v[9] !== null) node.sourceRef = String(v[9]);
  if (v[22] !== null) node.deletedAt = String(v[22]);
  if (v[23] !== null) node.sortOrder = Number(v[23]);
  if (v[24] !== null) node.firstViewedAt = String(v[24]);
  if (v[25] !== null) node.lastImportedAt = String(v[25]);
  if (v[26] !== null) node.moved = { at: String(v[26]), prev: v[27] === null ? '' : String(v[27]) };
  return node;
}

// ---- trees ------------------------------------------------------------------------------------
export const TREE_COLUMNS = [
  'id', 'name', 'status', 'created_at', 'archived_at', 'updated_at', 'empty_categories', 'category_order',
  'published_volume_id', 'activated_at', 'answered_days',
] as const;
export const TREE_STATEMENT = replaceStatement('trees', TREE_COLUMNS);
export function treeValues(t: Tree): SqlValue[] {
  return [
    t.id, t.name, t.status, t.createdAt, t.archivedAt ?? null, t.updatedAt ?? t.createdAt,
    JSON.stringify(t.emptyCategories ?? []), JSON.stringify(t.categoryOrder ?? {}), t.publishedVolumeId ?? null,
    t.activatedAt ?? null, t.answeredDays ? JSON.stringify(t.answeredDays) : null,
  ];
}
export function treeFromRow(r: SqlRow): Tree {
  const t: Tree = {
    id: String(r.id),
    name: String(r.name ?? ''),
    status: r.status === 'archived' ? 'archived' : 'active',
    createdAt: String(r.created_at),
    updatedAt: r.updated_at == null ? String(r.created_at) : String(r.updated_at),
  };
  if (r.archived_at != null) t.archivedAt = String(r.archived_at);
  const empty = stringList(r.empty_categories);
  if (empty.length > 0) t.emptyCategories = empty;
  const order = parseJson(r.category_order);
  if (order && typeof order === 'object' && !Array.isArray(order)) {
    const kept: Record<string, number> = {};
    for (const [k, v] of Object.entries(order as Record<string, unknown>)) if (typeof v === 'number' && Number.isFinite(v)) kept[k] = v;
    if (Object.keys(kept).length > 0) t.categoryOrder = kept;
  }
  if (r.published_volume_id != null && r.published_volume_id !== '') t.publishedVolumeId = String(r.published_volume_id);
  if (r.activated_at != null && r.activated_at !== '') t.activatedAt = String(r.activated_at);
  const days = validAnsweredDays(parseJson(r.answered_days));
  if (days) t.answeredDays = days;
  return t;
}

/**
 * A stored answer-day count, or undefined when it is not one: `tz` a text, `n` a non-negative
 * integer, `h` an integer, `days` an object whose every value is an integer from 1 to `n`.
 * `first` is kept only when it is a number.
 */
export function validAnsweredDays(v: unknown): AnsweredDays | undefined {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return undefined;
  const { tz, n, h, first, days } = v as Record<string, unknown>;
  if (typeof tz !== 'string' || !Number.isInteger(n) || (n as number) < 0 || !Number.isInteger(h)) return undefined;
  if (!days || typeof days !== 'object' || Array.isArray(days)) return undefined;
  const count = n as number;
  for (const d of Object.values(days)) if (!Number.isInteger(d) || (d as number) < 1 || (d as number) > count) return undefined;
  return { tz, n: count, h: h as number, ...(typeof first === 'number' ? { first } : {}), days: days as Record<string, number> };
}

// ---- sources ----------------------------------------------------------------------------------
export const SOURCE_COLUMNS = ['id', 'imported_at', 'title', 'summary_md_path', 'summary', 'refs', 'created_at', 'updated_at', 'trace'] as const;
/** Keeps the stored summary_md_path: $4 is the fallback for a new row. */
export const SOURCE_NUMBERED =
  "INSERT OR REPLACE INTO sources (id, imported_at, title, summary_md_path, summary, refs, created_at, updated_at, trace) VALUES ($1, $2, $3, COALESCE((SELECT summary_md_path FROM sources WHERE id = $1), $4), $5, '[]', $2, $6, $7)";
export const SOURCE_TEMPLATE =
  'INSERT OR REPLACE INTO sources (id, imported_at, title, summary_md_path, summary, refs, created_at, updated_at, trace) VALUES (?,?,?,?,?,?,?,?,?)';

const TRACE_TEXT_MAX = 1000;
const TRACE_FILES_MAX = 50;
const TRACE_PAGES_MAX = 50;

const traceText = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '' && v.length <= TRACE_TEXT_MAX;

/** A relative path: with every backslash read as "/", it neither begins with "/" or a drive letter nor has a ".." part. */
function relativeTracePath(path: string): boolean {
  const p = path.replace(/\\/g, '/');
  return !p.startsWith('/') && !/^[A-Za-z]:/.test(p) && !p.split('/').includes('..');
}

/**
 * The normal form of a source's trace: non-blank texts of at most 1000 characters, the first 50
 * acceptable files (relative paths, kept as written) with at most 50 positive page numbers each.
 * Undefined when neither a chat nor a file is left; the input itself when nothing changed.
 */
export function normaliseTrace(trace: unknown): SourceTrace | undefined {
  if (!trace || typeof trace !== 'object' || Array.isArray(trace)) return undefined;
  const t = trace as Record<string, unknown>;
  const files: SourceTrace['files'] = [];
  for (const f of Array.isArray(t.files) ? t.files : []) {
    if (files.length === TRACE_FILES_MAX) break;
    if (!f || typeof f !== 'object') continue;
    const { path, pages } = f as Record<string, unknown>;
    if (!traceText(path) || !relativeTracePath(path)) continue;
    const kept = Array.isArray(pages) ? pages.filter((p): p is number => Number.isInteger(p) && p > 0).slice(0, TRACE_PAGES_MAX) : [];
    files.push(kept.length > 0 ? { path, pages: kept } : { path });
  }
  const chatId = traceText(t.chatId) ? t.chatId : undefined;
  const workspaceKey = traceText(t.workspaceKey) ? t.workspaceKey : undefined;
  if (!chatId && files.length === 0) return undefined;
  const out: SourceTrace = { ...(chatId ? { chatId } : {}), ...(workspaceKey ? { workspaceKey } : {}), files };
  return JSON.stringify(out) === JSON.stringify(trace) ? (trace as SourceTrace) : out;
}
export function sourceValues(s: Source): SqlValue[] {
  const trace = normaliseTrace(s.trace);
  return [s.id, s.importedAt, s.title ?? null, '', s.summaryMd ?? '', s.updatedAt || s.importedAt, trace ? JSON.stringify(trace) : null];
}
export function sourceFromRow(r: SqlRow): Source {
  const s: Source = {
    id: String(r.id),
    importedAt: String(r.imported_at),
    summaryMd: String(r.summary ?? ''),
    updatedAt: r.updated_at == null ? String(r.imported_at) : String(r.updated_at),
  };
  if (r.title != null && r.title !== '') s.title = String(r.title);
  const trace = normaliseTrace(parseJson(r.trace));
  if (trace) s.trace = trace;
  return s;
}

// ---- quiz, translations, annotations ----------------------------------------------------------
export const QUIZ_COLUMNS = ['id', 'node_id', 'kind', 'prompt', 'answer', 'options', 'explanation', 'created_at'] as const;
export const QUIZ_STATEMENT = upsertStatement('quiz', QUIZ_COLUMNS, 'id');
export function quizValues(q: Quiz, now: string): SqlValue[] {
  return [q.id, q.nodeId, q.kind, q.prompt, q.answer, q.options ? JSON.stringify(q.options) : null, q.explanation ?? null, now];
}
export function quizFromRow(r: SqlRow): Quiz {
  const q: Quiz = { id: String(r.id), nodeId: String(r.node_id), kind: String(r.kind), prompt: String(r.prompt), answer: String(r.answer) };
  const options = stringList(r.options);
  if (options.length > 0) q.options = options;
  if (r.explanation != null && r.explanation !== '') q.explanation = String(r.explanation);
  return q;
}

export const TRANSLATION_COLUMNS = ['id', 'node_id', 'lang', 'summary', 'body_md', 'created_at', 'updated_at'] as const;
export const TRANSLATION_STATEMENT = upsertStatement('node_translations', TRANSLATION_COLUMNS, 'id');
export function translationValues(t: Translation): SqlValue[] {
  return [t.id, t.nodeId, t.lang, t.summary ?? '', t.bodyMd, t.createdAt, t.updatedAt];
}
export function translationFromRow(r: SqlRow): Translation {
  return {
    id: String(r.id), nodeId: String(r.node_id), lang: String(r.lang), summary: String(r.summary ?? ''),
    bodyMd: String(r.body_md ?? ''), createdAt: String(r.created_at), updatedAt: String(r.updated_at),
  };
}

export const ANNOTATION_COLUMNS = ['id', 'node_id', 'lang', 'quote', 'prefix', 'suffix', 'note', 'color', 'created_at', 'updated_at'] as const;
export const ANNOTATION_STATEMENT = upsertStatement('annotations', ANNOTATION_COLUMNS, 'id');
export function annotationValues(a: Annotation): SqlValue[] {
  return [a.id, a.nodeId, a.lang ?? null, a.quote, a.prefix ?? '', a.suffix ?? '', a.note ?? '', a.color ?? '', a.createdAt, a.updatedAt];
}
export function annotationFromRow(r: SqlRow): Annotation {
  const a: Annotation = {
    id: String(r.id), nodeId: String(r.node_id), quote: String(r.quote), prefix: String(r.prefix ?? ''),
    suffix: String(r.suffix ?? ''), note: String(r.note ?? ''), createdAt: String(r.created_at), updatedAt: String(r.updated_at),
  };
  if (r.lang != null && r.lang !== '') a.lang = String(r.lang);
  if (r.color != null && r.color !== '') a.color = String(r.color);
  return a;
}

// ---- review log, tombstones, versions, action log ---------------------------------------------
export const REVIEW_TEMPLATE = 'INSERT INTO review_log (node_id, quiz_id, reviewed_at, correct) VALUES (?,?,?,?)';
export function reviewValues(e: ReviewEntry): SqlValue[] {
  return [e.nodeId, e.quizId, e.reviewedAt, e.correct ? 1 : 0];
}
export function reviewFromRow(r: SqlRow): ReviewEntry {
  return { nodeId: String(r.node_id), quizId: r.quiz_id == null ? '' : String(r.quiz_id), reviewedAt: String(r.reviewed_at), correct: Number(r.correct) === 1 };
}
export function tombstoneFromRow(r: SqlRow): Tombstone {
  return { id: String(r.id), kind: String(r.kind) as Tombstone['kind'], deletedAt: String(r.deleted_at) };
}
export function versionFromRow(r: SqlRow): NodeVersion {
  const v: NodeVersion = {
    id: String(r.id), nodeId: String(r.node_id), title: String(r.title ?? ''), summary: String(r.summary ?? ''),
    bodyMd: String(r.body_md ?? ''), createdAt: String(r.created_at),
  };
  if (r.source != null && r.source !== '') v.source = String(r.source);
  if (r.intent != null && r.intent !== '') v.intent = String(r.intent);
  return v;
}
export function actionLogValues(e: ActionLogEntry): SqlValue[] {
  const json = (v: unknown) => (v === undefined || v === null ? null : JSON.stringify(v));
  const held = Array.isArray(e.heldPages) && e.heldPages.length > 0 ? JSON.stringify(e.heldPages) : null;
  return [e.id, e.volumeId, e.at, e.source ?? '', e.intent ?? null, e.envelopeType, JSON.stringify(e.inverses ?? []), e.kind ?? 'accept', json(e.item), json(e.applied), json(e.items), held];
}
export function actionLogFromRow(r: SqlRow): ActionLogEntry {
  const inverses = parseJson(r.inverses_json);
  const e: ActionLogEntry = {
    id: String(r.id), volumeId: String(r.volume_id), at: Number(r.at), source: String(r.source ?? ''),
    envelopeType: String(r.envelope_type), inverses: Array.isArray(inverses) ? inverses : [],
    kind: r.kind === 'discard' ? 'discard' : 'accept',
  };
  if (r.intent != null) e.intent = String(r.intent);
  const item = parseJson(r.item);
  if (item !== undefined && item !== null) e.item = item;
  const applied = parseJson(r.applied);
  if (applied !== undefined && applied !== null) e.applied = applied;
  const items = parseJson(r.items);
  if (Array.isArray(items) && items.length > 0) e.items = items;
  const held = parseJson(r.held_pages);
  if (Array.isArray(held) && held.length > 0) e.heldPages = held;
  return e;
}
