// Volume actions of the WikiStore: reload, rename, delete, clear, reset and the repair after a
// sync; default and unique names; the set of volumes a multi-step action is still writing.
import type { Node, ReviewEntry, Source, Tree } from '../records';
import { countAnsweredDays } from '../memory/stats';
import { removeKey } from '../memory/storage';
import { isBodyUnloaded } from '../repository/repository';
import type { WikiState } from '../store/state';
import type { WikiCore } from '../store/wikiStore';
import { volumeEdges } from '../store/links';
import { volumeOf } from '../store/volumes';

export const ACTIVE_VOLUME_CAP = 500;
export const STARTER_INBOX_KEY = 'varzo.starterInbox';
/** Starter pages survive clearing the active volume. */
export const STARTER_PAGE_PREFIX = 'n_ob_';
/** Loads of a volume being reloaded before the reload gives up. */
export const RELOAD_ATTEMPTS = 20;

export interface VolumeHooks {
  /** Schedules a push of the cloud sync. */
  queuePush?(): void;
  /** Pushes at once. */
  pushNow?(): Promise<void>;
  /** Refreshes the undo state after the active volume changed. */
  refreshUndo?(): void;
  /** Removes a published volume from the community site. */
  removeCommunityVolume?(publishedId: string): Promise<void>;
  /** Reloads the inbox. */
  reloadInbox?(): Promise<void>;
}

/** The dates of a set of pages: "2026-02-10", "2026-02-10 → 05-25" or "2025-11-02 → 2026-01-03". */
export function volumeDateRangeName(pages: readonly Pick<Node, 'sourceIds' | 'createdAt'>[], sources: readonly Source[]): string {
  const byId = new Map(sources.map((s) => [s.id, s]));
  let dates = pages.flatMap((p) => (p.sourceIds ?? []).flatMap((id) => (byId.has(id) ? [byId.get(id)!.importedAt] : [])));
  if (dates.length === 0) dates = pages.map((p) => p.createdAt);
  const days = dates.filter((d) => typeof d === 'string' && d !== '').map((d) => d.slice(0, 10)).sort();
  if (days.length === 0) return '';
  const first = days[0]!;
  const last = days[days.length - 1]!;
  if (first === last) return first;
  if (first.slice(0, 4) === last.slice(0, 4)) return `${first} → ${last.slice(5)}`;
  return `${first} → ${last}`;
}

/** `name` trimmed, with " (2)", " (3)", … until no other volume has it. */
export function uniqueVolumeName(name: string, volumes: readonly Pick<Tree, 'id' | 'name'>[], selfId: string): string {
  const base = name.trim();
  if (base === '') return '';
  const taken = new Set(volumes.filter((v) => v.id !== selfId).map((v) => (v.name ?? '').trim()));
  if (!taken.has(base)) return base;
  for (let i = 2; ; i++) {
    const next = `${base} (${i})`;
    if (!taken.has(next)) return next;
  }
}

/** Live pages of one volume. */
export const volumePages = (s: Pick<WikiState, 'nodes'>, id: string) => s.nodes.filter((n) => volumeOf(n) === id);

/** The pages `clearActiveVolume` deletes: the active volume's live pages except the starter pages. */
export const clearablePages = (s: Pick<WikiState, 'nodes' | 'activeTreeId'>) =>
  volumePages(s, s.activeTreeId).filter((n) => !n.id.startsWith(STARTER_PAGE_PREFIX));

/** Sources that no remaining page, live or in the trash, cites. */
export function orphanedSources(sources: readonly Source[], remaining: readonly Pick<Node, 'sourceIds'>[]): Source[] {
  const cited = new Set(remaining.flatMap((p) => p.sourceIds ?? []));
  return sources.filter((s) => !cited.has(s.id));
}

/**
 * The record of a volume as it is shelved: its name (else its dates) made unique, status
 * "archived", the shelving time and, when its answers are at hand, its answered days.
 */
