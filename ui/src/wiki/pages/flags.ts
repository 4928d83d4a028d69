// The page flag lists New and Updated, mirrored to local storage as JSON arrays.
import { readKey, writeKey, type KeyValueStorage } from '../memory/storage';

export const NEW_FLAGS_KEY = 'varzo.newNodeFlags.v1';
export const UPDATED_FLAGS_KEY = 'varzo.updatedNodeFlags.v1';

/** Only an array is accepted and only its texts kept; anything else reads as empty. */
export function readFlagList(storage: KeyValueStorage | null | undefined, key: string): string[] {
  try {
    const v: unknown = JSON.parse(readKey(storage, key) ?? '[]');
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

export function writeFlagList(storage: KeyValueStorage | null | undefined, key: string, ids: readonly string[]): void {
  writeKey(storage, key, JSON.stringify(ids));
}
