// The window's WikiStore: the frame with the page, memory, volume, chapter and backup actions, and a selector hook over it.
import { useSyncExternalStore } from 'react';
import type { Repository } from '../repository/repository';
import { memoryActions } from '../memory/actions';
import { pageActions, type PageHooks } from '../pages/actions';
import { chapterActions } from '../contents/chapters';
import { volumeActions, type VolumeHooks } from '../contents/volumes';
import { knowledgeBaseActions } from '../sync/export';
import type { WikiState } from './state';
import { createWikiStore, type WikiStoreOptions } from './wikiStore';

export function createWiki(options: WikiStoreOptions = {}, hooks: PageHooks & VolumeHooks = {}) {
  const core = createWikiStore(options);
  const volumes = volumeActions(core, hooks);
  return {
    ...core,
    ...pageActions(core, hooks),
    ...memoryActions(core),
    ...volumes,
    ...chapterActions(core, { ...hooks, withPendingVolume: volumes.withPendingVolume }),
    ...knowledgeBaseActions(core),
  };
}

export type Wiki = ReturnType<typeof createWiki>;

/** This window's store; starts on a MemoryRepository until the start-up installs its own. */
export const wikiStore: Wiki = createWiki();

export function installRepository(repo: Repository): void {
  wikiStore.installRepository(repo);
}

/** Re-renders only when the selected value changes identity. */
export function useWiki<T>(select: (s: WikiState) => T, store: Wiki = wikiStore): T {
  return useSyncExternalStore(store.state.subscribe, () => select(store.state.get()), () => select(store.state.get()));
}

export type { WikiState };
