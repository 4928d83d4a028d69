/**
 * The Repository interface, its errors and RowSet helpers.
 * Optional capabilities are optional methods: a caller tests `repo.loadBodies` before use.
 */
import type {
  ActionLogEntry, Annotation, DailyStat, Edge, InternalizedEvent, Node, NodeVersion, Quiz, ReviewEntry,
  KnowledgeBaseExport, RowSet, Source, SyncMark, Tombstone, Translation, Tree,
} from '../records';
import { BODY_UNLOADED } from '../records';

export interface Repository {
  loadNodes(): Promise<Node[]>;
  upsertNode(node: Node): Promise<void>;
  /** Many pages and their rows in one write; see `WriteBatch`. */
  writeBatch(batch: WriteBatch): Promise<WriteBatchResult>;
  deleteNode(id: string): Promise<void>;
  loadEdges(): Promise<Edge[]>;
  loadQuizzes(): Promise<Quiz[]>;
  replaceNodeQuizzes(nodeId: string, quizzes: Quiz[]): Promise<void>;
  loadReviewLog(): Promise<ReviewEntry[]>;
  appendReviewLog(entry: ReviewEntry): Promise<void>;
  deleteReviewLogForQuiz(quizId: string): Promise<void>;
  deleteReviewLogForNode(nodeId: string): Promise<void>;
  loadTrees(): Promise<Tree[]>;
  upsertTree(tree: Tree): Promise<void>;
  deleteTree(id: string): Promise<void>;
  loadSources(): Promise<Source[]>;
  upsertSource(source: Source): Promise<void>;
  deleteSource(id: string): Promise<void>;
  loadTranslations(): Promise<Translation[]>;
  upsertTranslation(t: Translation): Promise<void>;
  deleteTranslation(id: string): Promise<void>;
  loadAnnotations(): Promise<Annotation[]>;
  upsertAnnotation(a: Annotation): Promise<void>;
  deleteAnnotation(id: string): Promise<void>;
  loadTombstones(): Promise<Tombstone[]>;
  putTombstone(t: Tombstone): Promise<void>;
  clearTombstones(): Promise<void>;
  deleteTombstones(keys: { kind: string; id: string }[]): Promise<void>;
  addNodeVersion(v: NodeVersion): Promise<void>;
  listNodeVersions(nodeId: string): Promise<NodeVersion[]>;
  deleteNodeVersionsForNode(nodeId: string): Promise<void>;
  putActionLog(e: ActionLogEntry): Promise<void>;
  listActionLog(volumeId: string): Promise<ActionLogEntry[]>;
  deleteActionLog(id: string): Promise<void>;
  loadDailyStats(): Promise<DailyStat[]>;
  upsertDailyStat(s: DailyStat): Promise<void>;
  loadInternalizedEvents(): Promise<InternalizedEvent[]>;
  putInternalizedEvents(events: InternalizedEvent[]): Promise<void>;
  deleteInternalizedEvents(ids: string[]): Promise<void>;
  clearInternalizeHistory(): Promise<void>;

