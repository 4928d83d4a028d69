/**
 * The merge of two copies of a knowledge base into one canonical document. Pure: the same inputs
 * give the same JSON text, on every device.
 */
import type { DailyStat, InternalizedEvent, Node, Quiz, ReviewEntry, Tombstone, Tree } from '../records';
import { fnv1a32 } from '../data/fnv';
import { compareIds } from './canonical';
import {
  answerKey, canonicalDocument, contentTime, normaliseNode, normaliseQuiz, normaliseTree, tombstoneKey,
  type KnowledgeBaseExport,
} from './normalForm';

export interface MergeContext {
  /** ISO time of the merge. */
  now: string;
  /** Time of this device's last good sync with the account; null when it never synced. */
  lastSyncedAt: string | null;
  activeTreeId: string;
}

const DAY_MS = 86_400_000;
export const TOMBSTONE_LIFETIME_MS = 90 * DAY_MS;
export const LEFT_EVENT_LIFETIME_MS = 400 * DAY_MS;
export const CONFLICT_SUFFIX = '__conflict_';
export const CONFLICT_TITLE_SUFFIX = ' (conflict copy)';

type Side = 'l' | 'r';
interface Won<T> { rec: T; side: Side }
interface Timed { id: string; updatedAt?: string }

const json = (v: unknown) => JSON.stringify(v);

/** The newer record by `updatedAt`, then by JSON text; the local one on a full tie. */
export function recordWinner<T extends { updatedAt?: string }>(l: T | undefined, r: T | undefined): Won<T> {
  if (!r) return { rec: l!, side: 'l' };
  if (!l) return { rec: r, side: 'r' };
  const lu = l.updatedAt ?? '';
  const ru = r.updatedAt ?? '';
  if (lu !== ru) return lu > ru ? { rec: l, side: 'l' } : { rec: r, side: 'r' };
  return json(r) > json(l) ? { rec: r, side: 'r' } : { rec: l, side: 'l' };
}

/** The id of the conflict copy that keeps a losing body. */
export function conflictCopyId(pageId: string, losingBody: string): string {
  return pageId + CONFLICT_SUFFIX + fnv1a32(losingBody).toString(16);
}

const MEMORY_FIELDS = ['R', 'S', 'D', 'lastReviewedAt', 'lastViewedAt', 'viewCount', 'lastVerifiedAt', 'firstViewedAt', 'lastImportedAt'] as const;

/** A page's normal form without its move record and memory fields, as text. */
export function contentKey(n: Node): string {
  const copy: Record<string, unknown> = { ...normaliseNode(n) };
  delete copy.moved;
  for (const f of MEMORY_FIELDS) delete copy[f];
  return json(copy);
}

function byIdMap<T extends { id: string }>(items: readonly T[]): Map<string, T> {
  const m = new Map<string, T>();
  for (const it of items) if (!m.has(it.id)) m.set(it.id, it);
  return m;
}

/** Local ids in order, then the remote-only ones. */
function unitedIds(local: Map<string, unknown>, remote: Map<string, unknown>): string[] {
  const out = [...local.keys()];
  for (const id of remote.keys()) if (!local.has(id)) out.push(id);
  return out;
}

function addMs(time: string, ms: number): string | null {
  const t = Date.parse(time);
  return Number.isNaN(t) ? null : new Date(t + ms).toISOString();
}

function moveAwareWinner(l: Node, r: Node): Won<Node> {
  if (!l.moved && !r.moved) return recordWinner(l, r);
  if (l.moved && !r.moved && contentKey(l) === contentKey(r)) return { rec: l, side: 'l' };
  if (r.moved && !l.moved && contentKey(l) === contentKey(r)) return { rec: r, side: 'r' };
  const lt = contentTime(l);
  const rt = contentTime(r);
  const cSide: Side = lt !== rt ? (lt > rt ? 'l' : 'r') : recordWinner(l, r).side;
  const c = cSide === 'l' ? l : r;
  const o = cSide === 'l' ? r : l;
  const placeTime = (x: Node, y: Node) => (x.treeId === y.treeId ? x.updatedAt ?? '' : x.moved?.at ?? '');
  const p = placeTime(o, c) > placeTime(c, o) ? o : c;
  const updatedAt = (l.updatedAt ?? '') > (r.updatedAt ?? '') ? l.updatedAt : r.updatedAt;
  const out: Node = { ...c, treeId: p.treeId, categoryPath: p.categoryPath, updatedAt };
  delete out.sortOrder;
  if (p.sortOrder !== undefined) out.sortOrder = p.sortOrder;
  delete out.moved;
  if (p.moved) {
    out.moved = updatedAt === p.moved.at ? { at: p.moved.at, prev: contentTime(c) } : p.moved;
    const key = contentKey(out);
    const clash = [l, r].some((x) => x.updatedAt === updatedAt && contentKey(x) !== key);
    if (clash) {
      const bumped = addMs(updatedAt, 1);
      if (bumped) {
        out.updatedAt = bumped;
        out.moved = { at: bumped, prev: contentTime(c) };
      }
    }
  }
  return { rec: normaliseNode(out), side: cSide };
}

