// Applying a changeset (all or some of its operations) to the active volume.
import type { Node, Quiz } from '../records';
import { backdateReview } from '../memory/model';
import { compareSortOrder, normalizeCategoryPath } from '../pages/chapters';
import { volumeOf } from '../store/volumes';
import { convertMathDelimiters } from './commitPlan';
import { nextQuizNumber, sameQuiz } from './commit';
import { snapshotOf, type AppliedSnapshot, type FilingContext, type Inverse } from './context';
import {
  changesetOps, draftFor, emptyChangeResult, fromOtherVolume, opRefs, outcomeFromCounts, placeAmongSiblings, readPageRef,
  resolvePageRef, type ChangeResult,
} from './envelopes';
import { opKey, type InboxItem } from './inboxCore';
import { titleKey } from './match';
import { normaliseCandidate, normaliseQuizzes, numberQuizzes } from './reader';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Shared by several calls of one batch accept. */
export interface ChangeBatch {
  snapshot?: { id: string; title: string; categoryPath: string }[];
  steps: Inverse[];
  applied: AppliedSnapshot[];
  items: InboxItem[];
  source?: string;
  intent?: string;
  item?: InboxItem;
}

export interface ApplyOptions {
  keepRemaining?: boolean;
  markUpdated?: boolean;
  openChangeRun?: boolean;
  batch?: ChangeBatch;
}

const isProtectedError = (e: unknown) => e instanceof Error && e.message.includes('is protected');

