// A page's flag as a dashed pill; with `onDismiss` the pill opens a one-item menu that dismisses it.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import './flag.css';

export function FlagBadge({ flag, onDismiss }: { flag: string; onDismiss?: () => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!open) return;
    const outside = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as globalThis.Node)) setOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    document.addEventListener('pointerdown', outside, true);
    window.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('pointerdown', outside, true);
      window.removeEventListener('keydown', key);
    };
  }, [open]);
  if (flag === 'none') return null;
  const text = `⚑ ${t(`flag.${flag}`, { defaultValue: flag })}`;
  if (!onDismiss) return <span className="qv-flag" data-flag={flag}>{text}</span>;
  return (
    <span className="qv-flag-box" ref={box}>
      <button type="button" className="qv-flag" data-flag={flag} title={t('flag.options')} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {text}
      </button>
      {open && (
        <span className="qv-flag-menu" role="menu">
          <button type="button" role="menuitem" onClick={() => {
              setOpen(false);
              onDismiss();
            }}>
            {t('flag.dismissFlag')}
          </button>
        </span>
      )}
    </span>
  );
}

/** The flags the views offer to dismiss. */
export const dismissable = (flag: string) => flag === 'mergeable' || flag === 'conflict';
