// A sync's read-back: the store's lists after the rows a sync wrote, from a pass over every page
// or patched in place of the pages, records and answers it changed.
import type { Annotation, DailyStat, InternalizedEvent, Node, Quiz, ReviewEntry, Source, Translation, Tree } from '../records';
import { copyNode, isBodyUnloaded, unloadedNode, type Repository } from '../repository/repository';
import { cachedVolumeEdges, keepVolumeEdges, volumeEdges } from './links';
import type { WikiState } from './state';
import { activeSet, activeVolumeAmong, chooseActiveVolume, volumeOf } from './volumes';
import { effectiveSortOrder } from '../pages/chapters';
import type { SyncedRows } from './wikiStore';

type Records = { quizzes: Quiz[]; translations: Translation[]; annotations: Annotation[] };

const byId = (a: Node, b: Node) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
const isTrashed = (n: Node) => n.deletedAt != null && n.deletedAt !== '';

/** Gives pages without a finite sort order their current sort key; answers the seeded ones too. */
export function seedSortOrders(pages: Node[]): { pages: Node[]; changed: Node[] } {
  const changed: Node[] = [];
  const out = pages.map((p) => {
    if (typeof p.sortOrder === 'number' && Number.isFinite(p.sortOrder)) return p;
    const seeded = { ...p, sortOrder: effectiveSortOrder(p) };
    changed.push(seeded);
    return seeded;
  });
  return { pages: out, changed };
}

/** Where `id` stands or would stand in a list sorted by id. */
function positionOf(list: readonly Node[], id: string): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (list[mid]!.id < id) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
const sameMembers = (a: ReadonlySet<string>, b: ReadonlySet<string>) => a.size === b.size && [...a].every((x) => b.has(x));
const sameList = (a: readonly string[] | undefined, b: readonly string[] | undefined) =>
  (a ?? []).length === (b ?? []).length && (a ?? []).every((x, i) => x === b![i]);
const stripBody = (n: Node) => (isBodyUnloaded(n) ? n : unloadedNode(n));
const NO_RECORDS: Records = { quizzes: [], translations: [], annotations: [] };
/** A sync's read-back patches the store's lists for at most this many pages; more take a pass over all. */
const PATCHED_PAGES = 256;

/**
 * Page lists a read-back installed, known to stand as it leaves them: sorted by id, the bodies of
 * live pages of the `loaded` volumes held and no others; with the live pages per volume.
 */
interface Standing { trashed: readonly Node[]; loaded: ReadonlySet<string>; live: ReadonlyMap<string, number> }
const standing = new WeakMap<readonly Node[], Standing>();

const livePerVolume = (live: readonly Node[]) => {
  const count = new Map<string, number>();
  for (const n of live) count.set(volumeOf(n), (count.get(volumeOf(n)) ?? 0) + 1);
  return count;
};

async function bodiesOf(r: Repository, pages: Node[]): Promise<Map<string, string>> {
  const ids = pages.filter(isBodyUnloaded).map((p) => p.id);
  if (ids.length === 0 || !r.loadBodies) return new Map();
  return r.loadBodies(ids);
}
const withBodies = (pages: Node[], bodies: Map<string, string>) =>
  pages.map((p) => (isBodyUnloaded(p) && bodies.has(p.id) ? copyNode(p, bodies.get(p.id) ?? '') : p));

/** The store's lists a read-back sets. */
export type ReadBack = Pick<WikiState,
  'nodes' | 'trashedNodes' | 'edges' | 'quizzes' | 'translations' | 'annotations' | 'recordVolumes' | 'reviewLog' | 'activeTreeId' | 'trees'>;

export type ReadBackInput = {
  rows: Pick<SyncedRows, 'records' | 'reviewLog'>;
  changedIds: ReadonlySet<string>;
  /** pages the Repository answered as stored, taken without reading them */
  given: ReadonlyMap<string, { node: Node; body: string }>;
  /** the changed pages that exist, as read (sort orders seeded) */
  readPages: Node[];
  trees: Tree[];
};

