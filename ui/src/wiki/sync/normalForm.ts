/**
 * Normal forms of the synced records and the canonical document.
 *
 * Each normaliser rebuilds its record with exactly its fields in their order, defaults filled and
 * optional fields left out; when the rebuilt record equals the input shallowly (same keys, same
 * order, identical values) the input itself is answered, so callers can compare by identity.
 */
import type {
  Annotation, DailyStat, InternalizedEvent, KnowledgeBaseExport, Node, Quiz, ReviewEntry, Source, Tombstone, Translation, Tree,
} from '../records';
import { normaliseTrace, validAnsweredDays } from '../repository/rows';
import { compareIds } from './canonical';

export type { KnowledgeBaseExport };

type Loose = Record<string, unknown>;

/**
 * Per kind, the records known to be in normal form (answered by its normaliser), so that the
 * many passes of a sync over the same records check each once. Records are never changed in
 * place once built.
 */
const known = () => new WeakSet<object>();
const NORMAL = {
  node: known(), source: known(), tree: known(), quiz: known(), reviewEntry: known(), tombstone: known(), translation: known(), annotation: known(),
};

function sameShallow<T>(input: T, out: Loose, normal: WeakSet<object>): T {
  const a = input as unknown as Loose;
  const ka = Object.keys(a);
  const kb = Object.keys(out);
  let same = ka.length === kb.length;
  for (let i = 0; same && i < ka.length; i++) same = ka[i] === kb[i] && a[ka[i]!] === out[kb[i]!];
  const answer = same ? input : (out as T);
  normal.add(answer as object);
  return answer;
}
const isKnown = (normal: WeakSet<object>, v: unknown) => typeof v === 'object' && v !== null && normal.has(v);

const text = (v: unknown): string => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));
const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const orNull = (v: unknown) => (v === undefined ? null : v);
const filled = (v: unknown): v is string => typeof v === 'string' && v !== '';
const num = (v: unknown, dflt: number): number => (typeof v === 'number' ? v : dflt);

export function normaliseNode(input: Node): Node {
  if (isKnown(NORMAL.node, input)) return input;
  const n = input as unknown as Loose;
  const out: Loose = {
    id: text(n.id),
    title: text(n.title),
    categoryPath: text(n.categoryPath),
    summary: text(n.summary),
    tags: list(n.tags),
    links: list(n.links),
    aliases: list(n.aliases),
    sourceIds: list(n.sourceIds),
    treeId: text(n.treeId),
  };
  if (n.sourceRef !== undefined && n.sourceRef !== null) out.sourceRef = n.sourceRef;
  out.provenance = text(n.provenance);
  out.locked = n.locked === true;
  out.flag = text(n.flag);
  out.R = num(n.R, 0);
  out.S = num(n.S, 1);
  out.D = num(n.D, 5);
  out.viewCount = num(n.viewCount, 0);
  out.lastReviewedAt = orNull(n.lastReviewedAt);
  out.lastViewedAt = orNull(n.lastViewedAt);
  out.lastVerifiedAt = orNull(n.lastVerifiedAt);
  out.prevBodyMd = orNull(n.prevBodyMd);
  if (filled(n.deletedAt)) out.deletedAt = n.deletedAt;
  if (n.sortOrder !== undefined && n.sortOrder !== null) out.sortOrder = n.sortOrder;
  if (filled(n.firstViewedAt)) out.firstViewedAt = n.firstViewedAt;
  if (filled(n.lastImportedAt)) out.lastImportedAt = n.lastImportedAt;
  const moved = n.moved as Loose | undefined | null;
  if (moved && typeof moved === 'object' && filled(moved.at)) {
    const prev = n.updatedAt === moved.at ? text(moved.prev) : '';
    const keys = Object.keys(moved);
    out.moved = keys.length === 2 && keys[0] === 'at' && keys[1] === 'prev' && moved.prev === prev ? moved : { at: moved.at, prev };
  }
  out.createdAt = text(n.createdAt);
  out.updatedAt = text(n.updatedAt);
  out.bodyMd = text(n.bodyMd);
  return sameShallow(input, out, NORMAL.node);
}

