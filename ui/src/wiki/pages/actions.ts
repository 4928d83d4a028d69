// Page actions of the WikiStore: create, edit, lock, flag, move, trash, restore and purge.
import type { Node, Tree } from '../records';
import { backdateReview } from '../memory/model';
import type { WikiCore } from '../store/wikiStore';
import { titleKey, volumeEdges } from '../store/links';
import { volumeOf } from '../store/volumes';
import { SORT_STEP, compareSortOrder, effectiveSortOrder, isUnderPath, normalizeCategoryPath } from './chapters';
import { NEW_FLAGS_KEY, UPDATED_FLAGS_KEY, writeFlagList } from './flags';
import { healMarkdown } from './heal';
import { newId } from './ids';
import { isBodyUnloaded } from '../repository/repository';

export const TRASH_KEEP_MS = 30 * 86_400_000;

export type Placement =
  | { kind: 'start' }
  | { kind: 'end' }
  | { kind: 'before'; beforeId: string }
  | { kind: 'after'; afterId: string };

export interface NewPage {
  title: string;
  categoryPath?: string;
  summary?: string;
  bodyMd?: string;
  tags?: string[];
  links?: string[];
}

/** Former titles after renaming `old` to `title`: no empty key, none equal to the new title's, no repeats. */
export function aliasesAfterRename(aliases: readonly string[], old: string, title: string): string[] {
  const newKey = titleKey(title);
  const all = [...aliases];
  if (old.trim() !== '' && titleKey(old) !== newKey) all.push(old.trim());
  const seen = new Set<string>();
  return all.filter((a) => {
    const k = titleKey(a);
    if (k === '' || k === newKey || seen.has(k)) return false;
    seen.add(k);
    return true;
  });
}

const editedProvenance = (n: Node) => (n.locked ? 'user_locked' : 'user_edited');
const trimList = (l: readonly string[] | undefined) => (l ?? []).map((x) => x.trim()).filter((x) => x !== '');

/**
 * The sort key for a page placed among `siblings` (in chapter order, without the page), or null
 * when the neighbours leave no room between them.
 */
export function placementKey(siblings: readonly Node[], placement: Placement): number | null {
  const index = positionIndex(siblings, placement);
  const prev = index >= 0 ? siblings[index] : undefined;
  const next = siblings[index + 1];
  if (prev && next) {
    const a = effectiveSortOrder(prev);
    const b = effectiveSortOrder(next);
    const mid = a + (b - a) / 2;
    return mid > a && mid < b ? mid : null;
  }
  if (prev) return effectiveSortOrder(prev) + SORT_STEP;
  if (next) return effectiveSortOrder(next) - SORT_STEP;
  return SORT_STEP;
}

function positionIndex(siblings: readonly Node[], placement: Placement): number {
  if (placement.kind === 'start') return -1;
  if (placement.kind === 'end') return siblings.length - 1;
  const target = placement.kind === 'before' ? placement.beforeId : placement.afterId;
  const i = siblings.findIndex((s) => s.id === target);
  return i < 0 ? siblings.length - 1 : placement.kind === 'before' ? i - 1 : i;
}

export interface PageHooks {
  /** Keeps a version of the page before an edit. */
  captureVersion?(page: Node): void | Promise<void>;
  /** Recounts the check-in record of a shelved volume. */
  recountShelved?(volume: string): void;
}

