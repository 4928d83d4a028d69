// Shelving the active volume: it becomes archived and a new empty volume becomes active.
import type { Node, Tree } from '../records';
import { newId } from '../pages/ids';
import type { WikiCore } from '../store/wikiStore';
import { titleKey, volumeEdges } from '../store/links';
import { volumeOf } from '../store/volumes';
import { shelvedRecord, volumePages } from './volumes';

export function shelveActions(core: WikiCore, hooks: { refreshUndo?(): Promise<void>; queuePush?(): void } = {}) {
  const { get, set } = core;
  const repo = () => core.currentRepository();

  async function archiveActiveTree(name?: string): Promise<string | null> {
    const s = get();
    const pages = volumePages(s, s.activeTreeId);
    if (pages.length === 0) return null;
    const at = core.stampNow();
    const entries = !s.reviewLogScoped || core.recordsLoaded(s.activeTreeId) ? s.reviewLog : null;
    const current = s.trees.find((t) => t.id === s.activeTreeId) ?? { id: s.activeTreeId, name: '', status: 'active' as const, createdAt: at, updatedAt: at };
    const shelved = shelvedRecord(current, s, at, entries, { ...(name !== undefined ? { name } : {}) });
    const fresh: Tree = { id: newId('t', s.trees.map((t) => t.id)), name: '', status: 'active', createdAt: at, updatedAt: at, activatedAt: at };
    const others = s.trees
      .filter((t) => t.id !== current.id && t.status === 'active')
      .map((t) => shelvedRecord(t, s, at, !s.reviewLogScoped || core.recordsLoaded(t.id) ? s.reviewLog : null, { keepArchivedAt: true }));
    const reviewed = new Set(s.reviewLog.map((e) => e.nodeId));
    const touched = pages.filter((p) => reviewed.has(p.id)).map((p) => ({ ...p, lastReviewedAt: at }));
    const byId = new Map(touched.map((p) => [p.id, p]));
    const changed = new Map<string, Tree>([[shelved.id, shelved], ...others.map((t) => [t.id, t] as const)]);
    set((cur) => {
      const nodes = cur.nodes.map((n) => byId.get(n.id) ?? n);
      return {
        nodes,
        trees: [...cur.trees.filter((t) => t.id !== current.id).map((t) => changed.get(t.id) ?? t), shelved, fresh],
        activeTreeId: fresh.id,
        edges: volumeEdges(nodes, fresh.id),
        recordVolumes: [...cur.recordVolumes, fresh.id],
      };
    });
    await hooks.refreshUndo?.();
    await repo().upsertTree(shelved);
    await repo().upsertTree(fresh);
    for (const t of others) await repo().upsertTree(t);
    for (const p of touched) await repo().upsertNode(p);
    for (const v of changed.keys()) core.releaseVolume(v);
    hooks.queuePush?.();
    return fresh.id;
  }

  return { archiveActiveTree };
}

/** Live pages of other volumes sharing a title or alias with each given title. */
export function shelfTitleMatches(pages: readonly Node[], activeId: string, titles: readonly string[]): Map<string, Node[]> {
  const out = new Map<string, Node[]>();
  for (const title of titles) {
    const key = titleKey(title);
    if (key === '' || out.has(title)) continue;
    const found = pages.filter((p) => volumeOf(p) !== activeId && (titleKey(p.title) === key || (p.aliases ?? []).some((a) => titleKey(a) === key)));
    if (found.length > 0) out.set(title, found);
  }
  return out;
}
