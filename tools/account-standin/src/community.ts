/**
 * The community shelf's access rules: a published volume, its versions and its files are readable
 * by every signed-in user; only the volume's owner writes them. Files of the "volumes" bucket live
 * in a folder named by their volume's id.
 */
import type { Row, StandinState, StoredObject } from './state';

const volumeRow = (state: StandinState, id: unknown): Row | undefined => state.table('volumes').find((r) => r.id === id);

export function volumeOwned(state: StandinState, uid: string | null, volumeId: unknown): boolean {
  return !!uid && volumeRow(state, volumeId)?.user_id === uid;
}

export function volumeReadable(state: StandinState, uid: string | null, volumeId: unknown): boolean {
  const v = volumeRow(state, volumeId);
  return !!uid && !!v && (v.user_id === uid || v.status === 'published');
}

/** Whether the signed-in user sees a row of a table. */
export function rowVisible(state: StandinState, uid: string | null, table: string, row: Row): boolean {
  if (!uid) return false;
  if (row.user_id === uid) return true;
  if (table === 'volumes') return row.status === 'published';
  if (table === 'volume_versions') return volumeReadable(state, uid, row.volume_id);
  return false;
}

/** Why the user may not insert this row of a community table, or null. */
export function insertRefusal(state: StandinState, uid: string, table: string, row: Row): string | null {
  if (table === 'volumes' && row.owner_id !== undefined && row.owner_id !== uid) return 'owner_id is not the signed-in user';
  if (table === 'volume_versions' && !volumeOwned(state, uid, row.volume_id)) return 'the volume is not the signed-in user\'s';
  return null;
}

/**
 * The folder a path of a bucket belongs to is the user's own: its id, or in "volumes" a volume it
 * owns. An uploaded volume file stays its uploader's to list and remove after the row is gone.
 */
export function ownsPath(state: StandinState, uid: string | null, bucket: string, path: string): boolean {
  const parts = path.split('/');
  if (!uid || parts.includes('..')) return false;
  return bucket === 'volumes' ? volumeOwned(state, uid, parts[0]) : parts[0] === uid;
}

export function ownsObject(state: StandinState, uid: string | null, bucket: string, path: string, object: StoredObject | undefined): boolean {
  if (bucket === 'volumes') return !!uid && !path.split('/').includes('..') && (object ? object.owner === uid : volumeOwned(state, uid, path.split('/')[0]));
  return ownsPath(state, uid, bucket, path);
}

/** The user may read a path of a bucket. */
export function readsPath(state: StandinState, uid: string | null, bucket: string, path: string): boolean {
  const parts = path.split('/');
  if (bucket === 'volumes' && !parts.includes('..')) return volumeReadable(state, uid, parts[0]);
  return ownsPath(state, uid, bucket, path);
}
