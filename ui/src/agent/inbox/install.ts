// Start-up of the local agent inbox in a window: the main window prunes and loads it, then pulls
// the wiki's inbox once the wiki is loaded; every window re-reads it on "wiki-changed".
import type { Wiki } from '../../wiki/store';
import { AgentInbox, type AgentInboxRows } from './agentInbox';

export function connectAgentInbox(wiki: Wiki, rows: AgentInboxRows, log: Pick<Console, 'warn'> = console, session: Pick<Storage, 'getItem' | 'setItem'> | null = null) {
  const inbox = new AgentInbox(rows, log, Date.now, session);
  wiki.configureFiling({ localInbox: () => inbox });

  const whenHydrated = () =>
    new Promise<void>((resolve) => {
      if (wiki.get().hydrated) return resolve();
      const stop = wiki.state.subscribe(() => {
        if (!wiki.get().hydrated) return;
        stop();
        resolve();
      });
    });

  /** `AgentInboxStartup`: prune, load, and pull once the wiki is loaded. */
  async function startAgentInbox(): Promise<void> {
    await inbox.prune().catch((e) => log.warn('[agent inbox] prune failed', e));
    await inbox.items();
    void whenHydrated().then(() => wiki.loadInbox()).catch((e) => log.warn('[inbox] background pull failed', e));
  }

  /** `AgentInboxReload`: a "wiki-changed" naming the agent inbox. */
  async function reloadAgentInbox(reopened: readonly string[] = []): Promise<void> {
    for (const id of reopened) inbox.markHandled(id);
    if (!inbox.loaded) return;
    try {
      await inbox.items();
      if (wiki.get().hydrated) {
        await wiki.publishLocalInbox();
        await wiki.loadInbox();
      }
    } catch {
      // ignored: the next pull reads the rows again
    }
  }

  return { inbox, rows, startAgentInbox, reloadAgentInbox };
}
