// "Recent messages": the processed messages with undo, and the switch of review before import.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useWiki, wikiStore, type Wiki } from '../../store';
import type { ProcessedMessage } from '../../store/state';
import { isKnownSource, sourceLabel } from '../items';

type Confirm = { kind: 'undo'; message: ProcessedMessage; added: number; studied: number } | { kind: 'remove'; id: string } | { kind: 'emptyAll' };

export function RecentMessages({ wiki = wikiStore }: { wiki?: Wiki }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [undoing, setUndoing] = useState(false);
  const [confirm, setConfirm] = useState<Confirm | null>(null);
  const messages = useWiki((s) => s.processedMessages, wiki);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    void wiki.refreshUndo();
    const outside = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as globalThis.Node)) setOpen(false);
    };
    const escape = (e: KeyboardEvent) => e.key === 'Escape' && setOpen(false);
    document.addEventListener('mousedown', outside);
    document.addEventListener('keydown', escape);
    return () => {
      document.removeEventListener('mousedown', outside);
      document.removeEventListener('keydown', escape);
    };
  }, [open, wiki]);

  async function undo(m: ProcessedMessage) {
    setConfirm(null);
    setUndoing(true);
    try {
      const reopened = await wiki.undoLastMessage(m.id);
      if (reopened) setOpen(false);
    } finally {
      setUndoing(false);
    }
  }

  function askUndo(m: ProcessedMessage) {
    const s = wiki.get();
    const live = m.addedPageIds.map((id) => s.nodes.find((n) => n.id === id)).filter((n) => n !== undefined);
    if (m.kind === 'accept' && live.length > 0) {
      const studied = live.filter((n) => n.viewCount > 0 || n.lastViewedAt || n.lastReviewedAt || s.reviewLog.some((e) => e.nodeId === n.id)).length;
      setConfirm({ kind: 'undo', message: m, added: live.length, studied });
    } else void undo(m);
  }

  return (
    <div className="vz-ing-recent" ref={box}>
      <button type="button" className="vz-button" aria-expanded={open} onClick={() => setOpen((v) => !v)} data-testid="recent-button">
        <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true"><path d="M12 7v5l3 2M21 12a9 9 0 1 1-9-9 9 9 0 0 1 9 9z" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" /></svg>
        {t('ingest.recent.button')}
      </button>
      {open && (
        <div className="vz-ing-popover" role="dialog" aria-label={t('ingest.recent.title')} data-testid="recent-messages">
          <h3 className="vz-ing-h3">{t('ingest.recent.title')}</h3>
          {messages.length === 0 && <p className="vz-ing-muted">{t('ingest.recent.empty')}</p>}
          <ul className="vz-ing-messages">
            {messages.map((m) => (
              <li key={m.id} className="vz-ing-message" data-testid="recent-message">
                <div className="vz-ing-message-main">
                  <div className="vz-ing-item-title">{m.title}</div>
                  <div className="vz-ing-muted">
                    {m.kind === 'accept' ? t('ingest.recent.accepted') : t('ingest.recent.discarded')}
                    {isKnownSource(m.source) ? ` · ${sourceLabel(m.source)}` : ''}
                  </div>
                  {!m.undoable && <div className="vz-ing-muted">{t('ingest.recent.notUndoable')}</div>}
                  {m.heldPages.length > 0 && (
                    <div className="vz-ing-muted">{t('ingest.recent.held', { pages: m.heldPages.map((p) => `“${p}”`).join(', '), count: m.heldPages.length })}</div>
                  )}
                </div>
                <button type="button" className="vz-button" disabled={!m.undoable || undoing} onClick={() => askUndo(m)}>{t('ingest.recent.undo')}</button>
                <button
                  type="button"
                  className="vz-button-quiet"
                  aria-label={t('ingest.recent.remove')}
                  title={t('ingest.recent.remove')}
                  onClick={() => (m.undoable ? setConfirm({ kind: 'remove', id: m.id }) : void wiki.forgetMessage(m.id))}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
          {messages.length > 0 && (
            <button type="button" className="vz-button-quiet" onClick={() => setConfirm({ kind: 'emptyAll' })}>{t('ingest.recent.emptyAll')}</button>
          )}
          {confirm && (
            <div className="vz-ing-confirm" role="alertdialog">
              {confirm.kind === 'undo' && (
                <>
                  <strong>{t('ingest.recent.undoTitle', { count: confirm.added })}</strong>
                  <p>{t('ingest.recent.undoBody')}</p>
                  {confirm.studied > 0 && <p>{t('ingest.recent.undoStudied', { count: confirm.studied })}</p>}
                </>
              )}
              {confirm.kind === 'emptyAll' && (
                <>
                  <strong>{t('ingest.recent.emptyAllTitle')}</strong>
                  <p>{t('ingest.recent.emptyAllBody')}</p>
                </>
              )}
              <div className="vz-ing-actions">
                <button type="button" className="vz-button" onClick={() => setConfirm(null)}>{t('ingest.recent.cancel')}</button>
                <button
                  type="button"
                  className="vz-button vz-button-accent"
                  onClick={() => {
                    const c = confirm;
                    setConfirm(null);
                    if (c.kind === 'undo') void undo(c.message);
                    else if (c.kind === 'remove') void wiki.forgetMessage(c.id);
                    else void wiki.forgetAllMessages();
                  }}
                >
                  {confirm.kind === 'undo' ? t('ingest.recent.undo') : confirm.kind === 'remove' ? t('ingest.recent.removeConfirm') : t('ingest.recent.emptyAll')}
                </button>
              </div>
            </div>
          )}
        </div>
      )}
    </div>
  );
}

export function ReviewSwitch({ wiki = wikiStore }: { wiki?: Wiki }) {
  const { t } = useTranslation();
  const since = useWiki((s) => s.autoImportSince, wiki);
  const waiting = useWiki((s) => s.inboxItems.filter((i) => i.id !== 'local_starter').length, wiki);
  const [asking, setAsking] = useState(false);
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);

  async function save(review: boolean) {
    setSaving(true);
    setFailed(false);
    try {
      await wiki.setReviewBeforeImport(review);
      setAsking(false);
    } catch {
      setFailed(true);
    } finally {
      setSaving(false);
    }
  }

  return (
    <div className="vz-ing-switch">
      <div role="group" aria-label={t('ingest.review.group')} className="vz-ing-segments">
        <button type="button" className="vz-button" aria-pressed={since === null} onClick={() => since !== null && void save(true)}>{t('ingest.review.first')}</button>
        <button type="button" className="vz-button" aria-pressed={since !== null} onClick={() => since === null && setAsking(true)}>{t('ingest.review.auto')}</button>
      </div>
      {failed && !asking && <p className="vz-ing-error" role="alert">{t('ingest.review.saveFailed')}</p>}
      {asking && (
        <div className="vz-ing-backdrop">
          <div className="vz-ing-dialog" role="dialog" aria-modal="true" aria-labelledby="vz-ing-switch-title">
            <h3 id="vz-ing-switch-title">{t('ingest.review.confirmTitle')}</h3>
            <p>{t('ingest.review.confirmBody')}{waiting > 0 ? ' ' + t('ingest.review.confirmWaiting', { count: waiting }) : ''}</p>
            {failed && <p className="vz-ing-error" role="alert">{t('ingest.review.saveFailed')}</p>}
            <div className="vz-ing-actions">
              <button type="button" className="vz-button" disabled={saving} onClick={() => setAsking(false)}>{t('ingest.recent.cancel')}</button>
              <button type="button" className="vz-button vz-button-accent" disabled={saving} onClick={() => void save(false)}>
                {saving ? t('ingest.review.saving') : t('ingest.review.confirm')}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
