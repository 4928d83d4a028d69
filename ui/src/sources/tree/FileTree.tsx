// The file tree of the open workspace, folder by folder: open files into tabs, create, rename,
// move by dragging, import dropped files, copy and paste, delete, and the menus.
import { createContext, memo, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import i18next from 'i18next';
import { useTranslation } from 'react-i18next';
import type { Entry, Listing } from '../../desktop/workspace';
import { workspace } from '../../desktop/workspace';
import { vault } from '../../desktop/vault';
import { pruneFileAnnotations } from '../annotations/runtime';
import { listen } from '../../desktop/transport';
import { capabilities, desktopOs } from '../../shared/platform';
import { useStore } from '../../shared/store';
import { openContextMenu, type MenuItem } from '../menu/contextMenu';
import { BookmarksGroup } from '../bookmarks/BookmarksGroup';
import { bookmarksRuntime } from '../bookmarks/runtime';
import { KindIcon } from '../files/KindIcon';
import { preparePane } from '../panes/registry';
import { displayName, fileKind, textKindOf } from '../files/kind';
import { dateName, isAtOrUnder, parentOf } from '../files/names';
import { trackPointer } from '../pointer';
import { sourcesRuntime } from '../runtime';
import { hasHistory } from '../history/fileHistory';
import { historyRuntime } from '../history/runtime';
import type { CreateKind } from '../state/sourcesState';
import { canMoveInto, copyFile, createEntry, importDropped, moveEntry, pasteInto, renameEntry } from './actions';
import { ownedAssets, sortEntries } from './order';
import { treePorts } from './ports';

export const EXPAND_BUDGET = 200;
export const EXPAND_MAX_ENTRIES = 500;
export const DRAG_START_PX = 5;
export const NOTICE_MS = 6000;

// Stable for the tree's life: what rows call.
type TreeActions = {
  setOpen: (dir: string, on: boolean) => void;
  /** Folders "Expand all" may still open. */
  budget: { n: number; left: number };
  startDrag: (e: React.PointerEvent, entry: Entry) => void;
  suppressClick: () => boolean;
  menu: (e: React.MouseEvent, entry: Entry) => void;
};
// What changes while the tree is used: the open folders and the folder a drag is over.
type TreeView = { open: ReadonlySet<string>; dropTarget: string | null };

const Actions = createContext<TreeActions | null>(null);
const View = createContext<TreeView>({ open: new Set(), dropTarget: null });

const isConversations = (name: string) => name.normalize('NFC').toLowerCase() === 'conversations';

/** Lists a folder while it is shown: on opening, on every tree refresh or sort change, and on window focus; a late answer is dropped. */
function useListing(dir: string, shown: boolean): Listing | null {
  const { state } = sourcesRuntime();
  const { treeVersion, treeSort } = useStore(state.store);
  const [listing, setListing] = useState<Listing | null>(null);
  const asked = useRef(0);
  const list = useCallback(() => {
    const n = ++asked.current;
    workspace.listTreeFolder(dir, treeSort === 'time').then(
      (answer) => {
        if (n !== asked.current) return;
        setListing(answer);
        // After each top listing, highlights of files that are gone are dropped.
        if (dir === '') pruneFileAnnotations();
      },
      () => n === asked.current && setListing({ entries: [], more: 0 }),
    );
  }, [dir, treeSort]);
  useEffect(() => {
    if (shown) list();
  }, [shown, list, treeVersion]);
  useEffect(() => {
    if (!shown) return;
    window.addEventListener('focus', list);
    return () => window.removeEventListener('focus', list);
  }, [shown, list]);
  return listing;
}

function NameField({
  initial,
  placeholder,
  select,
  onCommit,
  onCancel,
  error,
}: {
  initial: string;
  placeholder?: string;
  select?: number;
  onCommit: (value: string, how: 'enter' | 'blur') => void;
  onCancel: () => void;
  error?: string | null;
}) {
  const [value, setValue] = useState(initial);
  const ref = useRef<HTMLInputElement>(null);
  const cancelled = useRef(false);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(0, select ?? initial.length);
  }, [initial, select]);
  const finish = (how: 'enter' | 'blur' | 'cancel') => {
    if (cancelled.current) return;
    if (how === 'cancel') {
      cancelled.current = true;
      onCancel();
    } else onCommit(value, how);
  };
  return (
    <div className="vz-tree-field">
      <input
        ref={ref}
        className="vz-tree-input"
        value={value}
        placeholder={placeholder}
        aria-invalid={error ? true : undefined}
        onChange={(e) => setValue(e.target.value)}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Enter' || e.key === 'Tab') {
            e.preventDefault();
            finish('enter');
          } else if (e.key === 'Escape') {
            e.preventDefault();
            finish('cancel');
          }
        }}
        onBlur={() => finish('blur')}
      />
      {error && (
        <div className="vz-tree-error" role="alert">
          {error}
        </div>
      )}
    </div>
  );
}

