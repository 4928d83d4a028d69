// The new-tab menu's file finder: filters the workspace listing it already holds and, for a
// workspace whose listing was cut short, asks the native finder 120 ms after the last keystroke.
import type { Entry, FileList } from '../../desktop/workspace';

export const LISTING_LIMIT = 5000;
export const RESULT_LIMIT = 200;
export const FIND_DELAY_MS = 120;
/** The notice shown below the results while `partial` is true. */
export const PARTIAL_NOTICE_KEY = 'desktop.sources.searchPartial';

/** The query's spellings for the native finder: NFC and NFD, lower-cased; one when equal. */
export function queryForms(query: string): string[] {
  const nfc = query.normalize('NFC').toLowerCase();
  const nfd = query.normalize('NFD').toLowerCase();
  return nfc === nfd ? [nfc] : [nfc, nfd];
}

/** Local filtering: name matches first, then path matches, at most 200. */
export function filterListing(files: readonly Entry[], query: string): Entry[] {
  const q = query.trim().normalize('NFC').toLowerCase();
  if (q === '') return files.slice(0, RESULT_LIMIT);
  const byName: Entry[] = [];
  const byPath: Entry[] = [];
  for (const f of files) {
    if (f.name.normalize('NFC').toLowerCase().includes(q)) byName.push(f);
    else if (f.path.normalize('NFC').toLowerCase().includes(q)) byPath.push(f);
  }
  return byName.concat(byPath).slice(0, RESULT_LIMIT);
}

export type FinderView = { results: Entry[]; partial: boolean; searching: boolean };

export type FinderDeps = {
  listFiles: (args: { limit: number }) => Promise<FileList>;
  findFiles: (forms: string[], limit: number) => Promise<FileList>;
  onChange: (view: FinderView) => void;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
};

export type Finder = {
  /** Loads the listing (the menu opened). A failure counts as an empty, complete list. */
  open: () => Promise<void>;
  setQuery: (query: string) => void;
  close: () => void;
};

export function createFinder(deps: FinderDeps): Finder {
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  let listing: FileList = { files: [], truncated: false };
  let query = '';
  let timer: unknown = null;
  let closed = false;
  let view: FinderView = { results: [], partial: false, searching: false };

  const show = (next: FinderView) => {
    view = next;
    if (!closed) deps.onChange(view);
  };
  const cancelTimer = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
  };

  const ask = (asked: string) => {
    timer = null;
    deps.findFiles(queryForms(asked), RESULT_LIMIT).then(
      (found) => {
        if (asked !== query) return; // a newer query owns the menu
        show({ results: found.files, partial: found.truncated, searching: false });
      },
      () => {
        if (asked !== query) return;
        show({ ...view, partial: true, searching: false });
      },
    );
  };

  const setQuery = (raw: string) => {
    query = raw.trim();
    cancelTimer();
    const local = filterListing(listing.files, query);
    const remote = listing.truncated && query !== '';
    show({ results: local, partial: false, searching: remote });
    if (remote) {
      const asked = query;
      timer = setTimer(() => ask(asked), FIND_DELAY_MS);
    }
  };

  return {
    open: async () => {
      try {
        listing = await deps.listFiles({ limit: LISTING_LIMIT });
      } catch {
        listing = { files: [], truncated: false };
      }
      setQuery(query);
    },
    setQuery,
    close: () => {
      closed = true;
      cancelTimer();
    },
  };
}
