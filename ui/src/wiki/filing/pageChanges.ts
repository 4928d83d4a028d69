// Deciding a page's waiting changes on the page itself: the body as the user merged it, one field,
// all of them, none of them, or keeping them in the inbox for later.
import type { Node } from '../records';
import { backdateReview } from '../memory/model';
import { convertMathDelimiters } from './commitPlan';
import type { ChangeBatch, ApplyOptions } from './changeset';
import { snapshotOf, type FilingContext, type Inverse } from './context';
import { emptyChangeResult, outcomeFromCounts, type ChangeResult } from './envelopes';
import { opKey, type InboxItem } from './inboxCore';
import { pendingPageChanges, type PendingPageChange } from './pending';

type Obj = Record<string, unknown>;
type Field = 'summary' | 'tags' | 'links' | 'verified';

const failed = (issue: 'saveFailed' | 'applyFault' | 'discardFault'): ChangeResult => ({ ...emptyChangeResult(), outcome: 'failed', issues: [issue] });
const sameText = (a: string, b: string) => a.replace(/\r\n?/g, '\n') === b.replace(/\r\n?/g, '\n');
const CHANGE_KEYS = ['body_md', 'summary', 'tags', 'links', 'verified'] as const;
const changesSomething = (op: Obj) => CHANGE_KEYS.some((k) => (k === 'verified' ? op.verified === true : op[k] !== undefined));

/** True when the page has waiting items and every one of them is in the snoozed entry. */
export function keptForPage(pageId: string, itemIds: readonly string[], snoozed: Readonly<Record<string, string[]>>): boolean {
  const kept = snoozed[pageId] ?? [];
  return itemIds.length > 0 && itemIds.every((id) => kept.includes(id));
}