function CreateField({ dir, kind, newTab }: { dir: string; kind: CreateKind; newTab: boolean }) {
  const { t } = useTranslation();
  const { state, saves } = sourcesRuntime();
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);
  const commit = async (value: string, how: 'enter' | 'blur') => {
    if (busy.current) return;
    // An empty name cancels, except Enter or Tab on a note or drawing, which takes today's date.
    if (value.trim() === '' && (how === 'blur' || kind === 'folder')) {
      state.cancelCreate();
      return;
    }
    busy.current = true;
    const answer = await createEntry(treePorts(), kind, dir, value);
    busy.current = false;
    if ('refused' in answer) {
      setError(answer.refused);
      return;
    }
    state.cancelCreate();
    state.place(answer.path);
    state.refreshTree();
    if (kind === 'folder') {
      if (how === 'enter') state.select(answer.path);
      return;
    }
    await saves.runTabChange(() => (newTab ? state.openInNewTab(answer.path) : state.open(answer.path)));
  };
  return (
    <NameField
      initial=""
      placeholder={kind === 'folder' ? t('desktop.sources.tree.folderName') : dateName()}
      error={error}
      onCommit={(v, how) => void commit(v, how)}
      onCancel={() => state.cancelCreate()}
    />
  );
}

function RenameField({ entry }: { entry: Entry }) {
  const { state } = sourcesRuntime();
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);
  const dot = entry.name.lastIndexOf('.');
  const commit = async (value: string) => {
    if (busy.current) return;
    if (value.trim() === '' || value.trim() === entry.name) {
      state.cancelRename();
      return;
    }
    busy.current = true;
    const outcome = await renameEntry(treePorts(), entry.path, value, entry.isDir);
    busy.current = false;
    if (outcome.ok) state.cancelRename();
    else if (outcome.message) setError(outcome.message);
    else state.cancelRename();
  };
  return (
    <NameField
      initial={entry.name}
      select={entry.isDir || dot <= 0 ? entry.name.length : dot}
      error={error}
      onCommit={(v) => void commit(v)}
      onCancel={() => state.cancelRename()}
    />
  );
}

