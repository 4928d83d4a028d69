// The contents view's collapsed chapters, kept in local storage.
import { readKey, removeKey, writeKey, type KeyValueStorage } from '../memory/storage';
import { isUnderPath } from '../pages/chapters';

export const COLLAPSED_KEY = 'varzo.collapsedChapters';

export function readCollapsed(storage: KeyValueStorage | null | undefined): Set<string> {
  try {
    const v: unknown = JSON.parse(readKey(storage, COLLAPSED_KEY) ?? '[]');
    return new Set(Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
  } catch {
    return new Set();
  }
}

function write(storage: KeyValueStorage | null | undefined, set: ReadonlySet<string>): void {
  if (set.size === 0) removeKey(storage, COLLAPSED_KEY);
  else writeKey(storage, COLLAPSED_KEY, JSON.stringify([...set]));
}

export function setCollapsed(storage: KeyValueStorage | null | undefined, path: string, collapsed: boolean): Set<string> {
  const set = readCollapsed(storage);
  if (collapsed === set.has(path)) return set;
  if (collapsed) set.add(path);
  else set.delete(path);
  write(storage, set);
  return set;
}

/** Expands `path` and every chapter above it. */
export function expandAncestors(storage: KeyValueStorage | null | undefined, path: string): Set<string> {
  const set = readCollapsed(storage);
  const parts = path.split('/');
  let removed = false;
  for (let i = 1; i <= parts.length; i++) removed = set.delete(parts.slice(0, i).join('/')) || removed;
  if (removed) write(storage, set);
  return set;
}

/** Entries at or under `from` move under `to`. */
export function renameCollapsed(storage: KeyValueStorage | null | undefined, from: string, to: string): void {
  const set = readCollapsed(storage);
  let changed = false;
  const next = new Set<string>();
  for (const p of set) {
    if (isUnderPath(p, from)) {
      next.add(to + p.slice(from.length));
      changed = true;
    } else next.add(p);
  }
  if (changed) write(storage, next);
}
