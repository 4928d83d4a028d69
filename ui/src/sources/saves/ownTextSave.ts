// Saving a view's whole text through the path's write queue (the CSV grid, HTML pages). An
// outside change is never overwritten: the view's own text is kept in the file's history first
// and only then does the view take the file's text; when it cannot be kept it stays as the draft
// and nothing is written.
import type { SaveCoordination } from './coordination';
import type { FileHistory } from './history';

export type OwnTextSaveOptions = {
  path: string;
  /** The file's text when the view read it (a byte-order mark as U+FEFF). */
  known: string;
  current: () => string;
  saves: SaveCoordination;
  read: (path: string) => Promise<string>;
  write: (path: string, content: string) => Promise<unknown>;
  history: FileHistory;
  workspace: () => string | null;
  events: {
    /** The file changed outside; the own text was kept. The view shows `text` now. */
    outside: (text: string) => void;
    /** The file changed outside and the own text could not be kept: it is the draft now. */
    notKept: () => void;
  };
};

export type OwnTextSave = ReturnType<typeof createOwnTextSave>;

export function createOwnTextSave(options: OwnTextSaveOptions) {
  const { path, saves, history, events } = options;
  const birth = saves.generationOf(path);
  let known = options.known;
  const stale = () => saves.generationOf(path) !== birth;
  const keepDraft = () => {
    if (!stale()) saves.setDraft(path, options.current());
  };

  async function keepOwn(text: string): Promise<boolean> {
    const workspace = options.workspace();
    if (workspace === null || path.startsWith('ext:')) return false;
    try {
      return await history.keepTextNow(workspace, path, text);
    } catch (error) {
      console.warn('[history] own version not kept', error);
      return false;
    }
  }

  async function job(): Promise<void> {
    if (stale()) return;
    const text = options.current();
    if (text === known) {
      saves.clearDraft(path);
      return;
    }
    if (saves.isGone(path)) {
      saves.setDraft(path, text);
      return;
    }
    try {
      const disk = await options.read(path);
      if (disk !== known) {
        if (await keepOwn(text)) {
          known = disk;
          saves.clearDraft(path);
          events.outside(disk);
        } else {
          saves.setDraft(path, text);
          events.notKept();
        }
        return;
      }
      const workspace = options.workspace();
      if (workspace !== null && !path.startsWith('ext:'))
        await history.keepTextVersion(workspace, path, known).catch((error: unknown) => console.warn('[history] version not kept', error));
      await options.write(path, text);
      known = text;
      saves.clearDraft(path);
    } catch (error) {
      keepDraft();
      throw error;
    }
  }

  return {
    /** Queues a save; rejects with the failure (the document is then the draft). */
    save: () => saves.enqueueWrite(path, job, { onStale: keepDraft }),
    known: () => known,
    /** The view took a newer disk text (read on focus). */
    reloaded: (text: string) => void (known = text),
  };
}