function useMenus() {
  const { t } = useTranslation();
  const rt = sourcesRuntime();
  const { state, saves } = rt;
  const os = useStore(desktopOs);
  const caps = useStore(capabilities);
  const reveal = t(`desktop.sources.reveal.${os}`);
  const create = (dir: string): MenuItem[] => [
    { label: t('desktop.sources.tree.newNote'), onSelect: () => (state.select(dir), state.startCreate('note', dir)) },
    { label: t('desktop.sources.tree.newDrawing'), onSelect: () => (state.select(dir), state.startCreate('drawing', dir)) },
    { label: t('desktop.sources.tree.newFolder'), onSelect: () => (state.select(dir), state.startCreate('folder', dir)) },
  ];
  const paste = (dir: string): MenuItem[] =>
    caps.fileClipboard ? [{ label: t('desktop.sources.menu.paste'), onSelect: () => void pasteInto(treePorts(), dir) }] : [];
  const askDelete = (e: Entry) => state.askDelete({ path: e.path, name: displayName(e.path), isDir: e.isDir });

  return {
    folder: (e: Entry): MenuItem[] => [
      ...create(e.path),
      ...paste(e.path),
      { kind: 'separator' },
      { label: t('desktop.sources.menu.rename'), onSelect: () => state.startRename(e.path) },
      { label: reveal, onSelect: () => void workspace.revealEntry(e.path).catch(() => {}) },
      { kind: 'separator' },
      { label: t('desktop.sources.menu.delete'), danger: true, onSelect: () => askDelete(e) },
    ],
    file: (e: Entry): MenuItem[] => [
      { label: t('desktop.sources.menu.openInNewTab'), onSelect: () => void saves.runTabChange(() => state.openInNewTab(e.path)) },
      { label: t('desktop.window.openInNewWindow'), onSelect: () => void rt.openInNewWindow(e.path) },
      { label: reveal, onSelect: () => void workspace.revealEntry(e.path).catch(() => {}) },
      ...(textKindOf(e.path)
        ? [
            {
              label: t('desktop.sources.menu.addBookmark'),
              onSelect: () => {
                bookmarksRuntime().requests.add(e.path);
                void saves.runTabChange(() => state.open(e.path));
              },
            },
          ]
        : []),
      ...(hasHistory(e.path) ? [{ label: t('desktop.sources.menu.versionHistory'), onSelect: () => historyRuntime().show(e.path) }] : []),
      { kind: 'separator' },
      { kind: 'heading', label: t('desktop.sources.menu.fileActions') },
      ...(caps.fileClipboard ? [{ label: t('desktop.sources.menu.copy'), onSelect: () => void copyFile(treePorts(), e.path) }] : []),
      { label: t('desktop.sources.menu.rename'), onSelect: () => state.startRename(e.path) },
      { label: t('desktop.sources.menu.delete'), danger: true, onSelect: () => askDelete(e) },
    ],
    empty: (): MenuItem[] => {
      const sort = state.get().treeSort;
      return [
        ...create(''),
        ...paste(''),
        { kind: 'separator' },
        { label: t('desktop.sources.menu.refresh'), onSelect: () => (state.unplace(), state.refreshTree()) },
        {
          kind: 'submenu',
          label: t('desktop.sources.menu.sort'),
          items: [
            { label: t('desktop.sources.menu.byName'), checked: sort === 'name', onSelect: () => state.setTreeSort('name') },
            { label: t('desktop.sources.menu.byTime'), checked: sort === 'time', onSelect: () => state.setTreeSort('time') },
          ],
        },
        { label: reveal, onSelect: () => void vault.openFolder('workspace').catch(() => {}) },
      ];
    },
  };
}

/** How a row looks, worked out by its listing, so that rows re-render only when theirs changes. */
type RowLook = {
  isOpen: boolean;
  current: boolean;
  selected: boolean;
  renaming: boolean;
  inContext: boolean;
  revealed: { path: string } | null;
  dropTarget: boolean;
};

type RowProps = RowLook & {
  entry: Entry;
  depth: number;
  /** The assets folder a note owns, and whether it is shown. */
  assets?: { path: string; open: boolean };
  /** Folders: why the folder should open by itself (changes when a reason appears) and the expand-all state. */
  wanted?: string;
  expand?: { all: boolean; n: number };
};

