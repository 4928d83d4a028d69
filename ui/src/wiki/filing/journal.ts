// The undo journal of processed messages: records, whether each can still be undone, undo,
// and reopening the message for a fresh review.
import type { ActionLogEntry, Node, Quiz, ReviewEntry } from '../records';
import type { ProcessedMessage } from '../store/state';
import { volumeEdges } from '../store/links';
import { changesetOps, envelopeType } from './envelopes';
import type { AppliedSnapshot, FilingContext, Inverse } from './context';
import type { InboxItem } from './inboxCore';
import { isLocalId } from './inboxCore';

export const JOURNAL_LIST_SIZE = 20;

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const sameList = (a: readonly string[] = [], b: readonly string[] = []) => a.length === b.length && a.every((x, i) => x === b[i]);

export const inversesOf = (r: ActionLogEntry): Inverse[] => (Array.isArray(r.inverses) ? r.inverses.filter(isObject) as unknown as Inverse[] : []);
export const snapshotsOf = (r: ActionLogEntry): AppliedSnapshot[] =>
  Array.isArray(r.applied) ? (r.applied.filter((x) => isObject(x) && typeof x.nodeId === 'string') as unknown as AppliedSnapshot[]) : [];

interface RecordedItem {
  id: string;
  payload: unknown;
  source: string;
}
const recordedItem = (v: unknown): RecordedItem | null =>
  isObject(v) && typeof v.id === 'string' ? { id: v.id, payload: v.payload, source: typeof v.source === 'string' ? v.source : '' } : null;

/** The messages an undo reopens: the batch's items, else its item. */
export function recordMessages(r: ActionLogEntry): RecordedItem[] {
  const batch = Array.isArray(r.items) ? r.items.map(recordedItem).filter((x): x is RecordedItem => x !== null) : [];
  if (batch.length > 0) return batch;
  const one = recordedItem(r.item);
  return one ? [one] : [];
}

/** A discard always; an accept while every page it wrote still reads as it left it. */
export function isUndoable(r: ActionLogEntry, page: (id: string) => Node | undefined): boolean {
  if (r.kind === 'discard') return true;
  return snapshotsOf(r).every((snap) => {
    const p = page(snap.nodeId);
    const body = p?.bodyMd ?? '';
    if (body !== snap.body || (p?.title ?? '') !== snap.title || (p?.categoryPath ?? '') !== snap.categoryPath) return false;
    if (snap.summary !== undefined && (p?.summary ?? '') !== snap.summary) return false;
    if (snap.tags !== undefined && !sameList(p?.tags, snap.tags)) return false;
    if (snap.links !== undefined && !sameList(p?.links, snap.links)) return false;
    return true;
  });
}

/** The title a message is listed under when none of its pages is left. */
export function messageTitle(payload: unknown): string {
  if (!isObject(payload)) return '';
  const type = envelopeType(payload);
  if (type === 'ingest') {
    const first = Array.isArray(payload.nodes) ? payload.nodes.find(isObject) : undefined;
    return typeof first?.title === 'string' ? first.title : '';
  }
  if (type === 'translation' || type === 'import') return typeof payload.title === 'string' ? payload.title : '';
  if (typeof payload.intent === 'string' && payload.intent.trim()) return payload.intent;
  const op = changesetOps(payload)[0];
  if (!op) return '';
  for (const k of ['target', 'into', 'from', 'node']) {
    const ref = op[k];
    if (isObject(ref) && typeof ref.title === 'string') return ref.title;
    if (typeof ref === 'string') return ref;
  }
  return '';
}

const studied = (n: Node, log: readonly ReviewEntry[]) =>
  (n.viewCount ?? 0) > 0 || !!n.lastViewedAt || !!n.lastReviewedAt || log.some((e) => e.nodeId === n.id);