  // optional capabilities
  loadNodeIndex?(): Promise<Node[]>;
  /** The volume ids that pages name (trashed pages included), without reading the pages. */
  loadPageVolumes?(): Promise<string[]>;
  loadBodies?(ids: string[]): Promise<Map<string, string>>;
  loadRowsById?(req: RowsByIdRequest): Promise<RowsById>;
  loadNodeRecords?(ids: string[]): Promise<NodeRecords>;
  loadReviewLogFor?(ids: string[]): Promise<ReviewEntry[]>;
  /** Review entries whose page no longer exists. */
  loadReviewLogOrphans?(): Promise<ReviewEntry[]>;
  writeMark?(id: string): number;
  writing?(id: string): boolean;
  idle?(): Promise<void>;
  /** the marks after `after` (without it: after the pushed watermark) and that watermark */
  loadSyncMarks?(after?: number): Promise<{ marks: SyncMark[]; pushedThrough: number }>;
  /** the watermark `loadSyncMarks()` answers, without reading the marks */
  loadSyncWatermark?(): Promise<number>;
  markSyncPushed?(seq: number): Promise<void>;
  markSync?(marks: { kind: string; treeId: string; nodeId: string }[]): Promise<void>;
  exportSyncRows?(req: SyncRowsRequest): Promise<SyncRows>;
  markExternalEdits?(volumeId?: string): Promise<number>;
  /**
   * Writes the page files of pages that have no row yet ahead of their batch (a pull's new pages,
   * while the rest of it downloads); a `writeBatch` of the very same page text then takes the
   * file as written. Failures are left to that batch.
   */
  writePagesAhead?(nodes: Node[]): Promise<void>;
  /** Removes the files written ahead that no batch took, of pages that still have no row. */
  dropPagesAhead?(): Promise<void>;
  /** The journaled whole replace; without it a replace goes row by row. */
  replaceKnowledgeBase?(kb: KnowledgeBaseExport): Promise<void>;
  /** Writes a backup copy folder beside the wiki folder; answers its path. */
  archiveKnowledgeBase?(name: string, exportText: string): Promise<string>;
}

/**
 * Pages with their rows, written together. Each page is written as `upsertNode` writes it; a page
 * that cannot be written is reported in `failed` and every row of the batch keyed by it (quiz set,
 * versions, language versions, highlights) is left out. The other rows go in one transaction.
 * `deleteNodes` removes pages with all their rows and files, as `deleteNode` does; a page both
 * written and deleted ends deleted.
 */
export interface WriteBatch {
  /** Volumes, written as `upsertTree` writes each, ahead of the batch's other rows; none when one id is unsafe. */
  trees?: Tree[];
  nodes?: Node[];
  /** Each page's whole quiz set, replacing the stored one. */
  quizSets?: { nodeId: string; quizzes: Quiz[] }[];
  sources?: Source[];
  versions?: NodeVersion[];
  translations?: Translation[];
  annotations?: Annotation[];
  tombstones?: Tombstone[];
  deleteNodes?: string[];
  /**
   * Rows taken from the cloud copy by the sync's apply, which compares what it wrote with the
   * head itself: the batched rows raise no change marks.
   */
  synced?: boolean;
  /** Answer `stored`. */
  answerStored?: boolean;
}
export interface WriteBatchResult {
  /** Pages of `nodes` that were not written, with the reason. */
  failed: { id: string; error: unknown }[];
  /**
   * With `answerStored`, where the Repository can tell without a read: written pages as reading
   * them back now answers, each as its index entry (body not loaded) and its body. Pages not
   * listed are read back as usual.
   */
  stored?: { node: Node; body: string }[];
}

/** The batch without the rows of the given pages. */
export function withoutPages(batch: WriteBatch, failed: ReadonlySet<string>): WriteBatch {
  if (failed.size === 0) return batch;
  return {
    ...batch,
    nodes: batch.nodes?.filter((n) => !failed.has(n.id)),
    quizSets: batch.quizSets?.filter((x) => !failed.has(x.nodeId)),
    versions: batch.versions?.filter((x) => !failed.has(x.nodeId)),
    translations: batch.translations?.filter((x) => !failed.has(x.nodeId)),
    annotations: batch.annotations?.filter((x) => !failed.has(x.nodeId)),
  };
}