const Row = memo(function Row(props: RowProps) {
  const { entry, depth, isOpen, current, selected, renaming, inContext, revealed, dropTarget, assets } = props;
  const { state, saves } = sourcesRuntime();
  const actions = useContext(Actions)!;
  const ref = useRef<HTMLDivElement>(null);
  const byExpand = useRef(false);
  const seen = useRef<{ wanted: string | undefined; n: number }>({ wanted: '', n: -1 });

  useEffect(() => {
    if (revealed) ref.current?.scrollIntoView({ block: 'nearest' });
  }, [revealed]);

  // A folder opens by itself when a tab, a create field or a reveal lies below it, or for
  // "Expand all" within the budget; each reason once, so the user may close it again.
  useEffect(() => {
    if (!entry.isDir) return;
    const last = seen.current;
    if (props.wanted && props.wanted !== last.wanted && !isOpen) actions.setOpen(entry.path, true);
    const expand = props.expand;
    if (expand && last.n !== expand.n && expand.all && !isOpen && actions.budget.left > 0) {
      actions.budget.left--;
      byExpand.current = true;
      actions.setOpen(entry.path, true);
    }
    seen.current = { wanted: props.wanted, n: expand?.n ?? -1 };
  });

  const onClick = (e: React.MouseEvent) => {
    if (actions.suppressClick()) return;
    if (entry.isDir) {
      state.select(entry.path);
      if (isOpen) state.unplace(entry.path + '/');
      actions.setOpen(entry.path, !isOpen);
      return;
    }
    state.select(parentOf(entry.path));
    const newTab = e.ctrlKey || e.metaKey;
    // A file not open yet gets a pane: its read starts now, beside the drawing of the tab.
    if (!state.get().tabs.includes(entry.path)) preparePane(entry.path);
    void saves.runTabChange(() => (newTab ? state.openInNewTab(entry.path) : state.open(entry.path)));
  };

  const toggle = assets && (
    <button
      type="button"
      className={`vz-chev vz-assets-toggle${assets.open ? ' vz-open' : ''}`}
      aria-label={i18next.t('desktop.sources.tree.assets', { name: displayName(entry.path) })}
      aria-expanded={assets.open}
      onClick={(e) => {
        e.stopPropagation();
        actions.setOpen(assets.path, !assets.open);
      }}
    >
      ›
    </button>
  );

  return (
    <div role="treeitem" aria-expanded={entry.isDir ? isOpen : undefined} aria-selected={entry.isDir ? selected : current}
      data-drop-dir={entry.isDir ? entry.path : undefined}>
      <div
        ref={ref}
        key={revealed ? 'r' : 'n'}
        className={`vz-tree-row${current ? ' vz-current' : ''}${selected ? ' vz-selected' : ''}${dropTarget ? ' vz-drop-target' : ''}${revealed ? ' vz-blink' : ''}`}
        style={{ paddingLeft: 8 + depth * 14 }}
        data-path={entry.path}
        aria-current={current ? 'true' : undefined}
        onClick={onClick}
        onAuxClick={(e) => {
          if (e.button !== 1 || entry.isDir) return;
          state.select(parentOf(entry.path));
          void saves.runTabChange(() => state.openInNewTab(entry.path));
        }}
        onMouseDown={(e) => e.button === 1 && e.preventDefault()}
        onPointerDown={(e) => actions.startDrag(e, entry)}
        onContextMenu={(e) => actions.menu(e, entry)}
      >
        {entry.isDir ? <span className={`vz-chev${isOpen ? ' vz-open' : ''}`} aria-hidden="true">›</span> : (toggle || <span className="vz-chev-space" />)}
        <KindIcon kind={entry.isDir ? 'folder' : fileKind(entry.path)} />
        {renaming ? <RenameField entry={entry} /> : <span className="vz-tree-name">{entry.isDir ? entry.name : displayName(entry.path)}</span>}
        {inContext && <span className="vz-at">@</span>}
      </div>
      {entry.isDir && isOpen && (
        <FolderChildren
          dir={entry.path}
          depth={depth + 1}
          onListed={(l) => {
            if (byExpand.current && l.entries.length + l.more > EXPAND_MAX_ENTRIES) actions.setOpen(entry.path, false);
            byExpand.current = false;
          }}
        />
      )}
      {assets?.open && <FolderChildren dir={assets.path} depth={depth + 1} />}
    </div>
  );
});

