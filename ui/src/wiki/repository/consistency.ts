/**
 * Cross-window consistency: this window's Repository hooks turned into events for the other app
 * windows ("wiki-changed", "restore-started", "kb-replaced", "restore-pending"), the reloads those
 * events ask for, and the two storage notices (a page that could not be saved, restore files that
 * still wait).
 */
import { createStore, type Store } from '../../shared/store';
import type { Logger } from '../data/scriptBatch';
import type { Node, RowSet } from '../records';
import { isEmptyRowSet, mergeRowSets, type RepositoryHooks } from './repository';

export const NOTE_DELAY_MS = 50;
export const FLUSH_WAIT_MS = 2000;

/** The framework's event plug-in as one window sees it; `emit` reaches every window, this one too. */
export interface WindowEvents {
  label: string;
  emit(event: string, payload?: unknown): Promise<void>;
  /** answers the unlisten function; may throw when the window cannot listen */
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

/** What the wiring needs of the window's Repository. */
export interface WiredRepository extends RepositoryHooks {
  idle?(): Promise<void>;
  markExternalEdits?(volumeId?: string): Promise<number>;
  settleRuns?(): Promise<void>;
  stillWaiting?(files: string[]): Promise<string[]>;
}

/** What the wiring needs of the window's WikiStore. */
export interface WiredStore {
  state: Pick<Store<{ hydrated: boolean; activeTreeId: string }>, 'get' | 'subscribe'>;
  reloadRows(rows: RowSet): Promise<void>;
  reloadKnowledgeBase(): Promise<void>;
}

// ---- notices ------------------------------------------------------------------------------------
export interface PageWriteEntry {
  id: string;
  title: string;
  reason: string;
}
export interface RestoreNoticeState {
  files: string[];
  dismissed: boolean;
}

export function createStorageNotices() {
  const pageWrite = createStore<PageWriteEntry[]>([]);
  const restore = createStore<RestoreNoticeState>({ files: [], dismissed: false });
  const derived = <T>(source: Store<T>, pick: (v: T) => boolean): Store<boolean> => ({
    get: () => pick(source.get()),
    set() {},
    subscribe: (l) => source.subscribe(l),
  });
  return {
    pageWrite,
    restore,
    pageWriteShowing: derived(pageWrite, (l) => l.length > 0),
    restoreShowing: derived(restore, (r) => r.files.length > 0 && !r.dismissed),
    failed(entry: PageWriteEntry) {
      pageWrite.set((l) => [...l.filter((e) => e.id !== entry.id), entry]);
    },
    written(id: string) {
      if (pageWrite.get().some((e) => e.id === id)) pageWrite.set((l) => l.filter((e) => e.id !== id));
    },
    dismissPageWrite() {
      pageWrite.set([]);
    },
    /** A dismissed notice stays hidden unless the new list is longer than the old one. */
    setRestoreFiles(files: string[]) {
      restore.set((r) => ({ files, dismissed: r.dismissed && files.length <= r.files.length }));
    },
    dismissRestore() {
      restore.set((r) => ({ ...r, dismissed: true }));
    },
  };
}
export type StorageNotices = ReturnType<typeof createStorageNotices>;

// ---- payloads from other windows ----------------------------------------------------------------
const ROW_LISTS = ['nodes', 'quizzes', 'translations', 'annotations', 'reviewLog', 'agentInboxReopened'] as const;
const texts = (v: unknown): string[] | undefined => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : undefined);

/** The RowSet of a received "wiki-changed", without `from` and without anything that is not one. */
export function rowSetOf(payload: Record<string, unknown>): RowSet {
  const out: RowSet = {};
  for (const k of ROW_LISTS) {
    const l = texts(payload[k]);
    if (l && l.length > 0) out[k] = l;
  }
  if (payload.trees === true) out.trees = true;
  if (payload.agentInbox === true) out.agentInbox = true;
  return out;
}

