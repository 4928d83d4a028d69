// Which pane shows a tab, by the kind of its file. Each viewer or editor registers its kind
// here; a kind without a pane shows the "can't be opened yet" message, which lists only the
// kinds registered.
import { lazy, type ComponentType } from 'react';
import { fileKind, KIND_ORDER, type FileKind } from '../files/kind';

export type PaneProps = {
  /** The tab's key: a workspace path or an "ext:" key. */
  tabKey: string;
  kind: FileKind;
  /** The pane's tab is the active one. */
  active: boolean;
};

/** A web tab ("web:" keys) and saved web pages shown as one. */
export type WebPaneProps = { tabKey: string; url: string | null; active: boolean };

type Loader<P> = () => Promise<{ default: ComponentType<P> }>;

const loaders = new Map<FileKind, Loader<PaneProps>>();
const loaded = new Map<FileKind, ComponentType<PaneProps>>();
const preparers = new Map<FileKind, (path: string) => void>();
let webPane: { load: Loader<WebPaneProps>; component?: ComponentType<WebPaneProps> } | null = null;

/** `prepare`, when given, starts a pane's first work (its read) as its file is about to open. */
export function registerPane(kinds: readonly FileKind[], load: Loader<PaneProps>, prepare?: (path: string) => void): void {
  for (const kind of kinds) {
    loaders.set(kind, load);
    loaded.delete(kind);
    if (prepare) preparers.set(kind, prepare);
    else preparers.delete(kind);
  }
}

/** Lets the pane of a workspace file that is about to be opened in a new tab start its work. */
export function preparePane(path: string): void {
  preparers.get(fileKind(path))?.(path);
}

export function registerWebPane(load: Loader<WebPaneProps>): void {
  webPane = { load };
}

/** The pane of a kind, loaded on first use; null when none is registered. */
export function paneFor(kind: FileKind): ComponentType<PaneProps> | null {
  const load = loaders.get(kind);
  if (!load) return null;
  let pane = loaded.get(kind);
  if (!pane) loaded.set(kind, (pane = lazy(load)));
  return pane;
}

export function webPaneComponent(): ComponentType<WebPaneProps> | null {
  if (!webPane) return null;
  webPane.component ??= lazy(webPane.load);
  return webPane.component;
}

/** The kinds that have a pane, in display order. */
export function openableKinds(): FileKind[] {
  return KIND_ORDER.filter((kind) => loaders.has(kind));
}

export function resetPanesForTest(): void {
  loaders.clear();
  loaded.clear();
  preparers.clear();
  webPane = null;
}