function FolderChildren({ dir, depth, onListed }: { dir: string; depth: number; onListed?: (l: Listing) => void }) {
  const { t } = useTranslation();
  const rt = sourcesRuntime();
  const s = useStore(rt.state.store);
  const view = useContext(View);
  const listing = useListing(dir, true);
  const listed = useRef(onListed);
  listed.current = onListed;
  useEffect(() => {
    if (listing) listed.current?.(listing);
  }, [listing]);
  const sorted = useMemo(() => (listing ? sortEntries(listing.entries, s.treeSort, s.placed) : []), [listing, s.treeSort, s.placed]);
  const owned = useMemo(() => ownedAssets(listing?.entries ?? []), [listing]);
  const shown = useMemo(() => {
    const hidden = new Set(owned.values());
    const agent = rt.agent.setUp();
    return sorted.filter((e) => !hidden.has(e.path) && !(dir === '' && agent && e.isDir && isConversations(e.name)));
  }, [sorted, owned, dir, rt]);
  const creating = s.creating !== null && s.creating.dir === dir ? s.creating : null;
  const field = creating && (
    <div style={{ paddingLeft: 8 + depth * 14 }}>
      <CreateField key={`${creating.kind}:${creating.dir}`} dir={dir} kind={creating.kind} newTab={creating.newTab} />
    </div>
  );
  const mentions = new Set(s.mentions);
  const below = (p: string | null | undefined, folder: string) => !!p && p !== folder && isAtOrUnder(p, folder);
  const row = (e: Entry) => {
    const look: RowLook = {
      isOpen: view.open.has(e.path),
      current: !e.isDir && s.openPath === e.path,
      selected: e.isDir && s.selectedDir === e.path,
      renaming: s.renaming === e.path,
      inContext: mentions.has(e.isDir ? e.path + '/' : e.path),
      revealed: s.revealed?.path === e.path ? s.revealed : null,
      dropTarget: e.isDir && view.dropTarget === e.path,
    };
    if (!e.isDir) {
      const assets = owned.get(e.path);
      return <Row key={e.path} entry={e} depth={depth} {...look} assets={assets ? { path: assets, open: view.open.has(assets) } : undefined} />;
    }
    const wanted = [
      below(s.openPath, e.path) ? `tab:${s.openPath}` : '',
      s.creating && isAtOrUnder(s.creating.dir, e.path) ? `create:${s.creating.kind}:${s.creating.dir}` : '',
      below(s.revealed?.path, e.path) ? `reveal:${s.revealed!.path}` : '',
    ]
      .filter(Boolean)
      .join('|');
    return <Row key={e.path} entry={e} depth={depth} {...look} wanted={wanted} expand={s.treeExpand} />;
  };
  const folders = shown.filter((e) => e.isDir);
  const files = shown.filter((e) => !e.isDir);
  return (
    <div role="group" data-drop-dir={dir}>
      {creating?.kind === 'folder' && field}
      {folders.map(row)}
      {creating && creating.kind !== 'folder' && field}
      {files.map(row)}
      {listing && listing.more > 0 && (
        <div className="vz-tree-more" style={{ paddingLeft: 8 + depth * 14 }}>
          {t('desktop.sources.tree.more', { count: listing.more })}
        </div>
      )}
    </div>
  );
}

type Drag = { entry: Entry; x: number; y: number; started: boolean };

/** The drop folder under a point: the workspace path of the row or listing there, null outside the tree or on a refusing group. */
export function dropDirAt(el: Element | null): string | null {
  if (!el || el.closest('[data-drop-refuse]')) return null;
  const host = el.closest<HTMLElement>('[data-drop-dir]');
  return host ? (host.dataset.dropDir ?? null) : null;
}

