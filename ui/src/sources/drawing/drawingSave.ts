// Saving a drawing through the path's write queue. A drawing is never merged: an outside
// version is kept in the file's history and the own scene is written over it, but only once the
// outside version is really kept; otherwise nothing is written and the scene stays as the draft.
import type { SaveCoordination } from '../saves/coordination';
import type { FileHistory } from '../saves/history';

export const DRAWING_SAVED = 'varzo:drawing-saved';
/** Longer texts no longer fit the file history. */
export const HISTORY_TEXT_LIMIT = 8_388_608;

export type DrawingSaveOptions = {
  path: string;
  known: string;
  saves: SaveCoordination;
  read: (path: string) => Promise<string>;
  write: (path: string, content: string) => Promise<unknown>;
  history: FileHistory;
  workspace: () => string | null;
  /** The scene to write now, with its key; null when nothing changed since the last save. */
  take: () => { text: string; key: string } | null;
  events: {
    /** Written (or found equal on disk): the scene of `key` is saved. */
    saved: (text: string, key: string) => void;
    /** The file changed outside and could not be kept in its history: nothing was written. */
    notKept: () => void;
    /** A text longer than the history holds was written. */
    tooLarge: () => void;
  };
};

export type DrawingSave = ReturnType<typeof createDrawingSave>;

export function createDrawingSave(options: DrawingSaveOptions) {
  const { path, saves, history, events } = options;
  const birth = saves.generationOf(path);
  let known = options.known;
  let pending: { text: string; key: string } | null = null;
  const stale = () => saves.generationOf(path) !== birth;
  const inWorkspace = () => {
    const ws = options.workspace();
    return ws !== null && !path.startsWith('ext:') ? ws : null;
  };

  async function job(): Promise<void> {
    if (stale()) return;
    pending = options.take() ?? pending;
    const next = pending;
    if (!next) return;
    try {
      let disk: string | null;
      try {
        disk = await options.read(path);
      } catch {
        disk = null;
      }
      let base = known;
      const ws = inWorkspace();
      if (disk !== null && disk !== known) {
        let kept = false;
        if (ws !== null)
          try {
            kept = await history.keepTextNow(ws, path, disk);
          } catch (error) {
            console.warn('[history] other version not kept', error);
          }
        if (!kept) {
          saves.setDraft(path, next.text);
          events.notKept();
          return;
        }
        base = disk;
      } else if (ws !== null) {
        await history.keepTextVersion(ws, path, known).catch((error: unknown) => console.warn('[history] version not kept', error));
      }
      if (next.text !== base) {
        await options.write(path, next.text);
        window.dispatchEvent(new CustomEvent(DRAWING_SAVED, { detail: { path } }));
      }
      known = next.text;
      if (pending === next) pending = null;
      saves.clearDraft(path);
      events.saved(next.text, next.key);
      if (next.text.length > HISTORY_TEXT_LIMIT) events.tooLarge();
    } catch (error) {
      if (!stale()) saves.setDraft(path, next.text);
      throw error;
    }
  }

  return {
    /** Queues a save; rejects with the failure (the scene is then the draft). */
    save: () =>
      saves.enqueueWrite(path, job, {
        onStale: () => {
          const next = options.take() ?? pending;
          if (next && !stale()) saves.setDraft(path, next.text);
        },
      }),
    known: () => known,
    /** An outside text was taken into the view. */
    reloaded: (text: string) => void (known = text),
  };
}
