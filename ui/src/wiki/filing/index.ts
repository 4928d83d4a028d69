// The filing store actions over one window's WikiStore.
import type { WikiCore } from '../store/wikiStore';
import { shelveActions } from '../contents/shelve';
import { mergeActions } from '../pages/merge';
import { changesetActions } from './changeset';
import { changeRunActions } from './changeRun';
import { commitActions } from './commit';
import { filingContext, type ChatbotConnection, type FilingDeps, type PageActions } from './context';
import { inboxActions } from './inbox';
import { journalActions } from './journal';
import { pageChangeActions } from './pageChanges';

export function filingActions(core: WikiCore, pages: PageActions, deps: FilingDeps = {}) {
  const ctx = filingContext(core, pages, deps);
  const run = changeRunActions(core);
  const merge = mergeActions(core, { captureVersion: (p) => ctx.keepVersion(p) });
  const commit = commitActions(ctx);
  let inbox: ReturnType<typeof inboxActions> | null = null;
  const changes = changesetActions(ctx, {
    mergeNodes: merge.mergeNodes,
    discardInboxItem: (item) => inbox!.discardInboxItem(item),
    startChangeRun: (ids) => run.openChangeRun(ids),
  });
  inbox = inboxActions(ctx, { commitIngest: commit.commitIngest, applyChangeset: changes.applyChangeset, starterItem: () => deps.starterItem?.() ?? null });
  const pageChanges = pageChangeActions(ctx, { applyChangeset: changes.applyChangeset });
  const journal = journalActions(ctx, { beginReview: (id) => inbox!.beginInboxReview(id) });
  const shelve = shelveActions(core, { refreshUndo: () => journal.refreshUndo(), queuePush: () => deps.pushSoon?.() });
  return {
    ...run, ...merge, ...shelve, ...pageChanges, ...commit, ...changes, ...inbox, ...journal,
    /** The connect card's addresses; none is built in. */
    connectLinks: () => deps.siteLinks?.() ?? null,
    /** Whether a chatbot is connected to the account; a failed look answers "unknown". */
    async chatbotConnection(): Promise<ChatbotConnection> {
      if (!deps.chatbotConnection) return 'none';
      try {
        return await deps.chatbotConnection();
      } catch (e) {
        core.log.warn('[inbox] connections not read', e);
        return 'unknown';
      }
    },
    /** The start-up hands in the inbox ports and settings once they exist. */
    configureFiling(next: Partial<FilingDeps>) {
      Object.assign(deps, next);
    },
  };
}
