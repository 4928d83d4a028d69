/**
 * Writing a merge result into the local knowledge base (`applySyncResult`) without overwriting
 * what changed locally while the merge was computed.
 */
import type {
  Annotation, DailyStat, InternalizedEvent, Node, Quiz, ReviewEntry, Source, Tombstone, Translation, Tree,
} from '../records';
import { isBodyUnloaded, type Repository, type WriteBatch } from '../repository/repository';
import { unsafeIdIn } from '../repository/pageFile';
import { FIRST_VOLUME_ID } from '../data/schema';
import type { SyncedRows } from '../store/wikiStore';
import { compareIds } from './canonical';
import { ShardFormatError } from './errors';
import {
  answerKey, normaliseAnnotation, normaliseNode, normaliseQuiz, normaliseSource, normaliseTranslation, normaliseTree,
  tombstoneKey, type KnowledgeBaseExport,
} from './normalForm';


export interface ApplyState {
  activeTreeId: string;
  nodes: Node[];
  trashedNodes: Node[];
  trees: Tree[];
  sources: Source[];
  quizzes: Quiz[];
  translations: Translation[];
  annotations: Annotation[];
  dailyStats: DailyStat[];
  internalizedEvents: InternalizedEvent[];
}

/** The store side the apply step needs; the window's WikiStore offers it. */
export interface SyncApplyTarget {
  get(): ApplyState;
  currentRepository(): Repository;
  recordsLoaded(volume: string): boolean;
  hydrate(): Promise<void>;
  applySyncedRows?(rows: SyncedRows): Promise<void>;
  ensureVolumeRecords?(volume: string): Promise<void>;
  log: { warn(message: string, e?: unknown): void; error(message: string, e?: unknown): void };
}

const volumeOf = (n: Pick<Node, 'treeId'>) => n.treeId || FIRST_VOLUME_ID;
const json = (v: unknown) => JSON.stringify(v);

/** Refuses a document whose page or volume ids could not be stored safely; nothing is written. */
export function checkStorableIds(doc: Pick<KnowledgeBaseExport, 'nodes' | 'trees'>): void {
  const bad = unsafeIdIn(doc);
  if (bad) throw new ShardFormatError(`${bad.what} id not storable: ${String(bad.id)}`);
}

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a === 'number' && typeof b === 'number') return !Number.isFinite(a) && !Number.isFinite(b);
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => x === b[i]);
  if (a && b && typeof a === 'object' && typeof b === 'object') return json(a) === json(b);
  return false;
}

/** Field by field; bodies are left out when one side was read without its body. */
function samePage(current: Node, base: Node): boolean {
  const a = normaliseNode(current) as unknown as Record<string, unknown>;
  const b = normaliseNode(base) as unknown as Record<string, unknown>;
  const skipBody = isBodyUnloaded(current);
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const k of keys) {
    if (k === 'bodyMd' && skipBody) continue;
    if (!sameValue(a[k], b[k])) return false;
  }
  return true;
}

const sameRecord = (a: unknown, b: unknown) => a === b || json(a) === json(b);

function byId<T extends { id: string }>(items: readonly T[]): Map<string, T> {
  return new Map(items.map((x) => [x.id, x]));
}
function groupByNode<T extends { nodeId: string }>(items: readonly T[]): Map<string, T[]> {
  const m = new Map<string, T[]>();
  for (const it of items) m.set(it.nodeId, [...(m.get(it.nodeId) ?? []), it]);
  return m;
}
const sortedText = (qs: readonly Quiz[] | undefined) => json([...(qs ?? [])].map(normaliseQuiz).sort((a, b) => compareIds(a.id, b.id)));

