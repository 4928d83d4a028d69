// The bookshelf: the active volume with its capacity, and the shelved volumes.
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { Tree } from '../../records';
import { ACTIVE_VOLUME_CAP } from '../volumes';
import { Confirm } from './dialogs';

function NameEditor({ name, placeholder, onRename }: { name: string; placeholder: string; onRename(name: string): void }) {
  const [v, setV] = useState(name);
  const [open, setOpen] = useState(false);
  if (!open) {
    return (
      <button type="button" className="toc-volume-name" onClick={() => {
          setV(name);
          setOpen(true);
        }}>
        {name || placeholder}
      </button>
    );
  }
  return (
    <input
      className="toc-volume-input"
      autoFocus
      value={v}
      placeholder={placeholder}
      onChange={(e) => setV(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          onRename(v);
          setOpen(false);
        }
        else if (e.key === 'Escape') setOpen(false);
      }}
      onBlur={() => {
        onRename(v);
        setOpen(false);
      }}
    />
  );
}

export interface BookshelfProps {
  trees: readonly Tree[];
  activeTreeId: string;
  count(id: string): number;
  defaultName: string;
  onShelve(): void;
  onRename(id: string, name: string): void;
  onReload(id: string): Promise<void>;
  onDelete(id: string): Promise<void>;
  /** A volume's publish control, when the community offers one. */
  publish?(volumeId: string, active: boolean): ReactNode;
}

export function Bookshelf(p: BookshelfProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [asking, setAsking] = useState<{ kind: 'reload' | 'delete'; tree: Tree } | null>(null);
  const active = p.trees.find((x) => x.id === p.activeTreeId);
  const n = p.count(p.activeTreeId);
  const shelved = p.trees.filter((x) => x.id !== p.activeTreeId).sort((a, b) => ((b.archivedAt ?? '') < (a.archivedAt ?? '') ? -1 : 1));
  const width = Math.max(2, Math.min(100, Math.round((n / ACTIVE_VOLUME_CAP) * 100)));
  return (
    <section className="toc-shelf" aria-label={t('toc.trees.heading')}>
      <h2>{t('toc.trees.heading')}</h2>
      <div className="toc-volume toc-volume-active" data-volume={p.activeTreeId}>
        <NameEditor name={active?.name ?? ''} placeholder={p.defaultName || t('toc.trees.renamePlaceholder')} onRename={(v) => p.onRename(p.activeTreeId, v)} />
        {!active?.name && !p.defaultName && <span className="toc-muted">{t('toc.trees.activeLabel')}</span>}
        <span className="toc-tag">{t('toc.trees.current')}</span>
        {p.publish?.(p.activeTreeId, true)}
        {n > 0 && (
          <button type="button" className="qv-btn" title={t('toc.trees.archiveHint')} onClick={p.onShelve}>
            {t('toc.trees.archiveBtn')}
          </button>
        )}
      </div>
      {n === 0 ? (
        <p className="toc-muted">{t('toc.trees.activeEmpty')}</p>
      ) : (
        <div className="toc-capacity">
          <span className={'toc-bar toc-bar-wide' + (n >= ACTIVE_VOLUME_CAP ? ' toc-bar-full' : '')}>
            <span style={{ width: `${width}%` }} />
          </span>
          <span className="toc-muted">{t('toc.trees.capacity', { count: n, cap: ACTIVE_VOLUME_CAP })}</span>
        </div>
      )}
      <button type="button" className="toc-archived-toggle" disabled={shelved.length === 0} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {open ? '▾' : '▸'} {t('toc.trees.archivedVolumes')} ({shelved.length})
      </button>
      {open && (
        <ul className="toc-volumes">
          {shelved.map((x) => (
            <li key={x.id} className="toc-volume" data-volume={x.id}>
              <span className="toc-bookmark" aria-hidden="true" />
              <NameEditor name={x.name} placeholder={t('toc.trees.archivedHeading')} onRename={(v) => p.onRename(x.id, v)} />
              {x.publishedVolumeId && <span className="toc-published" title={t('toc.trees.published')} />}
              <span className="toc-muted">{t('toc.trees.items', { count: p.count(x.id) })}</span>
              {p.publish?.(x.id, false)}
              <button type="button" className="qv-btn" onClick={() => setAsking({ kind: 'reload', tree: x })}>
                {t('toc.trees.reload')}
              </button>
              <button type="button" className="qv-btn qv-btn-quiet" onClick={() => setAsking({ kind: 'delete', tree: x })}>
                {t('toc.trees.delete')}
              </button>
            </li>
          ))}
        </ul>
      )}
      {asking?.kind === 'reload' && (
        <Confirm title={t('toc.trees.reloadConfirmTitle')} body={t('toc.trees.reloadConfirmBody')} yes={t('toc.trees.reload')} onYes={() => p.onReload(asking.tree.id)} onClose={() => setAsking(null)} />
      )}
      {asking?.kind === 'delete' && (
        <Confirm
          title={t('toc.trees.deleteConfirmTitle')}
          body={t('toc.trees.deleteConfirmBody', { count: p.count(asking.tree.id) })}
          yes={t('toc.trees.delete')}
          danger
          onYes={() => p.onDelete(asking.tree.id)}
          onClose={() => setAsking(null)}
        />
      )}
    </section>
  );
}
