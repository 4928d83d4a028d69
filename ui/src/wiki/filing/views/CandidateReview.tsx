// The review of an ingest item's candidates: the plan with its overrides, and "Add to wiki".
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { normalizeCategoryPath } from '../../pages/chapters';
import { shelfTitleMatches } from '../../contents/shelve';
import { ACTIVE_VOLUME_CAP } from '../../contents/volumeCap';
import { useWiki, wikiStore, type Wiki } from '../../store';
import { volumeOf } from '../../store/volumes';
import { derivedSummary } from '../commitPlan';
import { FilingError } from '../commit';
import { fromOtherVolume, volumeWhenWritten } from '../envelopes';
import { planFiling, STUB_PREFIX, type CandidatePlan } from '../match';
import type { FilingCandidate } from '../reader';
import { LockedNotice } from './notices';
import { SentenceDiff } from './BodyReview';
import { tour } from '../../../frame/tour/tour';

interface Override {
  categoryPath?: string;
  targetId?: string;
  forceNew?: boolean;
}

/** The candidates as shown: overrides applied, chapters cut. */
export function shownCandidates(candidates: readonly FilingCandidate[], overrides: ReadonlyMap<number, Override>, discarded: ReadonlySet<number>) {
  return candidates.flatMap((c, i) => {
    if (discarded.has(i)) return [];
    const o = overrides.get(i) ?? {};
    let next: FilingCandidate = { ...c, category_path: normalizeCategoryPath(o.categoryPath ?? c.category_path) };
    if (o.forceNew) next = { ...next, force_new: true, disposition: 'new', target_id: null };
    else if (o.targetId) next = { ...next, disposition: 'update', target_id: o.targetId };
    return [{ index: i, candidate: next }];
  });
}

