// The contents view's tree: chapter rows with their pages, drag and drop, inline renames and
// the context menus.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router';
import type { Node } from '../../records';
import type { ChapterNode } from '../../pages/chapters';
import type { RenameResult, Side } from '../chapters';
import { FlagBadge, dismissable } from '../../memory/FlagBadge';

export interface DragState {
  kind: 'page' | 'chapter';
  id: string;
  over: string | null;
  side: Side | null;
}

export interface TreeActions {
  canDrag: boolean;
  atCap: boolean;
  collapsed: ReadonlySet<string>;
  internalized: ReadonlySet<string>;
  newIds: ReadonlySet<string>;
  updatedIds: ReadonlySet<string>;
  /** pages the change run moved, and its current page */
  movedIds: ReadonlySet<string>;
  currentId: string | null;
  emptyChapters: ReadonlySet<string>;
  toggle(path: string): void;
  newPageIn(path: string): void;
  deleteEmpty(path: string): void;
  deletePage(id: string): void;
  dismissFlag(id: string): void;
  movePageToChapter(id: string, path: string): void;
  movePageNear(id: string, target: Node, side: Side): void;
  reorderChapter(path: string, side: Side, sibling: string): void;
  renameChapter(path: string, name: string): Promise<RenameResult>;
  renamePage(id: string, title: string): void;
  menu(e: React.MouseEvent, items: { label: string; run(): void }[]): void;
  chapterMenu(path: string, rename: () => void): { label: string; run(): void }[] | null;
  pageMenu(page: Node, rename: () => void): { label: string; run(): void }[] | null;
}

/** All pages of a chapter and its sub-chapters. */
export function chapterPages(node: ChapterNode): Node[] {
  const out = [...node.pages];
  for (const c of node.children.values()) out.push(...chapterPages(c));
  return out;
}

const parentOf = (p: string) => (p.includes('/') ? p.slice(0, p.lastIndexOf('/')) : '');
const half = (e: React.DragEvent): Side => {
  const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
  return e.clientY - r.top < r.height / 2 ? 'before' : 'after';
};

function InlineEditor({ initial, onCommit, onCancel, error }: { initial: string; onCommit(v: string, byEnter: boolean): void; onCancel(): void; error?: string | null }) {
  const [v, setV] = useState(initial);
  return (
    <span className="toc-edit">
      <input
        autoFocus
        value={v}
        onChange={(e) => setV(e.target.value)}
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Enter') onCommit(v, true);
          else if (e.key === 'Escape') onCancel();
        }}
        onBlur={() => onCommit(v, false)}
      />
      {error && <span className="toc-edit-error" role="alert">{error}</span>}
    </span>
  );
}

/** Page rows drawn in the first frame; the sections after them follow a chunk per frame. */
export const FIRST_ROWS = 80;
const ROWS_PER_FRAME = 160;

/** How many leading sections hold `rows` page rows, at least one. */
function sectionsFor(sizes: readonly number[], from: number, rows: number): number {
  let n = from;
  let sum = 0;
  while (n < sizes.length && (n === from || sum + sizes[n]! <= rows)) sum += sizes[n++]!;
  return n;
}

/** The sections (top chapters, then the uncategorized pages) whose pages are drawn so far. */
function useDrawnSections(sizes: readonly number[], all: boolean): number {
  const [drawn, setDrawn] = useState(() => (all ? sizes.length : sectionsFor(sizes, 0, FIRST_ROWS)));
  const shown = all ? sizes.length : Math.min(drawn, sizes.length);
  // Once everything was asked for (a row to reveal), it stays drawn.
  useEffect(() => {
    if (all) setDrawn(Infinity);
  }, [all]);
  useEffect(() => {
    if (shown >= sizes.length) return;
    const next = () => setDrawn((d) => sectionsFor(sizes, Math.min(d, sizes.length), ROWS_PER_FRAME));
    const raf = globalThis.requestAnimationFrame;
    if (raf) {
      const id = raf(next);
      return () => cancelAnimationFrame(id);
    }
    const id = setTimeout(next, 16);
    return () => clearTimeout(id);
  }, [shown, sizes]);
  return shown;
}