/** A batch through the one-record operations, in the batch's order of kinds. */
export async function writeOneByOne(repo: Repository, batch: WriteBatch): Promise<WriteBatchResult> {
  const failed: WriteBatchResult['failed'] = [];
  for (const t of batch.trees ?? []) await repo.upsertTree(t);
  for (const n of batch.nodes ?? []) {
    try {
      await repo.upsertNode(n);
    } catch (error) {
      failed.push({ id: n.id, error });
    }
  }
  const rest = withoutPages(batch, new Set(failed.map((f) => f.id)));
  for (const q of rest.quizSets ?? []) await repo.replaceNodeQuizzes(q.nodeId, q.quizzes);
  for (const x of rest.sources ?? []) await repo.upsertSource(x);
  for (const x of rest.versions ?? []) await repo.addNodeVersion(x);
  for (const x of rest.translations ?? []) await repo.upsertTranslation(x);
  for (const x of rest.annotations ?? []) await repo.upsertAnnotation(x);
  for (const x of rest.tombstones ?? []) await repo.putTombstone(x);
  for (const id of rest.deleteNodes ?? []) await repo.deleteNode(id);
  return { failed };
}

export interface RowsByIdRequest {
  nodes?: string[];
  quizNodes?: string[];
  translations?: string[];
  annotations?: string[];
}
export interface RowsById {
  nodes: Node[];
  quizzes: Quiz[];
  translations: Translation[];
  annotations: Annotation[];
}
export interface NodeRecords {
  quizzes: Quiz[];
  translations: Translation[];
  annotations: Annotation[];
}
export type SyncRowsRequest = { all: true } | { volumes: { treeId: string; shards: number[] }[]; orphans?: boolean };
export interface SyncRows {
  nodes: Node[];
  quizzes: Quiz[];
  translations: Translation[];
  annotations: Annotation[];
  reviewLog: (ReviewEntry & { key: number })[];
}

export interface RepositoryHooks {
  onWrite?: (rows: RowSet) => void;
  onOutsideEdits?: (ids: string[]) => void;
  onPageWriteFailed?: (node: Node, error: unknown) => void;
  onPageWritten?: (id: string) => void;
  onRestoreStarted?: () => void;
  /** true when a settle took over a dead owner's committed run, false when this window replaced. */
  onKnowledgeBaseReplaced?: (foundBySettle: boolean) => void;
  onRestorePending?: (files: string[]) => void;
}

function named(name: string, message: string): Error {
  const e = new Error(message);
  e.name = name;
  return e;
}
export const bodyNotLoadedError = (id: string) =>
  named('BodyNotLoadedError', `Refusing to write page ${id}: its body was never loaded, so the new body would replace it blind`);
export const pageUnreadableError = (id: string) =>
  named('PageUnreadableError', `Page ${id} could not be read from disk; nothing was written. Close any program holding it and try again`);

export const restoreInProgressError = () =>
  named('RestoreInProgressError', 'Another restore is running right now; try again when it has finished');
export const restoreUnfinishedError = () =>
  named('RestoreUnfinishedError', 'Cannot restore yet: an earlier restore still has page files to move');

export function isBodyUnloaded(node: Node): boolean {
  return node[BODY_UNLOADED] === true;
}

/** A copy of a record; filling in a body removes the not-loaded mark. */
export function copyNode(node: Node, body?: string): Node {
  const copy: Node = structuredClone({ ...node, [BODY_UNLOADED]: undefined });
  delete copy[BODY_UNLOADED];
  if (body !== undefined) copy.bodyMd = body;
  else if (isBodyUnloaded(node)) copy[BODY_UNLOADED] = true;
  return copy;
}

export function unloadedNode(node: Node): Node {
  const copy = copyNode(node, '');
  copy[BODY_UNLOADED] = true;
  return copy;
}

export function mergeRowSets(a: RowSet, b: RowSet): RowSet {
  const out: RowSet = {};
  for (const k of ['nodes', 'quizzes', 'translations', 'annotations', 'reviewLog', 'agentInboxReopened'] as const) {
    const set = new Set([...(a[k] ?? []), ...(b[k] ?? [])]);
    if (set.size > 0) out[k] = [...set];
  }
  if (a.trees || b.trees) out.trees = true;
  if (a.agentInbox || b.agentInbox) out.agentInbox = true;
  return out;
}

export function isEmptyRowSet(r: RowSet): boolean {
  return Object.keys(mergeRowSets(r, {})).length === 0;
}
