// The window's bookmarks: the store over the shared database's rows (once connected), the
// requests views take, and loading when the workspace changes.
import { sourcesRuntime } from '../runtime';
import { BookmarkStore, type BookmarkRowsApi } from './bookmarkStore';
import { createRequests, type BookmarkRequests } from './requests';

const notConnected = () => Promise.reject(new Error('bookmarks are not connected'));

export type BookmarksRuntime = { store: BookmarkStore; requests: BookmarkRequests; connect: (rows: BookmarkRowsApi) => void };

let runtime: BookmarksRuntime | null = null;

export function bookmarksRuntime(): BookmarksRuntime {
  if (runtime) return runtime;
  let rows: BookmarkRowsApi = {
    listBookmarksUnder: notConnected,
    putBookmark: notConnected,
    deleteBookmark: notConnected,
    moveBookmarks: notConnected,
    deleteBookmarksUnder: notConnected,
  };
  const store = new BookmarkStore({
    listBookmarksUnder: (f) => rows.listBookmarksUnder(f),
    putBookmark: (b) => rows.putBookmark(b),
    deleteBookmark: (id) => rows.deleteBookmark(id),
    moveBookmarks: (a, b) => rows.moveBookmarks(a, b),
    deleteBookmarksUnder: (p) => rows.deleteBookmarksUnder(p),
  });
  const { state, followers } = sourcesRuntime();
  // Bookmarks follow their files when they are moved, renamed or deleted in the program.
  followers.register('bookmarks', {
    moved: (ws, from, to) => store.moved(`${ws}/${from}`, `${ws}/${to}`),
    removed: (ws, path) => store.deleted(`${ws}/${path}`),
  });
  let loadedFor: string | null = null;
  const load = () => {
    const ws = state.get().workspace;
    if (ws && ws !== loadedFor) {
      loadedFor = ws;
      void store.load(ws);
    }
  };
  state.store.subscribe(load);
  runtime = {
    store,
    requests: createRequests(),
    connect(next) {
      rows = next;
      loadedFor = null;
      load();
    },
  };
  load();
  return runtime;
}

export function resetBookmarksRuntimeForTest(): void {
  runtime = null;
}
