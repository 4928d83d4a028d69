// The wiki's side of one app window: its storage notices in the frame, and the wiring of its
// Repository to the other windows through the event plug-in (change notes, restore events),
// the focus look for outside edits, the flush-writes slot and the page-hide send.
import { createElement, lazy } from 'react';
import { emit, listen } from '../desktop/transport';
import type { Services } from '../frame/registry';
import { createStorageNotices, wireWindow, type WindowWiring, type WiredRepository, type WiredStore } from '../wiki/repository/consistency';
import { PageWriteNotice, RestoreNotice } from '../wiki/views/StorageNotices';

export const storageNotices = createStorageNotices();
let wiring: WindowWiring | null = null;

/** The notices (page-write before restore) and the flush slot, handed to the frame at start-up. */
export function wikiWindowServices(): Partial<Services> {
  return {
    notices: [
      { id: 'page-write', showing: storageNotices.pageWriteShowing, View: () => createElement(PageWriteNotice, { notices: storageNotices }) },
      { id: 'restore', showing: storageNotices.restoreShowing, View: () => createElement(RestoreNotice, { notices: storageNotices }) },
    ],
    flushPageWrites: () => wiring?.flush() ?? Promise.resolve(),
    settingsContent: { 'settings.backupTitle': lazy(() => import('../wiki/views/BackupSection')) },
  };
}

/**
 * Wires the window's Repository once, right after the start-up made and installed it;
 * `reloadAgentInbox` re-reads the local agent inbox when another window changed its rows.
 */
export function wireWikiWindow(repo: WiredRepository, store: WiredStore, label: string, reloadAgentInbox?: (reopened: string[]) => Promise<void>): WindowWiring {
  wiring?.dispose();
  const w = wireWindow({ repo, store, notices: storageNotices, reloadAgentInbox, events: { label, emit, listen: (event, handler) => listen(event, handler) } });
  window.addEventListener('focus', () => w.focused());
  window.addEventListener('pagehide', () => w.hidden());
  wiring = w;
  return w;
}