function memoryMerge(w: Node, l: Node, r: Node, resetAt: string | undefined): Node {
  const isVoid = (t: string | null | undefined) => resetAt !== undefined && t != null && t <= resetAt;
  const rank = (x: Node) => (x.lastReviewedAt == null ? 1 : isVoid(x.lastReviewedAt) ? 0 : 2);
  const rl = rank(l);
  const rr = rank(r);
  let m: Node | null = null;
  if (rl !== 0 || rr !== 0) {
    if (rl !== rr) m = rl > rr ? l : r;
    else if (l.lastReviewedAt !== r.lastReviewedAt) m = (l.lastReviewedAt ?? '') > (r.lastReviewedAt ?? '') ? l : r;
  }
  const laterLive = (a: string | null | undefined, b: string | null | undefined) => {
    const xs = [a, b].filter((t): t is string => t != null && !isVoid(t));
    return xs.length === 0 ? null : xs.reduce((x, y) => (y > x ? y : x));
  };
  const out: Node = { ...w };
  if (m) {
    out.R = m.R;
    out.S = m.S;
    out.D = m.D;
  }
  out.lastReviewedAt = laterLive(l.lastReviewedAt, r.lastReviewedAt);
  out.lastViewedAt = laterLive(l.lastViewedAt, r.lastViewedAt);
  const counted = (x: Node, rk: number) => (rk === 0 || isVoid(x.lastViewedAt) ? 0 : x.viewCount ?? 0);
  out.viewCount = Math.max(counted(l, rl), counted(r, rr));
  const lv = [l.lastVerifiedAt, r.lastVerifiedAt].filter((t): t is string => t != null);
  out.lastVerifiedAt = lv.length === 0 ? null : lv.reduce((x, y) => (y > x ? y : x));
  const firsts = [l.firstViewedAt, r.firstViewedAt].filter((t): t is string => !!t);
  delete out.firstViewedAt;
  if (firsts.length > 0) {
    const live = firsts.filter((t) => !isVoid(t));
    if (live.length > 0) out.firstViewedAt = live.reduce((x, y) => (y < x ? y : x));
  }
  const imports = [l.lastImportedAt, r.lastImportedAt].filter((t): t is string => !!t);
  delete out.lastImportedAt;
  if (imports.length > 0) out.lastImportedAt = imports.reduce((x, y) => (y > x ? y : x));
  // The winner itself when nothing changed.
  const merged = normaliseNode(out);
  return sameFields(merged, w) ? w : merged;
}

/** The same members in the same order with identical values. */
function sameFields(a: object, b: object): boolean {
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  const kx = Object.keys(x);
  const ky = Object.keys(y);
  if (kx.length !== ky.length) return false;
  for (let i = 0; i < kx.length; i++) if (kx[i] !== ky[i] || x[kx[i]!] !== y[ky[i]!]) return false;
  return true;
}

function groupByNode<T extends { nodeId: string }>(items: readonly T[]): Map<string, T[]> {
  const m = new Map<string, T[]>();
  for (const it of items) {
    const g = m.get(it.nodeId);
    if (g) g.push(it);
    else m.set(it.nodeId, [it]);
  }
  return m;
}

function within(time: string, now: number, span: number): boolean {
  const t = Date.parse(time);
  return !Number.isNaN(t) && Math.abs(now - t) <= span;
}