export function journalActions(ctx: FilingContext, hooks: { beginReview(id: string): void }) {
  const { core, pages } = ctx;
  const { get, set, log } = core;
  const repo = () => core.currentRepository();
  const anyPage = (id: string) => core.getNode(id) ?? get().trashedNodes.find((n) => n.id === id);

  async function listRecords(): Promise<ActionLogEntry[]> {
    return repo().listActionLog(get().activeTreeId);
  }

  function touchedIds(r: ActionLogEntry): string[] {
    return [...new Set([...snapshotsOf(r).map((s) => s.nodeId), ...inversesOf(r).map((i) => i.targetId)])];
  }

  async function refreshUndo(): Promise<void> {
    try {
      const records = (await listRecords()).filter((r) => r.item !== undefined && r.item !== null).slice(0, JOURNAL_LIST_SIZE);
      await core.ensureBodies(records.flatMap((r) => snapshotsOf(r).map((s) => s.nodeId)));
      const messages: ProcessedMessage[] = records.map((r) => {
        const first = touchedIds(r).map(anyPage).find((p) => p !== undefined);
        const item = recordedItem(r.item);
        return {
          id: r.id,
          title: first?.title ?? messageTitle(item?.payload),
          source: r.source ?? '',
          kind: r.kind,
          undoable: isUndoable(r, anyPage),
          addedPageIds: inversesOf(r).filter((i) => i.kind === 'add_page').map((i) => i.targetId),
          heldPages: Array.isArray(r.heldPages) ? r.heldPages.filter((x): x is string => typeof x === 'string') : [],
        };
      });
      set({ processedMessages: messages, hasUndo: messages.some((m) => m.undoable) });
    } catch (e) {
      log.warn('[inbox] undo list could not be read', e);
      set({ processedMessages: [], hasUndo: false });
    }
  }
  ctx.refreshers.undo = refreshUndo;

  async function writePage(next: Node) {
    ctx.installPages([next]);
    await repo().upsertNode(next);
  }

  async function applyInverse(inv: Inverse, now: string): Promise<void> {
    const b = (isObject(inv.before) ? inv.before : {}) as Obj;
    const page = core.getNode(inv.targetId);
    switch (inv.kind) {
      case 'move': {
        if (!page) return;
        const path = typeof b.categoryPath === 'string' ? b.categoryPath : '';
        await writePage({ ...page, categoryPath: path, ...(typeof b.sortOrder === 'number' ? { sortOrder: b.sortOrder } : {}), updatedAt: now });
        if (typeof b.sortOrder !== 'number') pages.moveNode(page.id, path, { kind: 'end' });
        return;
      }
      case 'update_page': {
        if (!page) return;
        await writePage({
          ...page,
          bodyMd: typeof b.bodyMd === 'string' ? b.bodyMd : page.bodyMd,
          summary: typeof b.summary === 'string' ? b.summary : page.summary,
          tags: Array.isArray(b.tags) ? (b.tags as string[]) : page.tags,
          links: Array.isArray(b.links) ? (b.links as string[]) : page.links,
          flag: typeof b.flag === 'string' ? b.flag : page.flag,
          updatedAt: now,
        });
        return;
      }
      case 'edit_quizzes': {
        const list = (Array.isArray(inv.before) ? inv.before : []) as Quiz[];
        set((s) => ({ quizzes: [...s.quizzes.filter((q) => q.nodeId !== inv.targetId), ...list] }));
        await repo().replaceNodeQuizzes(inv.targetId, list);
        return;
      }
      case 'delete':
        await pages.restoreNode(inv.targetId);
        return;
      case 'rename': {
        if (!page) return;
        await writePage({
          ...page,
          title: typeof b.title === 'string' ? b.title : page.title,
          aliases: Array.isArray(b.aliases) ? (b.aliases as string[]) : page.aliases,
          categoryPath: typeof b.categoryPath === 'string' ? b.categoryPath : page.categoryPath,
          ...(typeof b.sortOrder === 'number' ? { sortOrder: b.sortOrder } : {}),
          updatedAt: now,
        });
        return;
      }
      case 'add_page': {
        if (!page) return;
        if (studied(page, get().reviewLog)) {
          await pages.deleteNode(page.id);
          return;
        }
        set((s) => {
          const nodes = s.nodes.filter((n) => n.id !== page.id);
          return {
            nodes, edges: volumeEdges(nodes, s.activeTreeId),
            quizzes: s.quizzes.filter((q) => q.nodeId !== page.id),
            reviewLog: s.reviewLog.filter((e) => e.nodeId !== page.id),
            newNodeIds: s.newNodeIds.filter((x) => x !== page.id),
            updatedNodeIds: s.updatedNodeIds.filter((x) => x !== page.id),
          };
        });
        await repo().deleteNode(page.id);
        await repo().putTombstone({ id: page.id, kind: 'node', deletedAt: now });
        return;
      }
      case 'merge': {
        const absorbed = b.absorbedNode as Node | undefined;
        const survivor = core.getNode(typeof b.survivorId === 'string' ? b.survivorId : inv.targetId);
        if (!absorbed || !survivor) return;
        const sb = (isObject(b.survivorBefore) ? b.survivorBefore : {}) as Partial<Node>;
        const restoredSurvivor: Node = { ...survivor, ...sb, updatedAt: now };
        const restoredAbsorbed: Node = { ...absorbed, updatedAt: now };
        const ids = new Set([survivor.id, absorbed.id]);
        const sq = (b.survivorQuizzes ?? []) as Quiz[];
        const aq = (b.absorbedQuizzes ?? []) as Quiz[];
        const entries = (b.reviewLogBoth ?? []) as ReviewEntry[];
        set((s) => {
          const redirects = { ...s.mergeRedirects };
          delete redirects[absorbed.id];
          const nodes = [...s.nodes.filter((n) => !ids.has(n.id)), restoredSurvivor, restoredAbsorbed];
          return {
            nodes, edges: volumeEdges(nodes, s.activeTreeId), mergeRedirects: redirects,
            quizzes: [...s.quizzes.filter((q) => !ids.has(q.nodeId)), ...sq, ...aq],
            reviewLog: [...s.reviewLog.filter((e) => !ids.has(e.nodeId)), ...entries],
          };
        });
        await repo().upsertNode(restoredAbsorbed);
        await repo().upsertNode(restoredSurvivor);
        await repo().deleteTombstones([{ kind: 'node', id: absorbed.id }]);
        await repo().replaceNodeQuizzes(survivor.id, sq);
        await repo().replaceNodeQuizzes(absorbed.id, aq);
        for (const id of ids) await repo().deleteReviewLogForNode(id);
        for (const e of entries) await repo().appendReviewLog(e);
        return;
      }
    }
  }

  async function reopenInboxItem(record: ActionLogEntry): Promise<string | null> {
    const messages = recordMessages(record);
    if (messages.length === 0) return null;
    let failure: unknown = null;
    const now = core.stampNow();
    for (const m of messages) {
      const item: InboxItem = { id: m.id, source: m.source, createdAt: now, payload: m.payload, handledBefore: true };
      ctx.ledgers.drop('consumed', m.id);
      ctx.ledgers.drop('resolveIntent', m.id);
      ctx.ledgers.drop('held', m.id);
      if (!isLocalId(m.id)) ctx.ledgers.update('reopened', (v) => void (v[m.id] = item));
      ctx.putItem(item);
      try {
        await ctx.reopenItem(m.id);
      } catch (e) {
        log.warn('[inbox] reopenInboxItem remote flip failed; ledger retries on next pull', e);
        failure ??= e;
      }
      try {
        await ctx.rewriteItem(m.id, m.payload);
      } catch (e) {
        log.warn('[inbox] reopenInboxItem payload restore failed; reconciles on next sync', e);
      }
    }
    hooks.beginReview(messages[0]!.id);
    if (failure) throw failure;
    return messages[0]!.id;
  }

  async function undoLastMessage(recordId?: string): Promise<string | null> {
    const records = await listRecords();
    const targets = (r: ActionLogEntry) => [...new Set([...inversesOf(r).map((i) => i.targetId), ...inversesOf(r).flatMap((i) => {
      const b = isObject(i.before) ? i.before : {};
      return typeof b.absorbedId === 'string' ? [b.absorbedId] : [];
    })])];
    await core.ensureBodies(records.flatMap((r) => snapshotsOf(r).map((s) => s.nodeId)));
    const record = recordId !== undefined ? records.find((r) => r.id === recordId) : records.find((r) => isUndoable(r, anyPage));
    if (!record || !isUndoable(record, anyPage)) return null;
    if (record.kind === 'accept') {
      const ids = targets(record);
      await core.ensureBodies(ids);
      await core.ensurePageRecords(ids.filter((id) => anyPage(id) !== undefined)).catch((e) => log.warn('[inbox] undo could not load page records', e));
      if (snapshotsOf(record).length === 0) {
        // Without snapshots nothing shows whether the pages changed since: keep their current text first.
        for (const id of ids) {
          const p = core.getNode(id);
          if (p) await ctx.keepVersion(p, record.source, 'undo');
        }
      }
      const now = core.stampNow();
      for (const inv of [...inversesOf(record)].reverse()) await applyInverse(inv, now);
    }
    let reopened: string | null;
    try {
      reopened = await reopenInboxItem(record);
    } catch (e) {
      log.warn('[inbox] undo reopen not fully confirmed; keeping the record for retry', e);
      await refreshUndo();
      return recordMessages(record)[0]?.id ?? null;
    }
    await repo().deleteActionLog(record.id);
    await refreshUndo();
    return reopened;
  }

  async function forgetMessage(id: string): Promise<void> {
    try {
      await repo().deleteActionLog(id);
    } catch (e) {
      log.warn('[inbox] could not delete the history record', e);
    }
    await refreshUndo();
  }

  async function forgetAllMessages(): Promise<void> {
    try {
      for (const r of await listRecords()) if (r.item !== undefined && r.item !== null) await repo().deleteActionLog(r.id);
    } catch (e) {
      log.warn('[inbox] could not clear the history', e);
    }
    await refreshUndo();
  }

  return { refreshUndo, undoLastMessage, undoLastAction: () => undoLastMessage(), reopenInboxItem, forgetMessage, forgetAllMessages };
}