const EXTERNAL = /(?:src|href)\s*=\s*["']?\s*(?:https?:|\/\/)|url\(\s*["']?\s*(?:https?:|\/\/)|(?:fetch|import|open|Worker)\s*\(\s*["'`]\s*(?:https?:|\/\/)/i;

/** An animation block that names outside addresses the sandbox blocks. */
export function hasBlockedAnimation(body: string): boolean {
  for (const m of body.matchAll(/```animation[^\n]*\n([\s\S]*?)(?:```|$)/g)) if (EXTERNAL.test(m[1] ?? '')) return true;
  return false;
}

export function CandidateReview({ wiki = wikiStore }: { wiki?: Wiki }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const review = useWiki((s) => s.pendingReview, wiki);
  const nodes = useWiki((s) => s.nodes, wiki);
  const activeId = useWiki((s) => s.activeTreeId, wiki);
  const trees = useWiki((s) => s.trees, wiki);
  const item = useWiki((s) => s.inboxItems.find((i) => i.id === s.pendingReview?.inboxId), wiki);
  const [overrides, setOverrides] = useState(new Map<number, Override>());
  const [discarded, setDiscarded] = useState(new Set<number>());
  const [expanded, setExpanded] = useState(new Set<number>());
  const [busy, setBusy] = useState(false);
  const [dialog, setDialog] = useState<'full' | 'batchTooLarge' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [locked, setLocked] = useState<{ pages: string[]; kind: 'nothing' | 'held' } | null>(null);
  const active = useMemo(() => nodes.filter((n) => volumeOf(n) === activeId), [nodes, activeId]);
  const shown = useMemo(() => shownCandidates(review?.candidates ?? [], overrides, discarded), [review, overrides, discarded]);
  const plans = useMemo(() => planFiling(shown.map((s) => s.candidate), active), [shown, active]);
  const shelf = useMemo(() => shelfTitleMatches(nodes, activeId, shown.map((s) => s.candidate.title)), [nodes, activeId, shown]);
  const chapters = useMemo(() => [...new Set(active.map((n) => n.categoryPath).filter(Boolean))].sort(), [active]);
  if (!review) return null;

  const visible = plans.map((p, i) => ({ plan: p, index: shown[i]!.index })).filter((x) => x.plan.action !== 'skip');
  const skipped = plans.length - visible.length;
  const setOverride = (i: number, o: Override) => setOverrides((m) => new Map(m).set(i, { ...m.get(i), ...o }));
  const adjusted = overrides.size > 0 || discarded.size > 0;
  const other = item ? fromOtherVolume(item, trees, activeId) : false;
  const then = other && item ? volumeWhenWritten(trees, activeId, item.createdAt) : null;
  const pageTitle = (id: string) => active.find((n) => n.id === id)?.title;
  const updates = visible.filter((v) => v.plan.action === 'update').length;

  async function commit(candidates: FilingCandidate[]) {
    setBusy(true);
    setError(null);
    try {
      const r = await wiki.commitIngest(candidates, review!.conversation);
      if (r.lockedPages.length > 0) {
        setLocked({ pages: r.lockedPages, kind: r.persisted.length === 0 ? 'nothing' : 'held' });
        if (r.heldInInbox) wiki.beginInboxReview(review!.inboxId);
        return;
      }
      await wiki.finishInboxReview('merged');
      tour.notify('committed');
      const ids = r.persisted.map((e) => e.page.id);
      wiki.openChangeRun({ created: r.persisted.filter((e) => e.isNew).map((e) => e.page.id), updated: r.persisted.filter((e) => !e.isNew).map((e) => e.page.id), moved: [] });
      if (ids.length === 1) void navigate(`/node/${ids[0]}`);
      else if (ids.length > 1) void navigate('/toc');
    } catch (e) {
      if (e instanceof FilingError) setDialog(e.code === 'ingest_batch_too_large' ? 'batchTooLarge' : 'full');
      else setError(t('ingest.cap.shelveFailed'));
    } finally {
      setBusy(false);
    }
  }

  async function shelveAndRetry() {
    setDialog(null);
    setBusy(true);
    try {
      const candidates = visible.map((v) => ({ ...v.plan.candidate, force_new: true, disposition: 'new' as const, target_id: null }));
      await wiki.archiveActiveTree();
      await commit(candidates);
    } catch (e) {
      console.error('[ingest] shelve-and-retry failed', e);
      setError(t('ingest.cap.shelveFailed'));
    } finally {
      setBusy(false);
    }
  }

  const target = (p: CandidatePlan) => (p.targetId ? active.find((n) => n.id === p.targetId) : undefined);
  const targetLine = (p: CandidatePlan) => {
    const page = target(p);
    if (page?.locked) return t('ingest.candidates.lockedTarget', { title: page.title });
    return p.targetProtected ? t('ingest.candidates.protectedTarget') : t('ingest.candidates.updatesTarget');
  };

  return (
    <section className="vz-ing-review" data-testid="candidate-review">
      <h2 className="vz-ing-h2">
        {t('ingest.candidates.heading')} · {visible.length} {t('ingest.candidates.count')}
      </h2>
      <p className="vz-ing-muted">{t('ingest.candidates.note')}</p>
      {other && <p className="vz-ing-warn">{then?.name ? t('ingest.candidates.otherVolumeNamed', { name: then.name }) : t('ingest.candidates.otherVolume')}</p>}
      {review.conversation && <p className="vz-ing-muted">{t('ingest.candidates.source')}</p>}
      {visible.length > 50 && <p className="vz-ing-warn">{t('ingest.candidates.tooMany')}</p>}
      {skipped > 0 && <p className="vz-ing-muted">{t('ingest.candidates.skipped', { count: skipped })}</p>}
      {visible.length === 0 && <p className="vz-ing-empty">{skipped > 0 ? t('ingest.candidates.skipped', { count: skipped }) : t('ingest.candidates.discardedAll')}</p>}
      <ol className="vz-ing-cands">
        {visible.map(({ plan, index }) => {
          const c = plan.candidate;
          const open = expanded.has(index);
          const shelved = shelf.get(c.title);
          return (
            <li key={index} className="vz-ing-cand" data-testid="candidate">
              <div className="vz-ing-cand-head">
                <span className={`vz-ing-chip vz-ing-chip-${plan.action}`}>
                  {plan.action === 'update' ? t('ingest.candidates.update') : plan.action === 'flag-new' ? t('ingest.candidates.flagged') : t('ingest.candidates.new')}
                </span>
                {plan.action === 'flag-new' && <span className="vz-ing-flag">⚑ {t('ingest.candidates.unclassified')}</span>}
                <span className="vz-ing-cand-title">{c.title}</span>
                <button type="button" className="vz-button-quiet" onClick={() => setDiscarded((d) => new Set(d).add(index))}>
                  {t('ingest.candidates.discard')}
                </button>
              </div>
              <p className="vz-ing-summary">{c.summary || derivedSummary(c.body_md)}</p>
              {hasBlockedAnimation(c.body_md) && <p className="vz-ing-warn">{t('ingest.candidates.animationWarning')}</p>}
              {plan.action === 'update' ? (
                <div className="vz-ing-line">
                  {t('ingest.candidates.mergeInto')} «{plan.targetId?.startsWith(STUB_PREFIX) ? t('ingest.candidates.placeholderTarget') : pageTitle(plan.targetId ?? '')}»
                  <button type="button" className="vz-button-quiet" aria-label={t('ingest.candidates.dontMerge')} title={t('ingest.candidates.dontMerge')} onClick={() => setOverride(index, { forceNew: true, targetId: undefined })}>
                    ×
                  </button>
                  <span className="vz-ing-muted">{targetLine(plan)}</span>
                </div>
              ) : (
                <div className="vz-ing-line">
                  <label>
                    {t('ingest.candidates.fileUnder')}{' '}
                    <select
                      value={c.category_path}
                      aria-label={t('ingest.candidates.fileUnder')}
                      onChange={(e) => setOverride(index, { categoryPath: e.target.value })}
                    >
                      <option value="">{t('ingest.candidates.uncategorized')}</option>
                      {[...new Set([c.category_path, ...chapters].filter(Boolean))].map((p) => (
                        <option key={p} value={p}>{p}</option>
                      ))}
                    </select>
                  </label>
                  <select
                    value=""
                    aria-label={t('ingest.candidates.mergeIntoOne')}
                    onChange={(e) => e.target.value && setOverride(index, { targetId: e.target.value, forceNew: false })}
                  >
                    <option value="">{t('ingest.candidates.mergeIntoOne')}</option>
                    {groupByTop(active).map(([top, pages]) => (
                      <optgroup key={top} label={top || t('ingest.candidates.uncategorized')}>
                        {pages.map((p) => (
                          <option key={p.id} value={p.id}>{t('ingest.candidates.mergeInto')} {p.title}</option>
                        ))}
                      </optgroup>
                    ))}
                  </select>
                </div>
              )}
              {plan.action !== 'update' && shelved && (
                <p className="vz-ing-muted">
                  {t('ingest.candidates.alsoOnShelf', {
                    volumes: [...new Set(shelved.map((p) => trees.find((v) => v.id === volumeOf(p))?.name || t('ingest.candidates.archived')))].map((n) => `«${n}»`).join(', '),
                  })}
                </p>
              )}
              <button type="button" className="vz-button-quiet" onClick={() => setExpanded((s) => { const n = new Set(s); if (n.has(index)) n.delete(index); else n.add(index); return n; })}>
                {open ? t('ingest.candidates.hide') : t('ingest.candidates.viewFull')}
              </button>
              {open && (
                <div className="vz-ing-full">
                  {plan.action === 'update' && target(plan) ? (
                    <SentenceDiff before={target(plan)!.bodyMd} after={c.body_md} empty={t('ingest.body.noChange')} />
                  ) : (
                    <pre className="vz-ing-body">{c.body_md}</pre>
                  )}
                  <div className="vz-ing-muted">{t('ingest.candidates.quizzes')} · {c.quizzes.length}</div>
                  <ul>
                    {c.quizzes.map((q, k) => (
                      <li key={k}>{q.prompt} → {q.answer}</li>
                    ))}
                  </ul>
                </div>
              )}
            </li>
          );
        })}
      </ol>
      {error && <p className="vz-ing-error" role="alert">{error}</p>}
      {locked && (
        <LockedNotice
          text={t(`ingest.locked.${locked.kind}`, { pages: locked.pages.join('”, “'), count: locked.pages.length })}
          pages={adjusted ? [] : locked.pages}
          active={active}
          onDismiss={() => setLocked(null)}
        />
      )}
      <div className="vz-ing-actions">
        <button type="button" className="vz-button" onClick={() => wiki.cancelInboxReview()}>{t('ingest.candidates.back')}</button>
        <button type="button" className="vz-button" disabled={busy} onClick={() => void wiki.finishInboxReview('discarded')}>{t('ingest.candidates.discardItem')}</button>
        <button type="button" className="vz-button vz-button-accent" data-tour="review" disabled={busy || visible.length === 0} onClick={() => void commit(visible.map((v) => v.plan.candidate))}>
          {busy ? t('ingest.candidates.adding') : t('ingest.candidates.add')}
        </button>
      </div>
      {dialog && (
        <div className="vz-ing-backdrop">
          <div className="vz-ing-dialog" role="dialog" aria-modal="true" aria-labelledby="vz-ing-cap-title">
            <h3 id="vz-ing-cap-title">{dialog === 'full' ? t('ingest.cap.fullTitle') : t('ingest.cap.tooLargeTitle')}</h3>
            <p>{dialog === 'full' ? t('ingest.cap.fullBody', { cap: ACTIVE_VOLUME_CAP }) : t('ingest.cap.tooLargeBody', { cap: ACTIVE_VOLUME_CAP })}</p>
            {dialog === 'full' && updates > 0 && <p>{t('ingest.cap.fullUpdates', { count: updates })}</p>}
            <div className="vz-ing-actions">
              <button type="button" className="vz-button" onClick={() => setDialog(null)}>{t('ingest.cap.cancel')}</button>
              {dialog === 'full' && (
                <button type="button" className="vz-button vz-button-accent" onClick={() => void shelveAndRetry()}>{t('ingest.cap.shelve')}</button>
              )}
            </div>
          </div>
        </div>
      )}
    </section>
  );
}

function groupByTop<P extends { categoryPath: string; title: string }>(pages: readonly P[]): [string, P[]][] {
  const m = new Map<string, P[]>();
  for (const p of pages) {
    const top = p.categoryPath.split('/')[0] ?? '';
    m.set(top, [...(m.get(top) ?? []), p]);
  }
  return [...m.entries()].sort(([a], [b]) => (a === '' ? 1 : b === '' ? -1 : a.localeCompare(b)));
}