/** Reads what a sync wrote: its changed pages (those not given as stored), the volumes, and the sources and statistics when they changed. */
export async function readSyncedRows(r: Repository, rows: SyncedRows): Promise<{
  input: ReadBackInput; sources: Source[] | null; stats: [DailyStat[], InternalizedEvent[]] | null; seeded: Node[];
}> {
  const changedIds = new Set(rows.nodes);
  const given = new Map((rows.stored ?? []).filter((p) => changedIds.has(p.node.id)).map((p) => [p.node.id, p]));
  const unread = [...changedIds].filter((id) => !given.has(id));
  const [read, trees, sources, stats] = await Promise.all([
    unread.length ? r.loadRowsById!({ nodes: unread }) : Promise.resolve({ nodes: [] as Node[] }),
    r.loadTrees(),
    rows.sources ? r.loadSources() : Promise.resolve(null),
    rows.stats ? Promise.all([r.loadDailyStats(), r.loadInternalizedEvents()]) : Promise.resolve(null),
  ]);
  const readRows = [...read.nodes.filter((p) => changedIds.has(p.id)), ...[...given.values()].map((p) => p.node)];
  const { pages: readPages, changed: seeded } = seedSortOrders(readRows);
  return { input: { rows, changedIds, given, readPages, trees }, sources, stats, seeded };
}

/** The store's next lists from a pass over every page: the active set chosen again, bodies and records loaded or dropped to match it. */
export async function wholeReadBack(r: Repository, get: () => WikiState, x: ReadBackInput): Promise<ReadBack> {
  const { rows, changedIds, given, readPages, trees } = x;
  const before = get();
  const held = [...before.nodes, ...before.trashedNodes];
  const heldIds = new Set(held.map((n) => n.id));
  const all = [...held.filter((n) => !changedIds.has(n.id)), ...readPages].sort(byId);
  const activeTreeId = chooseActiveVolume(trees, all.filter((n) => !isTrashed(n)));
  const set_ = activeSet(trees, activeTreeId);
  const inSet = (n: Node) => set_.has(volumeOf(n));
  let live = all.filter((n) => !isTrashed(n)).map((n) => (inSet(n) ? n : stripBody(n)));
  const trashed = all.filter(isTrashed).map(stripBody);
  const unloadedInSet = live.filter((n) => inSet(n) && isBodyUnloaded(n));
  const bodies = await bodiesOf(r, unloadedInSet.filter((n) => !given.has(n.id)));
  for (const n of unloadedInSet) if (given.has(n.id)) bodies.set(n.id, given.get(n.id)!.body);
  live = withBodies(live, bodies);

  const recordIds = new Set(rows.records);
  const logIds = new Set(rows.reviewLog);
  const hadRecords = new Set(before.recordVolumes);
  const wasTrashed = new Set(before.trashedNodes.map((n) => n.id));
  const setPages = [...live.filter(inSet), ...trashed.filter(inSet)];
  const recordPages = setPages
    .filter((n) => changedIds.has(n.id) || recordIds.has(n.id) || !hadRecords.has(volumeOf(n)))
    .map((n) => n.id);
  const logScope = [...live.filter(inSet), ...trashed];
  // The scoped log held the entries of trashed pages and of live pages of loaded volumes.
  const liveVolume = new Map(before.nodes.map((n) => [n.id, volumeOf(n)]));
  const covered = (id: string) => wasTrashed.has(id) || hadRecords.has(liveVolume.get(id) ?? '');
  const logPages = logScope.filter((n) => changedIds.has(n.id) || logIds.has(n.id) || !covered(n.id)).map((n) => n.id);
  const allIds = new Set(all.map((n) => n.id));
  const membershipChanged = [...changedIds].some((id) => heldIds.has(id) !== allIds.has(id));
  const [records, entries, orphans] = await Promise.all([
    recordPages.length ? r.loadNodeRecords!(recordPages) : Promise.resolve(NO_RECORDS),
    logPages.length ? r.loadReviewLogFor!(logPages) : Promise.resolve([] as ReviewEntry[]),
    membershipChanged && r.loadReviewLogOrphans ? r.loadReviewLogOrphans() : Promise.resolve(null),
  ]);

  const s = get();
  const setIds = new Set(setPages.map((n) => n.id));
  const reloaded = new Set(recordPages);
  const keepRecords = <T extends { nodeId: string }>(list: readonly T[], fresh: readonly T[]) => [
    ...list.filter((e) => setIds.has(e.nodeId) && !reloaded.has(e.nodeId)),
    ...fresh,
  ];
  const logReloaded = new Set(logPages);
  const scopeIds = new Set(logScope.map((n) => n.id));
  // (the answers of a page the sync removed went with it)
  if (unloadedInSet.every((n) => bodies.has(n.id))) standing.set(live, { trashed, loaded: set_, live: livePerVolume(live) });
  const pageless = orphans ?? s.reviewLog.filter((e) => !allIds.has(e.nodeId) && !changedIds.has(e.nodeId));
  return {
    nodes: live,
    trashedNodes: trashed,
    edges: volumeEdges(live, activeTreeId),
    quizzes: keepRecords(s.quizzes, records.quizzes),
    translations: keepRecords(s.translations, records.translations),
    annotations: keepRecords(s.annotations, records.annotations),
    recordVolumes: [...set_],
    reviewLog: [
      ...s.reviewLog.filter((e) => scopeIds.has(e.nodeId) && !logReloaded.has(e.nodeId)),
      ...entries,
      ...pageless.filter((e) => !scopeIds.has(e.nodeId)),
    ],
    activeTreeId,
    trees,
  };
}