export function pageActions(core: WikiCore, hooks: PageHooks = {}) {
  const { get, set, stampNow } = core;
  const repo = () => core.currentRepository();
  const persist = (n: Node, op: string) => repo().upsertNode(n).catch((e) => core.reportPersistFailure(op, e));

  function writeFlags(patch: { newNodeIds?: string[]; updatedNodeIds?: string[] }) {
    if (patch.newNodeIds) writeFlagList(core.storage, NEW_FLAGS_KEY, patch.newNodeIds);
    if (patch.updatedNodeIds) writeFlagList(core.storage, UPDATED_FLAGS_KEY, patch.updatedNodeIds);
  }
  function unflag(s: { newNodeIds: string[]; updatedNodeIds: string[] }, id: string) {
    const patch: { newNodeIds?: string[]; updatedNodeIds?: string[] } = {};
    if (s.newNodeIds.includes(id)) patch.newNodeIds = s.newNodeIds.filter((x) => x !== id);
    if (s.updatedNodeIds.includes(id)) patch.updatedNodeIds = s.updatedNodeIds.filter((x) => x !== id);
    return patch;
  }
  const recountIfShelved = (volume: string) => {
    const t = get().trees.find((x) => x.id === volume);
    if (t && t.status !== 'active' && volume !== get().activeTreeId) hooks.recountShelved?.(volume);
  };
  const chapterSiblings = (volume: string, path: string, except?: string) =>
    get().nodes.filter((n) => volumeOf(n) === volume && n.categoryPath === path && n.id !== except).sort(compareSortOrder);

  function writeTree(tree: Tree) {
    set((s) => ({ trees: s.trees.map((t) => (t.id === tree.id ? tree : t)) }));
    repo().upsertTree(tree).catch((e) => core.reportPersistFailure('upsertTree', e));
  }

  /** Drops the empty chapters of the active volume that `path` equals or lies under. */
  function retireCoveredEmptyCategories(path: string) {
    const s = get();
    const tree = s.trees.find((t) => t.id === s.activeTreeId);
    const empty = tree?.emptyCategories ?? [];
    const keep = empty.filter((e) => !isUnderPath(path, e));
    if (!tree || keep.length === empty.length) return;
    writeTree({ ...tree, emptyCategories: keep, updatedAt: stampNow() });
  }

  async function createNode(input: NewPage): Promise<Node> {
    const s = get();
    const categoryPath = normalizeCategoryPath(input.categoryPath);
    const siblings = chapterSiblings(s.activeTreeId, categoryPath);
    const top = siblings.reduce((m, p) => Math.max(m, effectiveSortOrder(p)), 0);
    const t = stampNow();
    const node: Node = {
      id: newId('n', s.nodes.map((n) => n.id), new Set(s.trashedNodes.map((n) => n.id))),
      title: input.title.trim(),
      categoryPath,
      summary: (input.summary ?? '').trim(),
      tags: trimList(input.tags),
      links: trimList(input.links),
      aliases: [],
      sourceIds: [],
      treeId: s.activeTreeId,
      provenance: 'user_edited',
      locked: false,
      flag: 'none',
      R: 0.05,
      S: 1.5,
      D: 5,
      viewCount: 0,
      lastReviewedAt: null,
      lastViewedAt: null,
      lastVerifiedAt: null,
      prevBodyMd: null,
      sortOrder: top + SORT_STEP,
      createdAt: t,
      updatedAt: t,
      bodyMd: (input.bodyMd ?? '').trim(),
    };
    set((cur) => {
      const nodes = [...cur.nodes, node];
      return { nodes, edges: volumeEdges(nodes, cur.activeTreeId) };
    });
    await repo().upsertNode(node);
    retireCoveredEmptyCategories(categoryPath);
    return node;
  }

  function updateBody(id: string, body: string, summary?: string): void {
    const n = core.getNode(id);
    if (!n || (n.bodyMd === body && (summary === undefined || summary === n.summary))) return;
    void hooks.captureVersion?.(n);
    void core.persistPageUpdate(id, (p) => ({
      ...p, bodyMd: body, ...(summary !== undefined ? { summary } : {}), provenance: editedProvenance(p), updatedAt: stampNow(),
    }), 'updateBody');
  }

  function renameNode(id: string, title: string): void {
    const next = title.trim();
    const n = core.getNode(id);
    if (!next || !n || next === n.title.trim()) return;
    void hooks.captureVersion?.(n);
    void core.persistPageUpdate(id, (p) => ({
      ...p, title: next, aliases: aliasesAfterRename(p.aliases ?? [], p.title, next), provenance: editedProvenance(p), updatedAt: stampNow(),
    }), 'renameNode');
  }

  function toggleLock(id: string): void {
    void core.persistPageUpdate(id, (p) => ({
      ...p, locked: !p.locked, provenance: p.locked ? 'user_edited' : 'user_locked', updatedAt: stampNow(),
    }), 'toggleLock');
  }

  function healNodeMarkdown(id: string): void {
    const n = core.getNode(id);
    if (!n || n.locked || isBodyUnloaded(n)) return;
    const healed = healMarkdown(n.bodyMd);
    if (healed === n.bodyMd) return;
    void core.persistPageUpdate(id, (p) => ({ ...p, bodyMd: healed }), 'healNodeMarkdown');
  }

  async function rewriteNodeBody(id: string, body: string, opts: { allowUserEdited?: boolean } = {}): Promise<void> {
    await core.ensureBodies([id]);
    const n = core.getNode(id);
    if (!n) throw new Error(`rewriteNodeBody: node not found (${id})`);
    if (opts.allowUserEdited ? n.locked : n.locked || n.provenance === 'user_edited') {
      throw new Error(`rewriteNodeBody: node is protected (${opts.allowUserEdited ? 'locked' : 'locked / user_edited'})`);
    }
    const t = core.now();
    await core.persistPageUpdate(id, (p) => ({
      ...p, bodyMd: body, flag: 'none', updatedAt: stampNow(), lastReviewedAt: backdateReview(p, t),
    }), 'rewriteNodeBody');
  }

  async function deleteNode(id: string): Promise<void> {
    const found = core.getNode(id);
    if (!found) return;
    if (!core.recordsLoaded(volumeOf(found))) await core.ensureVolumeRecords(volumeOf(found));
    const n = core.getNode(id);
    if (!n) return;
    const t = stampNow();
    const trashed: Node = { ...n, deletedAt: t, updatedAt: t };
    set((s) => {
      const nodes = s.nodes.filter((x) => x.id !== id);
      return { nodes, edges: volumeEdges(nodes, s.activeTreeId), trashedNodes: [...s.trashedNodes.filter((x) => x.id !== id), trashed] };
    });
    recountIfShelved(volumeOf(n));
    await persist(trashed, 'deleteNode');
  }

  async function restoreNode(id: string): Promise<void> {
    const first = get().trashedNodes.find((x) => x.id === id);
    if (!first) return;
    await core.ensureBodies([id]);
    if (!core.recordsLoaded(volumeOf(first))) await core.ensureVolumeRecords(volumeOf(first));
    const n = get().trashedNodes.find((x) => x.id === id);
    if (!n) return;
    const restored: Node = { ...n, updatedAt: stampNow() };
    delete restored.deletedAt;
    const flags = unflag(get(), id);
    set((s) => {
      const nodes = [...s.nodes.filter((x) => x.id !== id), restored];
      return { ...flags, nodes, trashedNodes: s.trashedNodes.filter((x) => x.id !== id), edges: volumeEdges(nodes, s.activeTreeId) };
    });
    writeFlags(flags);
    recountIfShelved(volumeOf(restored));
    await persist(restored, 'restoreNode');
  }

  async function purgeNode(id: string): Promise<void> {
    set((s) => ({
      trashedNodes: s.trashedNodes.filter((x) => x.id !== id),
      reviewLog: s.reviewLog.filter((e) => e.nodeId !== id),
      quizzes: s.quizzes.filter((q) => q.nodeId !== id),
      translations: s.translations.filter((x) => x.nodeId !== id),
      annotations: s.annotations.filter((x) => x.nodeId !== id),
    }));
    await repo().deleteNode(id);
    await repo().putTombstone({ id, kind: 'node', deletedAt: stampNow() });
  }

  async function purgeExpiredTrash(): Promise<void> {
    const limit = core.now() - TRASH_KEEP_MS;
    const expired = get().trashedNodes.filter((n) => {
      const t = Date.parse(n.deletedAt ?? '');
      return Number.isFinite(t) && t < limit;
    });
    for (const n of expired) await purgeNode(n.id);
  }

  function moveNode(id: string, path: string, placement: Placement): void {
    const categoryPath = normalizeCategoryPath(path);
    const n = core.getNode(id);
    if (!n) return;
    const siblings = chapterSiblings(volumeOf(n), categoryPath, id);
    const key = placementKey(siblings, placement);
    const t = stampNow();
    if (key !== null) {
      void core.persistPageUpdate(id, (p) => ({ ...p, categoryPath, sortOrder: key, updatedAt: t }), 'moveNode');
      return;
    }
    const order = [...siblings];
    order.splice(positionIndex(siblings, placement) + 1, 0, n);
    const changed = new Map<string, Node>();
    order.forEach((p, i) => {
      const sortOrder = (i + 1) * SORT_STEP;
      if (p.id === id) changed.set(id, { ...p, categoryPath, sortOrder, updatedAt: t });
      else if (p.sortOrder !== sortOrder) changed.set(p.id, { ...p, sortOrder, updatedAt: t });
    });
    set((s) => {
      const nodes = s.nodes.map((x) => changed.get(x.id) ?? x);
      return { nodes, edges: volumeEdges(nodes, s.activeTreeId) };
    });
    for (const p of changed.values()) void persist(p, 'moveNode');
  }

  function moveNodeToCategory(id: string, path: string): void {
    const categoryPath = normalizeCategoryPath(path);
    const n = core.getNode(id);
    if (n && n.categoryPath !== categoryPath) moveNode(id, categoryPath, { kind: 'end' });
  }

  function dismissFlag(id: string): void {
    const n = core.getNode(id);
    if (!n || n.flag === 'none') return;
    void core.persistPageUpdate(id, (p) => ({ ...p, flag: 'none', updatedAt: stampNow() }), 'dismissFlag');
  }

  function clearNewNode(id: string): void {
    const flags = unflag(get(), id);
    if (!flags.newNodeIds && !flags.updatedNodeIds) return;
    set(flags);
    writeFlags(flags);
  }

  function markViewed(id: string, at?: string): void {
    const t = at ?? stampNow();
    void core.persistPageUpdate(id, (p) => ({
      ...p,
      viewCount: (p.viewCount ?? 0) + 1,
      lastViewedAt: p.lastViewedAt && Date.parse(p.lastViewedAt) > Date.parse(t) ? p.lastViewedAt : t,
      firstViewedAt: p.firstViewedAt ?? t,
    }), 'markViewed');
  }

  function relatedNodes(id: string): Node[] {
    const s = get();
    const n = core.getNode(id);
    const edges = !n || volumeOf(n) === s.activeTreeId ? s.edges : volumeEdges(s.nodes, volumeOf(n));
    const linked = new Set<string>();
    for (const e of edges) {
      if (e.srcId === id) linked.add(e.dstId);
      else if (e.dstId === id) linked.add(e.srcId);
    }
    return s.nodes.filter((x) => linked.has(x.id));
  }

  function sourcesForNode(id: string) {
    const n = core.getNode(id);
    const byId = new Map(get().sources.map((x) => [x.id, x]));
    return (n?.sourceIds ?? []).flatMap((sid) => (byId.has(sid) ? [byId.get(sid)!] : []));
  }

  function updateSource(source: import('../records').Source): void {
    set((s) => ({ sources: s.sources.map((x) => (x.id === source.id ? source : x)) }));
    repo().upsertSource(source).catch((e) => core.reportPersistFailure('updateSource', e));
  }

  core.hooks.purgeExpiredTrash = purgeExpiredTrash;

  return {
    createNode, updateBody, renameNode, toggleLock, healNodeMarkdown, rewriteNodeBody, deleteNode, restoreNode,
    purgeNode, purgeExpiredTrash, moveNode, moveNodeToCategory, dismissFlag, clearNewNode, markViewed, relatedNodes,
    sourcesForNode, updateSource, retireCoveredEmptyCategories,
  };
}
