// The page view's pending-change banner: a page's waiting changes from the inbox, with Accept,
// Dismiss and Keep in inbox, a decision per changed field and per changed passage of the body.
import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Node } from '../../records';
import { useStore } from '../../../shared/store';
import { editOpen, pageSession, waitingChange } from '../../pages/editing/session';
import { useWiki, wikiStore, type Wiki } from '../../store';
import { volumeOf } from '../../store/volumes';
import { convertMathDelimiters } from '../commitPlan';
import type { ChangeResult } from '../envelopes';
import { isKnownSource, sourceLabel } from '../items';
import { keptForPage } from '../pageChanges';
import { decideOne, pendingFieldChanges, pendingPageChanges, pendingQuizChanges, proposedBody, type FieldChange } from '../pending';
import { BodyReview } from './BodyReview';
import './ingest.css';

type T = (key: string, o?: Record<string, unknown>) => string;

/** The texts of an accept or dismiss result, and whether it reads as an error. */
export function bannerResultText(r: ChangeResult | null, accepted: boolean, t: T): { text: string; error: boolean } {
  if (!r) return { text: t('ingest.banner.thrown'), error: true };
  const names = (l: readonly string[] = []) => l.join(', ');
  const issue = (k: string): string => {
    if (k === 'saveFailed') {
      if (r.failedPages.length === 1) return t('ingest.banner.saveFailedOne', { pages: names(r.failedPages) });
      if (r.failedPages.length > 1) return t('ingest.banner.saveFailedMany', { pages: names(r.failedPages) });
      return t('ingest.banner.saveFailed');
    }
    if (k === 'applyFault') return t('ingest.banner.applyFault');
    if (k === 'discardFault') return t('ingest.banner.discardFault');
    if (k === 'pendingPages') return t('ingest.locked.pending', { pages: names(r.pendingPages), count: r.pendingPages?.length ?? 1 });
    if (k === 'missingPages') return t('ingest.locked.missing', { pages: names(r.missingPages), count: r.missingPages?.length ?? 1 });
    return '';
  };
  const issues = r.issues.map(issue).filter(Boolean);
  if (r.lockedBodyPages.length > 0) {
    const key = r.lockedBodyRetryable ? 'ingest.locked.nothing' : 'ingest.locked.rest';
    return { text: [t(key, { pages: r.lockedBodyPages.join('”, “'), count: r.lockedBodyPages.length }), ...issues].join(' '), error: issues.length > 0 };
  }
  if (r.outcome === 'failed') return { text: issues.join(' ') || t('ingest.banner.thrown'), error: true };
  if (issues.length > 0) return { text: issues.join(' '), error: true };
  if (accepted && r.outcome === 'nothing') return { text: t('ingest.banner.nothingApplied'), error: false };
  return { text: accepted ? t('ingest.banner.applied') : t('ingest.banner.dismissed'), error: false };
}

export function usePendingChange(page: Node, wiki: Wiki) {
  const items = useWiki((s) => s.inboxItems, wiki);
  const nodes = useWiki((s) => s.nodes, wiki);
  const activeId = useWiki((s) => s.activeTreeId, wiki);
  const quizzes = useWiki((s) => s.quizzes, wiki);
  const kept = useWiki((s) => s.keptInInbox, wiki);
  const touched = useWiki((s) => s.touchedByEdit, wiki);
  return useMemo(() => {
    const active = nodes.filter((n) => volumeOf(n) === activeId);
    const changes = pendingPageChanges(items, active).get(page.id) ?? [];
    const body = convertMathDelimiters(proposedBody(changes, page.bodyMd));
    const q = pendingQuizChanges(changes, page.id, quizzes.filter((x) => x.nodeId === page.id));
    const fields = pendingFieldChanges(changes, page);
    const itemIds = [...new Set(changes.map((c) => c.itemId))];
    const first = items.find((i) => i.id === changes[0]?.itemId);
    const visible = body !== page.bodyMd || q.added.length > 0 || q.removed.length > 0 || fields.length > 0;
    return {
      changes, body, bodyChanged: body !== page.bodyMd, quizzes: q, fields, first,
      shown: visible && !keptForPage(page.id, itemIds, kept),
      // Edited here while the change waited (the page or a language version), or edited by the user since it was written.
      editedSince: changes.some((c) => touched[c.itemId]?.includes(page.id) || (c.createdAt < page.updatedAt && page.provenance.startsWith('user_'))),
    };
  }, [items, nodes, activeId, quizzes, kept, touched, page]);
}

