// Chapter actions of the WikiStore: empty chapters, chapter order, renaming a chapter and
// moving a whole chapter into another volume.
import type { Node, Tree } from '../records';
import { countAnsweredDays } from '../memory/stats';
import { SORT_STEP, buildChapterTree, isUnderPath, normalizeCategoryPath, type ChapterNode } from '../pages/chapters';
import { newId } from '../pages/ids';
import type { WikiCore } from '../store/wikiStore';
import { titleKey, volumeEdges } from '../store/links';
import { volumeOf } from '../store/volumes';
import { renameCollapsed } from './collapsed';
import { uniqueVolumeName, volumePages, type VolumeHooks } from './volumes';

export type Side = 'before' | 'after';

/** The sibling order after moving `moved` before or after `sibling`; null when nothing changes. */
export function reorderSiblings(paths: readonly string[], moved: string, side: Side, sibling: string): string[] | null {
  if (!paths.includes(moved) || sibling === moved) return null;
  const rest = paths.filter((p) => p !== moved);
  const i = rest.indexOf(sibling);
  if (i < 0) return null;
  rest.splice(side === 'before' ? i : i + 1, 0, moved);
  return rest.every((p, k) => p === paths[k]) ? null : rest;
}

type Titled = Pick<Node, 'title' | 'treeId' | 'categoryPath'> & { aliases?: string[] };

/** Titles of the chapter's live pages whose title or alias key a live page of the target has. */
export function chapterTitleClashes(pages: readonly Titled[], sourceVolume: string, chapter: string, targetVolume: string): string[] {
  const keys = (p: Titled) => [p.title, ...(p.aliases ?? [])].map(titleKey).filter((k) => k !== '');
  const taken = new Set(pages.filter((p) => volumeOf(p) === targetVolume).flatMap(keys));
  const out: string[] = [];
  for (const p of pages) {
    if (volumeOf(p) !== sourceVolume || !isUnderPath(p.categoryPath, chapter)) continue;
    if (keys(p).some((k) => taken.has(k)) && !out.includes(p.title)) out.push(p.title);
  }
  return out;
}

/** The page that absorbed `id` (following merges), or null when `id` still exists or leads nowhere. */
export function resolveMergeRedirect(id: string, pages: readonly Pick<Node, 'id'>[], redirects: Readonly<Record<string, string>>): string | null {
  const exists = new Set(pages.map((p) => p.id));
  if (exists.has(id)) return null;
  const seen = new Set([id]);
  let cur = id;
  for (;;) {
    const next = Object.hasOwn(redirects, cur) ? redirects[cur] : undefined;
    if (next === undefined || seen.has(next)) return null;
    if (exists.has(next)) return next;
    seen.add(next);
    cur = next;
  }
}

/** A path of the moved chapter as it reads in its new volume: the chapter becomes top-level there. */
export function rewriteUnder(path: string, chapter: string, name: string): string {
  return path === chapter ? name : name + path.slice(chapter.length);
}

const parentOf = (path: string) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');

export type RenameResult = 'ok' | 'empty' | 'invalid' | 'same' | 'exists';
export type MoveTarget = { kind: 'new'; name: string } | { kind: 'existing'; id: string };

