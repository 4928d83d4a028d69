// The history panel of a page or a workspace file: its kept versions, the selected one beside the
// current text line by line (on narrow windows a selection box and one column of marked lines),
// and restoring a version after a confirmation.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { lineDiff, sideBySide } from '../diff/lineDiff';
import { useNarrow } from '../narrow';
import './history.css';

export type HistoryEntry = { id: string; createdAt: string; source: string | null };

/** Labels of the chatbots a change may come from; other sources have none. */
export const SOURCE_LABELS: Record<string, string> = { chatgpt: 'ChatGPT', claude: 'Claude', gemini: 'Gemini', assistant: 'Assistant' };

export type PageHistoryPanelProps = {
  versions: readonly HistoryEntry[];
  /** The text of a version as compared; versions still loading may answer null. */
  textOf: (id: string) => string | null;
  current: string;
  onRestore: (id: string) => void | Promise<void>;
  onClose: () => void;
  note?: ReactNode;
  initialId?: string;
};

export function PageHistoryPanel(props: PageHistoryPanelProps) {
  const { t, i18n } = useTranslation();
  const { versions } = props;
  const narrow = useNarrow();
  const [selected, setSelected] = useState<string | null>(props.initialId ?? versions[0]?.id ?? null);
  const [confirming, setConfirming] = useState(false);
  const confirmButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (selected === null || !versions.some((v) => v.id === selected)) setSelected(versions[0]?.id ?? null);
  }, [versions, selected]);
  useEffect(() => {
    if (confirming) confirmButton.current?.focus();
  }, [confirming]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      if (confirming) setConfirming(false);
      else props.onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [confirming, props]);

  const time = (iso: string) => new Date(iso).toLocaleString(i18n.language);
  const origin = (source: string | null) => {
    const label = source ? SOURCE_LABELS[source] : undefined;
    return label ? t('node.updatedFrom', { source: label }) : t('node.historyManualEdit');
  };
  const version = versions.find((v) => v.id === selected) ?? null;
  const left = version ? props.textOf(version.id) : null;
  const rows = useMemo(() => (left === null || narrow ? [] : sideBySide(left, props.current)), [left, props.current, narrow]);
  const lines = useMemo(() => (left === null || !narrow ? [] : lineDiff(left.split(/\r?\n/), props.current.split(/\r?\n/))), [left, props.current, narrow]);
  const versionTitle = (
    <>
      {t('node.historyThisVersion')}
      {version && ` · ${time(version.createdAt)}`}
    </>
  );
  const restore = (
    <div className="vz-history-actions">
      <button type="button" className="vz-button vz-button-accent" disabled={!version} onClick={() => setConfirming(true)}>
        {t('node.historyRestore')}
      </button>
    </div>
  );

  return (
    <section className={narrow ? 'vz-history vz-history-narrow' : 'vz-history'} aria-label={t('node.historyTitle')}>
      <header className="vz-history-head">
        {narrow && (
          <button type="button" className="vz-button vz-history-back" onClick={props.onClose}>
            {t('node.historyBack')}
          </button>
        )}
        <h2>{t('node.historyTitle')}</h2>
        {!narrow && (
          <button type="button" className="vz-history-close" aria-label={t('node.historyClose')} title={t('node.historyClose')} onClick={props.onClose}>
            ✕
          </button>
        )}
      </header>
      {props.note && <p className="vz-history-note">{props.note}</p>}
      {versions.length === 0 ? (
        <p className="vz-history-empty">{t('node.historyEmpty')}</p>
      ) : narrow ? (
        <div className="vz-history-body">
          <select className="vz-history-select" aria-label={t('node.historyVersions')} value={selected ?? ''} onChange={(e) => setSelected(e.target.value)}>
            {versions.map((v) => (
              <option key={v.id} value={v.id}>
                {`${time(v.createdAt)} · ${origin(v.source)}`}
              </option>
            ))}
          </select>
          <div className="vz-history-legend">
            <span className="vz-history-del">− {versionTitle}</span>
            <span className="vz-history-add">+ {t('node.historyCurrent')}</span>
          </div>
          <div className="vz-history-diff vz-history-unified" role="list">
            {lines.map((l, k) => (
              <div key={k} role="listitem" className={`vz-history-line vz-history-${l.type === 'equal' ? 'same' : l.type === 'remove' ? 'del' : 'add'}`}>
                <span className="vz-history-mark" aria-hidden="true">{l.type === 'equal' ? ' ' : l.type === 'remove' ? '−' : '+'}</span>
                {l.text || ' '}
              </div>
            ))}
          </div>
          {restore}
        </div>
      ) : (
        <div className="vz-history-body">
          <ul className="vz-history-list" role="listbox" aria-label={t('node.historyVersions')}>
            {versions.map((v) => (
              <li
                key={v.id}
                role="option"
                aria-selected={v.id === selected}
                tabIndex={0}
                className="vz-history-entry"
                onClick={() => setSelected(v.id)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' || e.key === ' ') {
                    e.preventDefault();
                    setSelected(v.id);
                  }
                }}
              >
                <span className="vz-history-time">{time(v.createdAt)}</span>
                <span className="vz-history-origin">{origin(v.source)}</span>
              </li>
            ))}
          </ul>
          <div className="vz-history-compare">
            <div className="vz-history-sides">
              <div className="vz-history-side-title">{versionTitle}</div>
              <div className="vz-history-side-title">{t('node.historyCurrent')}</div>
            </div>
            <div className="vz-history-diff" role="table">
              {rows.map((r, k) => (
                <div key={k} role="row" className={`vz-history-row vz-history-${r.kind}`}>
                  <span className="vz-history-no">{r.left?.no ?? ''}</span>
                  <span role="cell" className={`vz-history-line${r.kind === 'change' && r.left ? ' vz-history-del' : ''}`} data-side="left">
                    {r.left ? r.left.text || ' ' : ''}
                  </span>
                  <span className="vz-history-no">{r.right?.no ?? ''}</span>
                  <span role="cell" className={`vz-history-line${r.kind === 'change' && r.right ? ' vz-history-add' : ''}`} data-side="right">
                    {r.right ? r.right.text || ' ' : ''}
                  </span>
                </div>
              ))}
            </div>
            {restore}
          </div>
        </div>
      )}
      {confirming && version && (
        <div className="vz-dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && setConfirming(false)}>
          <div className="vz-dialog" role="alertdialog" aria-modal="true" aria-label={t('node.historyRestoreConfirmTitle')}>
            <h2>{t('node.historyRestoreConfirmTitle')}</h2>
            <p>{t('node.historyRestoreConfirmBody')}</p>
            <div className="vz-dialog-buttons">
              <button type="button" className="vz-button" onClick={() => setConfirming(false)}>
                {t('node.historyCancel')}
              </button>
              <button
                ref={confirmButton}
                type="button"
                className="vz-button vz-button-accent"
                onClick={() => {
                  setConfirming(false);
                  void Promise.resolve(props.onRestore(version.id)).finally(props.onClose);
                }}
              >
                {t('node.historyRestoreConfirm')}
              </button>
            </div>
          </div>
        </div>
      )}
    </section>
  );
}