export function pageChangeActions(ctx: FilingContext, hooks: { applyChangeset(item: InboxItem, indices?: readonly number[], options?: ApplyOptions): Promise<ChangeResult> }) {
  const { core } = ctx;
  const { get, log } = core;
  const repo = () => core.currentRepository();

  const changesFor = (pageId: string): PendingPageChange[] => pendingPageChanges(get().inboxItems, core.activeNodes()).get(pageId) ?? [];
  const itemOf = (id: string) => get().inboxItems.find((i) => i.id === id);

  const before = (p: Node) => ({ bodyMd: p.bodyMd, summary: p.summary, tags: p.tags, links: p.links, lastVerifiedAt: p.lastVerifiedAt ?? null, flag: p.flag, lastReviewedAt: p.lastReviewedAt ?? null });

  /** Replaces (or removes, with null) one operation of an item, then resolves or rewrites it. */
  async function rewriteOp(item: InboxItem, change: PendingPageChange, next: Obj | null, emptied: 'merged' | 'discarded', failure: string) {
    const ops = [...((item.payload as { ops: unknown[] }).ops)];
    const key = opKey(change.op);
    let at = opKey(ops[change.opIndex]) === key ? change.opIndex : -1;
    if (at < 0) for (let i = ops.length - 1; i >= 0 && at < 0; i--) if (opKey(ops[i]) === key) at = i;
    if (at < 0) return;
    if (next === null) {
      ctx.ledgers.update('consumed', (v) => void (v[item.id] = [...new Set([...(v[item.id] ?? []), key])]));
      ops.splice(at, 1);
    } else ops[at] = next;
    if (ops.length === 0) {
      ctx.ledgers.update('resolveIntent', (v) => void (v[item.id] = [...(v[item.id] ?? []), emptied]));
      ctx.resolvedIds.add(item.id);
      ctx.removeItem(item.id);
      await ctx.resolveItem(item.id, emptied).catch((e) => log.warn(failure, e));
      return;
    }
    const payload = { ...(item.payload as Obj), ops };
    ctx.putItem({ ...item, payload });
    await ctx.rewriteItem(item.id, payload).catch((e) => log.warn('[inbox] remote payload rewrite failed; reconciles on next sync', e));
  }

  async function record(item: InboxItem, steps: Inverse[], page: Node | undefined, failure: string) {
    await ctx.writeRecord({
      envelopeType: 'changeset', kind: 'accept', source: item.source ?? '', inverses: steps,
      item: { id: item.id, payload: item.payload, source: item.source }, applied: page ? [snapshotOf(page)] : [],
    }, failure);
    await ctx.refreshers.undo();
  }

  async function writePage(next: Node, old: Node) {
    ctx.installPages([next]);
    try {
      await repo().upsertNode(next);
    } catch (e) {
      ctx.installPages([old]);
      throw e;
    }
  }

  async function decidePageChange(pageId: string, decision: { base: string; body: string; proposal: string }): Promise<ChangeResult> {
    await core.ensureBodies([pageId]);
    const page = core.getNode(pageId);
    if (!page || page.bodyMd !== decision.base) return failed('saveFailed');
    const change = [...changesFor(pageId)].reverse().find((c) => c.op.kind === 'update_page' && typeof c.op.body_md === 'string');
    const item = change ? itemOf(change.itemId) : undefined;
    if (!change || !item) return failed('applyFault');
    const steps: Inverse[] = [];
    const changed = decision.body !== page.bodyMd;
    if (changed) {
      if (page.locked) return { ...emptyChangeResult(), outcome: 'blocked', issues: ['lockedPages'], lockedBodyPages: [page.title], lockedBodyRetryable: true };
      await ctx.keepVersion(page, item.source, typeof (item.payload as Obj).intent === 'string' ? String((item.payload as Obj).intent) : undefined);
      const t = core.stampNow();
      try {
        await writePage({ ...page, bodyMd: decision.body, flag: 'none', lastReviewedAt: backdateReview(page, core.now()), lastImportedAt: t, updatedAt: t }, page);
      } catch (e) {
        log.error('[review] one-change apply failed', e);
        return failed('saveFailed');
      }
      steps.push({ kind: 'update_page', targetId: pageId, before: before(page) });
    }
    const whole = sameText(decision.body, decision.proposal);
    const rest: Obj = { ...change.op };
    if (whole) delete rest.body_md;
    else rest.body_md = decision.proposal;
    const done = whole && !changesSomething(rest);
    await rewriteOp(item, change, done ? null : rest, page.locked ? 'discarded' : 'merged', '[inbox] remote write failed after a one-change apply; reconciles on next sync');
    await record(item, steps, core.getNode(pageId), '[review] action log write failed; this press cannot be undone');
    return { ...emptyChangeResult(), outcome: changed ? 'applied' : 'nothing', pageIds: changed ? [pageId] : [] };
  }

  async function decidePageField(pageId: string, field: Field, decision: 'accept' | 'keep'): Promise<ChangeResult> {
    await core.ensureBodies([pageId]);
    const page = core.getNode(pageId);
    const sets = (op: Obj) => op.kind === 'update_page' && (field === 'verified' ? op.verified === true : op[field] !== undefined);
    const change = [...changesFor(pageId)].reverse().find((c) => sets(c.op));
    const item = change ? itemOf(change.itemId) : undefined;
    if (!page || !change || !item) return failed('applyFault');
    const accept = decision === 'accept';
    const steps: Inverse[] = [];
    if (accept) {
      if (field === 'summary' && page.locked) return { ...emptyChangeResult(), outcome: 'blocked', issues: ['lockedPages'], lockedBodyPages: [page.title], lockedBodyRetryable: true };
      const t = core.stampNow();
      const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
      const next: Node = {
        ...page,
        ...(field === 'summary' ? { summary: convertMathDelimiters(String(change.op.summary)), lastImportedAt: t } : {}),
        ...(field === 'tags' ? { tags: texts(change.op.tags) } : {}),
        ...(field === 'links' ? { links: texts(change.op.links) } : {}),
        ...(field === 'verified' ? { lastVerifiedAt: t } : {}),
        updatedAt: t,
      };
      try {
        await writePage(next, page);
      } catch (e) {
        log.error('[review] one-field apply failed', e);
        return failed('saveFailed');
      }
      steps.push({ kind: 'update_page', targetId: pageId, before: before(page) });
    }
    const rest: Obj = { ...change.op };
    delete rest[field];
    await rewriteOp(item, change, changesSomething(rest) ? rest : null, accept ? 'merged' : 'discarded', '[inbox] remote write failed after a one-field apply; reconciles on next sync');
    if (accept) await record(item, steps, core.getNode(pageId), '[review] action log write failed; this press cannot be undone');
    return { ...emptyChangeResult(), outcome: accept ? 'applied' : 'nothing', pageIds: accept ? [pageId] : [] };
  }

  async function acceptPageChanges(pageId: string): Promise<ChangeResult> {
    const byItem = new Map<string, number[]>();
    for (const c of changesFor(pageId)) byItem.set(c.itemId, [...(byItem.get(c.itemId) ?? []), c.opIndex]);
    const batch: ChangeBatch = { steps: [], applied: [], items: [] };
    let applied = 0;
    const locked: string[] = [];
    const failedPages: string[] = [];
    let fault = false;
    for (const [id, positions] of byItem) {
      const item = itemOf(id);
      if (!item) continue;
      try {
        const r = await hooks.applyChangeset(item, positions, { keepRemaining: true, markUpdated: false, batch });
        if (r.outcome === 'applied' || r.outcome === 'partial') applied++;
        locked.push(...r.lockedBodyPages.filter((t) => !locked.includes(t)));
        failedPages.push(...r.failedPages.filter((t) => !failedPages.includes(t)));
      } catch (e) {
        log.error('[changeset] accept failed for one envelope', e);
        fault = true;
      }
    }
    let undoable = false;
    if (batch.steps.length > 0) {
      undoable = await ctx.writeRecord({
        envelopeType: 'changeset', kind: 'accept', source: batch.source || 'chatgpt', ...(batch.intent ? { intent: batch.intent } : {}),
        inverses: batch.steps, ...(batch.item ? { item: { id: batch.item.id, payload: batch.item.payload, source: batch.item.source } } : {}),
        items: batch.items.map((i) => ({ id: i.id, payload: i.payload, source: i.source })), applied: batch.applied,
      }, '[changeset] action log write failed; this accept cannot be undone');
    }
    await ctx.refreshers.undo();
    const counts = outcomeFromCounts(applied, locked.length, failedPages.length, 0, 0);
    return {
      ...emptyChangeResult(), lockedBodyPages: locked, lockedBodyRetryable: locked.length > 0, failedPages,
      outcome: fault ? 'failed' : counts.outcome, issues: fault ? [...counts.issues, 'applyFault'] : counts.issues, pageIds: [pageId], undoable,
    };
  }

  async function discardPageChanges(pageId: string): Promise<ChangeResult> {
    const changes = changesFor(pageId);
    let removed = false;
    try {
      for (const id of new Set(changes.map((c) => c.itemId))) {
        const item = itemOf(id);
        if (!item) continue;
        const mine = new Set(changes.filter((c) => c.itemId === id).map((c) => c.opIndex));
        const ops = (item.payload as { ops: unknown[] }).ops;
        ctx.ledgers.update('consumed', (v) => void (v[id] = [...new Set([...(v[id] ?? []), ...[...mine].map((i) => opKey(ops[i]))])]));
        const left = ops.filter((_, i) => !mine.has(i));
        removed = true;
        if (left.length === 0) {
          ctx.resolvedIds.add(id);
          ctx.removeItem(id);
          await ctx.resolveItem(id, 'discarded');
        } else {
          const payload = { ...(item.payload as Obj), ops: left };
          ctx.putItem({ ...item, payload });
          await ctx.rewriteItem(id, payload).catch((e) => log.warn('[inbox] remote inbox write failed on discard; reconciles on next sync', e));
        }
      }
    } catch (e) {
      log.error('[changeset] discard failed for one envelope', e);
      return failed('discardFault');
    }
    return { ...emptyChangeResult(), outcome: removed ? 'applied' : 'nothing', pageIds: [pageId] };
  }

  function keepChangesInInbox(pageId: string): void {
    const ids = [...new Set(changesFor(pageId).map((c) => c.itemId))];
    ctx.ledgers.update('snoozed', (v) => void (v[pageId] = [...new Set([...(v[pageId] ?? []), ...ids])]));
    core.set({ keptInInbox: ctx.ledgers.read('snoozed') });
  }

  /** Marks the items waiting with changes for the page as overtaken by a local edit of it. */
  function markTouched(pageId: string): void {
    const ids = [...new Set(changesFor(pageId).map((c) => c.itemId))];
    const marked = get().touchedByEdit;
    if (ids.every((id) => marked[id]?.includes(pageId))) return;
    ctx.ledgers.update('touched', (v) => {
      for (const id of ids) v[id] = [...new Set([...(v[id] ?? []), pageId])];
    });
    core.set({ touchedByEdit: ctx.ledgers.read('touched') });
  }

  return {
    decidePageChange, decidePageField, acceptPageChanges, discardPageChanges, keepChangesInInbox, markTouched,
    pendingChangesFor: changesFor,
    keptForPage: (pageId: string) => keptForPage(pageId, [...new Set(changesFor(pageId).map((c) => c.itemId))], get().keptInInbox),
  };
}
