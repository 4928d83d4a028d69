// The new-tab menu: a new note, a web address or search, and the workspace's files (recent
// ones for an empty query, the finder's results otherwise).
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { workspace } from '../../desktop/workspace';
import { useStore } from '../../shared/store';
import { createFinder, type FinderView } from '../finder/finder';
import { KindIcon } from '../files/KindIcon';
import { fileKind, fileTitle } from '../files/kind';
import { dateName, parentOf } from '../files/names';
import { webPaneComponent } from '../panes/registry';
import { sourcesRuntime } from '../runtime';
import { webAddressOf, webSearchAddress } from './webAddress';

export type MenuItemKind = { kind: 'new' } | { kind: 'open'; url: string } | { kind: 'search'; url: string } | { kind: 'file'; path: string };

/** Creates the dated note of the menu: the date, then "date (2)" up to "date (100)"; null when none could be made. */
export async function createDatedNote(create: (name: string) => Promise<{ path: string } | { problem: string }>, today: string) {
  for (let n = 1; n <= 100; n++) {
    const answer = await create(n === 1 ? today : `${today} (${n})`);
    if ('path' in answer) return answer.path;
    if (answer.problem !== 'exists') return null;
  }
  return null;
}

/** Which item the highlight goes to after the query or the files changed. */
export function highlightFor(items: readonly MenuItemKind[], query: string, byKeyboard: boolean): number {
  if (query.trim() === '') return 0;
  const file = items.findIndex((i) => i.kind === 'file');
  if (byKeyboard && file >= 0) return file;
  const web = items.findIndex((i) => i.kind === 'open' || i.kind === 'search');
  if (web >= 0) return web;
  return file >= 0 ? file : 0;
}

export function NewTabMenu({ byKeyboard, onClose, anchor }: { byKeyboard: boolean; onClose: () => void; anchor: DOMRect | null }) {
  const { t } = useTranslation();
  const rt = sourcesRuntime();
  const { state, saves } = rt;
  const s = useStore(state.store);
  const [query, setQuery] = useState('');
  const [view, setView] = useState<FinderView>({ results: [], partial: false, searching: true });
  const [listed, setListed] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const waitingEnter = useRef(false);
  const field = useRef<HTMLInputElement>(null);
  const finder = useMemo(
    () =>
      createFinder({
        listFiles: (args) => workspace.listFiles(args),
        findFiles: (forms, limit) => workspace.findFiles(forms, limit),
        onChange: setView,
      }),
    [],
  );

  useEffect(() => {
    void finder.open().then(() => setListed(true));
    field.current?.focus();
    return () => finder.close();
  }, [finder]);

  const webShown = webPaneComponent() !== null;
  const trimmed = query.trim();
  const address = webShown ? webAddressOf(query) : null;
  const files =
    trimmed === '' ? s.recent.map((r) => r.path).filter((p) => !s.tabs.some((k) => k.normalize('NFC') === p.normalize('NFC'))) : view.results.map((e) => e.path);
  const searching = trimmed !== '' && (!listed || view.searching);
  const items: MenuItemKind[] = [
    { kind: 'new' },
    ...(address ? [{ kind: 'open' as const, url: address }] : []),
    ...(webShown && trimmed !== '' ? [{ kind: 'search' as const, url: webSearchAddress(trimmed) }] : []),
    ...files.map((path) => ({ kind: 'file' as const, path })),
  ];
  const fileCount = files.length;

  // The rule runs on every query change, and for a keyboard menu when its files arrive.
  const rule = `${query}\u0000${byKeyboard ? fileCount : ''}`;
  const lastRule = useRef<string | null>(null);
  if (lastRule.current !== rule) {
    lastRule.current = rule;
    const next = highlightFor(items, query, byKeyboard);
    if (next !== highlight) setHighlight(next);
  }

  async function choose(item: MenuItemKind | undefined, modifier: boolean) {
    if (!item) return;
    onClose();
    if (item.kind === 'new') {
      const path = await createDatedNote((name) => workspace.create('note', '', name), dateName());
      if (path === null) {
        state.startCreate('note', '', { newTab: true });
        return;
      }
      state.refreshTree();
      state.place(path);
      await saves.runTabChange(() => state.openInNewTab(path));
      return;
    }
    if (item.kind === 'open' || item.kind === 'search') {
      state.openWeb(item.url);
      return;
    }
    const inPlace = byKeyboard ? !modifier : modifier;
    await saves.runTabChange(() => (inPlace ? state.open(item.path) : state.openInNewTab(item.path)));
  }

  // An Enter that came while the files were still looked for chooses once they are there.
  useEffect(() => {
    if (!waitingEnter.current || searching) return;
    waitingEnter.current = false;
    void choose(items[highlightFor(items, query, true)], false);
  });

  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setHighlight((h) => (h + step + items.length) % items.length);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (byKeyboard && searching) waitingEnter.current = true;
      else void choose(items[highlight], e.ctrlKey || e.metaKey);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    }
  };

  const label = (item: MenuItemKind) =>
    item.kind === 'new'
      ? t('desktop.sources.newTab.newNote')
      : item.kind === 'open'
        ? t('desktop.sources.newTab.open', { address: query.trim() })
        : item.kind === 'search'
          ? t('desktop.sources.newTab.search', { words: trimmed })
          : fileTitle(item.path);
  const firstFile = items.findIndex((i) => i.kind === 'file');
  const emptyText =
    trimmed === '' ? t('desktop.sources.newTab.emptyRecent') : searching ? t('desktop.sources.newTab.searching') : t('desktop.sources.newTab.noMatch');

  return (
    <div
      className="vz-newtab"
      role="dialog"
      aria-label={t('desktop.sources.tabs.newTab')}
      style={anchor ? { left: Math.max(8, Math.min(anchor.left, window.innerWidth - 328)), top: anchor.bottom + 4 } : undefined}
      onKeyDown={onKey}
    >
      <input
        ref={field}
        className="vz-newtab-field"
        placeholder={t('desktop.sources.newTab.field')}
        aria-label={t('desktop.sources.newTab.field')}
        value={query}
        onChange={(e) => {
          setQuery(e.target.value);
          finder.setQuery(e.target.value);
        }}
      />
      <div className="vz-newtab-list" role="listbox">
        {items.map((item, i) => (
          <div key={i}>
            {i === firstFile && (
              <div className="vz-menu-heading">{t(trimmed === '' ? 'desktop.sources.newTab.recent' : 'desktop.sources.newTab.inWorkspace')}</div>
            )}
            <button
              type="button"
              role="option"
              aria-selected={i === highlight}
              className="vz-newtab-item"
              onMouseEnter={() => setHighlight(i)}
              onClick={(e) => void choose(item, e.ctrlKey || e.metaKey)}
            >
              {item.kind === 'file' ? <KindIcon kind={fileKind(item.path)} /> : <span className="vz-newtab-glyph">{item.kind === 'new' ? '+' : '↗'}</span>}
              <span className="vz-newtab-title">{label(item)}</span>
              {item.kind === 'file' && <span className="vz-newtab-folder">{parentOf(item.path)}</span>}
            </button>
          </div>
        ))}
        {firstFile < 0 && (
          <>
            <div className="vz-menu-heading">{t(trimmed === '' ? 'desktop.sources.newTab.recent' : 'desktop.sources.newTab.inWorkspace')}</div>
            <div className="vz-newtab-empty">{emptyText}</div>
          </>
        )}
      </div>
    </div>
  );
}