/**
 * The whole read-back's lists, patched in place of the pages, records and answers the sync
 * wrote or removed. Null when the store's lists do not stand as a whole read-back leaves them
 * (sorted by id, bodies and records held for the active set alone) or the active set changes:
 * then the whole read-back runs.
 */
export async function patchedReadBack(r: Repository, get: () => WikiState, x: ReadBackInput): Promise<ReadBack | null> {
  const { rows, changedIds, given, readPages, trees } = x;
  if (changedIds.size > PATCHED_PAGES) return null;
  const before = get();
  const loaded = new Set(before.recordVolumes);
  const known = standing.get(before.nodes);
  let volumes: Map<string, number>;
  if (known && known.trashed === before.trashedNodes && sameMembers(known.loaded, loaded)) volumes = new Map(known.live);
  else {
    // One pass over the held pages: sorted by id, bodies held for the loaded set alone, and the
    // volumes that keep live pages.
    volumes = new Map();
    for (let i = 0; i < before.nodes.length; i++) {
      const n = before.nodes[i]!;
      if (i > 0 && !(before.nodes[i - 1]!.id < n.id)) return null;
      const v = volumeOf(n);
      volumes.set(v, (volumes.get(v) ?? 0) + 1);
      if (!changedIds.has(n.id) && loaded.has(v) === isBodyUnloaded(n)) return null;
    }
    for (let i = 0; i < before.trashedNodes.length; i++) {
      const n = before.trashedNodes[i]!;
      if ((i > 0 && !(before.trashedNodes[i - 1]!.id < n.id)) || !isBodyUnloaded(n)) return null;
    }
  }
  const live = before.nodes.slice();
  const trashed = before.trashedNodes.slice();
  const was = new Map<string, Node>();
  for (const id of changedIds) {
    for (const list of [live, trashed]) {
      const at = positionOf(list, id);
      if (list[at]?.id !== id) continue;
      const n = list.splice(at, 1)[0]!;
      was.set(id, n);
      if (list === live) volumes.set(volumeOf(n), volumes.get(volumeOf(n))! - 1);
    }
  }
  for (const p of readPages) if (!isTrashed(p)) volumes.set(volumeOf(p), (volumes.get(volumeOf(p)) ?? 0) + 1);
  const activeTreeId = activeVolumeAmong(trees, new Set([...volumes].filter(([, k]) => k > 0).map(([v]) => v)));
  const set_ = activeSet(trees, activeTreeId);
  if (activeTreeId !== before.activeTreeId || !sameMembers(set_, loaded)) return null;
  const inSet = (n: Node) => set_.has(volumeOf(n));

  const placed = readPages.map((p) => (!isTrashed(p) && inSet(p) ? p : stripBody(p)));
  const unloaded = placed.filter((p) => !isTrashed(p) && inSet(p) && isBodyUnloaded(p));
  const bodies = await bodiesOf(r, unloaded.filter((p) => !given.has(p.id)));
  for (const p of unloaded) if (given.has(p.id)) bodies.set(p.id, given.get(p.id)!.body);
  for (const p of withBodies(placed, bodies)) {
    const list = isTrashed(p) ? trashed : live;
    list.splice(positionOf(list, p.id), 0, p);
  }
  const bodiesHeld = unloaded.every((p) => bodies.has(p.id));

  // A page is in the set's records (live or trashed) and in the log's scope (live in the set, or trashed).
  const after = (id: string) => {
    for (const list of [live, trashed]) {
      const n = list[positionOf(list, id)];
      if (n?.id === id) return n;
    }
    return undefined;
  };
  const recordPages = new Set<string>();
  const recordDrop = new Set([...changedIds, ...rows.records]);
  for (const id of recordDrop) {
    const n = after(id);
    if (n && inSet(n)) recordPages.add(id);
  }
  const logPages = new Set<string>();
  const logDrop = new Set<string>();
  for (const id of new Set([...changedIds, ...rows.reviewLog])) {
    const n = after(id);
    if (n || changedIds.has(id)) logDrop.add(id);
    if (!n) continue;
    if (isTrashed(n) || inSet(n)) logPages.add(id);
  }
  const membershipChanged = [...changedIds].some((id) => was.has(id) !== (after(id) !== undefined));
  const [records, entries, orphans] = await Promise.all([
    recordPages.size ? r.loadNodeRecords!([...recordPages]) : Promise.resolve(NO_RECORDS),
    logPages.size ? r.loadReviewLogFor!([...logPages]) : Promise.resolve([] as ReviewEntry[]),
    membershipChanged && r.loadReviewLogOrphans ? r.loadReviewLogOrphans() : Promise.resolve(null),
  ]);

  const s = get();
  const keepRecords = <T extends { nodeId: string }>(list: readonly T[], fresh: readonly T[]) => [
    ...list.filter((e) => !recordDrop.has(e.nodeId)),
    ...fresh,
  ];
  // Answers without a page: kept as they were, or read again whole when pages came or went.
  let reviewLog: ReviewEntry[];
  if (orphans) {
    const ids = new Set([...live, ...trashed].map((n) => n.id));
    reviewLog = [...s.reviewLog.filter((e) => ids.has(e.nodeId) && !logDrop.has(e.nodeId)), ...entries, ...orphans];
  } else reviewLog = [...s.reviewLog.filter((e) => !logDrop.has(e.nodeId)), ...entries];

  // The links stay when no page of the active volume came, went or changed a title, an alias or a link.
  const linking = (n: Node | undefined) => n !== undefined && !isTrashed(n) && volumeOf(n) === activeTreeId;
  const sameLinks = [...changedIds].every((id) => {
    const a = was.get(id);
    const b = after(id);
    if (!linking(a) && !linking(b)) return true;
    return linking(a) && linking(b) && a!.title === b!.title && sameList(a!.aliases, b!.aliases) && sameList(a!.links, b!.links);
  });
  const heldEdges = sameLinks ? cachedVolumeEdges(before.nodes, activeTreeId) : undefined;
  const edges = heldEdges !== undefined && heldEdges === before.edges ? keepVolumeEdges(live, activeTreeId, heldEdges) : volumeEdges(live, activeTreeId);
  if (bodiesHeld) standing.set(live, { trashed, loaded: set_, live: new Map([...volumes].filter(([, k]) => k > 0)) });
  return {
    nodes: live,
    trashedNodes: trashed,
    edges,
    quizzes: keepRecords(s.quizzes, records.quizzes),
    translations: keepRecords(s.translations, records.translations),
    annotations: keepRecords(s.annotations, records.annotations),
    recordVolumes: [...set_],
    reviewLog,
    activeTreeId,
    trees,
  };
}