export function normaliseSource(input: Source): Source {
  if (isKnown(NORMAL.source, input)) return input;
  const s = input as unknown as Loose;
  const out: Loose = { id: text(s.id), importedAt: text(s.importedAt) };
  if (filled(s.title)) out.title = s.title;
  out.summaryMd = text(s.summaryMd);
  out.updatedAt = filled(s.updatedAt) ? s.updatedAt : out.importedAt;
  const trace = normaliseTrace(s.trace);
  if (trace) out.trace = trace;
  return sameShallow(input, out, NORMAL.source);
}

/** Only the entries whose value is a finite number; undefined when none remain. */
export function finiteEntries(v: unknown): Record<string, number> | undefined {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return undefined;
  const entries = Object.entries(v as Loose);
  const kept = entries.filter((e): e is [string, number] => typeof e[1] === 'number' && Number.isFinite(e[1]));
  if (kept.length === 0) return undefined;
  return kept.length === entries.length ? (v as Record<string, number>) : Object.fromEntries(kept);
}

export function normaliseTree(input: Tree): Tree {
  if (isKnown(NORMAL.tree, input)) return input;
  const t = input as unknown as Loose;
  const out: Loose = {
    id: text(t.id),
    name: text(t.name),
    status: t.status === 'archived' ? 'archived' : 'active',
    createdAt: text(t.createdAt),
    archivedAt: orNull(t.archivedAt),
  };
  out.updatedAt = filled(t.updatedAt) ? t.updatedAt : out.createdAt;
  if (Array.isArray(t.emptyCategories) && t.emptyCategories.length > 0) out.emptyCategories = t.emptyCategories;
  const order = finiteEntries(t.categoryOrder);
  if (order) out.categoryOrder = order;
  if (filled(t.publishedVolumeId)) out.publishedVolumeId = t.publishedVolumeId;
  if (filled(t.activatedAt)) out.activatedAt = t.activatedAt;
  const days = validAnsweredDays(t.answeredDays);
  if (days) out.answeredDays = JSON.stringify(days) === JSON.stringify(t.answeredDays) ? t.answeredDays : days;
  return sameShallow(input, out, NORMAL.tree);
}

export function normaliseQuiz(input: Quiz): Quiz {
  if (isKnown(NORMAL.quiz, input)) return input;
  const q = input as unknown as Loose;
  const out: Loose = { id: text(q.id), nodeId: text(q.nodeId), kind: text(q.kind), prompt: text(q.prompt), answer: text(q.answer) };
  if (Array.isArray(q.options) && q.options.length > 0) out.options = q.options;
  if (filled(q.explanation)) out.explanation = q.explanation;
  return sameShallow(input, out, NORMAL.quiz);
}

export function normaliseReviewEntry(input: ReviewEntry): ReviewEntry {
  if (isKnown(NORMAL.reviewEntry, input)) return input;
  const e = input as unknown as Loose;
  return sameShallow(input, { nodeId: text(e.nodeId), quizId: text(e.quizId), reviewedAt: text(e.reviewedAt), correct: e.correct === true }, NORMAL.reviewEntry);
}

export function normaliseTombstone(input: Tombstone): Tombstone {
  if (isKnown(NORMAL.tombstone, input)) return input;
  const t = input as unknown as Loose;
  return sameShallow(input, { id: text(t.id), kind: text(t.kind), deletedAt: text(t.deletedAt) }, NORMAL.tombstone);
}

export function normaliseTranslation(input: Translation): Translation {
  if (isKnown(NORMAL.translation, input)) return input;
  const t = input as unknown as Loose;
  return sameShallow(input, {
    id: text(t.id), nodeId: text(t.nodeId), lang: text(t.lang), summary: text(t.summary), bodyMd: text(t.bodyMd),
    createdAt: text(t.createdAt), updatedAt: text(t.updatedAt),
  }, NORMAL.translation);
}

export function normaliseAnnotation(input: Annotation): Annotation {
  if (isKnown(NORMAL.annotation, input)) return input;
  const a = input as unknown as Loose;
  return sameShallow(input, {
    id: text(a.id), nodeId: text(a.nodeId), lang: filled(a.lang) ? a.lang : null, quote: text(a.quote),
    prefix: text(a.prefix), suffix: text(a.suffix), note: text(a.note), color: filled(a.color) ? a.color : null,
    createdAt: text(a.createdAt), updatedAt: text(a.updatedAt),
  }, NORMAL.annotation);
}

