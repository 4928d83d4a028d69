// Requests a view takes once it shows a file: jump to a bookmark (valid 10 s) and add one at
// the place the file opened at (valid 5 s, from the tree's "Add bookmark").
import { createStore } from '../../shared/store';
import type { FileBookmark } from './bookmarks';

export const JUMP_VALID_MS = 10_000;
export const ADD_VALID_MS = 5_000;

type Request<T> = { value: T; at: number };

export function createRequests(now: () => number = Date.now) {
  const jumps = new Map<string, Request<FileBookmark>>();
  const adds = new Map<string, Request<true>>();
  /** Counts requests, so that views showing the file look again. */
  const changes = createStore(0);
  const take = <T>(map: Map<string, Request<T>>, path: string, valid: number): T | null => {
    const r = map.get(path);
    map.delete(path);
    return r && now() - r.at <= valid ? r.value : null;
  };
  return {
    changes,
    jump(path: string, bookmark: FileBookmark) {
      jumps.set(path, { value: bookmark, at: now() });
      changes.set((n) => n + 1);
    },
    add(path: string) {
      adds.set(path, { value: true, at: now() });
      changes.set((n) => n + 1);
    },
    takeJump: (path: string) => take(jumps, path, JUMP_VALID_MS),
    takeAdd: (path: string) => take(adds, path, ADD_VALID_MS) !== null,
  };
}

export type BookmarkRequests = ReturnType<typeof createRequests>;
