// The Sources view's store, one per window: the open workspace, up to four tabs with their
// back and forward history, the layout, web tabs, recent files, agent context marks and the
// file tree's state. The main window keeps tabs and recent files in local storage.
import { createStore, type Store } from '../../shared/store';
import { isSavedWebPage } from '../files/kind';
import { isAtOrUnder } from '../files/names';
import { isOutsideKey } from '../opened/takeOpened';

export const TAB_LIMIT = 4;
export const HISTORY_LIMIT = 50;
export const RECENT_LIMIT = 20;
export const TABS_KEY = 'varzo.desktop.tabs.';
export const RECENT_KEY = 'varzo.desktop.recent.';
export const OPEN_FILE_KEY = 'varzo.desktop.openFile.';
export const TREE_SORT_KEY = 'varzo.desktop.treeSort';

export type Layout = 'single' | 'row' | 'column';
export type TreeSort = 'name' | 'time';
export type CreateKind = 'note' | 'drawing' | 'folder';
export type WebTab = { url: string; title: string };
export type TabHistory = { back: string[]; forward: string[] };
export type RecentFile = { path: string; at: number };

export type SourcesData = {
  workspace: string | null;
  ready: boolean;
  tabs: string[];
  activeTab: number;
  openPath: string | null;
  layout: Layout;
  web: Record<string, WebTab>;
  history: Record<string, TabHistory>;
  recent: RecentFile[];
  mentions: string[];
  excluded: string[];
  included: string[];
  selectedDir: string;
  creating: { dir: string; kind: CreateKind; newTab: boolean } | null;
  renaming: string | null;
  deleting: { path: string; name: string; isDir: boolean } | null;
  placed: string[];
  treeExpand: { all: boolean; n: number };
  treeVersion: number;
  treeSort: TreeSort;
  treeNotice: string | null;
  revealed: { path: string } | null;
  historyFor: string | null;
  dragging: string | null;
  overTabs: boolean;
  movingTab: string | null;
};

export type SourcesDeps = {
  isMain: boolean;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  now: () => number;
  webSaveFormat: () => string;
  /** The file behind a tab is gone and still holds unsaved text. */
  goneWithDraft: (key: string) => boolean;
  /** The file named by the window's start address, taken once. */
  takeStartFile: () => string | null;
  randomId?: () => string;
  /** The proposal stores follow moved and removed paths. */
  pathsMoved?: (from: string, to: string) => void;
  pathsRemoved?: (path: string) => void;
};

export const isWebKey = (key: string) => key.startsWith('web:');
export const webId = (key: string) => key.slice(4);
const isFileKey = (key: string) => !isWebKey(key) && !isOutsideKey(key);
const same = (a: string, b: string) => a.normalize('NFC') === b.normalize('NFC');
const last = <T>(list: T[], n: number) => (list.length > n ? list.slice(list.length - n) : list);

function randomBase36(): string {
  let id = '';
  for (let i = 0; i < 8; i++) id += Math.floor(Math.random() * 36).toString(36);
  return id;
}

function initial(treeSort: TreeSort): SourcesData {
  return {
    workspace: null,
    ready: false,
    tabs: [],
    activeTab: 0,
    openPath: null,
    layout: 'single',
    web: {},
    history: {},
    recent: [],
    mentions: [],
    excluded: [],
    included: [],
    selectedDir: '',
    creating: null,
    renaming: null,
    deleting: null,
    placed: [],
    treeExpand: { all: false, n: 0 },
    treeVersion: 0,
    treeSort,
    treeNotice: null,
    revealed: null,
    historyFor: null,
    dragging: null,
    overTabs: false,
    movingTab: null,
  };
}

