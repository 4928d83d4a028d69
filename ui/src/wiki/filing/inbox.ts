// The inbox of proposed changes: pulling hosted and local items, the ledgers that make hosted rows
// converge, superseded changes, automatic import, and the review actions.
import type { Node, Translation } from '../records';
import { normalizeCategoryPath } from '../pages/chapters';
import { normaliseLanguageCode } from '../pages/languages';
import { convertMathDelimiters } from './commitPlan';
import { FilingError, type CommitResult } from './commit';
import type { ApplyOptions } from './changeset';
import type { FilingContext } from './context';
import {
  changesetOps, envelopeType, fromOtherVolume, hasStructuralOps, resolvePageRef, unescapeCodeFences, type ChangeResult,
} from './envelopes';
import { canonicalJson, isLocalId, isStarter, opKey, type HostedRow, type InboxItem, type ResolveStatus } from './inboxCore';
import { itemCandidates, itemConversation, itemKind, itemTitle } from './items';
import { titleKey } from './match';
import { cleanModelText, type ConversationRecord, type FilingCandidate } from './reader';
import type { AutoImportNotice } from '../store/state';

export const PULL_TIMEOUT_MS = 20_000;
export const BACKGROUND_PULL_MS = 180_000;
export const SUPERSEDE_BUDGET_MS = 1_500;
export const REPULL_BUDGET_MS = 4_000;
export const CLAIM_EXPIRY_MS = 5 * 60_000;
export const RESOLVE_ATTEMPTS = 3;
export const DESKTOP_AUTO_IMPORT_KEY = 'varzo.desktop.autoImportSince';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const newestFirst = (a: InboxItem, b: InboxItem) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : a.id < b.id ? 1 : a.id > b.id ? -1 : 0);

export function rowToItem(r: HostedRow): InboxItem {
  return {
    id: r.id, source: r.source, createdAt: r.created_at, payload: r.payload,
    ...(r.original_payload != null ? { originalPayload: r.original_payload } : {}),
    handledBefore: !!r.consumed_at,
  };
}

const UPDATE_FIELDS = ['body_md', 'summary', 'tags', 'links', 'verified'] as const;

export interface SupersedePlan {
  superseded: { id: string; by: string }[];
  rewritten: { id: string; payload: Obj }[];
}

/** Older page-level changes lose the fields a newer change sets on the same page. */
export function planSupersede(items: readonly InboxItem[], pages: readonly Pick<Node, 'id' | 'title' | 'categoryPath'>[], isProtectedItem: (id: string) => boolean): SupersedePlan {
  const changesets = items.filter((i) => envelopeType(i.payload) === 'changeset' && !hasStructuralOps(i.payload)).sort(newestFirst);
  const taken = new Map<string, string>();
  const plan: SupersedePlan = { superseded: [], rewritten: [] };
  for (const item of changesets) {
    const payload = item.payload as Obj;
    const ops = Array.isArray(payload.ops) ? payload.ops : [];
    const mine: string[] = [];
    let lost = false;
    let takenBy: string | undefined;
    const kept = ops.flatMap((op: unknown) => {
      if (!isObject(op) || op.kind !== 'update_page') return [op];
      const page = resolvePageRef(pages, op.target);
      if (!page) return [op];
      const next: Obj = { ...op };
      for (const f of UPDATE_FIELDS) {
        if (op[f] === undefined || (f === 'verified' && op[f] !== true)) continue;
        const key = page + '\u0000' + f;
        const newer = taken.get(key);
        if (newer !== undefined && !isProtectedItem(item.id)) {
          delete next[f];
          lost = true;
          takenBy ??= newer;
        } else mine.push(key);
      }
      return UPDATE_FIELDS.some((f) => next[f] !== undefined) ? [next] : [];
    });
    for (const k of mine) if (!taken.has(k)) taken.set(k, item.id);
    if (!lost) continue;
    if (kept.length === 0) plan.superseded.push({ id: item.id, by: takenBy! });
    else plan.rewritten.push({ id: item.id, payload: { ...payload, ops: kept } });
  }
  return plan;
}

export type AutoImportReason = NonNullable<AutoImportNotice['reason']>;
export interface AutoImportOutcome {
  imported: boolean;
  reason?: AutoImportReason;
  lockedPages: string[];
  held: boolean;
}

