// The Sources view's pieces of one window, made once: the tabs store, the save coordination,
// the path followers, the file-history port and the files pane's layout preferences.
import { vault } from '../desktop/vault';
import { services } from '../frame/registry';
import { workspace } from '../desktop/workspace';
import { fileTreeWidth, TREE_HIDDEN_KEY, TREE_WIDTH_KEY } from '../frame/layout/fileTree';
import { saveFromMain, isMainWindow, windowLabel } from '../frame/window/label';
import { routeFor, takePendingFile } from '../frame/window/routes';
import { windows } from '../desktop/windows';
import { capabilities } from '../shared/platform';
import { createStore, type Store } from '../shared/store';
import { createSaveCoordination, type SaveCoordination } from './saves/coordination';
import { createPathFollowers, type PathFollowers } from './saves/entries';
import { UNCONNECTED_HISTORY, type FileHistory } from './saves/history';
import type { TextFiles } from './saves/textSave';
import { createSourcesState, type SourcesState } from './state/sourcesState';

/** The files pane's width: the stored one (252 by default), within 180 to 480 and at most half the window, rounded. */
export const clampTreeWidth = (width: number | string | null, windowWidth: number) =>
  Math.round(fileTreeWidth(width === null ? null : String(width), windowWidth));

export type PanePrefs = { treeWidth: number; treeHidden: boolean };

export type SourcesRuntime = {
  state: SourcesState;
  saves: SaveCoordination;
  followers: PathFollowers;
  /** The file history; it does nothing until connected. */
  history: FileHistory;
  connectHistory: (history: FileHistory) => void;
  prefs: Store<PanePrefs>;
  setTreeWidth: (width: number, store: boolean) => void;
  toggleTree: () => void;
  textFiles: TextFiles;
  label: string;
  isMain: boolean;
  /** The interface zoom factor (positions from the window are divided by it). */
  zoom: () => number;
  setZoom: (zoom: () => number) => void;
  /** The coding agent, once subsystem 4 connects it: whether one is set up. */
  agent: { setUp: () => boolean; setupPending: () => boolean };
  openInNewWindow: (path: string) => Promise<void>;
};

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

let runtime: SourcesRuntime | null = null;

export function sourcesRuntime(): SourcesRuntime {
  if (runtime) return runtime;
  let history: FileHistory = UNCONNECTED_HISTORY;
  let zoom = () => 1;
  let state: SourcesState | null = null;
  const saves = createSaveCoordination({
    workspace: () => state?.get().workspace ?? null,
    openWorkspace: async () => (await vault.status()).workspacePath ?? null,
    flushPages: () => services.flushPageWrites(),
  });
  state = createSourcesState({
    isMain: isMainWindow(),
    storage: localStorage,
    now: () => Date.now(),
    webSaveFormat: () => capabilities.get().webSaveFormat,
    goneWithDraft: (key) => saves.goneWithDraft(key),
    takeStartFile: takePendingFile,
  });
  const prefs = createStore<PanePrefs>({
    treeWidth: clampTreeWidth(readStorage(TREE_WIDTH_KEY), window.innerWidth),
    treeHidden: readStorage(TREE_HIDDEN_KEY) === '1',
  });
  const s = state;
  const followers = createPathFollowers();
  // Kept versions follow their files; a failure is logged and stops nothing.
  followers.register('versions', {
    moved: (workspace, from, to) =>
      history.moveFileVersions(workspace, from, to).catch((error: unknown) => console.warn('[history] not moved', error)),
    removed: (workspace, path) =>
      history.deleteFileVersions(workspace, path).catch((error: unknown) => console.warn('[history] not deleted', error)),
  });
  runtime = {
    state: s,
    saves,
    followers,
    history: {
      keepTextVersion: (...a) => history.keepTextVersion(...a),
      keepTextNow: (...a) => history.keepTextNow(...a),
      moveFileVersions: (...a) => history.moveFileVersions(...a),
      deleteFileVersions: (...a) => history.deleteFileVersions(...a),
    },
    connectHistory: (h) => (history = h),
    prefs,
    setTreeWidth(width, store) {
      const w = clampTreeWidth(width, window.innerWidth);
      prefs.set((p) => ({ ...p, treeWidth: w }));
      if (store) saveFromMain(TREE_WIDTH_KEY, String(w));
    },
    toggleTree() {
      const hidden = !prefs.get().treeHidden;
      prefs.set((p) => ({ ...p, treeHidden: hidden }));
      saveFromMain(TREE_HIDDEN_KEY, hidden ? '1' : null);
    },
    textFiles: {
      read: (path) => workspace.readFile(path),
      write: (path, content, recreate) => workspace.writeText(path, content, recreate),
    },
    label: windowLabel(),
    isMain: isMainWindow(),
    zoom: () => zoom(),
    setZoom: (next) => (zoom = next),
    agent: { setUp: () => false, setupPending: () => false },
    openInNewWindow: async (path) => {
      try {
        await windows.open(routeFor({ file: path }));
      } catch (error) {
        console.error('[window] could not open', error);
      }
    },
  };
  return runtime;
}

export function resetSourcesRuntimeForTest(next: SourcesRuntime | null = null): void {
  runtime = next;
}
