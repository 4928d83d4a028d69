// What the filing store actions share: the ports, the ledgers, the routing of item writes, the
// inbox list, kept versions, snapshots and undo records.
import type { ActionLogEntry, Node } from '../records';
import { versionActions } from '../pages/versions';
import type { pageActions } from '../pages/actions';
import type { WikiCore } from '../store/wikiStore';
import { volumeEdges } from '../store/links';
import { NEW_FLAGS_KEY, UPDATED_FLAGS_KEY, writeFlagList } from '../pages/flags';
import { isLocalId, isStarter, Ledgers, type HostedInbox, type InboxItem, type LocalInbox, type ResolveStatus } from './inboxCore';
import type { FilingCandidate } from './reader';

export interface FilingDeps {
  localInbox?: () => LocalInbox | null;
  hosted?: () => HostedInbox | null;
  userId?: () => string | null;
  /** Asks the cloud sync for a push soon. */
  pushSoon?: () => void;
  uuid?: () => string;
  /** Only the main window pulls in the background and imports automatically. */
  mainWindow?: boolean;
  /** The desktop setting of automatic import. */
  reviewSetting?: { get(): string | null; set(value: string | null): void } | null;
  /** The starter item while it is offered. */
  starterItem?: () => InboxItem | null;
  /** Pins the starter item's candidates to the starter pages. */
  pinStarter?: (candidates: FilingCandidate[]) => FilingCandidate[] | Promise<FilingCandidate[]>;
  /** The fixed id of a starter quiz, by page id and prompt. */
  starterQuizId?: (pageId: string, prompt: string) => string | null;
  /** After the starter item was filed, with the pages written. */
  starterFiled?: (pages: readonly Node[]) => void;
  /** The maker's site and the ChatGPT app directory entry, from the account settings. */
  siteLinks?: () => SiteLinks | null;
  /** Whether a chatbot is connected to the account ("none" without a session). */
  chatbotConnection?: () => Promise<ChatbotConnection>;
}

export interface SiteLinks {
  makerSiteUrl: string;
  chatgptAppUrl: string;
}
export type ChatbotConnection = 'connected' | 'none' | 'unknown';

/** What an accept wrote to one page; an undo needs the page to still read so. */
export interface AppliedSnapshot {
  nodeId: string;
  body: string;
  title: string;
  categoryPath: string;
  summary?: string;
  tags?: string[];
  links?: string[];
}

export interface Inverse {
  kind: 'move' | 'update_page' | 'edit_quizzes' | 'delete' | 'rename' | 'add_page' | 'merge';
  targetId: string;
  before?: unknown;
}

export const snapshotOf = (n: Node): AppliedSnapshot => ({
  nodeId: n.id, body: n.bodyMd, title: n.title, categoryPath: n.categoryPath, summary: n.summary, tags: [...n.tags], links: [...n.links],
});

export type PageActions = ReturnType<typeof pageActions>;

