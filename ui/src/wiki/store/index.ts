// The window's WikiStore: the frame with the page, memory, volume, chapter, backup and filing actions, and a selector hook over it.
import { useSyncExternalStore } from 'react';
import i18next from 'i18next';
import type { Repository } from '../repository/repository';
import { memoryActions } from '../memory/actions';
import { pageActions, type PageHooks } from '../pages/actions';
import { chapterActions } from '../contents/chapters';
import { volumeActions, type VolumeHooks } from '../contents/volumes';
import { starterActions, type StarterDeps } from '../contents/starter/actions';
import { starterQuizId } from '../contents/starter/starter';
import { demoActions } from '../demo/actions';
import { communityActions, type CommunityDeps } from '../community/actions';
import { demoSeed } from '../demo/demo';
import { MemoryRepository } from '../repository/memoryRepository';
import { knowledgeBaseActions } from '../sync/export';
import { forgetSyncBookkeeping, userIdOf } from '../sync/keys';
import { filingActions } from '../filing';
import type { FilingDeps } from '../filing/context';
import { undoActions } from '../pages/editing/undo';
import { annotationActions } from '../pages/annotations';
import { translationActions } from '../pages/translations';
import { versionActions } from '../pages/versions';
import type { WikiState } from './state';
import { createWikiStore, type WikiStoreOptions } from './wikiStore';

export function createWiki(
  options: WikiStoreOptions = {}, hooks: PageHooks & VolumeHooks = {}, filing: FilingDeps = {}, starterDeps: Partial<StarterDeps> = {},
) {
  const core = createWikiStore(options);
  const versions = versionActions(core);
  const pages = pageActions(core, { captureVersion: (n) => versions.captureEdit(n), ...hooks });
  const starter = starterActions(core, { language: () => i18next.language ?? 'en', startedAt: new Date(core.now()).toISOString(), ...starterDeps });
  const filed = filingActions(core, pages, { pinStarter: starter.pinStarter, starterQuizId, starterFiled: starter.collapseStarterSections, ...filing });
  const communityDeps: CommunityDeps = {};
  // A deleted volume takes its community volume along once the account's service exists.
  const volumeHooks: VolumeHooks = {
    refreshUndo: () => void filed.refreshUndo(), reloadInbox: () => filed.loadInbox(),
    removeCommunityVolume: async (id) => {
      if (communityDeps.community?.()) await community.removeCommunityVolume(id);
    },
    ...hooks,
  };
  const volumes = volumeActions(core, volumeHooks);
  const community = communityActions(
    core, { withPendingVolume: volumes.withPendingVolume, reloadTree: volumes.reloadTree, resolveImportedItem: filed.resolveImportedItem }, communityDeps,
  );
  return {
    ...core,
    ...pages,
    ...memoryActions(core),
    ...volumes,
    ...chapterActions(core, { ...volumeHooks, withPendingVolume: volumes.withPendingVolume }),
    ...knowledgeBaseActions(core, {
      forgetSyncBookkeeping: () => {
        const uid = userIdOf(core.get().user);
        if (uid) forgetSyncBookkeeping(core.storage, uid);
      },
    }),
    ...filed,
    ...starter,
    ...demoActions(core),
    ...community,
    /** The account hands in the community service once it exists. */
    configureCommunity(next: Partial<CommunityDeps>) {
      Object.assign(communityDeps, next);
    },
    ...undoActions(core),
    ...translationActions(core),
    ...annotationActions(core),
    loadNodeVersions: versions.loadNodeVersions,
    capturesSettled: versions.capturesSettled,
    keepPageVersion: versions.keepPageVersion,
    __recordNodeVersion: versions.recordNodeVersion,
    restoreNodeVersion: (id: string, versionId: string) => versions.restoreNodeVersion(id, versionId, pages),
  };
}

export type Wiki = ReturnType<typeof createWiki>;

/** This window's store; starts on a MemoryRepository until the start-up installs its own. */
export const wikiStore: Wiki = createWiki({ repository: new MemoryRepository(demoSeed()) });

export function installRepository(repo: Repository): void {
  wikiStore.installRepository(repo);
}

/** Re-renders only when the selected value changes identity. */
export function useWiki<T>(select: (s: WikiState) => T, store: Wiki = wikiStore): T {
  return useSyncExternalStore(store.state.subscribe, () => select(store.state.get()), () => select(store.state.get()));
}

export type { WikiState };
