// The "Bookmarks" group at the top of the file tree: one group per file (the file with the
// newest bookmark first), each bookmark with its place or what became of it; a click follows it.
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { workspace as workspaceGate } from '../../desktop/workspace';
import { useStore } from '../../shared/store';
import { openContextMenu } from '../menu/contextMenu';
import { sourcesRuntime } from '../runtime';
import type { FileBookmark } from './bookmarks';
import { byPosition } from './bookmarkStore';
import { bookmarksRuntime } from './runtime';

export const GROUP_OPEN_KEY = 'varzo.desktop.bookmarksOpen';
export const FILE_GROUPS_KEY = 'varzo.desktop.bookmarkGroups';
const FILE_GROUPS_LIMIT = 200;

function readGroups(): Record<string, boolean> {
  try {
    const v = JSON.parse(localStorage.getItem(FILE_GROUPS_KEY) ?? '{}') as unknown;
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, boolean>) : {};
  } catch {
    return {};
  }
}

/** Stores a file group's open flag only where it differs from the default; at most 200, oldest dropped. */
export function storeGroup(key: string, open: boolean, byDefault: boolean): void {
  const all = readGroups();
  delete all[key];
  if (open !== byDefault) all[key] = open;
  const keys = Object.keys(all);
  for (const k of keys.slice(0, Math.max(0, keys.length - FILE_GROUPS_LIMIT))) delete all[k];
  try {
    localStorage.setItem(FILE_GROUPS_KEY, JSON.stringify(all));
  } catch {
    // kept for this page only
  }
}

type FileGroup = { path: string; marks: FileBookmark[]; newest: string };

/** Bookmarks grouped by file (workspace paths), the file with the newest bookmark first. */
export function groupByFile(marks: readonly FileBookmark[], workspace: string): FileGroup[] {
  const groups = new Map<string, FileGroup>();
  for (const b of marks) {
    const path = b.absPath.slice(workspace.length + 1);
    const g = groups.get(path) ?? { path, marks: [], newest: '' };
    g.marks.push(b);
    if (b.createdAt > g.newest) g.newest = b.createdAt;
    groups.set(path, g);
  }
  return [...groups.values()].sort((a, b) => (a.newest < b.newest ? 1 : a.newest > b.newest ? -1 : 0)).map((g) => ({ ...g, marks: byPosition(g.marks) }));
}

function place(b: FileBookmark, t: (k: string, o?: Record<string, unknown>) => string): string | null {
  const l = (b.locator ?? {}) as Record<string, unknown>;
  if (b.kind === 'pdf' && typeof l.page === 'number') return t('desktop.sources.bookmarks.page', { n: l.page });
  return typeof l.heading === 'string' ? l.heading : null;
}

export function BookmarksGroup() {
  const { t } = useTranslation();
  const rt = sourcesRuntime();
  const { store, requests } = bookmarksRuntime();
  const s = useStore(rt.state.store);
  const b = useStore(store.state);
  const ws = s.workspace;
  const marks = useMemo(() => (ws ? store.inWorkspace(ws) : []), [b.all, store, ws]);
  const groups = useMemo(() => (ws ? groupByFile(marks, ws) : []), [marks, ws]);
  const [open, setOpen] = useState(() => {
    try {
      return localStorage.getItem(GROUP_OPEN_KEY) === '1';
    } catch {
      return false;
    }
  });
  const [fileOpen, setFileOpen] = useState(readGroups);
  const [missing, setMissing] = useState<ReadonlySet<string>>(new Set());
  const [renaming, setRenaming] = useState<string | null>(null);

  // Missing files, checked on load and when the window gets the focus.
  useEffect(() => {
    const check = async () => {
      const gone = new Set<string>();
      await Promise.all(
        groups.map((g) =>
          workspaceGate.stamp(g.path).then(
            () => {},
            (e) => e === 'notFound' && gone.add(g.path),
          ),
        ),
      );
      setMissing(gone);
    };
    void check();
    window.addEventListener('focus', check);
    return () => window.removeEventListener('focus', check);
  }, [groups]);

  if (!ws || marks.length === 0) return null;
  const setGroup = (on: boolean) => {
    setOpen(on);
    try {
      localStorage.setItem(GROUP_OPEN_KEY, on ? '1' : '0');
    } catch {
      // kept for this page only
    }
  };
  const isOpen = (g: FileGroup) => fileOpen[g.path] ?? g.marks.length === 1;
  const toggleFile = (g: FileGroup, on: boolean) => {
    storeGroup(g.path, on, g.marks.length === 1);
    setFileOpen(readGroups());
  };
  const openFile = (path: string) => void rt.saves.runTabChange(() => rt.state.open(path));
  const follow = (mark: FileBookmark, path: string) => {
    requests.jump(path, mark);
    openFile(path);
  };

  return (
    <div className="vz-bookmarks" role="group" aria-label={t('desktop.sources.bookmarks.group')}>
      <button type="button" className="vz-bookmarks-head" aria-expanded={open} onClick={() => setGroup(!open)}>
        <span className={`vz-caret${open ? ' vz-caret-open' : ''}`} aria-hidden="true" />
        <span className="vz-bookmarks-title">{t('desktop.sources.bookmarks.group')}</span>
        <span className="vz-bookmarks-count">{marks.length}</span>
      </button>
      {open &&
        groups.map((g) => (
          <div key={g.path} className="vz-bookmark-file">
            <div className="vz-bookmark-file-row">
              <button type="button" className="vz-caret-button" aria-expanded={isOpen(g)} onClick={() => toggleFile(g, !isOpen(g))}>
                <span className={`vz-caret${isOpen(g) ? ' vz-caret-open' : ''}`} aria-hidden="true" />
              </button>
              <button
                type="button"
                className="vz-bookmark-file-name"
                title={g.path}
                onClick={() => {
                  toggleFile(g, true);
                  openFile(g.path);
                }}
              >
                {g.path}
              </button>
              <span className="vz-bookmarks-count">{g.marks.length}</span>
            </div>
            {isOpen(g) &&
              g.marks.map((m) => {
                const where = missing.has(g.path)
                  ? t('desktop.sources.bookmarks.fileNotFound')
                  : b.drifted.has(m.id)
                    ? t('desktop.sources.bookmarks.moved')
                    : place(m, t);
                return renaming === m.id ? (
                  <input
                    key={m.id}
                    className="vz-input vz-bookmark-rename"
                    defaultValue={m.label}
                    autoFocus
                    aria-label={t('desktop.sources.bookmarks.rename')}
                    onBlur={() => setRenaming(null)}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
                        void store.rename(m.id, e.currentTarget.value);
                        setRenaming(null);
                      } else if (e.key === 'Escape') setRenaming(null);
                    }}
                  />
                ) : (
                  <button
                    key={m.id}
                    type="button"
                    className="vz-bookmark-row"
                    data-bookmark={m.id}
                    onClick={() => follow(m, g.path)}
                    onContextMenu={(e) => {
                      e.preventDefault();
                      openContextMenu(e.clientX, e.clientY, [
                        { label: t('desktop.sources.bookmarks.rename'), onSelect: () => setRenaming(m.id) },
                        { label: t('desktop.sources.bookmarks.delete'), danger: true, onSelect: () => void store.remove(m.id) },
                      ]);
                    }}
                  >
                    <span className="vz-bookmark-label">{m.label}</span>
                    {where && where !== m.label && <span className="vz-bookmark-place">{where}</span>}
                  </button>
                );
              })}
          </div>
        ))}
    </div>
  );
}