export interface InboxHooks {
  commitIngest(c: FilingCandidate[], conv: ConversationRecord | null, item: InboxItem): Promise<CommitResult>;
  applyChangeset(item: InboxItem, indices?: readonly number[], options?: ApplyOptions): Promise<ChangeResult>;
  /** The starter item, while it is offered. */
  starterItem?(): InboxItem | null;
}

export function inboxActions(ctx: FilingContext, hooks: InboxHooks) {
  const { core, deps, ledgers } = ctx;
  const { get, set, log } = core;
  const repo = () => core.currentRepository();
  let pull: Promise<void> | null = null;
  const resolveAttempts = new Map<string, number>();
  const loops = { local: false, hosted: false };

  const signedIn = () => get().user !== null && get().user !== undefined;

  async function localPart(): Promise<InboxItem[]> {
    const l = ctx.local();
    let items: InboxItem[] = [];
    if (l) {
      try {
        items = await l.items();
      } catch (e) {
        log.warn('[inbox] local items could not be read', e);
      }
    }
    const starter = hooks.starterItem?.() ?? null;
    return starter ? [...items, starter] : items;
  }

  const hostedItems = () => get().inboxItems.filter((i) => !isLocalId(i.id));

  /** Sets the list, keeping the current one when nothing in it changed (views re-render on identity). */
  function setItems(next: InboxItem[]) {
    if (canonicalJson(next) === canonicalJson(get().inboxItems)) return;
    set({ inboxItems: next });
  }

  async function publishLocalInbox(): Promise<void> {
    const local = await localPart();
    setItems([...local, ...hostedItems()]);
  }

  function desktopSince(): string | null {
    return deps.reviewSetting?.get() ?? null;
  }

  function setSince(value: string | null) {
    if (value === get().autoImportSince) return;
    set(value === null ? { autoImportSince: null, autoImportNotices: [], autoImportedCount: 0 } : { autoImportSince: value });
  }

  function loadInbox(): Promise<void> {
    if (pull) return pull;
    pull = runPull().finally(() => {
      pull = null;
    });
    return pull;
  }

  async function runPull(): Promise<void> {
    const ctrl = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        ctrl.abort();
        reject(new Error('inbox_pull_timeout'));
      }, PULL_TIMEOUT_MS);
    });
    try {
      await Promise.race([pullOnce(ctrl.signal), timeout]);
      if (get().inboxUnreachable) set({ inboxUnreachable: false });
    } catch (e) {
      if (!get().inboxUnreachable) set({ inboxUnreachable: true });
      await publishLocalInbox();
      if (deps.mainWindow) await runLocalLoop();
      throw e;
    } finally {
      clearTimeout(timer);
    }
  }

  async function pullOnce(signal: AbortSignal): Promise<void> {
    const h = ctx.hosted();
    const hasSession = get().session !== null && get().session !== undefined;
    if (!h || (!hasSession && !signedIn())) {
      setItems(await localPart());
      setSince(desktopSince());
      if (deps.mainWindow) await runLocalLoop();
      return;
    }
    if (!hasSession) throw new Error('inbox_session_unavailable');
    const [rows, since] = await Promise.all([
      h.listPendingRows(signal),
      h.readAutoImportSince(signal).then((v) => ({ ok: true as const, v }), () => ({ ok: false as const })),
    ]);
    if (signal.aborted) return;
    if (since.ok) setSince(since.v);
    const pulledIds = new Set(rows.map((r) => r.id));

    // Consumed operations, held payloads and reopened rows.
    const consumed = ledgers.read('consumed');
    const fullyConsumed: string[] = [];
    const held = ledgers.read('held');
    let items: InboxItem[] = [];
    for (const row of rows) {
      let item = rowToItem(row);
      const done = consumed[item.id];
      if (done && envelopeType(item.payload) === 'changeset') {
        const ops = changesetOps(item.payload);
        const left = ops.filter((op) => !done.includes(opKey(op)));
        if (left.length === 0) {
          fullyConsumed.push(item.id);
          continue;
        }
        if (left.length < ops.length) item = { ...item, payload: { ...(item.payload as Obj), ops: left } };
      }
      if (Object.hasOwn(held, item.id)) {
        if (canonicalJson(held[item.id]) === canonicalJson(item.payload)) ledgers.drop('held', item.id);
        else {
          item = { ...item, payload: held[item.id], handledBefore: true };
          void h.rewriteRow(item.id, held[item.id]).catch((e) => log.warn('[inbox] held payload rewrite failed; retried next pull', e));
        }
      }
      items.push(item);
    }
    const reopened = ledgers.read('reopened');
    const reopenedFirst: InboxItem[] = [];
    for (const [id, entry] of Object.entries(reopened)) {
      if (pulledIds.has(id)) {
        ledgers.drop('reopened', id);
        continue;
      }
      reopenedFirst.push({ ...entry, handledBefore: true });
      void h.reopenRow(id).catch((e) => log.warn('[inbox] reopening a row failed; retried next pull', e));
    }
    items = [...reopenedFirst, ...items.sort(newestFirst)];

    // Superseded changes, written within the budget.
    try {
      const protectedIds = new Set([...Object.keys(reopened), ...(get().pendingChangeset ? [get().pendingChangeset!.item.id] : [])]);
      const plan = planSupersede(items, core.activeNodes(), (id) => protectedIds.has(id));
      const done = new Map<string, InboxItem | null>();
      const writes = [
        ...plan.superseded.map(async (x) => {
          await h.supersedeRow(x.id, x.by, signal);
          done.set(x.id, null);
        }),
        ...plan.rewritten.map(async (x) => {
          const item = items.find((i) => i.id === x.id)!;
          const original = item.originalPayload ?? item.payload;
          await h.rewriteRow(x.id, x.payload, item.originalPayload === undefined ? original : undefined, signal);
          done.set(x.id, { ...item, payload: x.payload, originalPayload: original });
        }),
      ].map((p) => p.catch((e) => log.warn('[inbox] supersede write failed', e)));
      let budget: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([Promise.all(writes), new Promise((r) => (budget = setTimeout(r, SUPERSEDE_BUDGET_MS)))]);
      clearTimeout(budget);
      items = items.flatMap((i) => (done.has(i.id) ? (done.get(i.id) ? [done.get(i.id)!] : []) : [i]));
    } catch (e) {
      log.warn('[inbox] changeset supersede plan failed; inbox left as pulled', e);
    }
    if (signal.aborted) return;

    const local = await localPart();
    setItems([...local, ...items]);
    const review = get().pendingChangeset;
    if (review && !isLocalId(review.item.id)) {
      const now = items.find((i) => i.id === review.item.id);
      if (now && canonicalJson(now.payload) !== canonicalJson(review.item.payload)) set({ pendingChangeset: { item: now } });
      else if (!now && !Object.hasOwn(reopened, review.item.id)) set({ pendingChangeset: null });
    }

    if (deps.mainWindow) {
      await runHostedLoop();
      await runLocalLoop();
    }

    // Owed resolves of fully consumed rows.
    const intents = ledgers.read('resolveIntent');
    for (const id of fullyConsumed) {
      const tries = resolveAttempts.get(id) ?? 0;
      if (tries >= RESOLVE_ATTEMPTS) continue;
      resolveAttempts.set(id, tries + 1);
      const recorded = intents[id] ?? [];
      const status: ResolveStatus = recorded.includes('merged') ? 'merged' : recorded.includes('discarded') ? 'discarded' : 'merged';
      await h.resolveRow(id, status).catch((e) => log.warn('[inbox] owed resolve failed; retried next pull', e));
    }

    ledgers.prune('consumed', pulledIds);
    ledgers.prune('resolveIntent', pulledIds);
    ledgers.update('touched', (v) => {
      for (const id of Object.keys(v)) if (!pulledIds.has(id) && !isLocalId(id)) delete v[id];
    });
    ledgers.update('snoozed', (v) => {
      for (const [page, ids] of Object.entries(v)) {
        const kept = ids.filter((id) => pulledIds.has(id) || isLocalId(id));
        if (kept.length === 0) delete v[page];
        else v[page] = kept;
      }
    });
    ledgers.prune('held', new Set([...pulledIds, ...Object.keys(ledgers.read('reopened'))]));
    for (const id of [...resolveAttempts.keys()]) if (!pulledIds.has(id)) resolveAttempts.delete(id);
    set({ keptInInbox: ledgers.read('snoozed'), touchedByEdit: ledgers.read('touched') });
  }

  // ---- automatic import ----

  async function setReviewBeforeImport(review: boolean): Promise<void> {
    const h = ctx.hosted();
    const viaAccount = h !== null && signedIn();
    if (!viaAccount && !deps.reviewSetting) throw new Error('signin_required');
    const newest = get().inboxItems.reduce((m, i) => (i.createdAt > m ? i.createdAt : m), '');
    const nowIso = core.stampNow();
    const value = review ? null : newest > nowIso ? newest : nowIso;
    if (viaAccount) await h!.writeAutoImportSince(value);
    else deps.reviewSetting!.set(value);
    set({ autoImportSince: value, autoImportedCount: 0, autoImportNotices: [] });
  }

  const eligible = (i: InboxItem, since: string) => {
    const s = get();
    const kind = itemKind(i);
    const underReview = s.pendingReview?.inboxId === i.id || [s.pendingChangeset, s.pendingImport, s.pendingTranslation].some((p) => p?.item.id === i.id);
    return !i.handledBefore && kind !== 'import' && kind !== 'translation' && Date.parse(i.createdAt) > Date.parse(since) && !underReview;
  };

  async function autoImportItem(item: InboxItem): Promise<AutoImportOutcome> {
    const s = get();
    if (fromOtherVolume(item, s.trees, s.activeTreeId)) return { imported: false, reason: 'volume', lockedPages: [], held: false };
    try {
      if (itemKind(item) === 'changeset') {
        const r = await hooks.applyChangeset(item);
        if (r.lockedBodyRetryable && !r.heldInInbox) return { imported: false, reason: 'locked', lockedPages: r.lockedBodyPages, held: false };
        if (r.outcome === 'blocked' || r.outcome === 'nothing' || r.outcome === 'failed') {
          return { imported: false, reason: r.lockedBodyPages.length > 0 ? 'locked' : 'failed', lockedPages: r.lockedBodyPages, held: false };
        }
        return { imported: true, lockedPages: r.lockedBodyPages, held: !!r.heldInInbox };
      }
      const candidates = itemCandidates(item).map((c) => ({ ...c, category_path: normalizeCategoryPath(c.category_path) }));
      const r = await hooks.commitIngest(candidates, itemConversation(item), item);
      if (r.persisted.length === 0 && r.lockedPages.length > 0) return { imported: false, reason: 'locked', lockedPages: r.lockedPages, held: false };
      if (!r.heldInInbox) ctx.removeItem(item.id);
      if (!isLocalId(item.id)) deps.pushSoon?.();
      return { imported: true, lockedPages: r.lockedPages, held: !!r.heldInInbox };
    } catch (e) {
      if (e instanceof FilingError) return { imported: false, reason: 'full', lockedPages: [], held: false };
      log.error('[inbox] automatic import failed; the message goes back to the inbox', e);
      return { imported: false, reason: 'failed', lockedPages: [], held: false };
    }
  }

  function notice(item: InboxItem, outcome: AutoImportOutcome) {
    const title = itemTitle(item, '');
    if (outcome.imported) {
      set((s) => ({
        autoImportedCount: s.autoImportedCount + 1,
        autoImportNotices: outcome.lockedPages.length > 0
          ? [...s.autoImportNotices, { id: item.id, title, held: false, lockedPages: outcome.lockedPages, reason: 'locked' }]
          : s.autoImportNotices,
      }));
    } else {
      set((s) => ({
        autoImportNotices: [...s.autoImportNotices.filter((n) => n.id !== item.id), { id: item.id, title, held: true, lockedPages: outcome.lockedPages, reason: outcome.reason }],
      }));
    }
  }

  const loopsMayRun = () => !signedIn() || get().kbScopeReady;

  async function runLocalLoop(): Promise<void> {
    if (loops.local || !loopsMayRun()) return;
    loops.local = true;
    try {
      for (;;) {
        const since = get().autoImportSince;
        if (since === null) return;
        const next = get().inboxItems.filter((i) => isLocalId(i.id) && !isStarter(i.id) && eligible(i, since)).sort(newestFirst)[0];
        if (!next) return;
        const outcome = await autoImportItem(next);
        if (outcome.imported) {
          if (!outcome.held && itemKind(next) !== 'changeset') {
            await ctx.resolveItem(next.id, 'merged').catch((e) => log.warn('[inbox] resolveInboxItem failed; row reconciles on next sync', e));
          }
        } else {
          await ctx.reopenItem(next.id).catch((e) => log.warn('[inbox] could not reopen the local item', e));
          const cur = get().inboxItems.find((i) => i.id === next.id) ?? next;
          ctx.putItem({ ...cur, handledBefore: true });
        }
        notice(next, outcome);
      }
    } finally {
      loops.local = false;
    }
  }

  async function runHostedLoop(): Promise<void> {
    const h = ctx.hosted();
    if (!h || loops.hosted || !loopsMayRun()) return;
    loops.hosted = true;
    try {
      const claims = ledgers.read('claims');
      const now = core.now();
      for (const [id, at] of Object.entries(claims)) {
        if (now - at < CLAIM_EXPIRY_MS) continue;
        ledgers.drop('claims', id);
        const listed = get().inboxItems.find((i) => i.id === id);
        if (listed) {
          ledgers.update('reopened', (v) => void (v[id] = { ...listed, handledBefore: true }));
          ctx.putItem({ ...listed, handledBefore: true });
        }
        await h.reopenRow(id).catch((e) => log.warn('[inbox] releasing a claim failed', e));
      }
      for (;;) {
        const since = get().autoImportSince;
        if (since === null) return;
        const claimed = ledgers.read('claims');
        const next = get().inboxItems
          .filter((i) => !isLocalId(i.id) && !Object.hasOwn(claimed, i.id) && eligible(i, since))
          .sort((a, b) => -newestFirst(a, b))[0];
        if (!next) return;
        ledgers.update('claims', (v) => void (v[next.id] = core.now()));
        let won: boolean;
        try {
          won = await h.claimRow(next.id);
        } catch (e) {
          log.warn('[inbox] claim failed; retried later', e);
          return;
        }
        if (!won) {
          ctx.removeItem(next.id);
          ledgers.drop('claims', next.id);
          continue;
        }
        const outcome = await autoImportItem(next);
        if (!outcome.imported) {
          const cur = get().inboxItems.find((i) => i.id === next.id) ?? next;
          ledgers.update('reopened', (v) => void (v[next.id] = { ...cur, handledBefore: true }));
          ctx.putItem({ ...cur, handledBefore: true });
          await h.reopenRow(next.id).catch((e) => log.warn('[inbox] reopening a failed import failed', e));
        }
        ledgers.drop('claims', next.id);
        notice(next, outcome);
      }
    } finally {
      loops.hosted = false;
    }
  }

  // ---- review actions ----

  function beginInboxReview(id: string): void {
    const item = get().inboxItems.find((i) => i.id === id);
    if (!item) return;
    const none = { pendingReview: null, pendingChangeset: null, pendingImport: null, pendingTranslation: null };
    const kind = itemKind(item);
    if (kind === 'changeset') set({ ...none, pendingChangeset: { item } });
    else if (kind === 'import') set({ ...none, pendingImport: { item } });
    else if (kind === 'translation') set({ ...none, pendingTranslation: { item } });
    else set({ ...none, pendingReview: { inboxId: id, candidates: itemCandidates(item), conversation: itemConversation(item), createdAt: item.createdAt } });
  }

  function cancelInboxReview(): void {
    set({ pendingReview: null, pendingChangeset: null, pendingImport: null, pendingTranslation: null });
  }

  async function discardRecord(item: InboxItem, type: string) {
    await ctx.writeRecord(
      { source: item.source ?? '', envelopeType: type, kind: 'discard', inverses: [], item: { id: item.id, payload: item.payload, source: item.source } },
      '[inbox] discard record write failed; this discard cannot be undone',
    );
  }

  async function finishInboxReview(status: ResolveStatus): Promise<void> {
    const review = get().pendingReview;
    if (!review) return;
    const item = get().inboxItems.find((i) => i.id === review.inboxId);
    ledgers.drop('reopened', review.inboxId);
    ledgers.drop('held', review.inboxId);
    ctx.resolvedIds.add(review.inboxId);
    await ctx.resolveItem(review.inboxId, status).catch((e) => log.warn('[inbox] resolveInboxItem failed; row reconciles on next sync', e));
    if (status === 'discarded' && item) await discardRecord(item, 'ingest');
    ctx.removeItem(review.inboxId);
    await ctx.refreshers.undo();
    if (status === 'merged' && get().inboxItems.some((i) => itemKind(i) === 'changeset')) {
      const again = (async () => {
        if (pull) await pull.catch(() => {});
        await loadInbox();
      })();
      let budget: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([again.catch((e) => log.warn('[inbox] re-pull after a merged save failed; the next pull re-plans', e)), new Promise((r) => (budget = setTimeout(r, REPULL_BUDGET_MS)))]);
      clearTimeout(budget);
    }
  }

  async function discardInboxItem(item: InboxItem): Promise<void> {
    ledgers.drop('reopened', item.id);
    ledgers.drop('held', item.id);
    ctx.resolvedIds.add(item.id);
    await ctx.resolveItem(item.id, 'discarded').catch((e) => log.warn('[inbox] resolveInboxItem failed; row reconciles on next sync', e));
    await discardRecord(item, envelopeType(item.payload));
    ctx.removeItem(item.id);
    await ctx.refreshers.undo();
  }

  async function acceptTranslation(item: InboxItem): Promise<string> {
    const p = isObject(item.payload) ? item.payload : {};
    const title = typeof p.title === 'string' ? p.title : '';
    const active = core.activeNodes();
    const ref = { title, ...(typeof p.category_path === 'string' && p.category_path.trim() ? { category_path: p.category_path } : {}) };
    const pageId = title.trim() ? resolvePageRef(active, ref) : null;
    if (!pageId) {
      const key = titleKey(title);
      throw new Error(active.filter((n) => titleKey(n.title) === key).length > 1 ? 'translation_target_ambiguous' : 'translation_target_unresolved');
    }
    const lang = normaliseLanguageCode(typeof p.lang === 'string' ? p.lang : '');
    if (!lang) throw new Error('translation_lang_unrecognized');
    const body = typeof p.body_md === 'string' ? p.body_md : '';
    if (body.trim() === '') throw new Error('translation_body_missing');
    await core.ensurePageRecords([pageId]).catch(() => {});
    const id = `${pageId}:${lang}`;
    const at = core.stampNow();
    const earlier = get().translations.find((t) => t.id === id);
    const t: Translation = {
      id, nodeId: pageId, lang,
      bodyMd: convertMathDelimiters(cleanModelText(unescapeCodeFences(body), true)),
      summary: typeof p.summary === 'string' ? convertMathDelimiters(p.summary.trim()) : '',
      createdAt: earlier?.createdAt ?? at, updatedAt: at,
    };
    set((s) => ({ translations: [...s.translations.filter((x) => x.id !== id), t] }));
    await repo().upsertTranslation(t);
    ctx.resolvedIds.add(item.id);
    await ctx.resolveItem(item.id, 'merged').catch((e) => log.warn('[inbox] resolveInboxItem failed after translation; row reconciles on next sync', e));
    ctx.removeItem(item.id);
    return pageId;
  }

  /** The main window's background pull: at start, on focus and visibility, every 180 s while visible. */
  function startBackgroundPull(win: Pick<Window, 'addEventListener' | 'removeEventListener'> & { document: Pick<Document, 'visibilityState' | 'addEventListener' | 'removeEventListener'> }): () => void {
    const run = () => void loadInbox().catch((e) => log.warn('[inbox] background pull failed', e));
    const onVisible = () => {
      if (win.document.visibilityState === 'visible') run();
    };
    const timer = setInterval(() => {
      if (win.document.visibilityState === 'visible') run();
    }, BACKGROUND_PULL_MS);
    win.addEventListener('focus', run);
    win.document.addEventListener('visibilitychange', onVisible);
    run();
    return () => {
      clearInterval(timer);
      win.removeEventListener('focus', run);
      win.document.removeEventListener('visibilitychange', onVisible);
    };
  }

  /** An imported community volume's item: resolved as merged (best effort) and dropped from the list. */
  async function resolveImportedItem(item: InboxItem): Promise<void> {
    ledgers.drop('reopened', item.id);
    ledgers.drop('held', item.id);
    ctx.resolvedIds.add(item.id);
    await ctx.resolveItem(item.id, 'merged').catch((e) => log.warn('[inbox] resolveInboxItem failed after import; row reconciles on next sync', e));
    ctx.removeItem(item.id);
  }

  return {
    loadInbox, publishLocalInbox, setReviewBeforeImport, beginInboxReview, cancelInboxReview, finishInboxReview,
    discardInboxItem, acceptTranslation, startBackgroundPull, autoImportItem, resolveImportedItem,
  };
}