export function ChapterTree({ root, actions, drag, setDrag, drawAll = false }: { root: ChapterNode; actions: TreeActions; drag: DragState | null; setDrag(d: DragState | null): void; drawAll?: boolean }) {
  const { t } = useTranslation();
  const top = useMemo(() => [...root.children.values()], [root]);
  const sizes = useMemo(() => [...top.map((c) => (actions.collapsed.has(c.path) ? 0 : chapterPages(c).length)), root.pages.length], [top, root, actions.collapsed]);
  const drawn = useDrawnSections(sizes, drawAll);
  return (
    <div className="toc-tree" data-drawn={drawn >= sizes.length ? 'all' : 'partial'}>
      {top.map((c, i) => (
        <div key={c.path} className="toc-top">
          {i > 0 && <hr className="toc-sep" />}
          <Chapter node={c} depth={0} actions={actions} drag={drag} setDrag={setDrag} deferred={i >= drawn} />
        </div>
      ))}
      {root.pages.length > 0 && (
        <div className="toc-top">
          {top.length > 0 && <hr className="toc-sep" />}
          <h3
            className={'toc-uncat' + (drag?.kind === 'page' && drag.over === '' ? ' toc-drop' : '')}
            onDragOver={(e) => {
              if (drag?.kind !== 'page') return;
              e.preventDefault();
              if (drag.over !== '') setDrag({ ...drag, over: '', side: null });
            }}
            onDrop={(e) => {
              e.preventDefault();
              if (drag?.kind === 'page') actions.movePageToChapter(drag.id, '');
              setDrag(null);
            }}
          >
            {t('toc.uncategorized')}
          </h3>
          {top.length < drawn && root.pages.map((p) => <PageRow key={p.id} page={p} depth={0} actions={actions} drag={drag} setDrag={setDrag} />)}
        </div>
      )}
    </div>
  );
}

function Chapter({ node, depth, actions, drag, setDrag, deferred = false }: { node: ChapterNode; depth: number; actions: TreeActions; drag: DragState | null; setDrag(d: DragState | null): void; deferred?: boolean }) {
  const { t } = useTranslation();
  const [renaming, setRenaming] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const open = !actions.collapsed.has(node.path);
  const all = chapterPages(node);
  const n = all.length;
  const inner = all.filter((p) => actions.internalized.has(p.id)).length;
  const isEmpty = n === 0 && actions.emptyChapters.has(node.path);
  const marked = drag && drag.over === node.path && drag.kind === 'page' ? ' toc-drop' : drag?.over === node.path && drag.side ? ` toc-drop-${drag.side}` : '';
  const kids = [...node.children.values()];
  // A chapter without pages whose only child has no children shows that child's pages itself.
  const flatten = node.pages.length === 0 && kids.length === 1 && kids[0]!.children.size === 0;
  const menu = actions.chapterMenu(node.path, () => setRenaming(true));
  const commit = async (v: string, byEnter: boolean) => {
    const r = await actions.renameChapter(node.path, v);
    if (byEnter && (r === 'exists' || r === 'invalid')) {
      setError(t(r === 'exists' ? 'desktop.wiki.renameExists' : 'desktop.wiki.renameInvalid'));
      return;
    }
    setError(null);
    setRenaming(false);
  };
  return (
    <div className="toc-chapter" data-chapter={node.path}>
      <div
        id={'cat-' + node.path}
        className={'toc-row toc-chapter-row' + (depth === 0 ? ' toc-chapter-top' : '') + marked}
        style={{ paddingLeft: depth * 14 + 8 }}
        onClick={() => !renaming && actions.toggle(node.path)}
        onContextMenu={menu ? (e) => actions.menu(e, menu) : undefined}
        draggable={actions.canDrag && !renaming}
        onDragStart={(e) => {
          e.stopPropagation();
          e.dataTransfer.setData('text/plain', node.path);
          setDrag({ kind: 'chapter', id: node.path, over: null, side: null });
        }}
        onDragOver={(e) => {
          if (!drag) return;
          if (drag.kind === 'page') {
            e.preventDefault();
            if (drag.over !== node.path) setDrag({ ...drag, over: node.path, side: null });
          } else if (drag.id !== node.path && parentOf(drag.id) === parentOf(node.path)) {
            e.preventDefault();
            const side = half(e);
            if (drag.over !== node.path || drag.side !== side) setDrag({ ...drag, over: node.path, side });
          }
        }}
        onDrop={(e) => {
          e.preventDefault();
          e.stopPropagation();
          // The side is read from the drop itself: the last dragover may not have been drawn yet.
          if (drag?.kind === 'page') actions.movePageToChapter(drag.id, node.path);
          else if (drag?.kind === 'chapter' && drag.id !== node.path && parentOf(drag.id) === parentOf(node.path)) actions.reorderChapter(drag.id, half(e), node.path);
          setDrag(null);
        }}
        onDragEnd={() => setDrag(null)}
      >
        <span className="toc-disclosure" aria-hidden="true">{open ? '▾' : '▸'}</span>
        {renaming ? (
          <InlineEditor initial={node.name} error={error} onCommit={(v, e) => void commit(v, e)} onCancel={() => (setRenaming(false), setError(null))} />
        ) : (
          <span className="toc-chapter-name">{node.name}</span>
        )}
        {depth === 0 ? (
          <span className="toc-health" title={t('toc.domainHealth', { internalized: inner, count: n })}>
            <span className="toc-bar">
              <span style={{ width: `${n === 0 ? 0 : Math.max(2, Math.round((inner / n) * 100))}%` }} />
            </span>
            {inner}/{n}
          </span>
        ) : (
          <span className="toc-count">{n}</span>
        )}
        {isEmpty && (
          <button type="button" className="toc-icon" title={t('toc.deleteEmptyCategory')} aria-label={t('toc.deleteEmptyCategory')} onClick={(e) => (e.stopPropagation(), actions.deleteEmpty(node.path))}>
            ✕
          </button>
        )}
        {actions.canDrag && (
          <>
            <span className="toc-handle" title={t('toc.dragChapterToReorder')} aria-hidden="true">⋮⋮</span>
            <button
              type="button"
              className="toc-icon toc-plus"
              title={t('toc.newPageInChapter')}
              aria-label={t('toc.newPageInChapter')}
              disabled={actions.atCap}
              onClick={(e) => (e.stopPropagation(), actions.newPageIn(node.path))}
            >
              +
            </button>
          </>
        )}
      </div>
      {open && !deferred && (
        <div className="toc-children">
          {node.pages.map((p) => (
            <PageRow key={p.id} page={p} depth={depth + 1} actions={actions} drag={drag} setDrag={setDrag} />
          ))}
          {flatten
            ? kids[0]!.pages.map((p) => <PageRow key={p.id} page={p} depth={depth + 1} actions={actions} drag={drag} setDrag={setDrag} />)
            : kids.map((c) => <Chapter key={c.path} node={c} depth={depth + 1} actions={actions} drag={drag} setDrag={setDrag} />)}
        </div>
      )}
    </div>
  );
}

