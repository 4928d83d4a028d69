/**
 * The local side of the shard sync: which pieces changed since the last push (the dirty set, read
 * from the change marks) and a local slice of the knowledge base for a set of shards and volumes.
 */
import type { DailyStat, InternalizedEvent, Node, ReviewEntry, Source, Tombstone, Tree } from '../records';
import { compareIds } from './canonical';
import type { Repository, SyncRows } from '../repository/repository';
import { pageShard } from '../data/fnv';
import { ORPHANS, SHARD_COUNT } from './parts';
import type { KnowledgeBaseExport } from './normalForm';

export interface DirtySet {
  all: boolean;
  global: boolean;
  /** volumes whose day or event records changed */
  meta: Set<string>;
  /** volume id to the shard indexes (K = 6) with a changed page or per-page record */
  shards: Map<string, Set<number>>;
  /** shard indexes of per-page records whose page does not exist */
  orphans: Set<number>;
}

export interface DirtyRead {
  dirty: DirtySet;
  /** the greatest mark sequence read (or the pushed watermark); null without change marks */
  watermark: number | null;
}

export const emptyDirty = (): DirtySet => ({ all: false, global: false, meta: new Set(), shards: new Map(), orphans: new Set() });
export const allDirty = (): DirtySet => ({ ...emptyDirty(), all: true });

export function isDirtyEmpty(d: DirtySet): boolean {
  return !d.all && !d.global && d.meta.size === 0 && d.orphans.size === 0 && [...d.shards.values()].every((s) => s.size === 0);
}

interface Log { warn(message: string, e?: unknown): void }

const OUTSIDE_EDITS_FAILED = '[sync] could not check page files for outside edits';

export interface DirtyOptions {
  /** the store's active volume, if any */
  activeTreeId: string | null;
  /** true when the window gained focus since the last look; the look clears it */
  takeFocusFlag(): boolean;
  log: Log;
  /** page files edited outside were taken in: the store must read them before anything is compared */
  onOutsideEdits?: () => Promise<void>;
  /** looks for outside edits of one volume (all without one); the Repository's own by default */
  lookForOutsideEdits?: OutsideLook;
}

/** Takes in the page files of a volume (every volume without one) edited outside; answers how many. */
export type OutsideLook = (volume?: string) => Promise<number>;

const repositoryLook = (repo: Repository): OutsideLook | null => (repo.markExternalEdits ? (v) => repo.markExternalEdits!(v) : null);

/**
 * Looks for outside edits, then reads the local changes. `watermarkOnly`: the marks are read for
 * their watermark alone and the dirty set answered is "all" (for a sync without a known head,
 * whose push is whole whatever the marks hold).
 */
export async function readDirty(repo: Repository, options: DirtyOptions, watermarkOnly = false): Promise<DirtyRead> {
  if (!repo.loadSyncMarks) return { dirty: allDirty(), watermark: null };
  const wide = options.takeFocusFlag();
  const look = options.lookForOutsideEdits ?? repositoryLook(repo);
  if (options.activeTreeId && look) {
    try {
      const taken = await look(wide ? undefined : options.activeTreeId);
      if (taken > 0) await options.onOutsideEdits?.();
    } catch (e) {
      options.log.warn(OUTSIDE_EDITS_FAILED, e);
    }
  }
  return readMarks(repo, watermarkOnly);
}

/**
 * The dirty set and watermark from the change marks alone, without looking for outside edits;
 * `watermarkOnly` as for `readDirty`.
 */
export async function readMarks(repo: Repository, watermarkOnly = false): Promise<DirtyRead> {
  if (!repo.loadSyncMarks) return { dirty: allDirty(), watermark: null };
  if (watermarkOnly) {
    if (repo.loadSyncWatermark) return { dirty: allDirty(), watermark: await repo.loadSyncWatermark() };
    return { dirty: allDirty(), watermark: (await readMarks(repo)).watermark };
  }
  const { marks, pushedThrough } = await repo.loadSyncMarks();
  const dirty = emptyDirty();
  let watermark = pushedThrough;
  for (const m of marks) {
    if (m.seq > watermark) watermark = m.seq;
    switch (m.kind) {
      case 'all': dirty.all = true; break;
      case 'g': dirty.global = true; break;
      case 'm': dirty.meta.add(m.treeId); break;
      case 'o': dirty.orphans.add(pageShard(m.nodeId)); break;
      case 'n': {
        const set = dirty.shards.get(m.treeId) ?? new Set<number>();
        set.add(pageShard(m.nodeId));
        dirty.shards.set(m.treeId, set);
        break;
      }
    }
  }
  return { dirty, watermark };
}