/** `nodeId|quizId|reviewedAt|correct`: an answer's identity. */
export function answerKey(e: ReviewEntry): string {
  return `${e.nodeId}|${e.quizId ?? ''}|${e.reviewedAt}|${e.correct ? 'true' : 'false'}`;
}

/** `kind:id`: a deletion record's identity. */
export function tombstoneKey(t: Pick<Tombstone, 'kind' | 'id'>): string {
  return `${t.kind}:${t.id}`;
}

/** The time a page's content last changed: a move changes `updatedAt` but not this. */
export function contentTime(n: Node): string {
  if (n.moved && n.moved.at && n.updatedAt === n.moved.at) return n.moved.prev ?? '';
  return n.updatedAt ?? '';
}

function sortedBy<T>(items: T[], key: (t: T) => string): T[] {
  // A list read back from a canonical document is in order already: it is only checked.
  let inOrder = true;
  for (let i = 1; inOrder && i < items.length; i++) inOrder = compareIds(key(items[i - 1]!), key(items[i]!)) <= 0;
  if (inOrder) return items.slice();
  return items
    .map((item) => ({ item, k: key(item) }))
    .sort((a, b) => compareIds(a.k, b.k))
    .map((x) => x.item);
}
const byId = <T extends { id: string }>(items: T[]) => sortedBy(items, (t) => t.id);

/** Normalises every record of one kind's list. */
export const NORMALISERS = {
  nodes: normaliseNode,
  sources: normaliseSource,
  trees: normaliseTree,
  quizzes: normaliseQuiz,
  reviewLog: normaliseReviewEntry,
  tombstones: normaliseTombstone,
  translations: normaliseTranslation,
  annotations: normaliseAnnotation,
} as const;

/** Every list normalised and in canonical order, `version` 2. */
export function canonicalDocument(doc: Omit<KnowledgeBaseExport, 'version'> & { version?: number }): KnowledgeBaseExport {
  return {
    version: 2,
    nodes: byId(list<Node>(doc.nodes).map(normaliseNode)),
    sources: byId(list<Source>(doc.sources).map(normaliseSource)),
    trees: byId(list<Tree>(doc.trees).map(normaliseTree)),
    quizzes: byId(list<Quiz>(doc.quizzes).map(normaliseQuiz)),
    reviewLog: sortedBy(list<ReviewEntry>(doc.reviewLog).map(normaliseReviewEntry), answerKey),
    tombstones: sortedBy(list<Tombstone>(doc.tombstones).map(normaliseTombstone), tombstoneKey),
    translations: byId(list<Translation>(doc.translations).map(normaliseTranslation)),
    annotations: byId(list<Annotation>(doc.annotations).map(normaliseAnnotation)),
    dailyStats: byId(list<DailyStat>(doc.dailyStats)),
    internalizedEvents: byId(list<InternalizedEvent>(doc.internalizedEvents)),
  };
}

export function emptyDocument(): KnowledgeBaseExport {
  return {
    version: 2, nodes: [], sources: [], trees: [], quizzes: [], reviewLog: [], tombstones: [],
    translations: [], annotations: [], dailyStats: [], internalizedEvents: [],
  };
}

/**
 * A parsed whole cloud copy, or null when it is none: an object without `_projection` whose
 * five main members are lists; other lists default to empty, other members are dropped.
 */
export function readWholeCopy(parsed: unknown): KnowledgeBaseExport | null {
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
  const d = parsed as Loose;
  if ('_projection' in d) return null;
  for (const k of ['nodes', 'sources', 'trees', 'quizzes', 'reviewLog']) if (!Array.isArray(d[k])) return null;
  const opt = <T>(k: string) => (Array.isArray(d[k]) ? (d[k] as T[]) : []);
  return {
    version: 2,
    nodes: d.nodes as Node[], sources: d.sources as Source[], trees: d.trees as Tree[], quizzes: d.quizzes as Quiz[],
    reviewLog: d.reviewLog as ReviewEntry[], tombstones: opt('tombstones'), translations: opt('translations'),
    annotations: opt('annotations'), dailyStats: opt('dailyStats'), internalizedEvents: opt('internalizedEvents'),
  };
}

/** UTF-8 bytes of the compact JSON text. */
export function documentSize(doc: unknown): number {
  return new TextEncoder().encode(JSON.stringify(doc)).length;
}