/** One field's decision: apply the new value or keep the current one. */
export function FieldDecision({ field, change, onDecide, busy }: { field: string; change?: FieldChange; onDecide(accept: boolean): void; busy?: boolean }) {
  const { t } = useTranslation();
  const label = t(`ingest.banner.field.${field}`);
  return (
    <span className="vz-ing-decision">
      {change && (
        <span className="vz-ing-muted">
          {t('ingest.banner.now')}: {change.before || t('ingest.banner.empty')} · {t('ingest.banner.after')}: {field === 'verified' ? t('ingest.banner.checked') : change.after || t('ingest.banner.empty')}
        </span>
      )}
      <button type="button" className="vz-button" disabled={busy} aria-label={t('ingest.banner.applyField', { field: label })} title={t('ingest.banner.applyField', { field: label })} onClick={() => onDecide(true)}>✓</button>
      <button type="button" className="vz-button" disabled={busy} aria-label={t('ingest.banner.keepField', { field: label })} title={t('ingest.banner.keepField', { field: label })} onClick={() => onDecide(false)}>✕</button>
    </span>
  );
}

export function PendingBanner({ page, wiki = wikiStore }: { page: Node; wiki?: Wiki }) {
  const { t } = useTranslation();
  const pending = usePendingChange(page, wiki);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const [asking, setAsking] = useState(false);
  const [notice, setNotice] = useState<{ text: string; error: boolean; undo?: boolean } | null>(null);
  // The page view shows the page's own text under the banner, and a short notice in its place while an edit is open.
  useLayoutEffect(() => {
    if (!pending.shown) return;
    waitingChange.set(page.id);
    return () => waitingChange.set((w) => (w === page.id ? null : w));
  }, [pending.shown, page.id]);
  const editing = editOpen(useStore(pageSession), page.id);

  async function run(op: () => Promise<{ text: string; error: boolean; undo?: boolean } | null>) {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      setNotice(await op());
    } catch (e) {
      console.error('[changeset] page change failed', e);
      setNotice({ text: t('ingest.banner.thrown'), error: true });
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  const accept = () => run(async () => {
    const wasLocked = page.locked;
    if (wasLocked) wiki.toggleLock(page.id);
    const r = await wiki.acceptPageChanges(page.id);
    let out = { ...bannerResultText(r, true, t), undo: r.undoable === true };
    if (wasLocked && !wiki.getNode(page.id)?.locked) {
      wiki.toggleLock(page.id);
      if (r.outcome === 'applied') out = { ...out, text: `${out.text} ${t('ingest.banner.lockedAgain', { title: page.title })}` };
    }
    return out;
  });
  const dismiss = () => run(async () => bannerResultText(await wiki.discardPageChanges(page.id), false, t));
  const decideField = (f: FieldChange, yes: boolean) => run(async () => {
    const r = await wiki.decidePageField(page.id, f.field, yes ? 'accept' : 'keep');
    if (r.lockedBodyPages.length > 0) return { text: t('ingest.locked.nothing', { pages: r.lockedBodyPages.join('”, “'), count: r.lockedBodyPages.length }), error: false };
    if (r.outcome === 'failed') return { text: t('ingest.banner.thrown'), error: true };
    return { text: yes ? t('ingest.banner.applied') : t('ingest.banner.dismissed'), error: false, undo: yes };
  });

  const decidePassage = (id: string, yes: boolean) => run(async () => {
    const base = page.bodyMd;
    const next = decideOne(base, pending.body, id, yes);
    const r = await wiki.decidePageChange(page.id, { base, ...next });
    if (r.lockedBodyPages.length > 0) return { text: t('ingest.locked.nothing', { pages: r.lockedBodyPages.join('”, “'), count: r.lockedBodyPages.length }), error: false };
    if (r.outcome === 'failed') return bannerResultText(r, true, t);
    return yes ? { text: t('ingest.banner.applied'), error: false, undo: r.outcome === 'applied' } : null;
  });

  if ((!pending.shown || editing) && !notice) return null;
  const intent = pending.first && typeof (pending.first.payload as { intent?: unknown }).intent === 'string' ? String((pending.first.payload as { intent: string }).intent) : '';
  const parts = [
    ...(pending.fields.some((f) => f.field === 'summary') ? [t('ingest.banner.summary')] : []),
    ...(pending.bodyChanged ? [t('ingest.banner.body')] : []),
    ...pending.fields.filter((f) => f.field !== 'summary').map((f) => t(`ingest.banner.field.${f.field}`)),
    ...(pending.quizzes.added.length > 0 ? [t('ingest.banner.questionsAdded', { count: pending.quizzes.added.length })] : []),
    ...(pending.quizzes.removed.length > 0 ? [t('ingest.banner.questionsRemoved', { count: pending.quizzes.removed.length })] : []),
  ];
  const title = page.locked
    ? t('ingest.banner.locked', { title: page.title })
    : pending.first && isKnownSource(pending.first.source)
      ? t('ingest.banner.from', { source: sourceLabel(pending.first.source) })
      : t('ingest.banner.waiting');

  return (
    <div className="vz-ing-banner" data-testid="pending-banner">
      {pending.shown && !editing && (
        <>
          <div className="vz-ing-banner-head">
            <strong>{title}</strong>
            <span className="vz-ing-muted">{parts.join(' · ')}</span>
          </div>
          {intent && <p className="vz-ing-muted">{intent}</p>}
          {pending.editedSince && <p className="vz-ing-warn">{t('ingest.banner.editedSince')}</p>}
          {pending.bodyChanged && <BodyReview base={page.bodyMd} proposal={pending.body} busy={busy} onDecide={(id, yes) => void decidePassage(id, yes)} />}
          {pending.fields.length > 0 && (
            <div className="vz-ing-fields">
              <span className="vz-ing-muted">{t('ingest.banner.alsoUpdates', { fields: pending.fields.map((f) => t(`ingest.banner.field.${f.field}`)).join(', ') })}</span>
              {pending.fields.map((f) => (
                <div key={f.field} className="vz-ing-line">
                  <strong>{t(`ingest.banner.field.${f.field}`)}</strong>
                  <FieldDecision field={f.field} change={f} busy={busy} onDecide={(yes) => void decideField(f, yes)} />
                </div>
              ))}
            </div>
          )}
          <div className="vz-ing-actions">
            <button type="button" className="vz-button vz-button-accent" disabled={busy} onClick={() => void accept()}>
              {page.locked ? t('ingest.banner.unlockAccept') : t('ingest.banner.accept')}
            </button>
            <button type="button" className="vz-button" disabled={busy} onClick={() => setAsking(true)}>{t('ingest.banner.dismiss')}</button>
            <button
              type="button"
              className="vz-button"
              disabled={busy}
              onClick={() => {
                wiki.keepChangesInInbox(page.id);
                setNotice({ text: t('ingest.banner.kept'), error: false });
              }}
            >
              {t('ingest.banner.keep')}
            </button>
          </div>
          {asking && (
            <div className="vz-ing-confirm" role="alertdialog">
              <p>{t('ingest.banner.dismissAsk')}</p>
              <div className="vz-ing-actions">
                <button type="button" className="vz-button" onClick={() => setAsking(false)}>{t('ingest.recent.cancel')}</button>
                <button type="button" className="vz-button vz-button-accent" onClick={() => { setAsking(false); void dismiss(); }}>{t('ingest.banner.dismissAnyway')}</button>
              </div>
            </div>
          )}
        </>
      )}
      {notice && (
        <p className={notice.error ? 'vz-ing-error' : 'vz-ing-muted'} role="status" data-testid="pending-notice">
          {notice.text}{' '}
          {notice.undo && (
            <button type="button" className="vz-button-quiet" onClick={() => { setNotice(null); void wiki.undoLastAction(); }}>{t('ingest.recent.undo')}</button>
          )}
        </p>
      )}
    </div>
  );
}

export function PendingBannerPlace({ page }: { page: Node }) {
  return <PendingBanner page={page} />;
}
