// The change run over the contents view: the pages the last filing or change touched, stepped
// through one at a time.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Node } from '../../records';
import type { ChangeRunEntry } from '../../store/state';

const KINDS = ['new', 'updated', 'moved'] as const;
const BADGE: Record<ChangeRunEntry['kind'], string> = { new: 'toc.newBadge', updated: 'toc.updatedBadge', moved: 'toc.changes.moved' };

export interface ChangeRunPanelProps {
  run: readonly ChangeRunEntry[];
  cursorId: string | null;
  page(id: string): Pick<Node, 'title' | 'categoryPath'> | undefined;
  onStep(delta: number): void;
  onFocus(id: string): void;
  onClose(): void;
}

export function ChangeRunPanel({ run, cursorId, page, onStep, onFocus, onClose }: ChangeRunPanelProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const few = run.length < 2;
  return (
    <section className="toc-changes" aria-label={t('toc.changes.title')} data-change-run="">
      <div className="toc-changes-head">
        <span className="toc-changes-count">{run.length}</span>
        <b>{t('toc.changes.title')}</b>
        {KINDS.map((k) => {
          const n = run.filter((e) => e.kind === k).length;
          return n > 0 ? (
            <span key={k} className={'toc-badge toc-badge-' + k} data-kind-count={k}>
              {t(BADGE[k])} {n}
            </span>
          ) : null;
        })}
        <span className="toc-spacer" />
        <button type="button" className="toc-icon" title={t('toc.changes.prev')} aria-label={t('toc.changes.prev')} disabled={few} onClick={() => onStep(-1)}>
          ‹
        </button>
        <button type="button" className="toc-icon" title={t('toc.changes.next')} aria-label={t('toc.changes.next')} disabled={few} onClick={() => onStep(1)}>
          ›
        </button>
        <button type="button" className="toc-icon" aria-expanded={open} title={open ? t('toc.changes.collapse') : t('toc.changes.expand')} aria-label={open ? t('toc.changes.collapse') : t('toc.changes.expand')} onClick={() => setOpen((o) => !o)}>
          {open ? '▴' : '▾'}
        </button>
        <button type="button" className="toc-icon" title={t('toc.changes.close')} aria-label={t('toc.changes.close')} onClick={onClose}>
          ✕
        </button>
      </div>
      {open && (
        <ul className="toc-changes-list">
          {run.map((e) => {
            const p = page(e.id);
            return (
              <li key={e.id}>
                <button type="button" className={'toc-changes-entry' + (e.id === cursorId ? ' toc-changes-current' : '')} aria-current={e.id === cursorId ? 'true' : undefined} data-change={e.id} onClick={() => onFocus(e.id)}>
                  <span className={'toc-badge toc-badge-' + e.kind}>{t(BADGE[e.kind])}</span>
                  <span className="toc-changes-title">{p?.title || e.id}</span>
                  <span className="toc-muted">{p?.categoryPath || t('toc.uncategorized')}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