const LONG_PRESS_MS = 500;

/** On touch screens a press of 500 ms swallows the click that follows it. */
function useLongPress() {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const swallow = useRef(false);
  const cancel = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  return {
    onTouchStart: () => {
      cancel();
      swallow.current = false;
      timer.current = setTimeout(() => {
        swallow.current = true;
      }, LONG_PRESS_MS);
    },
    onTouchMove: cancel,
    onTouchEnd: cancel,
    onClickCapture: (e: React.MouseEvent) => {
      if (!swallow.current) return;
      swallow.current = false;
      e.preventDefault();
      e.stopPropagation();
    },
  };
}

function Badge({ children, kind }: { children: ReactNode; kind: string }) {
  return <span className={'toc-badge toc-badge-' + kind}>{children}</span>;
}

function PageRow({ page, depth, actions, drag, setDrag }: { page: Node; depth: number; actions: TreeActions; drag: DragState | null; setDrag(d: DragState | null): void }) {
  const { t } = useTranslation();
  const [renaming, setRenaming] = useState(false);
  const menu = actions.pageMenu(page, () => setRenaming(true));
  const marked = drag?.kind === 'page' && drag.over === page.id && drag.side ? ` toc-drop-${drag.side}` : '';
  const press = useLongPress();
  return (
    <div
      id={'node-' + page.id}
      className={'toc-row toc-page-row' + marked + (actions.currentId === page.id ? ' toc-current' : '')}
      data-page={page.id}
      {...press}
      style={{ paddingLeft: (depth + 1) * 14 + 8 }}
      onContextMenu={menu ? (e) => actions.menu(e, menu) : undefined}
      draggable={actions.canDrag && !renaming}
      onDragStart={(e) => {
        e.stopPropagation();
        e.dataTransfer.setData('text/plain', page.id);
        setDrag({ kind: 'page', id: page.id, over: null, side: null });
      }}
      onDragOver={(e) => {
        if (drag?.kind !== 'page' || drag.id === page.id) return;
        e.preventDefault();
        e.stopPropagation();
        const side = half(e);
        if (drag.over !== page.id || drag.side !== side) setDrag({ ...drag, over: page.id, side });
      }}
      onDrop={(e) => {
        e.preventDefault();
        e.stopPropagation();
        if (drag?.kind === 'page' && drag.id !== page.id) actions.movePageNear(drag.id, page, half(e));
        setDrag(null);
      }}
      onDragEnd={() => setDrag(null)}
    >
      <FlagBadge flag={page.flag} {...(dismissable(page.flag) ? { onDismiss: () => actions.dismissFlag(page.id) } : {})} />
      {renaming ? (
        <InlineEditor
          initial={page.title}
          onCommit={(v) => {
            if (v.trim() && v.trim() !== page.title) actions.renamePage(page.id, v);
            setRenaming(false);
          }}
          onCancel={() => setRenaming(false)}
        />
      ) : (
        <Link className="toc-page-link" to={'/node/' + page.id} state={{ from: 'toc' }} draggable={false}>
          {page.title}
        </Link>
      )}
      {actions.newIds.has(page.id) ? (
        <Badge kind="new">{t('toc.newBadge')}</Badge>
      ) : actions.updatedIds.has(page.id) ? (
        <Badge kind="updated">{t('toc.updatedBadge')}</Badge>
      ) : actions.movedIds.has(page.id) ? (
        <Badge kind="moved">{t('toc.changes.moved')}</Badge>
      ) : null}
      {actions.canDrag && <span className="toc-handle" title={t('toc.dragToMove')} aria-hidden="true">⋮⋮</span>}
      <button type="button" className="toc-icon toc-delete" title={t('toc.delete')} aria-label={t('toc.delete')} onClick={() => actions.deletePage(page.id)}>
        ✕
      </button>
    </div>
  );
}
