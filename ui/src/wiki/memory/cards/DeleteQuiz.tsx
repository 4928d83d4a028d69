// Deleting a question from a card: the trash button and its confirmation.
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';

export function DeleteQuizButton({ onOpen, keyboard }: { onOpen(): void; keyboard: boolean }) {
  const { t } = useTranslation();
  const label = t('quiz.deleteLabel');
  return (
    <button type="button" className="qv-icon-btn qv-delete" aria-label={label} title={label + (keyboard ? t('quiz.deleteShortcut') : '')} onClick={onOpen}>
      <svg viewBox="0 0 16 16" width="15" height="15" aria-hidden="true">
        <path d="M3 4.5h10M6.5 4.5V3h3v1.5M4.5 4.5l.6 8.5h5.8l.6-8.5" fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinecap="round" strokeLinejoin="round" />
      </svg>
    </button>
  );
}

/** Escape or a click outside cancels; other keys but Tab are held back while it is open. */
export function DeleteQuizDialog({ onCancel, onConfirm }: { onCancel(): void; onConfirm(): void }) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    cancel.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Tab') {
        const items = [...(box.current?.querySelectorAll<HTMLElement>('button') ?? [])];
        const i = items.indexOf(document.activeElement as HTMLElement);
        e.preventDefault();
        items[(i + (e.shiftKey ? items.length - 1 : 1)) % items.length]?.focus();
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        onCancel();
        return;
      }
      if (e.key === 'Enter' || e.key === ' ') return; // activates the focused button
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      before?.focus?.();
    };
  }, [onCancel]);
  return (
    <div className="qv-dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onCancel()}>
      <div ref={box} className="qv-dialog" role="alertdialog" aria-modal="true" aria-labelledby="qv-delete-title" aria-describedby="qv-delete-body">
        <h2 id="qv-delete-title">{t('quiz.deleteTitle')}</h2>
        <p id="qv-delete-body">{t('quiz.deleteBody')}</p>
        <div className="qv-dialog-actions">
          <button ref={cancel} type="button" className="qv-btn" onClick={onCancel}>
            {t('quiz.cancel')}
          </button>
          <button type="button" className="qv-btn qv-btn-danger" onClick={onConfirm}>
            {t('quiz.confirmDelete')}
          </button>
        </div>
      </div>
    </div>
  );
}