function readJson(storage: SourcesDeps['storage'], key: string): unknown {
  try {
    const text = storage.getItem(key);
    return text === null ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

type StoredTabs = { tabs: string[]; active: number; layout: Layout; web: Record<string, WebTab> };

/** Reads a stored tabs record: valid keys only, at most four, the layout and active index checked. */
export function parseTabs(value: unknown): StoredTabs | null {
  if (typeof value !== 'object' || value === null) return null;
  const rec = value as Record<string, unknown>;
  if (!Array.isArray(rec.tabs)) return null;
  const storedWeb = typeof rec.web === 'object' && rec.web !== null ? (rec.web as Record<string, unknown>) : {};
  const tabs: string[] = [];
  const web: Record<string, WebTab> = {};
  for (const key of rec.tabs) {
    if (typeof key !== 'string' || key === '' || isOutsideKey(key) || tabs.includes(key)) continue;
    if (isWebKey(key)) {
      const entry = storedWeb[webId(key)] as Record<string, unknown> | undefined;
      if (typeof entry?.url !== 'string') continue;
      web[webId(key)] = { url: entry.url, title: typeof entry.title === 'string' ? entry.title : '' };
    }
    tabs.push(key);
    if (tabs.length === TAB_LIMIT) break;
  }
  for (const id of Object.keys(web)) if (!tabs.includes('web:' + id)) delete web[id];
  const layout: Layout = rec.layout === 'row' || rec.layout === 'column' ? rec.layout : 'single';
  const stored = typeof rec.active === 'number' && Number.isFinite(rec.active) ? Math.trunc(rec.active) : 0;
  const active = Math.max(0, Math.min(stored, tabs.length - 1));
  return { tabs, active, layout, web };
}

function parseRecent(value: unknown): RecentFile[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((e): e is RecentFile => typeof e?.path === 'string' && typeof e?.at === 'number' && !isOutsideKey(e.path))
    .slice(0, RECENT_LIMIT);
}

export type SourcesState = ReturnType<typeof createSourcesState>;

export function createSourcesState(deps: SourcesDeps) {
  const storedSort = (() => {
    try {
      return deps.storage.getItem(TREE_SORT_KEY) === 'time' ? 'time' : 'name';
    } catch {
      return 'name';
    }
  })();
  const store: Store<SourcesData> = createStore(initial(storedSort));
  const randomId = deps.randomId ?? randomBase36;
  const get = () => store.get();

  const savedPage = (key: string) => isFileKey(key) && isSavedWebPage(key, deps.webSaveFormat());
  // Web tabs and saved web pages take no part in tab history.
  const historyless = (key: string) => isWebKey(key) || savedPage(key);

  function write(key: string, value: unknown): void {
    try {
      deps.storage.setItem(key, JSON.stringify(value));
    } catch {
      // storage that cannot be written is ignored
    }
  }

  function persist(prev: SourcesData, next: SourcesData): void {
    if (!deps.isMain || next.workspace === null || !next.ready) return;
    if (prev.tabs !== next.tabs || prev.activeTab !== next.activeTab || prev.layout !== next.layout || prev.web !== next.web) {
      const kept = next.tabs.filter((k) => !isOutsideKey(k) && !(isWebKey(k) && !next.web[webId(k)]?.url));
      const web: Record<string, WebTab> = {};
      for (const k of kept) if (isWebKey(k)) web[webId(k)] = next.web[webId(k)]!;
      const activeKey = next.tabs[next.activeTab];
      let active = activeKey === undefined ? 0 : kept.indexOf(activeKey);
      if (active < 0) active = next.tabs.slice(0, next.activeTab).filter((k) => kept.includes(k)).length;
      write(TABS_KEY + next.workspace, { tabs: kept, active: Math.min(active, Math.max(kept.length - 1, 0)), layout: next.layout, web });
    }
    if (prev.recent !== next.recent) write(RECENT_KEY + next.workspace, next.recent);
  }

  // Every change of the tab list or active index ends here: clamp, note the shown file as
  // recent, and close a version history that belongs to another file.
  function show(next: SourcesData, prevKey: string | null): SourcesData {
    const activeTab = next.tabs.length === 0 ? 0 : Math.max(0, Math.min(next.activeTab, next.tabs.length - 1));
    const openPath = next.tabs[activeTab] ?? null;
    let out: SourcesData = { ...next, activeTab, openPath };
    if (openPath !== null && isFileKey(openPath)) {
      const recent = [{ path: openPath, at: deps.now() }, ...out.recent.filter((r) => !same(r.path, openPath))].slice(0, RECENT_LIMIT);
      out = {
        ...out,
        recent,
        mentions: out.mentions.filter((m) => !same(m, openPath)),
        excluded: out.excluded.filter((m) => !same(m, openPath)),
      };
    }
    if (openPath !== prevKey && out.historyFor !== null && out.historyFor !== openPath) out = { ...out, historyFor: null };
    return out;
  }

  function update(change: (s: SourcesData) => SourcesData, shows = true): void {
    const prev = get();
    let next = change(prev);
    if (next === prev) return;
    if (shows && (next.tabs !== prev.tabs || next.activeTab !== prev.activeTab)) next = show(next, prev.openPath);
    store.set(next);
    persist(prev, next);
  }

  const indexOf = (s: SourcesData, key: string) => s.tabs.findIndex((k) => same(k, key));
  const historyOf = (s: SourcesData, key: string): TabHistory => s.history[key] ?? { back: [], forward: [] };
  const without = <T>(rec: Record<string, T>, ...keys: string[]) => {
    const out = { ...rec };
    for (const k of keys) delete out[k];
    return out;
  };

  // The active tab shows `key` in place of its key; the history travels with the tab. A tab
  // whose vanished file still holds unsaved text is never replaced: the nearest other tab is.
  function replaceActive(state: SourcesData, key: string): SourcesData {
    let s = state;
    if (s.tabs[s.activeTab] !== undefined && deps.goneWithDraft(s.tabs[s.activeTab]!)) {
      const order = s.tabs.map((_, i) => i).sort((a, b) => Math.abs(a - s.activeTab) - Math.abs(b - s.activeTab));
      const other = order.find((i) => !deps.goneWithDraft(s.tabs[i]!));
      if (other === undefined) return s;
      s = { ...s, activeTab: other };
    }
    const old = s.tabs[s.activeTab];
    if (old === undefined) return { ...s, tabs: [key], activeTab: 0 };
    const tabs = s.tabs.slice();
    tabs[s.activeTab] = key;
    let history = without(s.history, old);
    if (!historyless(old) && !historyless(key)) {
      history = { ...history, [key]: { back: last([...historyOf(s, old).back, old], HISTORY_LIMIT), forward: [] } };
    }
    const web = isWebKey(old) ? without(s.web, webId(old)) : s.web;
    return { ...s, tabs, web, history, included: s.included.filter((k) => k !== old) };
  }

  function activateWithFrom(s: SourcesData, index: number, from?: string): SourcesData {
    const key = s.tabs[index]!;
    let history = s.history;
    if (from !== undefined && !historyless(key) && !historyless(from)) {
      const h = historyOf(s, key);
      const back = h.back[h.back.length - 1] === from ? h.back : last([...h.back, from], HISTORY_LIMIT);
      history = { ...history, [key]: { back, forward: [] } };
    }
    return { ...s, activeTab: index, history };
  }

  function append(s: SourcesData, key: string, from?: string): SourcesData {
    const history =
      from !== undefined && !historyless(key) && !historyless(from) ? { ...s.history, [key]: { back: [from], forward: [] } } : s.history;
    return { ...s, tabs: [...s.tabs, key], activeTab: s.tabs.length, history };
  }

  function openIn(s: SourcesData, key: string, from?: string): SourcesData {
    const at = indexOf(s, key);
    if (at >= 0) return activateWithFrom(s, at, from);
    if (s.tabs.length === 0) return { ...s, tabs: [key], activeTab: 0 };
    const active = s.tabs[s.activeTab];
    if (active !== undefined && deps.goneWithDraft(active) && s.tabs.length < TAB_LIMIT) return append(s, key, from);
    return replaceActive(s, key);
  }

  function openNew(s: SourcesData, key: string, from?: string): SourcesData {
    const at = indexOf(s, key);
    if (at >= 0) return activateWithFrom(s, at, from);
    if (s.tabs.length >= TAB_LIMIT) {
      const fromAt = from === undefined ? -1 : indexOf(s, from);
      return openIn(fromAt >= 0 ? { ...s, activeTab: fromAt } : s, key);
    }
    return append(s, key, from);
  }

  function close(s: SourcesData, key?: string): SourcesData {
    const index = key === undefined ? s.activeTab : indexOf(s, key);
    const closing = s.tabs[index];
    if (closing === undefined) return s;
    if (deps.goneWithDraft(closing)) return { ...s, activeTab: index };
    const tabs = s.tabs.filter((_, i) => i !== index);
    let activeTab = s.activeTab;
    if (index < s.activeTab) activeTab -= 1;
    else if (index === s.activeTab) activeTab = Math.min(index, tabs.length - 1);
    return {
      ...s,
      tabs,
      activeTab: Math.max(activeTab, 0),
      history: without(s.history, closing),
      web: isWebKey(closing) ? without(s.web, webId(closing)) : s.web,
      included: s.included.filter((k) => k !== closing),
    };
  }

  function step(s: SourcesData, key: string, dir: 'back' | 'forward'): SourcesData {
    const h = historyOf(s, key);
    const list = h[dir];
    const target = list[list.length - 1];
    const index = indexOf(s, key);
    if (target === undefined || index < 0) return s;
    const open = indexOf(s, target);
    if (open >= 0) return { ...s, activeTab: open };
    const rest = list.slice(0, -1);
    const other = dir === 'back' ? 'forward' : 'back';
    const moved = last([...h[other], key], HISTORY_LIMIT);
    const tabs = s.tabs.slice();
    tabs[index] = target;
    const history = without(s.history, key);
    history[target] = dir === 'back' ? { back: rest, forward: moved } : { back: moved, forward: rest };
    return { ...s, tabs, activeTab: index, history };
  }

  // Rewrites a path at or below `from` to lie below `to`; anything else stays.
  const rebase = (path: string, from: string, to: string) =>
    path === from ? to : path.startsWith(from + '/') ? to + path.slice(from.length) : path;

  function moved(s: SourcesData, from: string, to: string): SourcesData {
    const re = (k: string) => (isFileKey(k) ? rebase(k, from, to) : k);
    const history: Record<string, TabHistory> = {};
    for (const [key, h] of Object.entries(s.history)) {
      const k = re(key);
      if (historyless(k)) continue;
      const keep = (list: string[]) => list.map(re).filter((e) => !historyless(e));
      history[k] = { back: keep(h.back), forward: keep(h.forward) };
    }
    const mentions = s.mentions.map((m) => (m.endsWith('/') ? re(m.slice(0, -1)) + '/' : re(m)));
    return {
      ...s,
      tabs: s.tabs.map(re),
      history,
      recent: s.recent.map((r) => ({ ...r, path: re(r.path) })),
      mentions,
      excluded: s.excluded.map(re),
      included: s.included.map(re),
      selectedDir: s.selectedDir === '' ? '' : re(s.selectedDir),
      placed: s.placed.filter((p) => !isAtOrUnder(p, from) && !isAtOrUnder(p, to)),
    };
  }

  function removed(s: SourcesData, path: string): SourcesData {
    const gone = (k: string) => isFileKey(k) && isAtOrUnder(k, path);
    const tabs = s.tabs.filter((k) => !gone(k));
    const activeKey = s.tabs[s.activeTab];
    const stay = activeKey !== undefined ? tabs.indexOf(activeKey) : -1;
    // A history list loses the removed entries, then an entry equal to the one after it (or,
    // at the end, to the tab's own key).
    const prune = (list: string[], own: string) => {
      const kept = list.filter((e) => !gone(e));
      return kept.filter((e, i) => e !== (i + 1 < kept.length ? kept[i + 1] : own));
    };
    const history: Record<string, TabHistory> = {};
    for (const [key, h] of Object.entries(s.history)) {
      if (gone(key)) continue;
      history[key] = { back: prune(h.back, key), forward: prune(h.forward, key) };
    }
    const mention = (m: string) => !gone(m.endsWith('/') ? m.slice(0, -1) : m);
    return {
      ...s,
      tabs,
      activeTab: stay >= 0 ? stay : s.activeTab,
      history,
      recent: s.recent.filter((r) => !gone(r.path)),
      mentions: s.mentions.filter(mention),
      excluded: s.excluded.filter((k) => !gone(k)),
      included: s.included.filter((k) => !gone(k)),
      placed: s.placed.filter((p) => !gone(p)),
      selectedDir: s.selectedDir !== '' && gone(s.selectedDir) ? '' : s.selectedDir,
      historyFor: s.historyFor !== null && gone(s.historyFor) ? null : s.historyFor,
    };
  }

  function setWorkspace(workspace: string | null): void {
    const s = get();
    if (s.ready && s.workspace === workspace) return;
    let tabs: string[] = [];
    let activeTab = 0;
    let layout: Layout = 'single';
    let web: Record<string, WebTab> = {};
    let recent: RecentFile[] = [];
    if (workspace !== null) {
      if (deps.isMain) {
        const stored = parseTabs(readJson(deps.storage, TABS_KEY + workspace));
        if (stored) ({ tabs, active: activeTab, layout, web } = stored);
        else {
          const single = readJson(deps.storage, OPEN_FILE_KEY + workspace);
          if (typeof single === 'string' && single !== '' && !isOutsideKey(single)) tabs = [single];
        }
      }
      recent = parseRecent(readJson(deps.storage, RECENT_KEY + workspace));
    }
    const prev = get();
    const next: SourcesData = {
      ...initial(prev.treeSort),
      workspace,
      ready: true,
      tabs,
      activeTab,
      layout,
      web,
      recent,
      treeVersion: prev.treeVersion + 1,
      treeExpand: prev.treeExpand,
    };
    store.set({ ...next, openPath: tabs[activeTab] ?? null });
    const start = deps.takeStartFile();
    if (start !== null) openInNewTab(start);
  }

  function openInNewTab(key: string, from?: string): void {
    update((s) => openNew(s, key, from));
  }

  return {
    store,
    get,
    setWorkspace,
    open: (key: string, from?: string) => update((s) => openIn(s, key, from)),
    openInNewTab,
    openWeb(url: string): string {
      const key = 'web:' + randomId();
      update((s) => {
        const withWeb = { ...s, web: { ...s.web, [webId(key)]: { url, title: '' } } };
        return s.tabs.length >= TAB_LIMIT ? replaceActive(withWeb, key) : append(withWeb, key);
      });
      return key;
    },
    updateWeb(id: string, change: Partial<WebTab>): void {
      update((s) => {
        const old = s.web[id];
        if (!old) return s;
        const next = { url: change.url ?? old.url, title: change.title ?? old.title };
        return next.url === old.url && next.title === old.title ? s : { ...s, web: { ...s.web, [id]: next } };
      });
    },
    activate: (index: number) => update((s) => (index >= 0 && index < s.tabs.length && index !== s.activeTab ? { ...s, activeTab: index } : s)),
    close: (key?: string) => update((s) => close(s, key)),
    moveTab(from: number, to: number): void {
      update((s) => {
        if (from === to || from < 0 || to < 0 || from >= s.tabs.length || to >= s.tabs.length) return s;
        const active = s.tabs[s.activeTab];
        const tabs = s.tabs.slice();
        const [key] = tabs.splice(from, 1);
        tabs.splice(to, 0, key!);
        return { ...s, tabs, activeTab: active === undefined ? 0 : tabs.indexOf(active) };
      });
    },
    setLayout: (layout: Layout) => update((s) => (s.layout === layout ? s : { ...s, layout })),
    goBack: (key: string) => update((s) => step(s, key, 'back')),
    goForward: (key: string) => update((s) => step(s, key, 'forward')),
    moved(from: string, to: string): void {
      update((s) => moved(s, from, to));
      deps.pathsMoved?.(from, to);
    },
    removed(path: string): void {
      update((s) => removed(s, path));
      deps.pathsRemoved?.(path);
    },
    mention: (path: string) => update((s) => (s.mentions.includes(path) ? s : { ...s, mentions: [...s.mentions, path] })),
    unmention: (path: string) => update((s) => ({ ...s, mentions: s.mentions.filter((m) => m !== path) })),
    /** The active tab is in the agent's context unless taken out; other tabs only when put in. */
    toggleContext(key: string): void {
      update((s) => {
        if (s.tabs[s.activeTab] === key) {
          const out = s.excluded.includes(key);
          return { ...s, excluded: out ? s.excluded.filter((k) => k !== key) : [...s.excluded, key] };
        }
        const inside = s.included.includes(key);
        return { ...s, included: inside ? s.included.filter((k) => k !== key) : [...s.included, key] };
      });
    },
    select: (dir: string) => update((s) => (s.selectedDir === dir ? s : { ...s, selectedDir: dir })),
    startCreate: (kind: CreateKind, dir?: string, options: { newTab?: boolean } = {}) =>
      update((s) => ({ ...s, creating: { kind, dir: dir ?? s.selectedDir, newTab: options.newTab ?? false }, renaming: null })),
    cancelCreate: () => update((s) => (s.creating === null ? s : { ...s, creating: null })),
    startRename: (path: string) => update((s) => ({ ...s, renaming: path, creating: null })),
    cancelRename: () => update((s) => (s.renaming === null ? s : { ...s, renaming: null })),
    askDelete: (entry: SourcesData['deleting']) => update((s) => ({ ...s, deleting: entry })),
    openHistory: (path: string) => update((s) => ({ ...s, historyFor: path })),
    closeHistory: () => update((s) => (s.historyFor === null ? s : { ...s, historyFor: null })),
    place: (path: string) => update((s) => (s.placed.includes(path) ? s : { ...s, placed: [...s.placed, path] })),
    unplace: (prefix?: string) =>
      update((s) => {
        const placed = prefix === undefined ? [] : s.placed.filter((p) => !p.startsWith(prefix));
        return placed.length === s.placed.length ? s : { ...s, placed };
      }),
    toggleExpandAll: () =>
      update((s) => {
        const all = !s.treeExpand.all;
        return { ...s, treeExpand: { all, n: s.treeExpand.n + 1 }, placed: all ? s.placed : [] };
      }),
    refreshTree: () => update((s) => ({ ...s, treeVersion: s.treeVersion + 1 })),
    setTreeSort(sort: TreeSort): void {
      if (deps.isMain) {
        try {
          deps.storage.setItem(TREE_SORT_KEY, sort);
        } catch {
          // kept for this page only
        }
      }
      update((s) => ({ ...s, treeSort: sort, placed: [] }));
    },
    reveal: (path: string) => update((s) => ({ ...s, revealed: { path } })),
    setTreeNotice: (text: string | null) => update((s) => (s.treeNotice === text ? s : { ...s, treeNotice: text })),
    setDragging: (path: string | null) => update((s) => (s.dragging === path ? s : { ...s, dragging: path })),
    setOverTabs: (over: boolean) => update((s) => (s.overTabs === over ? s : { ...s, overTabs: over })),
    setMovingTab: (key: string | null) => update((s) => (s.movingTab === key ? s : { ...s, movingTab: key })),
  };
}