export function changesetActions(ctx: FilingContext, hooks: {
  mergeNodes(survivor: string, absorbed: string, body: string, opts: { allowUserEdited?: boolean }): Promise<void>;
  discardInboxItem(item: InboxItem): Promise<void>;
  startChangeRun(entries: { created: string[]; updated: string[]; moved: string[] }): void;
}) {
  const { core, pages } = ctx;
  const { get, set, log } = core;
  const repo = () => core.currentRepository();
  const chains = new Map<string, Promise<unknown>>();
  const wholeRunning = new Set<string>();
  const resolved = ctx.resolvedIds;

  async function applyOnce(item: InboxItem, indices: readonly number[] | undefined, options: ApplyOptions): Promise<ChangeResult> {
    ctx.ledgers.drop('reopened', item.id);
    const payload = item.payload as Obj;
    if (!isObject(payload) || payload.type !== 'changeset') return emptyChangeResult();
    await core.ensureActiveVolumeLoaded();
    const allOps = Array.isArray(payload.ops) ? (payload.ops as unknown[]) : [];
    const positions = indices === undefined
      ? allOps.map((_, i) => i)
      : [...new Set(indices)].filter((i) => Number.isInteger(i) && i >= 0 && i < allOps.length);
    if (indices !== undefined && positions.length === 0) {
      if (!options.keepRemaining) await hooks.discardInboxItem(item);
      return emptyChangeResult();
    }
    const selected = positions.filter((i) => isObject(allOps[i]));
    const s0 = get();
    const activeId = s0.activeTreeId;
    const otherVolume = fromOtherVolume(item, s0.trees, activeId);
    const others = () => get().inboxItems.filter((x) => x.id !== item.id).map((x) => x.payload);
    if (options.batch && !options.batch.snapshot) {
      options.batch.snapshot = core.activeNodes().map((n) => ({ id: n.id, title: n.title, categoryPath: n.categoryPath }));
    }

    const activePages = () => core.activeNodes();
    const resolve = (ref: unknown): Node | undefined => {
      const r = readPageRef(ref);
      if (!r) return undefined;
      if (r.id) {
        const all = [...get().nodes, ...get().trashedNodes];
        const byId = all.find((n) => n.id === r.id);
        if (byId && (byId.deletedAt || volumeOf(byId) !== activeId)) return undefined;
        if (!byId && otherVolume) return undefined;
      }
      const id = resolvePageRef(activePages(), r);
      return id ? core.getNode(id) : undefined;
    };

    // Operations naming a page that is still a draft in another item wait for that item.
    if (!options.keepRemaining) {
      const created = new Set(selected.flatMap((i) => {
        const op = allOps[i] as Obj;
        const c = op.kind === 'add_page' ? normaliseCandidate(op.node) : null;
        return c ? [titleKey(c.title)] : [];
      }));
      const pending: string[] = [];
      for (const i of selected) {
        const op = allOps[i] as Obj;
        if (op.kind === 'add_page') continue;
        const unresolved = opRefs(op).some((ref) => {
          const r = readPageRef(ref);
          return r?.title !== undefined && !created.has(titleKey(r.title)) && !resolve(ref);
        });
        const draft = unresolved ? draftFor(op, others()) : null;
        if (draft && !pending.includes(draft)) pending.push(draft);
      }
      if (pending.length > 0) {
        return { ...emptyChangeResult(), outcome: 'blocked', issues: ['pendingPages'], pendingPages: pending };
      }
    }

    const steps: Inverse[] = [];
    const locked: string[] = [];
    const failed: string[] = [];
    const pendingTitles: string[] = [];
    const missing: string[] = [];
    const appliedPositions: number[] = [];
    const heldPositions: number[] = [];
    const created: string[] = [];
    const touched: string[] = [];
    const moved: string[] = [];
    const addTitle = (list: string[], t: string) => void (list.includes(t) || list.push(t));
    const now = () => core.stampNow();
    /** Every page this call touches carries it as `lastImportedAt`; pages written here get it with their write. */
    const stamp = now();

    // Page writes of update_page and edit_quizzes operations wait here and are saved together,
    // before any other kind of operation and at the end.
    interface Deferred { position: number; page: Node; quizzes?: Quiz[]; locked: boolean; inverse: Inverse; what: string }
    let waiting: Deferred[] = [];
    const defer = (d: Deferred) => void waiting.push(d);
    const flush = async () => {
      if (waiting.length === 0) return;
      const batch = waiting;
      waiting = [];
      const ids = [...new Set(batch.map((d) => d.page.id))];
      const withQuizzes = new Set(batch.filter((d) => d.quizzes).map((d) => d.page.id));
      const quizzesNow = get().quizzes;
      let lost: Map<string, unknown>;
      try {
        const r = await repo().writeBatch({
          nodes: ids.map((id) => core.getNode(id)!),
          quizSets: [...withQuizzes].map((nodeId) => ({ nodeId, quizzes: quizzesNow.filter((q) => q.nodeId === nodeId) })),
        });
        lost = new Map(r.failed.map((f) => [f.id, f.error]));
      } catch (e) {
        lost = new Map(ids.map((id) => [id, e]));
      }
      const reverted = new Set<string>();
      for (const d of batch) {
        const id = d.page.id;
        if (!lost.has(id)) {
          touched.push(id);
          (d.locked ? heldPositions : appliedPositions).push(d.position);
          continue;
        }
        log.error(`[changeset] ${d.what} failed`, lost.get(id));
        // the first waiting operation of a page holds what the page was before all of them
        if (!reverted.has(id)) {
          reverted.add(id);
          ctx.installPages([d.page]);
          const firstQuizzes = batch.find((x) => x.page.id === id && x.quizzes)?.quizzes;
          if (firstQuizzes) set((cur) => ({ quizzes: [...cur.quizzes.filter((q) => q.nodeId !== id), ...firstQuizzes] }));
        }
        steps.splice(steps.indexOf(d.inverse), 1);
        addTitle(failed, d.page.title);
        heldPositions.push(d.position);
      }
    };

    for (const i of selected) {
      const op = allOps[i] as Obj;
      let found = true;
      let changed = false;
      let wasLocked = false;
      let wasFailed = false;
      let deferred = false;
      const step = (inv: Inverse) => {
        steps.push(inv);
        return () => void steps.splice(steps.indexOf(inv), 1);
      };
      if (op.kind !== 'update_page' && op.kind !== 'edit_quizzes') await flush();
      try {
        switch (op.kind) {
          case 'move': {
            const page = resolve(op.target);
            if (!page) { found = false; break; }
            const dest = typeof op.to_category_path === 'string' ? normalizeCategoryPath(op.to_category_path) : page.categoryPath;
            const chapter = (path: string) => activePages().filter((n) => n.categoryPath === path).sort(compareSortOrder);
            const siblings = chapter(dest).filter((n) => n.id !== page.id);
            const place = placeAmongSiblings(siblings, isObject(op.position) ? op.position : undefined);
            const current = chapter(page.categoryPath).findIndex((n) => n.id === page.id);
            if (dest === page.categoryPath && place.index === current) break;
            step({ kind: 'move', targetId: page.id, before: { categoryPath: page.categoryPath, ...(page.sortOrder !== undefined ? { sortOrder: page.sortOrder } : {}) } });
            pages.moveNode(page.id, dest, place.placement);
            changed = true;
            moved.push(page.id);
            break;
          }
          case 'update_page': {
            const page = resolve(op.target);
            if (!page) { found = false; break; }
            const body = typeof op.body_md === 'string' ? convertMathDelimiters(op.body_md) : undefined;
            const summary = typeof op.summary === 'string' ? op.summary : undefined;
            const bodyChange = body !== undefined && body !== page.bodyMd;
            const summaryChange = summary !== undefined && summary !== page.summary;
            if (page.locked && (bodyChange || summaryChange)) {
              wasLocked = true;
              addTitle(locked, page.title);
            }
            const tags = Array.isArray(op.tags) && JSON.stringify(op.tags) !== JSON.stringify(page.tags) ? op.tags.filter((x): x is string => typeof x === 'string') : undefined;
            const links = Array.isArray(op.links) && JSON.stringify(op.links) !== JSON.stringify(page.links) ? op.links.filter((x): x is string => typeof x === 'string') : undefined;
            const verified = op.verified === true;
            const newBody = bodyChange && !page.locked ? body : undefined;
            const newSummary = summaryChange && !page.locked ? summary : undefined;
            if (newBody === undefined && newSummary === undefined && !tags && !links && !verified) break;
            step({
              kind: 'update_page', targetId: page.id,
              before: { bodyMd: page.bodyMd, summary: page.summary, tags: page.tags, links: page.links, lastVerifiedAt: page.lastVerifiedAt ?? null, flag: page.flag, lastReviewedAt: page.lastReviewedAt ?? null },
            });
            if (newBody !== undefined) await ctx.keepVersion(page, item.source, typeof payload.intent === 'string' ? payload.intent : undefined);
            const t = now();
            const next: Node = {
              ...page,
              ...(newBody !== undefined ? { bodyMd: newBody, flag: 'none', lastReviewedAt: backdateReview(page, core.now()) } : {}),
              ...(newSummary !== undefined ? { summary: newSummary } : {}),
              ...(tags ? { tags } : {}),
              ...(links ? { links } : {}),
              ...(verified ? { lastVerifiedAt: t } : {}),
              lastImportedAt: stamp,
              updatedAt: t,
            };
            ctx.installPages([next]);
            defer({ position: i, page, locked: wasLocked, inverse: steps[steps.length - 1]!, what: 'update_page body rewrite' });
            deferred = true;
            break;
          }
          case 'edit_quizzes': {
            const page = resolve(op.target);
            if (!page) { found = false; break; }
            await core.ensurePageRecords([page.id]);
            const s = get();
            const current = s.quizzes.filter((q) => q.nodeId === page.id);
            let next: Quiz[];
            let number = nextQuizNumber(page.id, current, s.reviewLog);
            if (Array.isArray(op.replace)) {
              next = normaliseQuizzes(op.replace).map((d) => current.find((q) => sameQuiz(q, d)) ?? numberQuizzes([d], page.id, number++)[0]!);
            } else {
              const remove = new Set(Array.isArray(op.remove) ? op.remove : []);
              next = [...current.filter((q) => !remove.has(q.id)), ...numberQuizzes(normaliseQuizzes(op.add ?? []), page.id, number)];
            }
            if (JSON.stringify(next) === JSON.stringify(current)) break;
            const inverse: Inverse = { kind: 'edit_quizzes', targetId: page.id, before: current };
            steps.push(inverse);
            const before = core.getNode(page.id)!;
            set((cur) => ({ quizzes: [...cur.quizzes.filter((q) => q.nodeId !== page.id), ...next] }));
            ctx.installPages([{ ...before, lastImportedAt: stamp, updatedAt: now() }]);
            defer({ position: i, page: before, quizzes: current, locked: false, inverse, what: 'edit_quizzes persist' });
            deferred = true;
            break;
          }
          case 'merge': {
            const from = resolve(op.from);
            const into = resolve(op.into);
            if (!from || !into || from.id === into.id) { found = false; break; }
            if (from.locked || into.locked) {
              wasLocked = true;
              addTitle(locked, from.title);
              addTitle(locked, into.title);
              break;
            }
            await core.ensurePageRecords([from.id, into.id]);
            const s = get();
            const undo = step({
              kind: 'merge', targetId: into.id,
              before: {
                absorbedNode: from, survivorId: into.id, absorbedId: from.id,
                survivorBefore: { bodyMd: into.bodyMd, title: into.title, categoryPath: into.categoryPath, links: into.links, sourceIds: into.sourceIds, flag: into.flag, provenance: into.provenance, lastReviewedAt: into.lastReviewedAt ?? null, aliases: into.aliases },
                survivorQuizzes: s.quizzes.filter((q) => q.nodeId === into.id),
                absorbedQuizzes: s.quizzes.filter((q) => q.nodeId === from.id),
                reviewLogBoth: s.reviewLog.filter((e) => e.nodeId === into.id || e.nodeId === from.id),
              },
            });
            const body = [into.bodyMd, from.bodyMd].filter((b) => b.trim() !== '').join('\n\n');
            try {
              await hooks.mergeNodes(into.id, from.id, body, { allowUserEdited: true });
              changed = true;
              touched.push(into.id, from.id);
            } catch (e) {
              undo();
              if (isProtectedError(e)) {
                wasLocked = true;
                addTitle(locked, from.title);
                addTitle(locked, into.title);
              } else {
                log.error('[changeset] merge failed', e);
                wasFailed = true;
                addTitle(failed, into.title);
              }
            }
            break;
          }
          case 'delete': {
            const page = resolve(op.target);
            if (!page) { found = false; break; }
            if (page.locked) { wasLocked = true; addTitle(locked, page.title); break; }
            const undo = step({ kind: 'delete', targetId: page.id });
            try {
              await pages.deleteNode(page.id);
              changed = true;
              touched.push(page.id);
            } catch (e) {
              log.error('[changeset] delete failed', e);
              undo();
              wasFailed = true;
              addTitle(failed, page.title);
            }
            break;
          }
          case 'rename': {
            const page = resolve(op.target);
            if (!page) { found = false; break; }
            if (page.locked) { wasLocked = true; addTitle(locked, page.title); break; }
            const title = typeof op.new_title === 'string' && op.new_title.trim() !== '' && op.new_title.trim() !== page.title ? op.new_title.trim() : undefined;
            const path = typeof op.new_category_path === 'string' ? normalizeCategoryPath(op.new_category_path) : undefined;
            const chapter = path !== undefined && path !== page.categoryPath ? path : undefined;
            if (title === undefined && chapter === undefined) break;
            step({ kind: 'rename', targetId: page.id, before: { title: page.title, categoryPath: page.categoryPath, aliases: page.aliases, ...(page.sortOrder !== undefined ? { sortOrder: page.sortOrder } : {}) } });
            if (title !== undefined) pages.renameNode(page.id, title);
            if (chapter !== undefined) {
              pages.moveNode(page.id, chapter, { kind: 'end' });
              moved.push(page.id);
            } else touched.push(page.id);
            changed = true;
            break;
          }
          case 'add_page': {
            const node = isObject(op.node) ? op.node : null;
            const title = node && typeof node.title === 'string' ? node.title.trim() : '';
            if (!node || title === '') { found = false; break; }
            const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
            const before = get().nodes;
            let page: Node;
            try {
              page = await pages.createNode({
                title,
                categoryPath: typeof node.category_path === 'string' ? node.category_path : '',
                summary: typeof node.summary === 'string' ? node.summary : '',
                bodyMd: typeof node.body_md === 'string' ? convertMathDelimiters(node.body_md) : '',
                links: texts(node.links), tags: texts(node.tags),
              });
            } catch (e) {
              log.error('[changeset] add_page create failed', e);
              set({ nodes: before });
              wasFailed = true;
              addTitle(failed, title);
              break;
            }
            const quizzes = numberQuizzes(normaliseQuizzes(node.quizzes), page.id, 0);
            if (quizzes.length > 0) {
              set((cur) => ({ quizzes: [...cur.quizzes, ...quizzes] }));
              try {
                await repo().replaceNodeQuizzes(page.id, quizzes);
              } catch (e) {
                log.error('[changeset] add_page quizzes failed', e);
                set((cur) => ({ nodes: cur.nodes.filter((n) => n.id !== page.id), quizzes: cur.quizzes.filter((q) => q.nodeId !== page.id) }));
                await repo().deleteNode(page.id).catch(() => {});
                wasFailed = true;
                addTitle(failed, title);
                break;
              }
            }
            step({ kind: 'add_page', targetId: page.id });
            created.push(page.id);
            changed = true;
            break;
          }
          default:
            found = false;
        }
      } catch (e) {
        log.error('[changeset] operation failed', e);
        wasFailed = true;
      }
      if (deferred && !wasFailed) continue;
      if (wasLocked || wasFailed) heldPositions.push(i);
      else if (changed || found) appliedPositions.push(i);
      if (!found && !wasFailed && op.kind !== 'add_page') {
        const draft = draftFor(op, others());
        const first = readPageRef(opRefs(op)[0]);
        if (draft) addTitle(pendingTitles, draft);
        else addTitle(missing, first?.title ?? first?.id ?? '');
      }
    }

    await flush();
    appliedPositions.sort((a, b) => a - b);
    heldPositions.sort((a, b) => a - b);

    const pageIds = [...new Set([...created, ...touched, ...moved])];
    const snapshots = pageIds.map((id) => {
      const p = core.getNode(id) ?? get().trashedNodes.find((n) => n.id === id);
      return p ? snapshotOf(p) : { nodeId: id, body: '', title: '', categoryPath: '' };
    });
    const whole = !options.keepRemaining && !options.batch;
    const heldBack = whole && heldPositions.length > 0 && appliedPositions.length > 0;
    const intent = typeof payload.intent === 'string' ? payload.intent : undefined;
    let undoable = false;
    if (options.batch) {
      const b = options.batch;
      b.steps.push(...steps);
      // One snapshot per page: the last call's, which is what the batch leaves.
      const ids = new Set(snapshots.map((x) => x.nodeId));
      b.applied = [...b.applied.filter((x) => !ids.has(x.nodeId)), ...snapshots];
      if (!b.items.some((x) => x.id === item.id)) b.items.push(item);
      b.source ??= item.source;
      b.intent ??= intent;
      b.item ??= item;
    } else if (steps.length > 0) {
      undoable = await ctx.writeRecord({
        envelopeType: 'changeset', kind: 'accept', source: item.source ?? '', ...(intent ? { intent } : {}), inverses: steps,
        item: { id: item.id, payload: item.payload, source: item.source }, applied: snapshots,
        ...(heldBack ? { heldPages: [...locked, ...failed] } : {}),
      }, '[changeset] action log write failed; this accept cannot be undone');
    }

    // The item afterwards. Operations that failed to save stay in the item as locked ones do.
    const consume = (list: readonly number[]) => ctx.ledgers.update('consumed', (v) => {
      v[item.id] = [...new Set([...(v[item.id] ?? []), ...list.map((i) => opKey(allOps[i]))])];
    });
    const applied = appliedPositions.length;
    let heldInInbox = false;
    let retryable = false;
    if (applied === 0 && heldPositions.length > 0) {
      retryable = true;
    } else if (heldBack) {
      consume(appliedPositions);
      await ctx.holdInInbox(item, { ...payload, ops: heldPositions.map((i) => allOps[i]) });
      heldInInbox = true;
      retryable = true;
    } else if (options.keepRemaining || options.batch) {
      if (applied > 0) {
        consume(appliedPositions);
        const done = new Set(appliedPositions);
        const rest = allOps.filter((_, i) => !done.has(i));
        if (rest.length === 0) await finish(item, 'merged');
        else {
          const narrowed = { ...payload, ops: rest };
          ctx.putItem({ ...item, payload: narrowed });
          await ctx.rewriteItem(item.id, narrowed).catch((e) => log.warn('[inbox] remote payload rewrite failed; reconciles on next sync', e));
        }
      }
    } else {
      await finish(item, steps.length > 0 ? 'merged' : 'discarded');
    }

    const markUpdated = options.markUpdated !== false;
    if (options.openChangeRun && markUpdated) hooks.startChangeRun({ created, updated: touched, moved });
    if (markUpdated) ctx.flagPages(created, [...touched, ...moved].filter((id) => core.getNode(id)));
    const stampIds = new Set(pageIds.filter((id) => core.getNode(id) && core.getNode(id)!.lastImportedAt !== stamp));
    if (stampIds.size > 0) {
      const stamped = [...stampIds].map((id) => ({ ...core.getNode(id)!, lastImportedAt: stamp }));
      ctx.installPages(stamped);
      void repo().writeBatch({ nodes: stamped }).then(
        (r) => r.failed.forEach((f) => core.reportPersistFailure('lastImportedAt', f.error)),
        (e) => core.reportPersistFailure('lastImportedAt', e),
      );
    }
    if (!options.batch) await ctx.refreshers.undo();

    const counts = outcomeFromCounts(applied, locked.length, failed.length, pendingTitles.length, missing.length);
    return {
      lockedBodyPages: locked, lockedBodyRetryable: retryable, outcome: counts.outcome, failedPages: failed, issues: counts.issues,
      ...(pendingTitles.length ? { pendingPages: pendingTitles } : {}),
      ...(missing.length ? { missingPages: missing } : {}),
      ...(heldInInbox ? { heldInInbox: true } : {}),
      pageIds, ...(options.batch ? {} : { undoable }),
    };
  }

  async function finish(item: InboxItem, status: 'merged' | 'discarded') {
    resolved.add(item.id);
    ctx.ledgers.update('resolveIntent', (v) => void (v[item.id] = [...(v[item.id] ?? []), status]));
    ctx.removeItem(item.id);
    try {
      await ctx.resolveItem(item.id, status);
    } catch (e) {
      log.warn('[inbox] remote inbox write failed after local apply; reconciles on next sync', e);
    }
  }

  /** One call per item at a time; a second whole accept while one runs answers "nothing". */
  function applyChangeset(item: InboxItem, indices?: readonly number[], options: ApplyOptions = {}): Promise<ChangeResult> {
    const whole = !options.keepRemaining;
    if (whole && wholeRunning.has(item.id)) return Promise.resolve(emptyChangeResult());
    if (whole) wholeRunning.add(item.id);
    const previous = chains.get(item.id) ?? Promise.resolve();
    const run = previous.catch(() => {}).then(() => {
      const listed = get().inboxItems.find((x) => x.id === item.id);
      if (!listed && resolved.has(item.id)) return emptyChangeResult();
      return applyOnce(listed ?? item, indices, options);
    });
    chains.set(item.id, run);
    return run.finally(() => {
      if (whole) wholeRunning.delete(item.id);
      if (chains.get(item.id) === run) chains.delete(item.id);
    });
  }

  return { applyChangeset, discardChangeset: hooks.discardInboxItem, changesetOps };
}
