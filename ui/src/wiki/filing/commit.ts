// Filing an ingest item: the commit plan written as pages, quizzes, a source and one undo record.
import type { Quiz, ReviewEntry } from '../records';
import { exceedsActiveVolumeCap, ACTIVE_VOLUME_CAP } from '../contents/volumeCap';
import { planCommit, type PersistedEntry } from './commitPlan';
import { readSourceTrace } from './envelopes';
import { snapshotOf, type FilingContext, type Inverse } from './context';
import type { InboxItem } from './inboxCore';
import { numberQuizzes, type ConversationRecord, type FilingCandidate, type QuizDraft } from './reader';

const sameSet = (a: readonly string[] = [], b: readonly string[] = []) => a.length === b.length && a.every((x) => b.includes(x));

/** Equal in kind, prompt, answer text, options as a set and explanation. */
export function sameQuiz(a: Pick<Quiz, 'kind' | 'prompt' | 'answer' | 'options' | 'explanation'>, b: typeof a): boolean {
  return a.kind === b.kind && a.prompt === b.prompt && a.answer === b.answer && sameSet(a.options, b.options) && (a.explanation ?? '') === (b.explanation ?? '');
}

/** The number after the highest "_q" suffix among the page's quizzes and answered quiz ids. */
export function nextQuizNumber(pageId: string, quizzes: readonly Pick<Quiz, 'id'>[], reviewLog: readonly Pick<ReviewEntry, 'nodeId' | 'quizId'>[]): number {
  const prefix = pageId + '_q';
  let max = -1;
  const consider = (id: string) => {
    if (!id.startsWith(prefix)) return;
    const rest = id.slice(prefix.length);
    if (/^\d+$/.test(rest)) max = Math.max(max, Number(rest));
  };
  quizzes.forEach((q) => consider(q.id));
  reviewLog.forEach((e) => e.nodeId === pageId && consider(e.quizId));
  return max + 1;
}

export class FilingError extends Error {
  constructor(readonly code: 'active_volume_cap_exceeded' | 'ingest_batch_too_large', readonly cap = ACTIVE_VOLUME_CAP) {
    super(code);
  }
}

export interface CommitResult {
  persisted: PersistedEntry[];
  lockedPages: string[];
  heldInInbox?: true;
}

const stripProgramFields = (c: FilingCandidate) => {
  const { force_new: _f, pinned_id: _p, pinned_at: _a, ...rest } = c;
  return Object.fromEntries(Object.entries(rest).filter(([, v]) => v !== undefined));
};

