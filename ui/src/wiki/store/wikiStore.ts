// The WikiStore frame: one store of the knowledge base per window. Views read its state;
// operations install new state in one step and then persist through the installed Repository.
import { createStore, type Store } from '../../shared/store';
import type { Annotation, Node, Quiz, ReviewEntry, RowSet, Translation } from '../records';
import { MemoryRepository } from '../repository/memoryRepository';
import { copyNode, isBodyUnloaded, isEmptyRowSet, mergeRowSets, unloadedNode, type Repository } from '../repository/repository';
import { loadMemorySettings } from '../memory/settings';
import type { KeyValueStorage } from '../memory/storage';
import { readFlagList, NEW_FLAGS_KEY, UPDATED_FLAGS_KEY } from '../pages/flags';
import { volumeEdges } from './links';
import { patchedReadBack, readSyncedRows, seedSortOrders, wholeReadBack } from './readBack';
import { initialWikiState, type WikiState } from './state';
import { activeSet, chooseActiveVolume, volumeOf } from './volumes';

export interface WikiStoreOptions {
  repository?: Repository;
  now?: () => number;
  storage?: KeyValueStorage | null;
  log?: { error(message: string, e?: unknown): void; warn(message: string, e?: unknown): void };
}

type Records = { quizzes: Quiz[]; translations: Translation[]; annotations: Annotation[] };

/** What a sync applied: changed page ids, pages whose records or answers changed, and two flags. */
export interface SyncedRows {
  nodes: readonly string[];
  records: readonly string[];
  reviewLog: readonly string[];
  sources: boolean;
  stats: boolean;
  /** pages of `nodes` as the Repository stored them (`WriteBatchResult.stored`): taken without reading them back */
  stored?: readonly { node: Node; body: string }[];
}


const sameEntry = (a: ReviewEntry, b: ReviewEntry) =>
  a.nodeId === b.nodeId && a.quizId === b.quizId && a.reviewedAt === b.reviewedAt && a.correct === b.correct;

const byPage = <T extends { nodeId: string }>(list: readonly T[], ids: ReadonlySet<string>) => list.filter((x) => ids.has(x.nodeId));
const notByPage = <T extends { nodeId: string }>(list: readonly T[], ids: ReadonlySet<string>) => list.filter((x) => !ids.has(x.nodeId));

const isTrashed = (n: Node) => n.deletedAt != null && n.deletedAt !== '';