export function FileTree() {
  const { t } = useTranslation();
  const rt = sourcesRuntime();
  const { state, saves } = rt;
  const s = useStore(state.store);
  const caps = useStore(capabilities);
  const menus = useMenus();
  const [open, setOpenSet] = useState<ReadonlySet<string>>(new Set());
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [ghost, setGhost] = useState<{ x: number; y: number } | null>(null);
  const budget = useRef({ n: s.treeExpand.n, left: EXPAND_BUDGET });
  const suppress = useRef(false);

  if (budget.current.n !== s.treeExpand.n) budget.current = { n: s.treeExpand.n, left: EXPAND_BUDGET };

  const setOpen = useCallback((dir: string, on: boolean) => {
    setOpenSet((prev) => {
      if (prev.has(dir) === on) return prev;
      const next = new Set(prev);
      if (on) next.add(dir);
      else next.delete(dir);
      return next;
    });
  }, []);

  // "Collapse all" closes every folder.
  useEffect(() => {
    if (!s.treeExpand.all && s.treeExpand.n > 0) setOpenSet(new Set());
  }, [s.treeExpand]);

  // Notices go after 6 s.
  useEffect(() => {
    if (s.treeNotice === null) return;
    const timer = setTimeout(() => state.setTreeNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [s.treeNotice, state]);

  // Dragging a row: to another folder moves it, to the tab strip opens it.
  useEffect(() => {
    if (!drag) return;
    const targetAt = (x: number, y: number) => {
      const el = document.elementFromPoint(x, y);
      if (el?.closest('[data-tab-strip]')) return { tabs: true, dir: null };
      const dir = dropDirAt(el);
      return { tabs: false, dir: dir !== null && canMoveInto(drag.entry.path, dir) ? dir : null, refused: !!el?.closest('[data-drop-refuse]') };
    };
    const onMove = (e: PointerEvent) => {
      if (!drag.started && Math.hypot(e.clientX - drag.x, e.clientY - drag.y) < DRAG_START_PX) return;
      if (!drag.started) {
        drag.started = true;
        state.setDragging(drag.entry.path);
      }
      const at = targetAt(e.clientX, e.clientY);
      state.setOverTabs(at.tabs);
      setDropTarget(at.dir);
      setGhost({ x: e.clientX, y: e.clientY });
    };
    const finish = (e: PointerEvent | null) => {
      const was = drag;
      setDrag(null);
      setGhost(null);
      setDropTarget(null);
      state.setDragging(null);
      state.setOverTabs(false);
      if (!was.started || !e) return;
      suppress.current = true;
      setTimeout(() => (suppress.current = false), 0);
      const el = document.elementFromPoint(e.clientX, e.clientY);
      if (el?.closest('[data-tab-strip]')) {
        if (was.entry.isDir) state.setTreeNotice(t('desktop.sources.notice.folderToTab'));
        else void saves.runTabChange(() => state.openInNewTab(was.entry.path));
        return;
      }
      if (el?.closest('[data-drop-refuse]')) {
        state.setTreeNotice(t('desktop.sources.notice.conversations'));
        return;
      }
      const dir = dropDirAt(el);
      if (dir !== null) void moveEntry(treePorts(), was.entry.path, was.entry.isDir, dir);
    };
    return trackPointer({ move: onMove, up: (e) => finish(e), cancel: () => finish(null) });
  }, [drag, saves, state, t]);

  // Files dragged in from the system: the folder under the pointer lights up; a drop imports.
  useEffect(() => {
    const zoom = () => rt.zoom();
    const at = (p: { x: number; y: number }) => document.elementFromPoint(p.x / zoom(), p.y / zoom());
    const offs = [
      listen<{ x: number; y: number }>('drag-over', (p) => p && setDropTarget(dropDirAt(at(p)))),
      listen('drag-leave', () => setDropTarget(null)),
      listen<{ paths: string[]; x: number; y: number }>('drag-drop', (p) => {
        setDropTarget(null);
        if (!p || !Array.isArray(p.paths)) return;
        const el = at(p);
        if (el?.closest('[data-drop-refuse]')) {
          state.setTreeNotice(t('desktop.sources.notice.conversations'));
          return;
        }
        const dir = dropDirAt(el);
        if (dir !== null) void importDropped(treePorts(), dir, p.paths);
      }),
    ];
    return () => offs.forEach((off) => off());
  }, [rt, state, t]);

  const dragRef = useRef({ renaming: s.renaming });
  dragRef.current.renaming = s.renaming;
  const menusRef = useRef(menus);
  menusRef.current = menus;
  const actions = useMemo<TreeActions>(
    () => ({
      setOpen,
      budget: budget.current,
      startDrag: (e, entry) => {
        if (e.button !== 0 || dragRef.current.renaming === entry.path) return;
        if (isAtOrUnder(entry.path.toLowerCase(), 'conversations') && rt.agent.setUp()) return;
        setDrag({ entry, x: e.clientX, y: e.clientY, started: false });
      },
      suppressClick: () => suppress.current,
      menu: (e, entry) => {
        e.preventDefault();
        e.stopPropagation();
        openContextMenu(e.clientX, e.clientY, entry.isDir ? menusRef.current.folder(entry) : menusRef.current.file(entry));
      },
    }),
    // the budget object is replaced for every "Expand all"
    [setOpen, rt, budget.current],
  );
  const view = useMemo<TreeView>(() => ({ open, dropTarget }), [open, dropTarget]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if ((e.target as Element).closest('input, textarea')) return;
    if (e.key === 'Escape') state.select('');
    const command = desktopOs.get() === 'macos' ? e.metaKey : e.ctrlKey;
    if (caps.fileClipboard && command && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'v') {
      e.preventDefault();
      void pasteInto(treePorts(), state.get().selectedDir);
    }
  };

  return (
    <Actions.Provider value={actions}>
      <View.Provider value={view}>
      <div className="vz-tree-toolbar" role="toolbar" aria-label={t('desktop.sources.tree.label')}>
        {(['note', 'drawing', 'folder'] as const).map((kind) => (
          <button
            key={kind}
            type="button"
            className="vz-icon-button"
            aria-label={t(`desktop.sources.tree.new${kind[0]!.toUpperCase()}${kind.slice(1)}`)}
            title={t(`desktop.sources.tree.new${kind[0]!.toUpperCase()}${kind.slice(1)}`)}
            onClick={() => state.startCreate(kind, state.get().selectedDir)}
          >
            <KindIcon kind={kind === 'folder' ? 'folder' : kind} />
            <span className="vz-plus-badge" aria-hidden="true">+</span>
          </button>
        ))}
        <button type="button" className="vz-button-quiet vz-expand" onClick={() => state.toggleExpandAll()}>
          {t(s.treeExpand.all ? 'desktop.sources.tree.collapseAll' : 'desktop.sources.tree.expandAll')}
        </button>
      </div>
      <BookmarksGroup />
      <div
        className={`vz-tree${dropTarget === '' ? ' vz-drop-target' : ''}`}
        role="tree"
        aria-label={t('desktop.sources.tree.label')}
        tabIndex={-1}
        data-drop-dir=""
        onKeyDown={onKeyDown}
        onPaste={(e) => {
          if (!caps.fileClipboard || (e.target as Element).closest('input, textarea')) return;
          e.preventDefault();
          void pasteInto(treePorts(), state.get().selectedDir);
        }}
        onContextMenu={(e) => {
          if (e.defaultPrevented) return;
          e.preventDefault();
          openContextMenu(e.clientX, e.clientY, menus.empty());
        }}
      >
        <FolderChildren dir="" depth={0} />
      </div>
      {s.treeNotice !== null && (
        <div className="vz-tree-notice" role="status">
          <span>{s.treeNotice}</span>
          <button type="button" className="vz-icon-button" aria-label={t('desktop.sources.tree.close')} onClick={() => state.setTreeNotice(null)}>
            ×
          </button>
        </div>
      )}
      {drag?.started && ghost && (
        <div className="vz-drag-ghost" style={{ left: ghost.x + 12, top: ghost.y + 8 }} aria-hidden="true">
          <KindIcon kind={drag.entry.isDir ? 'folder' : fileKind(drag.entry.path)} />
          <span>{drag.entry.isDir ? drag.entry.name : displayName(drag.entry.path)}</span>
        </div>
      )}
      </View.Provider>
    </Actions.Provider>
  );
}