export function chapterActions(core: WikiCore, hooks: VolumeHooks & { withPendingVolume: <T>(id: string, fn: () => Promise<T>) => Promise<T> }) {
  const { get, set, stampNow } = core;
  const repo = () => core.currentRepository();
  const activeTree = () => get().trees.find((t) => t.id === get().activeTreeId);

  function writeTree(tree: Tree, op: string): Promise<void> {
    set((s) => ({ trees: s.trees.map((t) => (t.id === tree.id ? tree : t)) }));
    return repo().upsertTree(tree).catch((e) => core.reportPersistFailure(op, e));
  }

  function createEmptyCategory(input: string): Promise<void> {
    const path = normalizeCategoryPath(input);
    const tree = activeTree();
    if (!tree || path === '' || (tree.emptyCategories ?? []).includes(path)) return Promise.resolve();
    if (volumePages(get(), tree.id).some((p) => isUnderPath(p.categoryPath, path))) return Promise.resolve();
    return writeTree({ ...tree, emptyCategories: [...(tree.emptyCategories ?? []), path], updatedAt: stampNow() }, 'createEmptyCategory');
  }

  function deleteEmptyCategory(path: string): Promise<void> {
    const tree = activeTree();
    if (!tree || !(tree.emptyCategories ?? []).includes(path)) return Promise.resolve();
    return writeTree({ ...tree, emptyCategories: tree.emptyCategories!.filter((p) => p !== path), updatedAt: stampNow() }, 'deleteEmptyCategory');
  }

  function activeChapterTree(tree: Tree): ChapterNode {
    return buildChapterTree(volumePages(get(), tree.id), tree.emptyCategories ?? [], tree.categoryOrder ?? {});
  }

  function reorderCategory(path: string, side: Side, sibling: string): Promise<void> {
    const tree = activeTree();
    if (!tree) return Promise.resolve();
    let node: ChapterNode | undefined = activeChapterTree(tree);
    const parts = path.split('/');
    for (const part of parts.slice(0, -1)) node = node?.children.get(part);
    if (!node) return Promise.resolve();
    const order = reorderSiblings([...node.children.values()].map((c) => c.path), path, side, sibling);
    if (!order) return Promise.resolve();
    const categoryOrder = { ...(tree.categoryOrder ?? {}) };
    order.forEach((p, i) => (categoryOrder[p] = (i + 1) * SORT_STEP));
    return writeTree({ ...tree, categoryOrder, updatedAt: stampNow() }, 'reorderCategory');
  }

  async function renameCategory(path: string, newName: string): Promise<RenameResult> {
    const tree = activeTree();
    if (!tree) return 'invalid';
    const name = newName.trim();
    if (name === '') return 'empty';
    if (name.includes('/')) return 'invalid';
    const parent = parentOf(path);
    const next = parent === '' ? name : parent + '/' + name;
    if (next === path) return 'same';
    const live = volumePages(get(), tree.id);
    if (live.some((p) => isUnderPath(p.categoryPath, next)) || (tree.emptyCategories ?? []).some((p) => isUnderPath(p, next))) return 'exists';
    const at = stampNow();
    const moved = (p: string) => (isUnderPath(p, path) ? next + p.slice(path.length) : p);
    for (const p of live) {
      if (isUnderPath(p.categoryPath, path)) void core.persistPageUpdate(p.id, (x) => ({ ...x, categoryPath: moved(x.categoryPath), updatedAt: at }), 'renameCategory');
    }
    const categoryOrder = Object.fromEntries(Object.entries(tree.categoryOrder ?? {}).map(([k, v]) => [moved(k), v]));
    const renamed: Tree = { ...tree, emptyCategories: (tree.emptyCategories ?? []).map(moved), categoryOrder, updatedAt: at };
    if (!tree.emptyCategories) delete renamed.emptyCategories;
    renameCollapsed(core.storage, path, next);
    await writeTree(renamed, 'renameCategory');
    return 'ok';
  }

  async function moveChapterToVolume(chapter: string, target: MoveTarget): Promise<string | null> {
    const name = chapter.split('/').pop()!.trim();
    if (name === '') return null;
    if (target.kind === 'existing') {
      const t = get().trees.find((x) => x.id === target.id);
      if (!t || t.status !== 'archived' || t.id === get().activeTreeId) return null;
      await core.ensureVolumeRecords(t.id);
    }
    const s = get();
    const found = s.trees.find((t) => t.id === s.activeTreeId);
    if (!found) return null;
    const source: Tree = found;
    const inChapter = (p: Node) => volumeOf(p) === source.id && isUnderPath(p.categoryPath, chapter);
    const live = s.nodes.filter(inChapter);
    const trashed = s.trashedNodes.filter(inChapter);
    const empties = (source.emptyCategories ?? []).filter((p) => isUnderPath(p, chapter));
    if (live.length === 0 && empties.length === 0) return null;
    if (target.kind === 'new' && live.length === 0) return null;
    if (target.kind === 'existing' && chapterTitleClashes(s.nodes, source.id, chapter, target.id).length > 0) return null;

    const at = stampNow();
    let dest: Tree;
    let created = false;
    if (target.kind === 'new') {
      const ids = [...s.trees.map((t) => t.id), s.activeTreeId, ...s.nodes.map((n) => n.treeId), ...s.trashedNodes.map((n) => n.treeId)];
      const id = newId('t', ids);
      dest = { id, name: uniqueVolumeName(target.name.trim() || name, s.trees, id), status: 'archived', createdAt: at, archivedAt: at, updatedAt: at };
      created = true;
    } else {
      dest = s.trees.find((t) => t.id === target.id)!;
    }
    const rewrite = (p: string) => rewriteUnder(p, chapter, name);
    const answered = new Set(s.reviewLog.map((e) => e.nodeId));
    const movePage = (p: Node, isLive: boolean): Node => ({
      ...p,
      treeId: dest.id,
      categoryPath: rewrite(p.categoryPath),
      updatedAt: at,
      moved: { at, prev: p.moved && p.updatedAt === p.moved.at ? p.moved.prev : p.updatedAt },
      ...(isLive && answered.has(p.id) ? { lastReviewedAt: at } : {}),
    });
    const movedLive = live.map((p) => movePage(p, true));
    const movedTrash = trashed.map((p) => movePage(p, false));

    // The target's order and empty chapters.
    const targetOrder = { ...(dest.categoryOrder ?? {}) };
    const M = Math.max(0, ...Object.values(targetOrder).filter(Number.isFinite));
    let topCopied = 0;
    for (const [k, v] of Object.entries(source.categoryOrder ?? {})) {
      if (!isUnderPath(k, chapter) || !Number.isFinite(v)) continue;
      const nk = rewrite(k);
      if (Object.hasOwn(targetOrder, nk)) continue;
      targetOrder[nk] = M + v;
      topCopied = Math.max(topCopied, v);
    }
    if (!Object.hasOwn(targetOrder, name)) targetOrder[name] = M + topCopied + 1;
    const targetLive = [...s.nodes.filter((n) => volumeOf(n) === dest.id), ...movedLive];
    const targetEmpty = [...new Set([...(dest.emptyCategories ?? []), ...empties.map(rewrite)])].filter(
      (e) => !targetLive.some((p) => isUnderPath(p.categoryPath, e)),
    );
    const destNext: Tree = { ...dest, categoryOrder: targetOrder, emptyCategories: targetEmpty, updatedAt: at };

    // The source volume.
    const lastShelving = s.trees.filter((t) => t.id !== source.id && t.archivedAt).map((t) => t.archivedAt!).sort().pop();
    const sourceEmpty = (source.emptyCategories ?? []).filter((p) => !isUnderPath(p, chapter));
    const parent = parentOf(chapter);
    const movedIds = new Set(live.map((p) => p.id));
    const remaining = s.nodes.filter((n) => volumeOf(n) === source.id && !movedIds.has(n.id));
    if (parent !== '' && !remaining.some((p) => isUnderPath(p.categoryPath, parent)) && !sourceEmpty.some((p) => isUnderPath(p, parent))) {
      sourceEmpty.push(parent);
    }
    const sourceOrder = Object.fromEntries(Object.entries(source.categoryOrder ?? {}).filter(([k]) => !isUnderPath(k, chapter)));
    const sourceNext: Tree = {
      ...source,
      activatedAt: source.activatedAt || lastShelving || source.createdAt,
      emptyCategories: sourceEmpty,
      categoryOrder: sourceOrder,
      updatedAt: at,
    };

    const before = { trees: s.trees, nodes: s.nodes, trashedNodes: s.trashedNodes, edges: s.edges, recordVolumes: s.recordVolumes };
    const byId = new Map([...movedLive, ...movedTrash].map((p) => [p.id, p]));
    set((cur) => {
      const nodes = cur.nodes.map((n) => byId.get(n.id) ?? n);
      const trees = cur.trees.map((t) => (t.id === source.id ? sourceNext : t.id === dest.id ? destNext : t));
      return {
        nodes,
        trashedNodes: cur.trashedNodes.map((n) => byId.get(n.id) ?? n),
        edges: volumeEdges(nodes, cur.activeTreeId),
        trees: created ? [...trees, destNext] : trees,
        recordVolumes: cur.recordVolumes.includes(dest.id) ? cur.recordVolumes : [...cur.recordVolumes, dest.id],
      };
    });

    const written: Node[] = [];
    await hooks.withPendingVolume(dest.id, async () => {
      try {
        await repo().upsertTree(destNext);
        for (const p of [...movedLive, ...movedTrash]) {
          await repo().upsertNode(p);
          written.push(p);
        }
        await repo().upsertTree(sourceNext);
      } catch (e) {
        await rollBack(e);
        throw e;
      }
    });

    async function rollBack(error: unknown): Promise<void> {
      core.log.error('[volume] moving a chapter failed; rolling back', error);
      const t = stampNow();
      const old = new Map([...live, ...trashed].map((p) => [p.id, p]));
      const restoredWritten = written.map((p) => ({ ...old.get(p.id)!, updatedAt: t, moved: { at: t, prev: old.get(p.id)!.updatedAt } }));
      const fix = new Map(restoredWritten.map((p) => [p.id, p]));
      set((cur) => ({
        trees: before.trees,
        nodes: before.nodes.map((n) => fix.get(n.id) ?? n),
        trashedNodes: before.trashedNodes.map((n) => fix.get(n.id) ?? n),
        edges: before.edges,
        recordVolumes: cur.recordVolumes.filter((v) => before.recordVolumes.includes(v)),
      }));
      for (const p of restoredWritten) await repo().upsertNode(p).catch((e) => core.reportPersistFailure('moveChapterToVolume rollback', e));
      await repo().upsertTree({ ...source, updatedAt: t }).catch((e) => core.reportPersistFailure('moveChapterToVolume rollback', e));
      if (created) await repo().deleteTree(dest.id).catch((e) => core.reportPersistFailure('moveChapterToVolume rollback', e));
      else await repo().upsertTree({ ...dest, updatedAt: t }).catch((e) => core.reportPersistFailure('moveChapterToVolume rollback', e));
    }

    if (!get().reviewLogScoped || core.recordsLoaded(dest.id)) {
      const ids = new Set(get().nodes.filter((n) => volumeOf(n) === dest.id).map((n) => n.id));
      const counted: Tree = { ...destNext, answeredDays: countAnsweredDays(get().reviewLog.filter((e) => ids.has(e.nodeId))) };
      await writeTree(counted, 'moveChapterToVolume');
    }
    core.releaseVolume(dest.id);
    hooks.queuePush?.();
    hooks.refreshUndo?.();
    return dest.id;
  }

  return { createEmptyCategory, deleteEmptyCategory, reorderCategory, renameCategory, moveChapterToVolume };
}