export function createWikiStore(options: WikiStoreOptions = {}) {
  const now = options.now ?? Date.now;
  const storage = options.storage === undefined ? (globalThis.localStorage ?? null) : options.storage;
  const log = options.log ?? { error: (m, e) => console.error(m, e), warn: (m, e) => console.warn(m, e) };
  let repo: Repository = options.repository ?? new MemoryRepository();
  let loadGeneration = 0;
  let loadsInFlight = 0;
  let deferredRows: RowSet | null = null;
  const afterLoad: ((s: WikiState) => void)[] = [];

  const state: Store<WikiState> = createStore(
    initialWikiState({
      memorySettings: loadMemorySettings(storage),
      newNodeIds: readFlagList(storage, NEW_FLAGS_KEY),
      updatedNodeIds: readFlagList(storage, UPDATED_FLAGS_KEY),
    }),
  );
  const get = () => state.get();
  const set = (patch: Partial<WikiState> | ((s: WikiState) => Partial<WikiState>)) =>
    state.set((s) => ({ ...s, ...(typeof patch === 'function' ? patch(s) : patch) }));

  const stampNow = () => new Date(now()).toISOString();
  const perVolumeRecords = () => typeof repo.loadNodeRecords === 'function';
  const lazyBodies = () => typeof repo.loadNodeIndex === 'function' && typeof repo.loadBodies === 'function';
  const recordsLoaded = (s: WikiState, v: string) => !perVolumeRecords() || s.recordVolumes.includes(v);

  function reportPersistFailure(op: string, e: unknown) {
    log.error(`[persist] ${op} failed; the in-memory change may not survive a reload`, e);
  }

  async function loadBodiesOf(pages: Node[]): Promise<Map<string, string>> {
    const ids = pages.filter(isBodyUnloaded).map((p) => p.id);
    if (ids.length === 0 || !repo.loadBodies) return new Map();
    return repo.loadBodies(ids);
  }
  const withBodies = (pages: Node[], bodies: Map<string, string>) =>
    pages.map((p) => (isBodyUnloaded(p) && bodies.has(p.id) ? copyNode(p, bodies.get(p.id) ?? '') : p));

  async function fullLoad() {
    const perVolume = perVolumeRecords();
    const scoped = perVolume && typeof repo.loadReviewLogFor === 'function';
    const [[sources, wholeLog, dailyStats, internalizedEvents, allRecords], [index, trees]] = await Promise.all([
      Promise.all([
        repo.loadSources(),
        scoped ? Promise.resolve(null) : repo.loadReviewLog(),
        repo.loadDailyStats(),
        repo.loadInternalizedEvents(),
        perVolume ? Promise.resolve(null) : Promise.all([repo.loadQuizzes(), repo.loadTranslations(), repo.loadAnnotations()]),
      ]),
      Promise.all([lazyBodies() ? repo.loadNodeIndex!() : repo.loadNodes(), repo.loadTrees()]),
    ]);
    const { pages, changed } = seedSortOrders(index);
    let live = pages.filter((n) => !isTrashed(n));
    const trashed = pages.filter(isTrashed);
    const activeTreeId = chooseActiveVolume(trees, live);
    const set_ = activeSet(trees, activeTreeId);
    const inSet = (n: Node) => set_.has(volumeOf(n));
    const [bodies, records, scopedLog] = await Promise.all([
      loadBodiesOf(live.filter(inSet)),
      perVolume ? repo.loadNodeRecords!(pages.filter(inSet).map((n) => n.id)) : Promise.resolve(null),
      scoped ? loadScopedLog([...live.filter(inSet), ...trashed].map((n) => n.id), true) : Promise.resolve(null),
    ]);
    live = withBodies(live, bodies);
    const [quizzes, translations, annotations] = allRecords ?? [records!.quizzes, records!.translations, records!.annotations];
    return {
      live, trashed, changed, trees, activeTreeId, sources, dailyStats, internalizedEvents,
      quizzes, translations, annotations,
      recordVolumes: perVolume ? [...set_] : [],
      reviewLog: scopedLog ?? wholeLog ?? [],
      reviewLogScoped: scoped,
    };
  }

  async function loadScopedLog(ids: string[], orphans: boolean): Promise<ReviewEntry[]> {
    const [entries, lost] = await Promise.all([
      ids.length ? repo.loadReviewLogFor!(ids) : Promise.resolve([]),
      orphans && repo.loadReviewLogOrphans ? repo.loadReviewLogOrphans() : Promise.resolve([]),
    ]);
    return [...entries, ...lost];
  }

  async function runLoad<T>(fn: () => Promise<T>): Promise<T> {
    loadsInFlight++;
    try {
      return await fn();
    } finally {
      loadsInFlight--;
      if (loadsInFlight === 0 && get().hydrated && deferredRows) {
        const rows = deferredRows;
        deferredRows = null;
        reloadRows(rows).catch((e) => log.warn('[reload] rows after a load failed', e));
      }
    }
  }

  function install(loaded: Awaited<ReturnType<typeof fullLoad>>) {
    loadGeneration++;
    set({
      nodes: loaded.live,
      trashedNodes: loaded.trashed,
      trees: loaded.trees,
      activeTreeId: loaded.activeTreeId,
      edges: volumeEdges(loaded.live, loaded.activeTreeId),
      sources: loaded.sources,
      dailyStats: loaded.dailyStats,
      internalizedEvents: loaded.internalizedEvents,
      quizzes: loaded.quizzes,
      translations: loaded.translations,
      annotations: loaded.annotations,
      recordVolumes: loaded.recordVolumes,
      reviewLog: loaded.reviewLog,
      reviewLogScoped: loaded.reviewLogScoped,
      hydrated: true,
      hydrateError: null,
    });
    persistSeeded(loaded.changed);
    for (const f of afterLoad) f(get());
  }

  function persistSeeded(changed: readonly Node[]) {
    hooks.refreshUndo?.();
    for (const p of changed) {
      // The seeded order is written back as the row alone: a page whose body is not loaded
      // keeps its file.
      repo.upsertNode(get().nodes.find((n) => n.id === p.id) ?? get().trashedNodes.find((n) => n.id === p.id) ?? p)
        .catch((e) => reportPersistFailure('seed sort order', e));
    }
  }

  async function hydrate(): Promise<void> {
    let loaded;
    try {
      loaded = await runLoad(async () => {
        const l = await fullLoad();
        install(l);
        return l;
      });
    } catch (e) {
      log.error('hydrate failed', e);
      set({ hydrated: true, hydrateError: e instanceof Error ? e.message : String(e) });
      return;
    }
    if (loaded.trashed.length > 0) await hooks.purgeExpiredTrash?.().catch((e) => log.error('[trash] purge failed', e));
  }

  async function reloadKnowledgeBase(): Promise<void> {
    await runLoad(async () => install(await fullLoad()));
  }

  async function reloadRows(rows: RowSet): Promise<void> {
    const want: RowSet = { nodes: rows.nodes, quizzes: rows.quizzes, translations: rows.translations, annotations: rows.annotations, reviewLog: rows.reviewLog, trees: rows.trees };
    if (isEmptyRowSet(want)) return;
    if (!get().hydrated || loadsInFlight > 0) {
      deferredRows = mergeRowSets(deferredRows ?? {}, want);
      return;
    }
    const nodeIds = new Set(want.nodes ?? []);
    const marks = new Map([...nodeIds].map((id) => [id, repo.writeMark?.(id) ?? 0]));
    const logIds = new Set(want.reviewLog ?? []);
    const logBefore = new Set(byPage(get().reviewLog, logIds));
    const before = get();

    const readRows = async (): Promise<Records & { nodes: Node[] }> => {
      if (repo.loadRowsById) {
        return repo.loadRowsById({ nodes: want.nodes, quizNodes: want.quizzes, translations: want.translations, annotations: want.annotations });
      }
      const [pages, q, t, a] = await Promise.all([
        nodeIds.size ? (lazyBodies() ? repo.loadNodeIndex!() : repo.loadNodes()) : Promise.resolve([]),
        want.quizzes?.length ? repo.loadQuizzes() : Promise.resolve([]),
        want.translations?.length ? repo.loadTranslations() : Promise.resolve([]),
        want.annotations?.length ? repo.loadAnnotations() : Promise.resolve([]),
      ]);
      const qIds = new Set(want.quizzes);
      const tIds = new Set(want.translations);
      const aIds = new Set(want.annotations);
      return {
        nodes: pages,
        quizzes: q.filter((x) => qIds.has(x.nodeId)),
        translations: t.filter((x) => tIds.has(x.id)),
        annotations: a.filter((x) => aIds.has(x.id)),
      };
    };
    const rowsRead = await readRows();
    let pagesRead = rowsRead.nodes;
    const { quizzes: quizzesRead, translations: translationsRead, annotations: annotationsRead } = rowsRead;
    pagesRead = seedSortOrders(pagesRead.filter((p) => nodeIds.has(p.id))).pages;
    const [trees, logRead] = await Promise.all([
      want.trees ? repo.loadTrees() : Promise.resolve(null),
      logIds.size ? (repo.loadReviewLogFor ? repo.loadReviewLogFor([...logIds]) : repo.loadReviewLog().then((l) => byPage(l, logIds))) : Promise.resolve([]),
    ]);
    const held = new Map([...before.nodes, ...before.trashedNodes].map((n) => [n.id, n]));
    const needBody = pagesRead.filter(
      (p) => isBodyUnloaded(p) && (volumeOf(p) === before.activeTreeId || (held.has(p.id) && !isBodyUnloaded(held.get(p.id)!))),
    );
    pagesRead = withBodies(pagesRead, await loadBodiesOf(needBody));

    // A changed active volume: bodies of its set and the records not yet loaded.
    let activeTreeId = get().activeTreeId;
    let extraBodies = new Map<string, string>();
    let extra: Records | null = null;
    let extraVolumes: string[] = [];
    let extraLog: ReviewEntry[] = [];
    if (trees) {
      const live = [...get().nodes.filter((n) => !nodeIds.has(n.id)), ...pagesRead.filter((n) => !isTrashed(n))];
      const next = chooseActiveVolume(trees, live);
      if (next !== activeTreeId) {
        activeTreeId = next;
        const set_ = activeSet(trees, next);
        const all = [...live, ...get().trashedNodes];
        const bodies = await loadBodiesOf(live.filter((n) => set_.has(volumeOf(n))));
        pagesRead = withBodies(pagesRead, bodies);
        extraBodies = bodies;
        if (perVolumeRecords()) {
          extraVolumes = [...set_].filter((v) => !get().recordVolumes.includes(v));
          const ids = all.filter((n) => extraVolumes.includes(volumeOf(n))).map((n) => n.id);
          if (ids.length) {
            extra = await repo.loadNodeRecords!(ids);
            if (get().reviewLogScoped && repo.loadReviewLogFor) extraLog = await repo.loadReviewLogFor(ids);
          }
        }
      }
    }
    if (loadsInFlight > 0) {
      deferredRows = mergeRowSets(deferredRows ?? {}, want);
      return;
    }
    const busy = (id: string) => repo.writing?.(id) === true || (repo.writeMark?.(id) ?? 0) !== marks.get(id);
    // A page this window was writing keeps its own copy now; it is read again once the writes are
    // done, so that a change made elsewhere meanwhile (a lock, a rename) is not lost here.
    const written = [...nodeIds].filter(busy);
    if (written.length && repo.idle) {
      void repo.idle().then(() => reloadRows({ nodes: written })).catch((e) => log.warn('[reload] rows after a write failed', e));
    }
    const read = new Map(pagesRead.map((p) => [p.id, p]));
    const s = get();
    loadGeneration++;
    const gone = new Set([...nodeIds].filter((id) => !read.has(id) && !busy(id)));
    const replace = (list: Node[], trashed: boolean) => {
      const out: Node[] = [];
      for (const n of list) {
        if (!nodeIds.has(n.id) || busy(n.id)) out.push(n);
      }
      for (const p of pagesRead) if (!busy(p.id) && isTrashed(p) === trashed) out.push(p);
      return out;
    };
    let nodes = replace(s.nodes, false);
    let trashedNodes = replace(s.trashedNodes, true);
    if (extraBodies.size) {
      nodes = withBodies(nodes, extraBodies);
      trashedNodes = withBodies(trashedNodes, extraBodies);
    }
    const quizPages = new Set((want.quizzes ?? []).filter((id) => {
      const n = read.get(id) ?? held.get(id);
      return n ? recordsLoaded(s, volumeOf(n)) : false;
    }));
    let quizzes = s.quizzes.filter((q) => !gone.has(q.nodeId) && !quizPages.has(q.nodeId));
    quizzes.push(...quizzesRead.filter((q) => quizPages.has(q.nodeId)));
    const tIds = new Set(want.translations);
    const aIds = new Set(want.annotations);
    let translations = [...s.translations.filter((t) => !tIds.has(t.id)), ...translationsRead];
    let annotations = [...s.annotations.filter((a) => !aIds.has(a.id)), ...annotationsRead];
    let recordVolumes = s.recordVolumes;
    if (extra) {
      quizzes = [...quizzes, ...extra.quizzes];
      translations = [...translations, ...extra.translations];
      annotations = [...annotations, ...extra.annotations];
    }
    if (extraVolumes.length) recordVolumes = [...recordVolumes, ...extraVolumes];
    let reviewLog = s.reviewLog;
    if (logIds.size) {
      const current = byPage(s.reviewLog, logIds);
      const appended = current.filter((e) => !logBefore.has(e));
      const removed = [...logBefore].filter((e) => !current.includes(e));
      const kept = logRead.filter((e) => !removed.some((r) => sameEntry(r, e)));
      for (const e of appended) if (!kept.some((k) => sameEntry(k, e))) kept.push(e);
      reviewLog = [...notByPage(s.reviewLog, logIds), ...kept];
    }
    if (extraLog.length) reviewLog = [...reviewLog, ...extraLog.filter((e) => !reviewLog.some((r) => sameEntry(r, e)))];
    const pagesChanged = nodeIds.size > 0 || activeTreeId !== s.activeTreeId;
    set({
      nodes, trashedNodes, quizzes, translations, annotations, recordVolumes, reviewLog,
      ...(trees ? { trees, activeTreeId } : {}),
      ...(pagesChanged ? { edges: volumeEdges(nodes, activeTreeId) } : {}),
    });
  }
  /** Takes in the rows a sync wrote, reading only those; falls back to a whole load. */
  async function applySyncedRows(rows: SyncedRows): Promise<void> {
    const r = repo;
    if (!r.loadRowsById || !r.loadNodeRecords || !r.loadReviewLogFor || !lazyBodies() || !get().hydrated || !get().reviewLogScoped) {
      return hydrate();
    }
    let result: { seeded: Node[]; trashed: number };
    try {
      result = await runLoad(async () => {
        const { input, sources, stats, seeded } = await readSyncedRows(r, rows);
        const next = (await patchedReadBack(r, get, input)) ?? (await wholeReadBack(r, get, input));
        loadGeneration++;
        set({
          ...next,
          ...(sources ? { sources } : {}),
          ...(stats ? { dailyStats: stats[0], internalizedEvents: stats[1] } : {}),
        });
        return { seeded, trashed: next.trashedNodes.length };
      });
    } catch (e) {
      log.warn('[sync] reading back the applied rows failed; reloading the wiki', e);
      return hydrate();
    }
    persistSeeded(result.seeded);
    if (result.trashed > 0) await hooks.purgeExpiredTrash?.().catch((e) => log.error('[trash] purge failed', e));
  }

  async function ensureBodies(ids: readonly string[]): Promise<void> {
    const wanted = new Set(ids);
    for (;;) {
      const s = get();
      const missing = [...s.nodes, ...s.trashedNodes].filter((n) => wanted.has(n.id) && isBodyUnloaded(n));
      if (missing.length === 0 || !repo.loadBodies) return;
      const gen = loadGeneration;
      const bodies = await repo.loadBodies(missing.map((n) => n.id));
      if (gen !== loadGeneration) continue;
      const fill = (list: Node[]) => list.map((n) => (wanted.has(n.id) && isBodyUnloaded(n) ? copyNode(n, bodies.get(n.id) ?? '') : n));
      set((cur) => ({ nodes: fill(cur.nodes), trashedNodes: fill(cur.trashedNodes) }));
      return;
    }
  }

  async function ensureVolumeRecords(volume: string): Promise<void> {
    for (;;) {
      const s = get();
      if (recordsLoaded(s, volume)) return;
      const ids = [...s.nodes, ...s.trashedNodes].filter((n) => volumeOf(n) === volume).map((n) => n.id);
      const gen = loadGeneration;
      const [records, entries] = await Promise.all([
        repo.loadNodeRecords!(ids),
        s.reviewLogScoped && repo.loadReviewLogFor && ids.length ? repo.loadReviewLogFor(ids) : Promise.resolve([]),
      ]);
      if (gen !== loadGeneration) continue;
      const pages = new Set(ids);
      set((cur) => {
        const replaceRecords = <T extends { id: string; nodeId: string }>(list: T[], read: T[]) => {
          const readIds = new Set(read.map((x) => x.id));
          return [...list.filter((x) => !pages.has(x.nodeId) && !readIds.has(x.id)), ...read];
        };
        const add = entries.filter((e) => !cur.reviewLog.some((r) => sameEntry(r, e)));
        return {
          quizzes: replaceRecords(cur.quizzes, records.quizzes),
          translations: replaceRecords(cur.translations, records.translations),
          annotations: replaceRecords(cur.annotations, records.annotations),
          reviewLog: add.length ? [...cur.reviewLog, ...add] : cur.reviewLog,
          recordVolumes: cur.recordVolumes.includes(volume) ? cur.recordVolumes : [...cur.recordVolumes, volume],
        };
      });
      return;
    }
  }

  async function ensureVolumeLoaded(volume: string): Promise<void> {
    const s = get();
    await ensureBodies([...s.nodes, ...s.trashedNodes].filter((n) => volumeOf(n) === volume).map((n) => n.id));
    await ensureVolumeRecords(volume);
  }

  async function ensureActiveVolumeLoaded(): Promise<void> {
    const done = new Set<string>();
    for (;;) {
      const { activeTreeId, trees } = get();
      const todo = [...activeSet(trees, activeTreeId)].filter((v) => !done.has(v));
      if (todo.length === 0) return;
      for (const v of todo) {
        await ensureVolumeLoaded(v);
        done.add(v);
      }
    }
  }

  /** Loads the records of those pages' volumes, or throws after ten rounds. */
  async function ensurePageRecords(ids: readonly string[]): Promise<void> {
    for (let round = 0; round < 10; round++) {
      const s = get();
      const all = [...s.nodes, ...s.trashedNodes].filter((n) => ids.includes(n.id));
      const missing = [...new Set(all.map(volumeOf))].filter((v) => !recordsLoaded(s, v));
      if (missing.length === 0) return;
      for (const v of missing) await ensureVolumeRecords(v);
    }
    throw new Error("[volume] a page's quizzes could not be loaded before rewriting them");
  }

  function releaseVolume(volume: string): void {
    const s = get();
    if (activeSet(s.trees, s.activeTreeId).has(volume)) return;
    const patch: Partial<WikiState> = {};
    if (lazyBodies()) {
      const strip = (list: Node[]) => list.map((n) => (volumeOf(n) === volume && !isBodyUnloaded(n) ? unloadedNode(n) : n));
      patch.nodes = strip(s.nodes);
      patch.trashedNodes = strip(s.trashedNodes);
    }
    if (perVolumeRecords() && s.recordVolumes.includes(volume)) {
      const pages = new Set([...s.nodes, ...s.trashedNodes].filter((n) => volumeOf(n) === volume).map((n) => n.id));
      const livePages = new Set(s.nodes.filter((n) => volumeOf(n) === volume).map((n) => n.id));
      patch.quizzes = notByPage(s.quizzes, pages);
      patch.translations = notByPage(s.translations, pages);
      patch.annotations = notByPage(s.annotations, pages);
      patch.recordVolumes = s.recordVolumes.filter((v) => v !== volume);
      if (s.reviewLogScoped) patch.reviewLog = notByPage(s.reviewLog, livePages);
    }
    set(patch);
  }

  /** Replaces the live page by `change(page)` and writes it; failures are reported. */
  function persistPageUpdate(id: string, change: (page: Node) => Node, op = 'persistPageUpdate'): Promise<void> {
    const old = getNode(id);
    if (!old) return Promise.resolve();
    const next = change(old);
    if (next === old) return Promise.resolve();
    if (isBodyUnloaded(next) && next.bodyMd !== '') {
      log.error(`[bodies] refused a body change to ${id}: its body was not loaded first`);
      return Promise.resolve();
    }
    set((s) => {
      const nodes = s.nodes.map((n) => (n.id === id ? next : n));
      return { nodes, edges: volumeEdges(nodes, s.activeTreeId) };
    });
    return repo.upsertNode(next).catch((e) => reportPersistFailure(op, e));
  }

  const pageIndex = new WeakMap<readonly Node[], Map<string, Node>>();
  function getNode(id: string): Node | undefined {
    const { nodes } = get();
    let m = pageIndex.get(nodes);
    if (!m) {
      m = new Map();
      for (const n of nodes) if (!m.has(n.id)) m.set(n.id, n);
      pageIndex.set(nodes, m);
    }
    return m.get(id);
  }

  const activeNodes = () => {
    const s = get();
    return s.nodes.filter((n) => volumeOf(n) === s.activeTreeId);
  };
  const activeEdges = () => {
    const s = get();
    const ids = new Set(activeNodes().map((n) => n.id));
    return s.edges.filter((e) => ids.has(e.srcId) && ids.has(e.dstId));
  };
  const treeNodeCount = (volume: string) => get().nodes.filter((n) => volumeOf(n) === volume).length;

  // Loading the active volume whenever it changes after hydration.
  let lastActive: string | null = null;
  state.subscribe(() => {
    const s = get();
    if (!s.hydrated || s.hydrateError !== null) return;
    if (lastActive !== null && lastActive !== s.activeTreeId) {
      ensureActiveVolumeLoaded().catch((e) => log.error('[volume] active volume load failed', e));
    }
    lastActive = s.activeTreeId;
  });

  const hooks: { purgeExpiredTrash?: () => Promise<void>; refreshUndo?: () => void } = {};

  return {
    state,
    get,
    set,
    log,
    now,
    storage,
    stampNow,
    installRepository(next: Repository) {
      repo = next;
    },
    currentRepository: () => repo,
    loadGeneration: () => loadGeneration,
    hooks,
    afterLoad,
    hydrate,
    reloadKnowledgeBase,
    reloadRows,
    applySyncedRows,
    runLoad,
    getNode,
    ensureBodies,
    ensureVolumeRecords,
    ensureVolumeLoaded,
    ensureActiveVolumeLoaded,
    ensurePageRecords,
    releaseVolume,
    persistPageUpdate,
    reportPersistFailure,
    recordsLoaded: (v: string) => recordsLoaded(get(), v),
    activeNodes,
    activeEdges,
    treeNodeCount,
  };
}

export type WikiCore = ReturnType<typeof createWikiStore>;