export function shelvedRecord(
  tree: Tree,
  s: Pick<WikiState, 'nodes' | 'sources' | 'trees'>,
  at: string,
  entries: readonly ReviewEntry[] | null,
  opts: { name?: string; keepArchivedAt?: boolean } = {},
): Tree {
  const pages = volumePages(s, tree.id);
  const wanted = (opts.name ?? '').trim() || tree.name.trim() || volumeDateRangeName(pages, s.sources);
  const next: Tree = {
    ...tree,
    name: uniqueVolumeName(wanted, s.trees, tree.id),
    status: 'archived',
    archivedAt: opts.keepArchivedAt && tree.archivedAt ? tree.archivedAt : at,
    updatedAt: at,
  };
  if (entries) {
    const ids = new Set(pages.map((p) => p.id));
    next.answeredDays = countAnsweredDays(entries.filter((e) => ids.has(e.nodeId)));
  }
  return next;
}

/** Live pages of `volume` with at least one answer, given `lastReviewedAt` = `at`. */
function reviewedPagesStamped(s: Pick<WikiState, 'nodes' | 'reviewLog'>, volume: string, at: string): Node[] {
  const answered = new Set(s.reviewLog.map((e) => e.nodeId));
  return volumePages(s, volume).filter((p) => answered.has(p.id)).map((p) => ({ ...p, lastReviewedAt: at }));
}