export interface SliceRequest {
  /** the whole knowledge base */
  everything?: boolean;
  shards?: Map<string, Iterable<number>>;
  whole?: Iterable<string>;
  pages?: Iterable<string>;
  /** volumes looked at for page files edited outside besides the whole ones */
  look?: Iterable<string>;
  stats: 'all' | Iterable<string>;
}

const ALL_SHARDS = Array.from({ length: SHARD_COUNT }, (_, k) => k);
const volumeOf = (n: Pick<Node, 'treeId'>) => n.treeId || ORPHANS;

export async function readSlice(
  repo: Repository, req: SliceRequest, log: Log, onOutsideEdits?: () => Promise<void>, lookForOutsideEdits?: OutsideLook,
): Promise<KnowledgeBaseExport> {
  const shards = new Map<string, Set<number>>();
  const add = (volume: string, ks: Iterable<number>) => {
    const set = shards.get(volume || ORPHANS) ?? new Set<number>();
    for (const k of ks) set.add(k);
    shards.set(volume || ORPHANS, set);
  };
  for (const [v, ks] of req.shards ?? []) add(v, ks);
  const whole = [...(req.whole ?? [])];
  for (const v of whole) add(v, ALL_SHARDS);
  const pages = [...(req.pages ?? [])];
  if (pages.length > 0) {
    const index = await (repo.loadNodeIndex ? repo.loadNodeIndex() : repo.loadNodes());
    const volume = new Map(index.map((n) => [n.id, volumeOf(n)]));
    for (const id of pages) add(volume.get(id) ?? ORPHANS, [pageShard(id)]);
  }
  const look = lookForOutsideEdits ?? repositoryLook(repo);
  if (look) {
    let taken = 0;
    for (const v of new Set([...whole, ...(req.look ?? [])])) {
      if (v === ORPHANS || v === '') continue;
      try {
        taken += await look(v);
      } catch (e) {
        log.warn(OUTSIDE_EDITS_FAILED, e);
      }
    }
    if (taken > 0) await onOutsideEdits?.();
  }
  const wantStats = req.stats === 'all' ? null : new Set([...req.stats].map((v) => v || ORPHANS));
  const [trees, sources, tombstones, dailyStats, internalizedEvents, rows] = await Promise.all([
    repo.loadTrees(), repo.loadSources(), repo.loadTombstones(),
    wantStats?.size === 0 ? Promise.resolve([]) : repo.loadDailyStats(),
    wantStats?.size === 0 ? Promise.resolve([]) : repo.loadInternalizedEvents(),
    req.everything ? readAllRows(repo) : readShardRows(repo, shards),
  ]);
  const statsOf = <T extends { treeId: string }>(l: T[]) => (wantStats ? l.filter((x) => wantStats.has(x.treeId || ORPHANS)) : l);
  return sliceOf(trees, sources, tombstones, rows, statsOf(dailyStats), statsOf(internalizedEvents));
}

type Rows = Omit<SyncRows, 'reviewLog'> & { reviewLog: ReviewEntry[] };

const emptyExport = (): KnowledgeBaseExport => ({
  version: 2, trees: [], sources: [], tombstones: [], nodes: [], quizzes: [], translations: [], annotations: [], reviewLog: [], dailyStats: [], internalizedEvents: [],
});

/** A slice of the rows read; the answers lose their row key. */
function sliceOf(
  trees: Tree[], sources: Source[], tombstones: Tombstone[], rows: Rows,
  dailyStats: DailyStat[] = [], internalizedEvents: InternalizedEvent[] = [],
): KnowledgeBaseExport {
  return {
    version: 2, trees, sources, tombstones,
    nodes: rows.nodes, quizzes: rows.quizzes, translations: rows.translations, annotations: rows.annotations,
    reviewLog: rows.reviewLog.map(({ nodeId, quizId, reviewedAt, correct }): ReviewEntry => ({ nodeId, quizId, reviewedAt, correct })),
    dailyStats, internalizedEvents,
  };
}

/**
 * The whole local document a volume at a time, for a whole push that cuts and uploads each
 * volume's parts while later volumes are read.
 */
export interface VolumeSlices {
  /** the volumes, sources and deletion records; no pages, records or statistics */
  frame: KnowledgeBaseExport;
  /** every volume the document holds pages, records or statistics in (volume records included), in id order */
  volumes: string[];
  /** one volume's pages with their records, and its day and event records ("_orphans": the records whose page does not exist) */
  read(volume: string): Promise<KnowledgeBaseExport>;
  /** the whole document at once, as `readSlice({ everything: true, stats: 'all' })` */
  whole(): Promise<KnowledgeBaseExport>;
}

export function isVolumeSlices(l: KnowledgeBaseExport | VolumeSlices): l is VolumeSlices {
  return 'frame' in l && typeof (l as VolumeSlices).read === 'function';
}

/**
 * The whole document as volume slices; null without the row export, or when a page's volume id
 * is empty or "_orphans" (whose pages a volume's read does not single out), where the whole
 * document is read at once.
 */
