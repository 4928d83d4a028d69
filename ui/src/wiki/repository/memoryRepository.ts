/**
 * MemoryRepository, records in memory only.
 * The demo-volume seed is not built in; without a seed list the repository starts with
 * `defaultSeed` (one active volume "t_0001" and empty lists) unless one is passed in.
 */
import type {
  ActionLogEntry, Annotation, DailyStat, Edge, InternalizedEvent, Node, NodeVersion, Quiz, ReviewEntry,
  Source, Tombstone, Translation, Tree,
} from '../records';
import { bodyNotLoadedError, copyNode, isBodyUnloaded, writeOneByOne, type Repository, type WriteBatch } from './repository';

export interface MemorySeed {
  nodes?: Node[];
  edges?: Edge[];
  quizzes?: Quiz[];
  sources?: Source[];
  trees?: Tree[];
  reviewLog?: ReviewEntry[];
}

export const defaultSeed = (): Required<MemorySeed> => ({
  nodes: [],
  edges: [],
  quizzes: [],
  sources: [],
  trees: [{ id: 't_0001', name: '', status: 'active', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' }],
  reviewLog: [],
});

const clone = <T>(v: T): T => structuredClone(v);

function upsertBy<T>(list: T[], item: T, same: (a: T) => boolean): void {
  const i = list.findIndex(same);
  if (i >= 0) list[i] = item;
  else list.push(item);
}

export class MemoryRepository implements Repository {
  private nodes: Node[];
  private edges: Edge[];
  private quizzes: Quiz[];
  private sources: Source[];
  private trees: Tree[];
  private reviewLog: ReviewEntry[];
  private tombstones = new Map<string, Tombstone>();
  private versions: NodeVersion[] = [];
  private actionLog: ActionLogEntry[] = [];
  private translations: Translation[] = [];
  private annotations: Annotation[] = [];
  private dailyStats: DailyStat[] = [];
  private events: InternalizedEvent[] = [];

  constructor(seed: MemorySeed = {}, fallback: () => Required<MemorySeed> = defaultSeed) {
    const d = fallback();
    this.nodes = clone(seed.nodes ?? d.nodes).map((n) => copyNode(n));
    this.edges = clone(seed.edges ?? d.edges);
    this.quizzes = clone(seed.quizzes ?? d.quizzes);
    this.sources = clone(seed.sources ?? d.sources);
    this.trees = clone(seed.trees ?? d.trees);
    this.reviewLog = clone(seed.reviewLog ?? d.reviewLog);
  }

  async loadNodes() {
    return this.nodes.map((n) => copyNode(n));
  }
  async upsertNode(node: Node) {
    if (isBodyUnloaded(node) && node.bodyMd !== '') throw bodyNotLoadedError(node.id);
    const old = this.nodes.find((n) => n.id === node.id);
    const body = isBodyUnloaded(node) ? (old?.bodyMd ?? '') : node.bodyMd;
    upsertBy(this.nodes, copyNode(node, body), (n) => n.id === node.id);
  }
  writeBatch(batch: WriteBatch) {
    return writeOneByOne(this, batch);
  }
  async deleteNode(id: string) {
    this.nodes = this.nodes.filter((n) => n.id !== id);
    this.edges = this.edges.filter((e) => e.srcId !== id && e.dstId !== id);
    this.quizzes = this.quizzes.filter((q) => q.nodeId !== id);
    this.reviewLog = this.reviewLog.filter((r) => r.nodeId !== id);
    this.versions = this.versions.filter((v) => v.nodeId !== id);
    this.translations = this.translations.filter((t) => t.nodeId !== id);
    this.annotations = this.annotations.filter((a) => a.nodeId !== id);
  }
  async loadEdges() {
    return clone(this.edges);
  }
  async loadQuizzes() {
    return clone(this.quizzes);
  }
  async replaceNodeQuizzes(nodeId: string, quizzes: Quiz[]) {
    this.quizzes = [...this.quizzes.filter((q) => q.nodeId !== nodeId), ...clone(quizzes)];
  }
  async loadReviewLog() {
    return clone(this.reviewLog);
  }
  async appendReviewLog(entry: ReviewEntry) {
    this.reviewLog.push(clone(entry));
  }
  async deleteReviewLogForQuiz(quizId: string) {
    this.reviewLog = this.reviewLog.filter((r) => r.quizId !== quizId);
  }
  async deleteReviewLogForNode(nodeId: string) {
    this.reviewLog = this.reviewLog.filter((r) => r.nodeId !== nodeId);
  }
  async loadTrees() {
    return clone(this.trees);
  }
  async upsertTree(tree: Tree) {
    upsertBy(this.trees, clone(tree), (t) => t.id === tree.id);
  }
  async deleteTree(id: string) {
    this.trees = this.trees.filter((t) => t.id !== id);
  }
  async loadSources() {
    return clone(this.sources);
  }
  async upsertSource(s: Source) {
    upsertBy(this.sources, clone(s), (x) => x.id === s.id);
  }
  async deleteSource(id: string) {
    this.sources = this.sources.filter((s) => s.id !== id);
  }
  async loadTranslations() {
    return clone(this.translations);
  }
  async upsertTranslation(t: Translation) {
    upsertBy(this.translations, clone(t), (x) => x.id === t.id);
  }
  async deleteTranslation(id: string) {
    this.translations = this.translations.filter((t) => t.id !== id);
  }
  async loadAnnotations() {
    return clone(this.annotations);
  }
  async upsertAnnotation(a: Annotation) {
    upsertBy(this.annotations, clone(a), (x) => x.id === a.id);
  }
  async deleteAnnotation(id: string) {
    this.annotations = this.annotations.filter((a) => a.id !== id);
  }
  async loadTombstones() {
    return clone([...this.tombstones.values()]);
  }
  async putTombstone(t: Tombstone) {
    this.tombstones.set(`${t.kind}:${t.id}`, clone(t));
  }
  async clearTombstones() {
    this.tombstones.clear();
  }
  async deleteTombstones(keys: { kind: string; id: string }[]) {
    for (const k of keys) this.tombstones.delete(`${k.kind}:${k.id}`);
  }
  async addNodeVersion(v: NodeVersion) {
    upsertBy(this.versions, clone(v), (x) => x.id === v.id);
    const keep = new Set(
      this.versions
        .filter((x) => x.nodeId === v.nodeId)
        .sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0))
        .slice(0, 10),
    );
    this.versions = this.versions.filter((x) => x.nodeId !== v.nodeId || keep.has(x));
  }
  async listNodeVersions(nodeId: string) {
    return clone(
      this.versions
        .filter((x) => x.nodeId === nodeId)
        .sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0))
        .slice(0, 10),
    );
  }
  async deleteNodeVersionsForNode(nodeId: string) {
    this.versions = this.versions.filter((x) => x.nodeId !== nodeId);
  }
  async putActionLog(e: ActionLogEntry) {
    upsertBy(this.actionLog, clone(e), (x) => x.id === e.id);
    const keep = new Set(this.sortedLog(e.volumeId).slice(0, 100));
    this.actionLog = this.actionLog.filter((x) => x.volumeId !== e.volumeId || keep.has(x));
  }
  private sortedLog(volumeId: string) {
    return this.actionLog
      .filter((x) => x.volumeId === volumeId)
      .sort((a, b) => b.at - a.at || (a.id < b.id ? 1 : a.id > b.id ? -1 : 0));
  }
  async listActionLog(volumeId: string) {
    return clone(this.sortedLog(volumeId));
  }
  async deleteActionLog(id: string) {
    this.actionLog = this.actionLog.filter((x) => x.id !== id);
  }
  async loadDailyStats() {
    return clone(this.dailyStats);
  }
  async upsertDailyStat(s: DailyStat) {
    upsertBy(this.dailyStats, clone(s), (x) => x.id === s.id);
  }
  async loadInternalizedEvents() {
    return clone(this.events);
  }
  async putInternalizedEvents(events: InternalizedEvent[]) {
    for (const e of events) upsertBy(this.events, clone(e), (x) => x.id === e.id);
  }
  async deleteInternalizedEvents(ids: string[]) {
    const gone = new Set(ids);
    this.events = this.events.filter((e) => !gone.has(e.id));
  }
  async clearInternalizeHistory() {
    this.dailyStats = [];
    this.events = [];
  }
}
