// What the Sources view hands to the frame at start-up: its route, the save coordination,
// the bridge the top bar and other views use, the context menu, the vault settings and the
// taking of files handed in from outside.
import type { i18n } from 'i18next';
import { fileEvents, files } from '../desktop/files';
import { listen } from '../desktop/transport';
import { vault } from '../desktop/vault';
import { bringWindowForward, currentPath, openRoute } from '../frame/window/navigator';
import type { SaveCoordinator, Services, SourcesBridge } from '../frame/registry';
import { createStore } from '../shared/store';
import { ContextMenuHost } from './menu/contextMenu';
import { createOpenedFiles } from './opened/takeOpened';
import { registerPane } from './panes/registry';
import { readAhead } from './editor/readAhead';
import { BookmarkRows } from './bookmarks/bookmarks';
import { HighlightStore } from './annotations/highlights';
import { connectPdfHighlights } from './viewers/pdf/runtime';
import { connectFileAnnotations, fileAnnotationsRuntime } from './annotations/runtime';
import { bookmarksRuntime } from './bookmarks/runtime';
import { desktopOs } from '../shared/platform';
import { fileHistoryHooks } from './history/connect';
import { proposalsRuntime } from './proposals/runtime';
import type { OpenDatabase } from '../shared/sqlDatabase';
import { sourcesRuntime } from './runtime';
import { SOURCES_MOVED, type MovedEvent } from './saves/entries';
import { isWebKey } from './state/sourcesState';
import { TabStrip } from './tabs/TabStrip';
import { addSourcesTexts } from './texts';
import { VaultSettings } from './workspace/VaultSettings';
import './styles.css';

function saveCoordinator(): SaveCoordinator {
  const { saves } = sourcesRuntime();
  let release: (() => void) | null = null;
  return {
    flushAll: () => saves.flushAll(),
    flushAllAndPages: () => saves.flushAllAndPages(),
    pauseWrites() {
      release?.();
      release = saves.pauseWrites();
    },
    releasePause() {
      release?.();
      release = null;
    },
  };
}

function bridge(): SourcesBridge {
  const rt = sourcesRuntime();
  const { state } = rt;
  // One store the top bar follows: the tabs store and the pane preferences together.
  const changes = createStore<unknown>(null);
  state.store.subscribe(() => changes.set({}));
  rt.prefs.subscribe(() => changes.set({}));
  return {
    hasWorkspace: () => state.get().workspace !== null,
    activeTab: () => {
      const key = state.get().openPath;
      if (key === null) return null;
      return isWebKey(key) ? { kind: 'web' } : { kind: 'file', path: key };
    },
    layout: () => state.get().layout,
    setLayout: (layout) => {
      if (layout === 'single' || layout === 'row' || layout === 'column') state.setLayout(layout);
    },
    openWebTab: (url) => void state.openWeb(url),
    openFile: (path) => void rt.saves.runTabChange(() => state.openInNewTab(path)),
    fileTreeHidden: () => rt.prefs.get().treeHidden,
    toggleFileTree: () => rt.toggleTree(),
    TopBarStrip: TabStrip,
    changes,
    treeWidth: () => rt.prefs.get().treeWidth,
  };
}

/** Opens files handed in from outside in the main window (at start and on "open-file"). */
function openedFiles(pageBusy: () => boolean) {
  const { state } = sourcesRuntime();
  const taking = createOpenedFiles({
    take: () => files.takeOpened(),
    workspacePath: async () => (await vault.status()).workspacePath ?? null,
    flushAll: () => sourcesRuntime().saves.flushAll(),
    openWorkspace: async (path) => {
      const answer = await vault.open(path);
      if ('problem' in answer) throw answer.problem;
      return answer;
    },
    reload: () => location.reload(),
    storage: localStorage,
    route: () => currentPath(),
    pageBusy,
    navigate: async (route) => void (await openRoute(route)),
    bringForward: () => void bringWindowForward(),
    storeReady: () => state.get().ready,
    openTab: (target) => state.openInNewTab(target),
    unmaximizeDock: () => {},
  });
  fileEvents.onOpenFile(() => void taking.drain());
  return taking;
}

export type SourcesOptions = { zoom?: () => number; pageBusy?: () => boolean; database?: OpenDatabase };

export function sourcesServices(texts: i18n, options: SourcesOptions = {}): Partial<Services> {
  addSourcesTexts(texts);
  const rt = sourcesRuntime();
  if (options.zoom) rt.setZoom(options.zoom);
  registerPane(['note', 'text', 'code'], () => import('./editor/MarkdownFile'), readAhead);
  // Agents' note proposals answer window operations from the start; file highlights follow moves.
  proposalsRuntime();
  fileAnnotationsRuntime();
  registerPane(['image'], () => import('./viewers/ImageFile'));
  registerPane(['video', 'audio'], () => import('./viewers/MediaFile'));
  registerPane(['csv'], () => import('./csv/CsvFile'));
  registerPane(['pdf'], () => import('./viewers/pdf/PdfFile'));
  registerPane(['drawing'], () => import('./drawing/DrawingFile'));
  registerPane(['web'], () => import('./html/PageEditFrame'));
  // Another window moved or renamed an entry of this workspace: follow it.
  listen<MovedEvent>(SOURCES_MOVED, (event) => {
    if (!event || event.by === rt.label || event.workspace !== rt.state.get().workspace) return;
    rt.state.moved(event.from, event.to);
    rt.state.refreshTree();
  });
  return {
    views: { '/sources': () => import('./SourcesPage') },
    saves: saveCoordinator(),
    sources: bridge(),
    slots: { ContextMenu: ContextMenuHost },
    extension: { VaultSettings },
    startup: {
      connectSourcesStores: options.database
        ? () => {
            bookmarksRuntime().connect(new BookmarkRows(options.database!, desktopOs.get()));
            const highlights = new HighlightStore(options.database!);
            connectPdfHighlights(highlights);
            connectFileAnnotations(highlights);
          }
        : undefined,
      ...fileHistoryHooks(rt, options.database),
      takeOpenedFiles: rt.isMain ? () => openedFiles(options.pageBusy ?? (() => false)).start() : undefined,
    },
  };
}