export function mergeKnowledgeBases(localDoc: KnowledgeBaseExport, remoteDoc: KnowledgeBaseExport, ctx: MergeContext): KnowledgeBaseExport {
  const local = canonicalDocument(localDoc);
  const remote = canonicalDocument(remoteDoc);
  const now = Date.parse(ctx.now);

  // Deletion records: a later one replaces an earlier only when strictly newer.
  const tombs = new Map<string, Tombstone>();
  for (const t of [...local.tombstones, ...remote.tombstones]) {
    const key = tombstoneKey(t);
    const kept = tombs.get(key);
    if (!kept || t.deletedAt > kept.deletedAt) tombs.set(key, t);
  }

  function plain<T extends Timed>(kind: string, l: readonly T[], r: readonly T[]): T[] {
    const lm = byIdMap(l);
    const rm = byIdMap(r);
    const out: T[] = [];
    for (const id of unitedIds(lm, rm)) {
      const w = recordWinner(lm.get(id), rm.get(id)).rec;
      const key = `${kind}:${id}`;
      const tomb = tombs.get(key);
      if (tomb && tomb.deletedAt >= (w.updatedAt ?? '')) continue;
      if (tomb) tombs.delete(key);
      out.push(w);
    }
    return out;
  }

  const trees = plain<Tree>('tree', local.trees, remote.trees).map((t) => {
    if (t.status !== 'archived' || t.answeredDays) return t;
    const donor = [local, remote]
      .map((d) => d.trees.find((x) => x.id === t.id))
      .find((x) => x?.answeredDays && (x.archivedAt ?? null) === (t.archivedAt ?? null));
    return donor ? normaliseTree({ ...t, answeredDays: donor.answeredDays }) : t;
  });
  const sources = plain('source', local.sources, remote.sources);

  const resetOf = (pageId: string) => tombs.get(`reviewLog:${pageId}`)?.deletedAt;
  const lPages = byIdMap(local.nodes);
  const rPages = byIdMap(remote.nodes);
  const lQuizzes = groupByNode(local.quizzes);
  const rQuizzes = groupByNode(remote.quizzes);
  const nodes: Node[] = [];
  const copies: Node[] = [];
  const quizzes: Quiz[] = [];
  for (const id of unitedIds(lPages, rPages)) {
    const l = lPages.get(id);
    const r = rPages.get(id);
    let won: Won<Node>;
    const same = !!l && !!r && json(l) === json(r);
    if (l && r) {
      const w = moveAwareWinner(l, r);
      // Equal on both sides the remote record stands for the winner (the same values), so that a
      // merged part holding the very records of the remote one is not hashed again.
      won = { rec: memoryMerge(same ? r : w.rec, l, r, resetOf(id)), side: w.side };
    } else won = recordWinner(l, r);
    const time = l && r ? ((l.updatedAt ?? '') > (r.updatedAt ?? '') ? l.updatedAt : r.updatedAt) : won.rec.updatedAt;
    const tomb = tombs.get(`node:${id}`);
    const dropped = !!tomb && tomb.deletedAt >= (time ?? '');
    if (tomb && !dropped) tombs.delete(`node:${id}`);
    if (!dropped) {
      nodes.push(won.rec);
      if (same) {
        const united = new Map<string, Quiz>();
        for (const q of [...(lQuizzes.get(id) ?? []), ...(rQuizzes.get(id) ?? [])]) {
          const kept = united.get(q.id);
          if (!kept || json(q) > json(kept)) united.set(q.id, q);
        }
        quizzes.push(...[...united.values()].sort((a, b) => compareIds(a.id, b.id)));
      } else {
        quizzes.push(...((won.side === 'l' ? lQuizzes : rQuizzes).get(id) ?? []));
      }
    }
    if (l && r && l.bodyMd !== r.bodyMd && ctx.lastSyncedAt !== null
        && contentTime(l) > ctx.lastSyncedAt && contentTime(r) > ctx.lastSyncedAt) {
      const loser = won.side === 'l' ? r : l;
      const copyId = conflictCopyId(id, loser.bodyMd);
      const copy: Node = {
        ...loser, id: copyId, title: loser.title + CONFLICT_TITLE_SUFFIX, treeId: ctx.activeTreeId,
        provenance: 'user_edited', flag: 'conflict', updatedAt: loser.updatedAt,
      };
      delete copy.moved;
      copies.push(normaliseNode(copy));
      const loserQuizzes = (won.side === 'l' ? rQuizzes : lQuizzes).get(id) ?? [];
      quizzes.push(...loserQuizzes.map((q) => normaliseQuiz({ ...q, id: `${copyId}__${q.id}`, nodeId: copyId })));
    }
  }
  nodes.push(...copies);
  const pageIds = new Set(nodes.map((n) => n.id));

  const answers: ReviewEntry[] = [];
  const seenAnswers = new Set<string>();
  for (const e of [...local.reviewLog, ...remote.reviewLog]) {
    if (!pageIds.has(e.nodeId)) continue;
    const reset = resetOf(e.nodeId);
    if (reset !== undefined && reset >= e.reviewedAt) continue;
    const key = answerKey(e);
    if (seenAnswers.has(key)) continue;
    seenAnswers.add(key);
    answers.push(e);
  }

  const translations = plain('translation', local.translations, remote.translations).filter((t) => pageIds.has(t.nodeId));
  const annotations = plain('annotation', local.annotations, remote.annotations).filter((a) => pageIds.has(a.nodeId));

  const lDays = byIdMap(local.dailyStats);
  const rDays = byIdMap(remote.dailyStats);
  const dailyStats: DailyStat[] = unitedIds(lDays, rDays).map((id) => {
    const l = lDays.get(id);
    const r = rDays.get(id);
    const w = recordWinner(l, r);
    const loser = w.side === 'l' ? r : l;
    if (loser && w.rec.checkedIn !== true && loser.checkedIn === true) {
      return { ...w.rec, checkedIn: true, ...(loser.goal !== undefined ? { goal: loser.goal } : {}) };
    }
    return w.rec;
  });

  const events: InternalizedEvent[] = [];
  const seenEvents = new Set<string>();
  for (const e of [...local.internalizedEvents, ...remote.internalizedEvents]) {
    if (seenEvents.has(e.id)) continue;
    seenEvents.add(e.id);
    const reset = resetOf(e.nodeId);
    if (reset !== undefined && e.at <= reset) continue;
    if (e.kind === 'left' && !within(e.at, now, LEFT_EVENT_LIFETIME_MS)) continue;
    events.push(e);
  }

  const tombstones = [...tombs.values()].filter((t) => within(t.deletedAt, now, TOMBSTONE_LIFETIME_MS));

  return canonicalDocument({
    nodes, sources, trees, quizzes, reviewLog: answers, tombstones, translations, annotations,
    dailyStats, internalizedEvents: events,
  });
}