export function volumeActions(core: WikiCore, hooks: VolumeHooks = {}) {
  const { get, set, stampNow } = core;
  const repo = () => core.currentRepository();
  const pending = new Set<string>();

  /** Runs `fn` with `id` among the volumes the repair leaves alone. */
  async function withPendingVolume<T>(id: string, fn: () => Promise<T>): Promise<T> {
    pending.add(id);
    try {
      return await fn();
    } finally {
      pending.delete(id);
    }
  }

  function archiveDefaultName(): string {
    const s = get();
    const tree = s.trees.find((t) => t.id === s.activeTreeId);
    const own = tree?.name.trim() || volumeDateRangeName(volumePages(s, s.activeTreeId), s.sources);
    return uniqueVolumeName(own, s.trees, s.activeTreeId);
  }

  const answersLoaded = (s: WikiState, id: string) => !s.reviewLogScoped || core.recordsLoaded(id);

  function fullyLoaded(id: string): boolean {
    const s = get();
    return core.recordsLoaded(id) && ![...s.nodes, ...s.trashedNodes].some((n) => volumeOf(n) === id && isBodyUnloaded(n));
  }

  async function reloadTree(id: string): Promise<void> {
    const first = get();
    if (id === first.activeTreeId || !first.trees.some((t) => t.id === id)) return;
    let loaded = false;
    for (let i = 0; i < RELOAD_ATTEMPTS && !loaded; i++) {
      await core.ensureVolumeLoaded(id);
      loaded = fullyLoaded(id);
    }
    if (!loaded) {
      core.log.warn(`[reload] volume ${id} did not load completely; it stays shelved`);
      return;
    }
    const s = get();
    const target = s.trees.find((t) => t.id === id);
    if (!target || id === s.activeTreeId) return;
    const at = stampNow();
    const prevId = s.activeTreeId;
    const prevTree = s.trees.find((t) => t.id === prevId) ?? { id: prevId, name: '', status: 'active' as const, createdAt: at, updatedAt: at };
    const prevEmpty = volumePages(s, prevId).length === 0;

    const activated: Tree = { ...target, status: 'active', updatedAt: at, activatedAt: at };
    delete activated.archivedAt;
    const shelvedPrev = prevEmpty ? null : shelvedRecord(prevTree, s, at, s.reviewLog);
    const others = s.trees
      .filter((t) => t.status === 'active' && t.id !== id && t.id !== prevId)
      .map((t) => shelvedRecord(t, s, at, answersLoaded(s, t.id) ? s.reviewLog : null, { keepArchivedAt: true }));
    const stamped = prevEmpty ? [] : reviewedPagesStamped(s, prevId, at);

    const changed = new Map<string, Tree>([[id, activated], ...others.map((t) => [t.id, t] as const)]);
    if (shelvedPrev) changed.set(prevId, shelvedPrev);
    let trees = s.trees.map((t) => changed.get(t.id) ?? t).filter((t) => !(prevEmpty && t.id === prevId));
    if (shelvedPrev && !s.trees.some((t) => t.id === prevId)) trees = [...trees, shelvedPrev];
    const byId = new Map(stamped.map((p) => [p.id, p]));
    set((cur) => {
      const nodes = byId.size ? cur.nodes.map((n) => byId.get(n.id) ?? n) : cur.nodes;
      return { trees, activeTreeId: id, nodes, edges: volumeEdges(nodes, id) };
    });
    hooks.refreshUndo?.();

    await repo().upsertTree(activated);
    for (const t of others) await repo().upsertTree(t);
    if (shelvedPrev) await repo().upsertTree(shelvedPrev);
    else {
      await repo().deleteTree(prevId);
      await repo().putTombstone({ id: prevId, kind: 'tree', deletedAt: at });
    }
    for (const p of stamped) await repo().upsertNode(get().nodes.find((n) => n.id === p.id) ?? p);
    for (const v of [prevId, ...others.map((t) => t.id)]) core.releaseVolume(v);
    hooks.queuePush?.();
  }

  async function renameTree(id: string, name: string): Promise<void> {
    const tree = get().trees.find((t) => t.id === id);
    const next = name.trim();
    if (!tree || next === tree.name) return;
    const renamed: Tree = { ...tree, name: next, updatedAt: stampNow() };
    set((s) => ({ trees: s.trees.map((t) => (t.id === id ? renamed : t)) }));
    await repo().upsertTree(renamed);
    hooks.queuePush?.();
  }

  /** Removes pages with their records from the store, and the sources nothing else cites. */
  function removePages(ids: ReadonlySet<string>, extra: Partial<WikiState> = {}): Source[] {
    const s = get();
    const remaining = [...s.nodes.filter((n) => !ids.has(n.id)), ...s.trashedNodes];
    const orphans = orphanedSources(s.sources, remaining);
    const gone = new Set(orphans.map((x) => x.id));
    const without = <T extends { nodeId: string }>(list: T[]) => list.filter((x) => !ids.has(x.nodeId));
    set((cur) => {
      const nodes = cur.nodes.filter((n) => !ids.has(n.id));
      return {
        nodes,
        edges: volumeEdges(nodes, cur.activeTreeId),
        reviewLog: without(cur.reviewLog),
        quizzes: without(cur.quizzes),
        translations: without(cur.translations),
        annotations: without(cur.annotations),
        sources: cur.sources.filter((x) => !gone.has(x.id)),
        pageUndoStacks: new Map(),
        ...extra,
      };
    });
    return orphans;
  }

  async function deletePagesAndSources(ids: Iterable<string>, orphans: readonly Source[], at: string) {
    for (const id of ids) {
      await repo().deleteNode(id);
      await repo().putTombstone({ id, kind: 'node', deletedAt: at });
    }
    for (const src of orphans) {
      await repo().deleteSource(src.id);
      await repo().putTombstone({ id: src.id, kind: 'source', deletedAt: at });
    }
  }

  async function deleteTree(id: string): Promise<void> {
    const s = get();
    const tree = s.trees.find((t) => t.id === id);
    if (!tree || id === s.activeTreeId) return;
    const ids = new Set(volumePages(s, id).map((n) => n.id));
    const orphans = removePages(ids, { trees: s.trees.filter((t) => t.id !== id) });
    const at = stampNow();
    await deletePagesAndSources(ids, orphans, at);
    await repo().deleteTree(id);
    await repo().putTombstone({ id, kind: 'tree', deletedAt: at });
    if (tree.publishedVolumeId) {
      await hooks.removeCommunityVolume?.(tree.publishedVolumeId).catch((e) => core.log.warn('[volume] community volume not removed', e));
    }
  }

  async function clearActiveVolume(): Promise<void> {
    const s = get();
    const ids = new Set(clearablePages(s).map((n) => n.id));
    set({ pageUndoStacks: new Map() });
    if (ids.size === 0) return;
    const orphans = removePages(ids);
    await deletePagesAndSources(ids, orphans, stampNow());
  }

  async function resetToFirstVisit(): Promise<void> {
    await clearActiveVolume();
    set({ pageUndoStacks: new Map() });
    removeKey(core.storage, STARTER_INBOX_KEY);
    await core.reloadKnowledgeBase();
    await hooks.reloadInbox?.();
  }

  async function enforceActiveVolumeInvariant(): Promise<void> {
    const r = repo();
    const rows = await r.loadTrees();
    if (rows.length === 0) return;
    const index = await (r.loadNodeIndex ? r.loadNodeIndex() : r.loadNodes());
    const live = index.filter((n) => n.deletedAt == null || n.deletedAt === '');
    const s = get();
    const at = stampNow();
    const rowIds = new Set(rows.map((t) => t.id));

    const groups = new Map<string, Node[]>();
    for (const n of live) {
      const v = n.treeId;
      if (!v || rowIds.has(v) || v === s.activeTreeId || pending.has(v)) continue;
      const g = groups.get(v);
      if (g) g.push(n);
      else groups.set(v, [n]);
    }
    const adopted: Tree[] = [];
    for (const [id, pages] of groups) {
      const created = pages.map((p) => p.createdAt).filter(Boolean).sort()[0] ?? at;
      const name = uniqueVolumeName(volumeDateRangeName(pages, s.sources), [...rows, ...adopted], id);
      adopted.push({ id, name, status: 'archived', createdAt: created, archivedAt: at, updatedAt: at });
    }
    const all = [...rows, ...adopted];
    const counts = new Map<string, number>();
    for (const n of live) counts.set(volumeOf(n), (counts.get(volumeOf(n)) ?? 0) + 1);
    const empty = all.filter((t) => !counts.get(t.id) && t.id !== s.activeTreeId && !pending.has(t.id));
    const emptyIds = new Set(empty.map((t) => t.id));
    let candidates = all.filter((t) => !emptyIds.has(t.id));
    if (candidates.length === 0) candidates = all;
    const withPages = candidates.filter((t) => counts.get(t.id));
    const latest = (list: Tree[]) => list.reduce((a, b) => (b.updatedAt > a.updatedAt ? b : a));
    const chosen = candidates.find((t) => t.id === s.activeTreeId) ?? latest(withPages.length ? withPages : candidates);

    const changed: Tree[] = [...adopted];
    for (const t of candidates) {
      if (t.id === chosen.id) {
        if (t.status === 'active' && (t.archivedAt == null || t.archivedAt === '')) continue;
        const next: Tree = { ...t, status: 'active', updatedAt: at, ...(t.status !== 'active' ? { activatedAt: at } : {}) };
        delete next.archivedAt;
        changed.push(next);
      } else if (t.status !== 'archived') {
        changed.push({ ...t, status: 'archived', archivedAt: t.archivedAt || at, updatedAt: at });
      }
    }
    const statusChanged = changed.length > adopted.length;
    if (empty.length === 0 && !statusChanged && adopted.length === 0 && chosen.id === s.activeTreeId) return;

    for (const t of empty) {
      await r.deleteTree(t.id);
      await r.putTombstone({ id: t.id, kind: 'tree', deletedAt: at });
    }
    for (const t of changed) await r.upsertTree(t);
    const byId = new Map(changed.map((t) => [t.id, t]));
    const trees = all.filter((t) => !emptyIds.has(t.id)).map((t) => byId.get(t.id) ?? t);
    set({ trees });
    if (chosen.id !== get().activeTreeId) {
      await core.ensureVolumeLoaded(chosen.id);
      set((cur) => ({ activeTreeId: chosen.id, edges: volumeEdges(cur.nodes, chosen.id) }));
      hooks.refreshUndo?.();
    }
    await hooks.pushNow?.().catch((e) => core.log.warn('[volume] push after the repair failed', e));
  }

  return {
    archiveDefaultName, reloadTree, renameTree, deleteTree, clearActiveVolume, resetToFirstVisit,
    enforceActiveVolumeInvariant, withPendingVolume,
    pendingVolumeIds: (): ReadonlySet<string> => pending,
  };
}