export async function applySyncResult(target: SyncApplyTarget, merged: KnowledgeBaseExport, base: KnowledgeBaseExport): Promise<{ withheld: boolean }> {
  checkStorableIds(merged);
  const repo = target.currentRepository();
  const s = target.get();
  let withheld = false;
  let treesWritten = false;
  const rows = { sources: false, stats: false };
  const touched = { nodes: new Set<string>(), records: new Set<string>(), log: new Set<string>() };
  /** Takes what was written into the store: the batch's pages as they were stored, the rest read back. */
  const marks = new Map<string, number | undefined>();
  const readBack = async (stored: SyncedRows['stored']) => {
    // A page written again since the batch is read back.
    const settled = stored?.filter((p) => !repo.writing?.(p.node.id) && repo.writeMark?.(p.node.id) === marks.get(p.node.id));
    const written: SyncedRows = { nodes: [...touched.nodes], records: [...touched.records], reviewLog: [...touched.log], ...rows, ...(settled ? { stored: settled } : {}) };
    const anything = touched.nodes.size + touched.records.size + touched.log.size > 0 || rows.sources || rows.stats;
    if (!anything && !treesWritten) return;
    try {
      if (target.applySyncedRows) await target.applySyncedRows(written);
      else await target.hydrate();
    } catch (e) {
      target.log.warn('[sync] reading back the applied rows failed; reloading the wiki', e);
      await target.hydrate();
    }
  };

  const storePages = byId([...s.nodes, ...s.trashedNodes]);
  const bPages = byId(base.nodes);
  const ePages = byId(merged.nodes);
  const pageChanged = (id: string) => {
    const b = bPages.get(id);
    if (!b) return false;
    const cur = storePages.get(id);
    return !cur || !samePage(cur, b);
  };

  // Per-page records: the store's for loaded volumes, fresh from the Repository otherwise.
  const bQuiz = groupByNode(base.quizzes);
  const eQuiz = groupByNode(merged.quizzes);
  const recordPages = new Set<string>();
  const pageVolume = (id: string) => {
    const p = storePages.get(id) ?? ePages.get(id) ?? bPages.get(id);
    return p ? volumeOf(p) : FIRST_VOLUME_ID;
  };
  for (const id of new Set([...bQuiz.keys(), ...eQuiz.keys()])) if (sortedText(bQuiz.get(id)) !== sortedText(eQuiz.get(id))) recordPages.add(id);
  const recordDiff = <T extends { id: string; nodeId: string }>(b: T[], e: T[]) => {
    const bm = byId(b);
    const em = byId(e);
    for (const [id, x] of bm) if (!sameRecord(x, em.get(id))) recordPages.add(x.nodeId);
    for (const [id, x] of em) if (!sameRecord(x, bm.get(id))) recordPages.add(x.nodeId);
  };
  recordDiff(base.translations, merged.translations);
  recordDiff(base.annotations, merged.annotations);
  const freshIds = [...recordPages].filter((id) => !target.recordsLoaded(pageVolume(id)));
  let fresh: { quizzes: Quiz[]; translations: Translation[]; annotations: Annotation[] } = { quizzes: [], translations: [], annotations: [] };
  if (freshIds.length > 0) {
    const wanted = new Set(freshIds);
    if (repo.loadNodeRecords) fresh = await repo.loadNodeRecords(freshIds);
    else {
      const [q, t, a] = await Promise.all([repo.loadQuizzes(), repo.loadTranslations(), repo.loadAnnotations()]);
      fresh = { quizzes: q.filter((x) => wanted.has(x.nodeId)), translations: t.filter((x) => wanted.has(x.nodeId)), annotations: a.filter((x) => wanted.has(x.nodeId)) };
    }
  }
  const freshSet = new Set(freshIds);
  const currentOf = <T extends { nodeId: string }>(storeList: T[], freshList: T[]) => [
    ...storeList.filter((x) => !freshSet.has(x.nodeId)),
    ...freshList,
  ];
  const curTranslations = byId(currentOf(s.translations, fresh.translations));
  const curAnnotations = byId(currentOf(s.annotations, fresh.annotations));
  const curQuizzes = groupByNode(currentOf(s.quizzes, fresh.quizzes));

  /** Changed locally: the base has it and the current record is no longer the same. */
  const changedPlain = <T extends { id: string }>(bMap: Map<string, T>, cur: Map<string, T>, id: string, normalise: (x: T) => unknown = (x) => x) => {
    const b = bMap.get(id);
    if (!b) return false;
    const c = cur.get(id);
    return !c || (c !== b && json(normalise(c)) !== json(normalise(b)));
  };
  const bTrees = byId(base.trees);
  const bSources = byId(base.sources);
  const bTranslations = byId(base.translations);
  const bAnnotations = byId(base.annotations);
  const bDays = byId(base.dailyStats);
  const curTrees = byId(s.trees);
  const curSources = byId(s.sources);
  const curDays = byId(s.dailyStats);

  // Deletions: records the base had and the merge dropped, unless they changed meanwhile. Pages,
  // their records and sources go in one batch with the writes; volumes go after their pages.
  const eTrees = byId(merged.trees);
  const eSources = byId(merged.sources);
  const eTranslations = byId(merged.translations);
  const eAnnotations = byId(merged.annotations);
  const batch: Required<Pick<WriteBatch, 'trees' | 'nodes' | 'deleteNodes' | 'quizSets' | 'sources' | 'translations' | 'annotations'>> = {
    trees: [], nodes: [], deleteNodes: [], quizSets: [], sources: [], translations: [], annotations: [],
  };
  const goneSources: string[] = [];
  const goneTrees: string[] = [];
  for (const id of bPages.keys()) {
    if (ePages.has(id) || !storePages.has(id)) continue;
    if (pageChanged(id)) withheld = true;
    else {
      batch.deleteNodes.push(id);
      touched.nodes.add(id);
      touched.records.add(id);
      touched.log.add(id);
    }
  }
  for (const id of bSources.keys()) {
    if (eSources.has(id) || !curSources.has(id)) continue;
    if (changedPlain(bSources, curSources, id, normaliseSource)) withheld = true;
    else goneSources.push(id);
  }
  for (const id of bTrees.keys()) {
    if (eTrees.has(id) || !curTrees.has(id)) continue;
    if (changedPlain(bTrees, curTrees, id, normaliseTree)) withheld = true;
    else goneTrees.push(id);
  }
  for (const [bMap, eMap, cur, del, normalise] of [
    [bTranslations, eTranslations, curTranslations, (id: string) => repo.deleteTranslation(id), normaliseTranslation],
    [bAnnotations, eAnnotations, curAnnotations, (id: string) => repo.deleteAnnotation(id), normaliseAnnotation],
  ] as const) {
    for (const [id, b] of bMap as Map<string, { nodeId: string }>) {
      if ((eMap as Map<string, unknown>).has(id) || !(cur as Map<string, unknown>).has(id)) continue;
      if (changedPlain(bMap as Map<string, { id: string }>, cur as Map<string, { id: string }>, id, normalise as (x: unknown) => unknown)) withheld = true;
      else {
        await del(id);
        touched.records.add(b.nodeId);
      }
    }
  }

  // Writes; the volumes go with the batch's rows, in its transaction.
  for (const t of merged.trees) {
    if (changedPlain(bTrees, curTrees, t.id, normaliseTree)) withheld = true;
    else if (!curTrees.has(t.id) || json(normaliseTree(curTrees.get(t.id)!)) !== json(t)) batch.trees.push(t);
  }
  if (batch.trees.length > 0) treesWritten = true;
  for (const src of merged.sources) {
    if (changedPlain(bSources, curSources, src.id, normaliseSource)) withheld = true;
    else if (!curSources.has(src.id) || json(normaliseSource(curSources.get(src.id)!)) !== json(src)) batch.sources.push(src);
  }
  const unloadedBodies = merged.nodes.filter((n) => n.bodyMd === '' && storePages.has(n.id) && isBodyUnloaded(storePages.get(n.id)!)).map((n) => n.id);
  const bodies = unloadedBodies.length > 0 && repo.loadBodies ? await repo.loadBodies(unloadedBodies) : new Map<string, string>();
  for (const n of merged.nodes) {
    if (pageChanged(n.id)) {
      withheld = true;
      continue;
    }
    const cur = storePages.get(n.id);
    const page = bodies.has(n.id) ? { ...n, bodyMd: bodies.get(n.id)! } : n;
    const differs = !cur || (isBodyUnloaded(cur)
      ? !samePage(cur, page) || (bPages.get(n.id)?.bodyMd ?? null) !== page.bodyMd
      : json(normaliseNode(cur)) !== json(normaliseNode(page)));
    if (differs) {
      batch.nodes.push(page);
      touched.nodes.add(n.id);
    }
  }
  for (const [list, bMap, cur, normalise, out] of [
    [merged.translations, bTranslations, curTranslations, normaliseTranslation, batch.translations],
    [merged.annotations, bAnnotations, curAnnotations, normaliseAnnotation, batch.annotations],
  ] as const) {
    for (const x of list as (Translation | Annotation)[]) {
      if (!recordPages.has(x.nodeId)) continue;
      const m = bMap as Map<string, { id: string }>;
      const c = cur as Map<string, Translation | Annotation>;
      if (changedPlain(m, c, x.id, normalise as (v: unknown) => unknown)) withheld = true;
      else if (!c.has(x.id) || json((normalise as (v: unknown) => unknown)(c.get(x.id))) !== json(x)) {
        (out as (Translation | Annotation)[]).push(x);
        touched.records.add(x.nodeId);
      }
    }
  }
  // Quizzes.
  for (const n of merged.nodes) {
    if (!recordPages.has(n.id)) continue;
    const current = curQuizzes.get(n.id);
    if (bPages.has(n.id) && sortedText(bQuiz.get(n.id)) !== sortedText(current)) {
      withheld = true;
      continue;
    }
    if (sortedText(current) !== sortedText(eQuiz.get(n.id))) {
      batch.quizSets.push({ nodeId: n.id, quizzes: eQuiz.get(n.id) ?? [] });
      touched.records.add(n.id);
    }
  }
  rows.sources = batch.sources.length > 0;
  const written = await repo.writeBatch({ ...batch, synced: true, answerStored: true });
  for (const p of written.stored ?? []) marks.set(p.node.id, repo.writeMark?.(p.node.id));
  if (written.failed.length > 0) {
    // What was written is read back; the sync fails and records nothing.
    for (const f of written.failed) touched.nodes.delete(f.id);
    await readBack(written.stored);
    throw written.failed[0]!.error;
  }
  for (const id of goneSources) {
    await repo.deleteSource(id);
    rows.sources = true;
  }
  for (const id of goneTrees) {
    await repo.deleteTree(id);
    treesWritten = true;
  }

  // Day and event records.
  for (const d of merged.dailyStats) {
    if (changedPlain(bDays, curDays, d.id)) withheld = true;
    else if (!sameRecord(curDays.get(d.id), d)) {
      await repo.upsertDailyStat(d);
      rows.stats = true;
    }
  }
  const eEvents = new Set(merged.internalizedEvents.map((e) => e.id));
  const heldEvents = new Set(s.internalizedEvents.map((e) => e.id));
  const goneEvents = base.internalizedEvents.filter((e) => !eEvents.has(e.id)).map((e) => e.id);
  if (goneEvents.length > 0) {
    await repo.deleteInternalizedEvents(goneEvents);
    rows.stats = true;
  }
  const newEvents = merged.internalizedEvents.filter((e) => !heldEvents.has(e.id));
  if (newEvents.length > 0) {
    await repo.putInternalizedEvents(newEvents);
    rows.stats = true;
  }

  // Answers.
  const resetIn = (d: KnowledgeBaseExport, id: string) => d.tombstones.find((t) => t.kind === 'reviewLog' && t.id === id)?.deletedAt;
  const bLog = groupByNode(base.reviewLog);
  const eLog = groupByNode(merged.reviewLog);
  const keysOf = (l: ReviewEntry[] | undefined) => (l ?? []).map(answerKey).sort().join('\n');
  const logPages = merged.nodes
    .map((n) => n.id)
    .filter((id) => keysOf(bLog.get(id)) !== keysOf(eLog.get(id)) || resetIn(base, id) !== resetIn(merged, id));
  const recount = new Set<string>();
  if (logPages.length > 0) {
    const wanted = new Set(logPages);
    const freshLog = repo.loadReviewLogFor ? await repo.loadReviewLogFor(logPages) : (await repo.loadReviewLog()).filter((e) => wanted.has(e.nodeId));
    const freshBy = groupByNode(freshLog);
    for (const id of logPages) {
      const bKeys = new Set((bLog.get(id) ?? []).map(answerKey));
      const eList = eLog.get(id) ?? [];
      const eKeys = new Set(eList.map(answerKey));
      const reset = resetIn(merged, id);
      const current = freshBy.get(id) ?? [];
      const local = current.filter((e) => {
        const k = answerKey(e);
        return !bKeys.has(k) && !eKeys.has(k) && !(reset !== undefined && e.reviewedAt <= reset);
      });
      const next = [...eList, ...local];
      const nextKeys = next.map(answerKey).sort();
      const curKeys = current.map(answerKey).sort();
      if (nextKeys.length === curKeys.length && nextKeys.every((k, i) => k === curKeys[i])) continue;
      await repo.deleteReviewLogForNode(id);
      for (const e of next) await repo.appendReviewLog(e);
      touched.log.add(id);
      recount.add(volumeOf(ePages.get(id)!));
    }
  }

  // Deletion records.
  const kept = new Map<string, Tombstone>(merged.tombstones.map((t) => [tombstoneKey(t), t]));
  const baseTombs = new Map(base.tombstones.map((t) => [tombstoneKey(t), t]));
  const held = await repo.loadTombstones();
  for (const t of held) {
    const key = tombstoneKey(t);
    const b = baseTombs.get(key);
    if (b && b.deletedAt >= t.deletedAt) continue;
    const k = kept.get(key);
    if (!k || t.deletedAt > k.deletedAt) kept.set(key, t);
  }
  const text = (l: Tombstone[]) => json(l.map((t) => [tombstoneKey(t), t.deletedAt]).sort());
  const result = [...kept.values()];
  if (text(result) !== text(held)) {
    await repo.clearTombstones();
    for (const t of result) await repo.putTombstone(t);
  }

  await readBack(written.stored);
  for (const volume of recount) {
    const tree = merged.trees.find((t) => t.id === volume);
    if (!tree || tree.status !== 'archived' || target.recordsLoaded(volume) || !target.ensureVolumeRecords) continue;
    try {
      await target.ensureVolumeRecords(volume);
    } catch (e) {
      target.log.warn('[check-in] could not reload a volume to recount it', e);
    }
  }
  return { withheld };
}
