// Dialogs of the contents view: new page, trash, shelve, move a chapter, and a plain confirmation.
import { useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { Edge, Node, Tree } from '../../records';
import { isUnderPath } from '../../pages/chapters';
import { TRASH_KEEP_MS } from '../../pages/actions';
import { volumeOf } from '../../store/volumes';
import { chapterTitleClashes, type MoveTarget } from '../chapters';

const DAY = 86_400_000;

export function Dialog({ title, children, onClose, busy = false, className = '' }: { title: ReactNode; children: ReactNode; onClose(): void; busy?: boolean; className?: string }) {
  return (
    <div className="qv-dialog-backdrop" onMouseDown={(e) => !busy && e.target === e.currentTarget && onClose()} onKeyDown={(e) => e.key === 'Escape' && !busy && onClose()}>
      <div className={'qv-dialog toc-dialog ' + className} role="dialog" aria-modal="true" aria-label={typeof title === 'string' ? title : undefined}>
        <h2>{title}</h2>
        {children}
      </div>
    </div>
  );
}

export function Confirm({ title, body, yes, danger = false, onYes, onClose }: { title: string; body: ReactNode; yes: string; danger?: boolean; onYes(): Promise<unknown> | void; onClose(): void }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  return (
    <Dialog title={title} onClose={onClose} busy={busy}>
      <p>{body}</p>
      <div className="qv-dialog-actions">
        <button type="button" className="qv-btn" disabled={busy} onClick={onClose} autoFocus>
          {t('toc.cancel')}
        </button>
        <button
          type="button"
          className={'qv-btn ' + (danger ? 'qv-btn-danger' : 'qv-btn-primary')}
          disabled={busy}
          onClick={async () => {
            setBusy(true);
            try {
              await onYes();
            } finally {
              setBusy(false);
              onClose();
            }
          }}
        >
          {yes}
        </button>
      </div>
    </Dialog>
  );
}

/** Every chapter path of the volume and all their prefixes, sorted. */
export function chapterSuggestions(pages: readonly Pick<Node, 'categoryPath'>[], empty: readonly string[]): string[] {
  const out = new Set<string>();
  for (const p of [...pages.map((x) => x.categoryPath), ...empty]) {
    const parts = p.split('/').filter((x) => x.trim() !== '');
    for (let i = 1; i <= parts.length; i++) out.add(parts.slice(0, i).join('/'));
  }
  return [...out].sort();
}

export function NewPageDialog({ fixed, suggestions, onCreate, onCreateChapter, onClose }: {
  fixed: string | null;
  suggestions: readonly string[];
  onCreate(title: string, category: string): Promise<void>;
  onCreateChapter(category: string): Promise<void>;
  onClose(): void;
}) {
  const { t } = useTranslation();
  const [category, setCategory] = useState(fixed ?? '');
  const [title, setTitle] = useState('');
  const [confirmChapter, setConfirmChapter] = useState(false);
  const [busy, setBusy] = useState(false);
  const canCreate = title.trim() !== '';
  const canChapter = !canCreate && fixed === null && category.trim() !== '';
  const shown = suggestions.filter((s) => s.toLowerCase().includes(category.trim().toLowerCase()));
  const submit = async () => {
    if (busy) return;
    if (canCreate) {
      setBusy(true);
      await onCreate(title, category).finally(() => setBusy(false));
    } else if (canChapter) setConfirmChapter(true);
  };
  if (confirmChapter) {
    return (
      <Dialog title={t('toc.newCategoryConfirmLead')} onClose={onClose} busy={busy}>
        <p className="toc-path">{category.trim()}</p>
        <p>{t('toc.newCategoryConfirmSub')}</p>
        <div className="qv-dialog-actions">
          <button type="button" className="qv-btn" onClick={() => setConfirmChapter(false)}>
            {t('toc.cancel')}
          </button>
          <button
            type="button"
            className="qv-btn qv-btn-primary"
            autoFocus
            onClick={async () => {
              setBusy(true);
              await onCreateChapter(category).finally(() => setBusy(false));
              onClose();
            }}
          >
            {t('toc.newCategoryConfirmYes')}
          </button>
        </div>
      </Dialog>
    );
  }
  return (
    <Dialog title={t('toc.newPageTitle')} onClose={onClose} busy={busy}>
      <label className="qv-field">
        <span>{t('toc.newPageCategoryLabel')}</span>
        {fixed !== null ? (
          <span className="toc-path">{fixed || t('toc.uncategorized')}</span>
        ) : (
          <>
            <input
              value={category}
              list="toc-chapters"
              placeholder={t('toc.newPageCategoryPlaceholder')}
              onChange={(e) => setCategory(e.target.value)}
              onKeyDown={(e) => e.key === 'Enter' && void submit()}
            />
            <datalist id="toc-chapters">
              {shown.map((s) => (
                <option key={s} value={s} />
              ))}
            </datalist>
            <small>{t('toc.newPageCategoryHint')}</small>
          </>
        )}
      </label>
      <label className="qv-field">
        <span>{t('toc.newPageTitleLabel')}</span>
        <input autoFocus value={title} placeholder={t('toc.newPageTitlePlaceholder')} onChange={(e) => setTitle(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && void submit()} />
      </label>
      <div className="qv-dialog-actions">
        <button type="button" className="qv-btn" onClick={onClose}>
          {t('toc.cancel')}
        </button>
        <button type="button" className="qv-btn qv-btn-primary" disabled={busy || (!canCreate && !canChapter)} onClick={() => void submit()}>
          {t('toc.newPageCreate')}
        </button>
      </div>
    </Dialog>
  );
}

/** Whole days left before the trash purges a page; 30 when its deletion time does not parse. */
export function trashDaysLeft(deletedAt: string | null | undefined, now: number): number {
  const t = Date.parse(deletedAt ?? '');
  if (!Number.isFinite(t)) return 30;
  return Math.ceil((t + TRASH_KEEP_MS - now) / DAY);
}

export function TrashDialog({ pages, now, onRestore, onPurge, onClose }: {
  pages: readonly Node[];
  now: number;
  onRestore(id: string): Promise<void>;
  onPurge(id: string): Promise<void>;
  onClose(): void;
}) {
  const { t } = useTranslation();
  const [asking, setAsking] = useState<{ ids: string[]; body: string } | null>(null);
  const sorted = [...pages].sort((a, b) => ((b.deletedAt ?? '') < (a.deletedAt ?? '') ? -1 : (b.deletedAt ?? '') > (a.deletedAt ?? '') ? 1 : 0));
  if (asking) {
    return (
      <Confirm
        title={t('toc.deleteForever')}
        body={asking.body}
        yes={t('toc.deleteForever')}
        danger
        onYes={async () => {
          for (const id of asking.ids) await onPurge(id);
        }}
        onClose={() => setAsking(null)}
      />
    );
  }
  return (
    <Dialog title={t('toc.trashTitle')} onClose={onClose} className="toc-trash">
      {sorted.length === 0 ? (
        <p>{t('toc.trashEmpty')}</p>
      ) : (
        <ul className="toc-trash-list">
          {sorted.map((p) => {
            const days = trashDaysLeft(p.deletedAt, now);
            return (
              <li key={p.id} data-trashed={p.id}>
                <div className="toc-trash-text">
                  <span className="toc-trash-title">{p.title}</span>
                  <span className="toc-path">{p.categoryPath || t('toc.uncategorized')}</span>
                  <span className={'toc-countdown' + (days <= 3 ? ' toc-warn' : '')}>{days <= 0 ? t('toc.trashPurgeSoon') : t('toc.trashPurgeIn', { count: days })}</span>
                </div>
                <button type="button" className="qv-btn" onClick={() => void onRestore(p.id)}>
                  {t('toc.restore')}
                </button>
                <button type="button" className="qv-btn qv-btn-quiet" onClick={() => setAsking({ ids: [p.id], body: t('toc.deleteForeverConfirm') })}>
                  {t('toc.deleteForever')}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <div className="qv-dialog-actions">
        {sorted.length > 0 && (
          <button type="button" className="qv-btn qv-btn-danger" onClick={() => setAsking({ ids: sorted.map((p) => p.id), body: t('toc.emptyTrashConfirm', { count: sorted.length }) })}>
            {t('toc.emptyTrash')}
          </button>
        )}
        <button type="button" className="qv-btn" onClick={onClose} autoFocus>
          {t('toc.close')}
        </button>
      </div>
    </Dialog>
  );
}

export function ShelveDialog({ count, defaultName, onShelve, onClose }: { count: number; defaultName: string; onShelve(name: string): Promise<unknown>; onClose(): void }) {
  const { t } = useTranslation();
  const [name, setName] = useState(defaultName);
  const [busy, setBusy] = useState(false);
  const go = async () => {
    setBusy(true);
    try {
      await onShelve(name);
      onClose();
    } catch {
      setBusy(false);
    }
  };
  return (
    <Dialog title={t('toc.trees.archiveConfirmTitle')} onClose={onClose} busy={busy}>
      <p>{t('toc.trees.archiveConfirmBody', { count })}</p>
      <label className="qv-field">
        <span>{t('toc.trees.nameLabel')}</span>
        <input autoFocus value={name} disabled={busy} onChange={(e) => setName(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && !busy && void go()} />
      </label>
      <div className="qv-dialog-actions">
        <button type="button" className="qv-btn" disabled={busy} onClick={onClose}>
          {t('toc.cancel')}
        </button>
        <button type="button" className="qv-btn qv-btn-primary" disabled={busy} onClick={() => void go()}>
          {t('toc.trees.archiveBtn')}
        </button>
      </div>
    </Dialog>
  );
}

export function MoveChapterDialog({ chapter, nodes, edges, trees, activeTreeId, emptyChapters, onMove, onClose }: {
  chapter: string;
  nodes: readonly Node[];
  edges: readonly Edge[];
  trees: readonly Tree[];
  activeTreeId: string;
  emptyChapters: readonly string[];
  onMove(target: MoveTarget): Promise<string | null>;
  onClose(): void;
}) {
  const { t } = useTranslation();
  const name = chapter.split('/').pop() ?? chapter;
  const [choice, setChoice] = useState<string>('new');
  const [newName, setNewName] = useState(name);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const moving = useMemo(() => nodes.filter((n) => volumeOf(n) === activeTreeId && isUnderPath(n.categoryPath, chapter)), [nodes, activeTreeId, chapter]);
  const ids = new Set(moving.map((n) => n.id));
  const cut = edges.filter((e) => ids.has(e.srcId) !== ids.has(e.dstId)).length;
  const shelves = trees
    .filter((x) => x.status === 'archived' && x.id !== activeTreeId)
    .sort((a, b) => ((b.archivedAt ?? '') < (a.archivedAt ?? '') ? -1 : 1));
  const clashes = new Map(shelves.map((s) => [s.id, chapterTitleClashes(nodes, activeTreeId, chapter, s.id)]));
  const isEmptyChapter = emptyChapters.some((e) => isUnderPath(e, chapter));
  const allowed = choice === 'new' ? moving.length > 0 && newName.trim() !== '' : (moving.length > 0 || isEmptyChapter) && (clashes.get(choice)?.length ?? 0) === 0;
  const go = async () => {
    if (!allowed || busy) return;
    setBusy(true);
    setFailed(false);
    try {
      const id = await onMove(choice === 'new' ? { kind: 'new', name: newName } : { kind: 'existing', id: choice });
      if (id) onClose();
      else setFailed(true);
    } catch (e) {
      console.error('[toc] move chapter failed', e);
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title={t('toc.moveChapter.title', { chapter: name })} onClose={onClose} busy={busy}>
      <p>{t('toc.moveChapter.body', { count: moving.length })}</p>
      {cut > 0 && <p className="toc-warn">{t('toc.moveChapter.links', { count: cut })}</p>}
      <div className="toc-choices" role="radiogroup" onKeyDown={(e) => e.key === 'Enter' && void go()}>
        <label className="toc-choice">
          <input type="radio" name="toc-move" checked={choice === 'new'} onChange={() => setChoice('new')} />
          <span>{t('toc.moveChapter.newVolume')}</span>
        </label>
        {choice === 'new' && (
          <label className="qv-field toc-indent">
            <span>{t('toc.moveChapter.nameLabel')}</span>
            <input autoFocus value={newName} onChange={(e) => setNewName(e.target.value)} />
          </label>
        )}
        {shelves.length > 0 && <p className="toc-subhead">{t('toc.moveChapter.archivedHeading')}</p>}
        {shelves.map((s) => {
          const same = clashes.get(s.id) ?? [];
          return (
            <label key={s.id} className="toc-choice" title={same.join('\n') || undefined}>
              <input type="radio" name="toc-move" disabled={same.length > 0} checked={choice === s.id} onChange={() => setChoice(s.id)} />
              <span>{s.name || t('toc.moveChapter.untitled')}</span>
              {same.length > 0 && <small className="toc-warn">{t('toc.moveChapter.sameTitles', { count: same.length })}</small>}
            </label>
          );
        })}
      </div>
      {failed && <p className="vz-error toc-warn" role="alert">{t('toc.moveChapter.failed')}</p>}
      <div className="qv-dialog-actions">
        <button type="button" className="qv-btn" disabled={busy} onClick={onClose}>
          {t('toc.cancel')}
        </button>
        <button type="button" className="qv-btn qv-btn-primary" disabled={!allowed || busy} onClick={() => void go()}>
          {t('toc.moveChapter.moveBtn')}
        </button>
      </div>
    </Dialog>
  );
}