export function filingContext(core: WikiCore, pages: PageActions, deps: FilingDeps) {
  const { get, set, log } = core;
  const repo = () => core.currentRepository();
  const ledgers = new Ledgers(core.storage, deps.userId ?? (() => null));
  const uuid = deps.uuid ?? (() => crypto.randomUUID());
  const hosted = () => deps.hosted?.() ?? null;
  const local = () => deps.localInbox?.() ?? null;
  const refreshers: { undo: () => Promise<void> } = { undo: async () => {} };
  const recordVersion = versionActions(core).recordNodeVersion;
  /** Items this window resolved; a later apply of one no longer listed does nothing. */
  const resolvedIds = new Set<string>();

  async function resolveItem(id: string, status: ResolveStatus): Promise<void> {
    if (isStarter(id)) return ledgers.setStarter('consumed');
    if (isLocalId(id)) return void (await local()?.resolve(id, status));
    const h = hosted();
    if (!h) return;
    await h.resolveRow(id, status);
    if (status === 'merged') deps.pushSoon?.();
  }

  async function rewriteItem(id: string, payload: unknown): Promise<void> {
    if (isStarter(id)) return;
    if (isLocalId(id)) return void (await local()?.rewrite(id, payload));
    await hosted()?.rewriteRow(id, payload);
  }

  async function reopenItem(id: string): Promise<void> {
    if (isStarter(id)) return ledgers.setStarter(null);
    if (isLocalId(id)) return void (await local()?.reopen(id));
    await hosted()?.reopenRow(id);
  }

  /** Puts the item first in the list, or replaces it. */
  function putItem(item: InboxItem) {
    set((s) => {
      const at = s.inboxItems.findIndex((x) => x.id === item.id);
      if (at < 0) return { inboxItems: [item, ...s.inboxItems] };
      const list = [...s.inboxItems];
      list[at] = item;
      return { inboxItems: list };
    });
  }

  /** Drops the item from the list and closes any review of it. */
  function removeItem(id: string) {
    set((s) => ({
      inboxItems: s.inboxItems.filter((x) => x.id !== id),
      ...(s.pendingReview?.inboxId === id ? { pendingReview: null } : {}),
      ...(s.pendingChangeset?.item.id === id ? { pendingChangeset: null } : {}),
      ...(s.pendingImport?.item.id === id ? { pendingImport: null } : {}),
      ...(s.pendingTranslation?.item.id === id ? { pendingTranslation: null } : {}),
    }));
  }

  /** Keeps an item in the inbox with a smaller payload, marked handled-before. */
  async function holdInInbox(item: InboxItem, payload: unknown): Promise<void> {
    putItem({ ...item, payload, handledBefore: true });
    if (isStarter(item.id)) return;
    if (isLocalId(item.id)) {
      const l = local();
      if (!l) return;
      try {
        await l.reopen(item.id);
        await l.rewrite(item.id, payload);
      } catch (e) {
        log.warn('[inbox] could not hold the local item', e);
      }
      return;
    }
    const h = hosted();
    if (!h) return;
    ledgers.update('reopened', (v) => {
      v[item.id] = { id: item.id, source: item.source, createdAt: item.createdAt, payload, handledBefore: true };
    });
    const type = (payload as { type?: unknown } | null)?.type;
    if (type !== 'changeset') ledgers.update('held', (v) => void (v[item.id] = payload));
    await h.reopenRow(item.id).catch((e) => log.warn('[inbox] could not reopen the held row remotely; the reopened ledger retries it', e));
    await h.rewriteRow(item.id, payload).catch((e) => log.warn('[inbox] could not narrow the held row remotely; the next pull narrows it locally and retries', e));
    deps.pushSoon?.();
  }

  /** Keeps the page's current text as a version before a change (the record rule). */
  async function keepVersion(page: Node, source?: string, intent?: string): Promise<void> {
    await recordVersion(page.id, { source, intent });
  }

  /** Writes one undo record; answers whether it was written. */
  async function writeRecord(record: Omit<ActionLogEntry, 'id' | 'volumeId' | 'at'>, failure: string): Promise<boolean> {
    const entry: ActionLogEntry = { id: uuid(), volumeId: get().activeTreeId, at: core.now(), ...record };
    if (Array.isArray(entry.heldPages) && entry.heldPages.length === 0) delete entry.heldPages;
    try {
      await repo().putActionLog(entry);
      return true;
    } catch (e) {
      log.error(failure, e);
      return false;
    }
  }

  function flagPages(created: readonly string[], touched: readonly string[]) {
    const s = get();
    const newIds = [...s.newNodeIds, ...created.filter((id) => !s.newNodeIds.includes(id))];
    const updated = [...s.updatedNodeIds, ...touched.filter((id) => !newIds.includes(id) && !s.updatedNodeIds.includes(id))];
    set({ newNodeIds: newIds, updatedNodeIds: updated });
    writeFlagList(core.storage, NEW_FLAGS_KEY, newIds);
    writeFlagList(core.storage, UPDATED_FLAGS_KEY, updated);
  }

  /** Installs changed pages in the store and recomputes the active links. */
  function installPages(changed: readonly Node[]) {
    const byId = new Map(changed.map((n) => [n.id, n]));
    set((s) => {
      const nodes = [...s.nodes.map((n) => byId.get(n.id) ?? n), ...changed.filter((n) => !s.nodes.some((x) => x.id === n.id))];
      return { nodes, edges: volumeEdges(nodes, s.activeTreeId) };
    });
  }

  return {
    core, pages, deps, ledgers, uuid, hosted, local, resolveItem, rewriteItem, reopenItem, putItem, removeItem, holdInInbox,
    keepVersion, writeRecord, flagPages, installPages, refreshers, resolvedIds,
  };
}

export type FilingContext = ReturnType<typeof filingContext>;