export function commitActions(ctx: FilingContext) {
  const { core } = ctx;
  const { get, set } = core;
  const repo = () => core.currentRepository();

  async function commitIngest(candidatesIn: readonly FilingCandidate[], conversation: ConversationRecord | null, given?: InboxItem): Promise<CommitResult> {
    const s0 = get();
    const item = given ?? (s0.pendingReview ? s0.inboxItems.find((x) => x.id === s0.pendingReview!.inboxId) : undefined);
    let candidates = [...candidatesIn];
    if (item?.id === 'local_starter' && ctx.deps.pinStarter) candidates = await ctx.deps.pinStarter(candidates);

    await core.ensureActiveVolumeLoaded();
    const live0 = core.activeNodes();
    await core.ensureBodies(live0.map((n) => n.id));
    const s = get();
    const live = core.activeNodes();
    const at = core.stampNow();
    const trace = item && item.id.startsWith('local_') ? readSourceTrace((item.payload as { trace?: unknown } | null)?.trace) : null;
    const plan = planCommit({
      candidates, livePages: live, at, conversation, ...(trace ? { trace } : {}), sources: s.sources,
      activeVolumeId: s.activeTreeId, allPages: [...s.nodes, ...s.trashedNodes],
    });

    const added = plan.persisted.filter((e) => e.isNew).length;
    if (added > 0 && exceedsActiveVolumeCap(live.length, added)) {
      throw new FilingError(added > ACTIVE_VOLUME_CAP ? 'ingest_batch_too_large' : 'active_volume_cap_exceeded');
    }
    for (const e of plan.persisted) e.page = { ...e.page, lastImportedAt: at };

    // Quizzes: numbered after every id in use or answered; an update drops drafts it already has.
    const before = new Map(live.map((n) => [n.id, n]));
    const quizLists = new Map<string, Quiz[]>();
    for (const e of plan.persisted) {
      if (e.quizzes.length === 0) continue;
      const current = s.quizzes.filter((q) => q.nodeId === e.page.id);
      const drafts: QuizDraft[] = e.isNew ? e.quizzes : e.quizzes.filter((d) => !current.some((q) => sameQuiz(q, d)));
      if (drafts.length === 0) continue;
      const start = nextQuizNumber(e.page.id, current, s.reviewLog);
      quizLists.set(e.page.id, [...current, ...numberQuizzes(drafts, e.page.id, start)]);
    }
    const fixedId = ctx.deps.starterQuizId;
    if (fixedId) {
      const taken = new Set([...s.quizzes, ...[...quizLists.values()].flat()].map((q) => q.id));
      for (const e of plan.persisted) {
        const list = quizLists.get(e.page.id);
        if (!e.isNew || !list || !e.page.id.startsWith('n_ob_')) continue;
        quizLists.set(e.page.id, list.map((q) => {
          const id = fixedId(e.page.id, q.prompt);
          if (!id || taken.has(id)) return q;
          taken.add(id);
          return { ...q, id };
        }));
      }
    }

    const inverses: Inverse[] = [];
    for (const e of plan.persisted) {
      const old = before.get(e.page.id);
      if (e.isNew || !old) {
        inverses.push({ kind: 'add_page', targetId: e.page.id });
        continue;
      }
      inverses.push({
        kind: 'update_page', targetId: old.id,
        before: { bodyMd: old.bodyMd, summary: old.summary, tags: old.tags, links: old.links, lastVerifiedAt: old.lastVerifiedAt ?? null, flag: old.flag, lastReviewedAt: old.lastReviewedAt ?? null },
      });
      if (quizLists.has(old.id)) inverses.push({ kind: 'edit_quizzes', targetId: old.id, before: s.quizzes.filter((q) => q.nodeId === old.id) });
    }

    for (const e of plan.persisted) {
      const old = before.get(e.page.id);
      if (!e.isNew && old) await ctx.keepVersion(old);
    }

    const written = plan.persisted.map((e) => e.page);
    ctx.installPages(written);
    set((cur) => ({
      sources: plan.sources,
      quizzes: quizLists.size === 0 ? cur.quizzes : [...cur.quizzes.filter((q) => !quizLists.has(q.nodeId)), ...[...quizLists.values()].flat()],
    }));
    ctx.flagPages(plan.persisted.filter((e) => e.isNew).map((e) => e.page.id), plan.persisted.filter((e) => !e.isNew).map((e) => e.page.id));

    const { failed } = await repo().writeBatch({
      nodes: written, quizSets: [...quizLists].map(([nodeId, quizzes]) => ({ nodeId, quizzes })), sources: plan.source ? [plan.source] : [],
    });
    if (failed.length > 0) throw failed[0]!.error;
    if (item?.id === 'local_starter') ctx.deps.starterFiled?.(written);

    const narrowed = item && plan.lockedCandidates.length > 0 && plan.persisted.length > 0
      ? { ...(item.payload as object), nodes: plan.lockedCandidates.map(stripProgramFields) }
      : null;
    if (inverses.length > 0) {
      await ctx.writeRecord({
        source: item?.source ?? '', envelopeType: 'ingest', kind: 'accept', inverses,
        ...(item ? { item: { id: item.id, payload: item.payload, source: item.source } } : {}),
        applied: written.map(snapshotOf),
        ...(narrowed ? { heldPages: plan.lockedPages } : {}),
      }, '[ingest] action log write failed; this import cannot be undone');
      await ctx.refreshers.undo();
    }
    if (narrowed && item) {
      await ctx.holdInInbox(item, narrowed);
      return { persisted: plan.persisted, lockedPages: plan.lockedPages, heldInInbox: true };
    }
    return { persisted: plan.persisted, lockedPages: plan.lockedPages };
  }

  return { commitIngest, holdInInbox: ctx.holdInInbox };
}