/** A runner that never overlaps itself; a request while it runs runs once more afterwards. */
function singleFlight(run: () => Promise<void>): () => Promise<void> {
  let running: Promise<void> | null = null;
  let again = false;
  const loop = async () => {
    do {
      again = false;
      await run();
    } while (again);
  };
  return () => {
    if (running) {
      again = true;
      return running;
    }
    running = loop().finally(() => {
      running = null;
    });
    return running;
  };
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export interface WiringOptions {
  repo: WiredRepository;
  store: WiredStore;
  events: WindowEvents;
  notices: StorageNotices;
  log?: Logger;
  /** re-reads the local agent inbox (reopened ids count as handled before) and republishes it */
  reloadAgentInbox?: (reopened: string[]) => Promise<void>;
}

/** Wires one window; answers the flush-writes hook, the page-hide send and the unwiring. */
export function wireWindow(o: WiringOptions) {
  const { repo, store, events, notices } = o;
  const log = o.log ?? { warn: (m: string, ...d: unknown[]) => console.warn(m, ...d) };
  const label = events.label;
  const offs: (() => void)[] = [];
  const listen = (event: string, warning: string, handler: (payload: unknown) => void) => {
    try {
      offs.push(events.listen(event, handler));
    } catch (e) {
      log.warn(warning, e);
    }
  };

  // sending "wiki-changed"
  let pending: RowSet = {};
  let timer: ReturnType<typeof setTimeout> | null = null;
  let latest: Promise<void> = Promise.resolve();
  const sendNow = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    const rows = pending;
    pending = {};
    if (isEmptyRowSet(rows)) return;
    latest = events.emit('wiki-changed', { ...rows, from: label }).catch((e) => log.warn('[wiki-changed] not sent', e));
  };
  const note = (rows: RowSet) => {
    pending = mergeRowSets(pending, rows);
    timer ??= setTimeout(sendNow, NOTE_DELAY_MS);
  };

  // receiving "wiki-changed"
  let waiting: RowSet | null = null;
  const reloadOnce = async (rows: RowSet) => {
    if (rows.agentInbox || rows.agentInboxReopened) await o.reloadAgentInbox?.(rows.agentInboxReopened ?? []).catch(() => undefined);
    const { agentInbox: _a, agentInboxReopened: _r, ...part } = rows;
    if (!isEmptyRowSet(part)) await store.reloadRows(part);
  };
  const reloadRows = singleFlight(async () => {
    const rows = waiting;
    waiting = null;
    if (rows) await reloadOnce(rows).catch((e) => log.warn('[wiki-changed] reload failed', e));
  });
  listen('wiki-changed', '[wiki-changed] not listening', (payload) => {
    if (!payload || typeof payload !== 'object') return;
    const p = payload as Record<string, unknown>;
    if (p.from === label) return;
    waiting = mergeRowSets(waiting ?? {}, rowSetOf(p));
    void reloadRows();
  });

  // restore notice and events
  let noticeQueue: Promise<void> = Promise.resolve();
  const showWaiting = (files: string[]) => {
    noticeQueue = noticeQueue.then(async () => {
      let narrowed = files;
      try {
        if (repo.stillWaiting) narrowed = await repo.stillWaiting(files);
      } catch {
        narrowed = files;
      }
      notices.setRestoreFiles(narrowed);
    });
    return noticeQueue;
  };
  const whenHydrated = () =>
    store.state.get().hydrated
      ? Promise.resolve()
      : new Promise<void>((resolve) => {
          const off = store.state.subscribe(() => {
            if (!store.state.get().hydrated) return;
            off();
            resolve();
          });
        });
  const reloadAll = singleFlight(async () => {
    await whenHydrated();
    await store.reloadKnowledgeBase().catch((e) => log.warn('[restore] reload after a restore failed', e));
  });
  const settle = () => void repo.settleRuns?.().catch((e) => log.warn('[restore] settle failed', e));
  listen('restore-pending', '[restore] not listening for the notice', (payload) => {
    const files = texts(payload);
    if (files) void showWaiting(files);
  });
  listen('restore-started', '[restore] not listening for restores', settle);
  listen('window-destroyed', '[restore] not listening for closed windows', settle);
  listen('kb-replaced', '[restore] not listening for restores', (payload) => {
    const from = payload && typeof payload === 'object' ? (payload as { from?: unknown }).from : null;
    if (from !== label) void reloadAll();
  });

  // the Repository's hooks
  repo.onWrite = note;
  repo.onOutsideEdits = (ids) => {
    note({ nodes: ids });
    store.reloadRows({ nodes: ids }).catch((e) => log.warn('[wiki-changed] reload failed', e));
  };
  repo.onPageWriteFailed = (page: Node, error: unknown) => notices.failed({ id: page.id, title: page.title, reason: messageOf(error) });
  repo.onPageWritten = (id) => notices.written(id);
  repo.onRestorePending = (files) => {
    void showWaiting(files);
    events.emit('restore-pending', files).catch((e) => log.warn('[restore] notice not sent', e));
  };
  repo.onRestoreStarted = () => {
    events.emit('restore-started').catch((e) => log.warn('[restore] start not sent', e));
  };
  repo.onKnowledgeBaseReplaced = (foundBySettle) => {
    events.emit('kb-replaced', { from: foundBySettle ? null : label }).catch((e) => log.warn('[restore] replacement not sent', e));
  };

  return {
    /** On focus: look for outside edits of the active volume. */
    focused() {
      const s = store.state.get();
      if (!s.hydrated || !s.activeTreeId || !repo.markExternalEdits) return;
      repo.markExternalEdits(s.activeTreeId).catch((e) => log.warn('[wiki-changed] could not look at page files', e));
    },
    /** The frame's flush-writes slot: the Repository idle or 2 s, then the pending note at once. */
    async flush() {
      let t: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([
        (repo.idle?.() ?? Promise.resolve()).catch(() => undefined),
        new Promise<void>((r) => (t = setTimeout(r, FLUSH_WAIT_MS))),
      ]);
      clearTimeout(t);
      sendNow();
      await latest;
    },
    /** The page is going away: send the pending note now. */
    hidden: sendNow,
    /** waits for the queued notice updates (tests) */
    noticesSettled: () => noticeQueue,
    dispose() {
      for (const off of offs.splice(0)) off();
      if (timer) clearTimeout(timer);
    },
  };
}
export type WindowWiring = ReturnType<typeof wireWindow>;
