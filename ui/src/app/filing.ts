// Connects the wiki's inbox in a window: the local agent inbox over the window's repository, the
// desktop setting of automatic import, and, in the main window, the background pull.
import { connectAgentInbox } from '../agent/inbox/install';
import { DESKTOP_AUTO_IMPORT_KEY } from '../wiki/filing/inbox';
import { wikiStore, type Wiki } from '../wiki/store';
import { desktopRepository } from './repository';

function storedSetting(key: string) {
  return {
    get(): string | null {
      try {
        return localStorage.getItem(key);
      } catch {
        return null;
      }
    },
    set(value: string | null): void {
      try {
        if (value === null) localStorage.removeItem(key);
        else localStorage.setItem(key, value);
      } catch {
        // the setting stays as it was
      }
    },
  };
}

export const reviewSetting = storedSetting(DESKTOP_AUTO_IMPORT_KEY);

export function connectFiling(main: boolean, wiki: Wiki = wikiStore) {
  wiki.configureFiling({ mainWindow: main, reviewSetting, starterItem: () => wiki.offeredStarterItem() });
  const repo = desktopRepository();
  const session = (() => {
    try {
      return sessionStorage;
    } catch {
      return null;
    }
  })();
  const agent = repo ? connectAgentInbox(wiki, repo, console, session) : null;
  let stopPull: (() => void) | null = null;
  const startBackgroundPull = () => {
    if (!main || stopPull) return;
    const begin = () => {
      if (!wiki.get().hydrated || stopPull) return;
      stopPull = wiki.startBackgroundPull(window);
    };
    begin();
    if (!stopPull) {
      const off = wiki.state.subscribe(() => {
        begin();
        if (stopPull) off();
      });
    }
  };
  return { agent, startBackgroundPull };
}
