// The per-user local-storage keys of the sync.
import { removeKey, type KeyValueStorage } from '../memory/storage';

export const syncKeys = (uid: string) => ({
  knownHead: `varzo.kbHead.${uid}`,
  repush: `varzo.kbRepush.${uid}`,
  lastSyncedAt: `varzo.lastSyncedAt.${uid}`,
  pushedHash: `varzo.lastBackupHash.${uid}`,
  pushedMark: `varzo.pushedMark.${uid}`,
  pullMark: `varzo.pullMark.${uid}`,
});

/** After a replace of the knowledge base: the next sync knows nothing of the cloud copy and merges it whole. */
export function forgetSyncBookkeeping(storage: KeyValueStorage | null, uid: string): void {
  for (const key of Object.values(syncKeys(uid))) removeKey(storage, key);
}

/** The id of the store's signed-in user, or null. */
export function userIdOf(user: unknown): string | null {
  const id = (user as { id?: unknown } | null)?.id;
  return typeof id === 'string' && id !== '' ? id : null;
}