export async function readVolumeSlices(repo: Repository, log: Log): Promise<VolumeSlices | null> {
  if (!repo.exportSyncRows || !repo.loadPageVolumes) return null;
  const [trees, sources, tombstones, dailyStats, internalizedEvents, pageVolumes, orphanRows] = await Promise.all([
    repo.loadTrees(), repo.loadSources(), repo.loadTombstones(), repo.loadDailyStats(), repo.loadInternalizedEvents(),
    repo.loadPageVolumes(), repo.exportSyncRows({ volumes: [], orphans: true }),
  ]);
  if (pageVolumes.some((v) => v === '' || v === ORPHANS)) return null;
  const ids = new Set<string>([...trees.map((t) => t.id), ...pageVolumes]);
  for (const x of [...dailyStats, ...internalizedEvents]) ids.add(x.treeId || ORPHANS);
  const o = orphanRows;
  if (o.quizzes.length + o.translations.length + o.annotations.length + o.reviewLog.length > 0) ids.add(ORPHANS);
  const mineOf = (v: string) => <T extends { treeId: string }>(l: T[]) => l.filter((x) => (x.treeId || ORPHANS) === v);
  return {
    frame: { ...emptyExport(), trees, sources, tombstones },
    volumes: [...ids].sort(compareIds),
    read: async (v) => {
      const rows = v === ORPHANS ? orphanRows : await readShardRows(repo, new Map([[v, new Set(ALL_SHARDS)]]));
      const mine = mineOf(v);
      return sliceOf([], [], [], rows, mine(dailyStats), mine(internalizedEvents));
    },
    whole: () => readSlice(repo, { everything: true, stats: 'all' }, log),
  };
}

/** Every volume id the local copy holds records in, "_orphans" always among them; no page is read. */
export async function localVolumes(repo: Repository): Promise<string[]> {
  const [trees, pages, days, events] = await Promise.all([
    repo.loadTrees(),
    repo.loadPageVolumes ? repo.loadPageVolumes() : repo.loadNodes().then((l) => l.map((n) => n.treeId)),
    repo.loadDailyStats(), repo.loadInternalizedEvents(),
  ]);
  const ids = new Set<string>([ORPHANS, ...trees.map((t) => t.id), ...pages.map((v) => v || ORPHANS)]);
  for (const x of [...days, ...events]) ids.add(x.treeId || ORPHANS);
  return [...ids];
}

async function readAllRows(repo: Repository): Promise<Omit<SyncRows, 'reviewLog'> & { reviewLog: ReviewEntry[] }> {
  if (repo.exportSyncRows) return repo.exportSyncRows({ all: true });
  const [nodes, quizzes, translations, annotations, reviewLog] = await Promise.all([
    repo.loadNodes(), repo.loadQuizzes(), repo.loadTranslations(), repo.loadAnnotations(), repo.loadReviewLog(),
  ]);
  return { nodes, quizzes, translations, annotations, reviewLog };
}

async function readShardRows(repo: Repository, shards: Map<string, Set<number>>): Promise<Omit<SyncRows, 'reviewLog'> & { reviewLog: ReviewEntry[] }> {
  const volumes = [...shards].filter(([v]) => v !== ORPHANS).map(([treeId, ks]) => ({ treeId, shards: [...ks].sort((a, b) => a - b) }));
  const orphans = shards.has(ORPHANS);
  if (volumes.length === 0 && !orphans) return { nodes: [], quizzes: [], translations: [], annotations: [], reviewLog: [] };
  if (repo.exportSyncRows) {
    const orphanShards = shards.get(ORPHANS);
    if (orphanShards) volumes.push({ treeId: '', shards: [...orphanShards].sort((a, b) => a - b) });
    return repo.exportSyncRows({ volumes, orphans });
  }
  // Without the row export: the whole knowledge base, filtered by volume and shard.
  const [nodes, quizzes, translations, annotations, reviewLog] = await Promise.all([
    repo.loadNodes(), repo.loadQuizzes(), repo.loadTranslations(), repo.loadAnnotations(), repo.loadReviewLog(),
  ]);
  const held = new Set(nodes.map((n) => n.id));
  const inShard = (volume: string, id: string) => shards.get(volume)?.has(pageShard(id)) ?? false;
  const kept = nodes.filter((n) => inShard(volumeOf(n), n.id));
  const keptIds = new Set(kept.map((n) => n.id));
  const mine = <T extends { nodeId: string }>(l: T[]) => l.filter((x) => keptIds.has(x.nodeId) || (orphans && !held.has(x.nodeId) && inShard(ORPHANS, x.nodeId)));
  return { nodes: kept, quizzes: mine(quizzes), translations: mine(translations), annotations: mine(annotations), reviewLog: mine(reviewLog) };
}
