// The workspace's notes and files that links can name (every listed path but those of kind
// "other"), held per workspace and listed again when the workspace or the tree changes. One
// listing runs at a time; a request made meanwhile runs once more after it.
import { buildIndex, type NoteIndex } from './linkPicker';

export type NoteListDeps = {
  list: () => Promise<string[]>;
  linkable: (path: string) => boolean;
};

export type NoteList = {
  /** The index of the current listing, listing first when there is none yet. */
  index(): Promise<NoteIndex>;
  /** The index at hand, or null. */
  current(): NoteIndex | null;
  /** Lists again (the workspace or the tree changed); `workspaceChanged` drops the old list first. */
  refresh(workspaceChanged?: boolean): Promise<void>;
  /** Counts listings, for views that redraw when the list changes. */
  version(): number;
  subscribe(listener: () => void): () => void;
};

export function createNoteList(deps: NoteListDeps): NoteList {
  let index: NoteIndex | null = null;
  let running: Promise<void> | null = null;
  let again = false;
  let version = 0;
  const listeners = new Set<() => void>();

  const run = async (): Promise<void> => {
    do {
      again = false;
      try {
        const paths = (await deps.list()).filter(deps.linkable);
        index = buildIndex(paths);
        version++;
        for (const l of [...listeners]) l();
      } catch (e) {
        // A failed listing leaves the previous list.
        console.warn('[notes] notes not listed', e);
      }
    } while (again);
    running = null;
  };

  const refresh = (workspaceChanged = false) => {
    if (workspaceChanged) index = null;
    if (running) {
      again = true;
      return running;
    }
    running = run();
    return running;
  };

  return {
    async index() {
      if (!index) await refresh();
      return index ?? buildIndex([]);
    },
    current: () => index,
    refresh,
    version: () => version,
    subscribe(l) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
}
