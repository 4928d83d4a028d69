// How a text file is read and saved so that nothing typed is lost: the reader never takes this
// window's own half-finished write for an outside change, and a save merges what changed on
// disk meanwhile, keeps the replaced text as a version and writes through the path's queue.
import type { Conflict, MergeResult } from '../../shared/diff/merge3';
import type { SaveCoordination } from './coordination';
import type { FileHistory } from './history';

export type TextFiles = {
  read: (path: string) => Promise<string>;
  write: (path: string, content: string, recreate: boolean) => Promise<unknown>;
};

export type ConsistentText = { text: string; written: number };

export const MAX_READS = 5;

/** Reads a file again while a write of this window finished during the read (at most `maxReads` reads). */
export async function readConsistent<T = string>(
  saves: SaveCoordination,
  read: (path: string) => Promise<T>,
  path: string,
  maxReads = MAX_READS,
): Promise<{ text: T; written: number }> {
  for (let attempt = 1; ; attempt++) {
    // With nothing being written the read starts now, in the caller's task.
    if (saves.writing(path)) await saves.whenWritten(path);
    const written = saves.writeCount(path);
    const text = await read(path);
    if (saves.writeCount(path) === written || attempt >= maxReads) return { text, written };
  }
}

/** The editor a save works for. */
export type TextEditing = {
  /** Hands in any input the editor still holds. */
  flushInput?: () => void;
  current: () => string;
  /** Merges `theirs` into the editor's text over `base`; the editor then holds the result's text. */
  merge: (base: string, theirs: string) => MergeResult;
};

export type TextSaveEvents = {
  saved?: () => void;
  failed?: (error: string) => void;
  conflicts?: (conflicts: Conflict[]) => void;
  missing?: (missing: boolean) => void;
  recreateFailed?: () => void;
  refreshTree?: () => void;
};

export type TextSaveOptions = {
  path: string;
  /** The disk text the editor opened. */
  saved: string;
  editing: TextEditing;
  saves: SaveCoordination;
  files: TextFiles;
  history: FileHistory;
  workspace: () => string | null;
  events?: TextSaveEvents;
};

const lf = (text: string) => text.replace(/\r\n/g, '\n');
const errorText = (error: unknown) => (typeof error === 'string' ? error : error instanceof Error ? error.message : String(error));

export type TextSave = ReturnType<typeof createTextSave>;

export function createTextSave(options: TextSaveOptions) {
  const { path, editing, saves, files, history } = options;
  const events = options.events ?? {};
  const birth = saves.generationOf(path);
  let saved = options.saved;
  const outside = path.startsWith('ext:');

  const stale = () => saves.generationOf(path) !== birth;
  const keepDraft = () => {
    if (!stale()) saves.setDraft(path, editing.current());
  };

  function keep(how: 'version' | 'now', text: string, warning: string): Promise<void> {
    const workspace = options.workspace();
    if (outside || workspace === null) return Promise.resolve();
    const kept = how === 'now' ? history.keepTextNow(workspace, path, text) : history.keepTextVersion(workspace, path, text);
    return kept.then(
      () => undefined,
      (error: unknown) => console.warn(warning, error),
    );
  }

  async function job(): Promise<void> {
    if (stale()) return;
    if (lf(editing.current()) === lf(saved)) {
      saves.clearDraft(path);
      return;
    }
    if (saves.isGone(path)) {
      saves.setDraft(path, editing.current());
      return;
    }
    try {
      const disk = await files.read(path);
      let keptNow = false;
      if (disk !== saved) {
        const merged = editing.merge(saved, disk);
        saved = disk;
        if (merged.conflicts.length > 0) {
          // The outside lines that could not be merged survive only as a version: keep it now,
          // whatever the spacing of versions.
          await keep('now', disk, '[history] other version not kept');
          keptNow = true;
          events.conflicts?.(merged.conflicts);
        }
        if (merged.text === disk) {
          saves.clearDraft(path);
          return;
        }
      }
      if (!keptNow) await keep('version', disk, '[history] version not kept');
      const content = editing.current();
      await files.write(path, content, false);
      saved = content;
      saves.clearDraft(path);
    } catch (error) {
      keepDraft();
      if (error === 'notFound') {
        saves.markGone(path, true);
        events.missing?.(true);
        return;
      }
      throw error;
    }
  }

  async function save(): Promise<boolean> {
    editing.flushInput?.();
    try {
      await saves.enqueueWrite(path, job, { onStale: keepDraft });
      events.saved?.();
      return true;
    } catch (error) {
      console.warn('[sources] not saved', error);
      events.failed?.(errorText(error));
      return false;
    }
  }

  /** Writes the text again where the file vanished; when it came back meanwhile, saves normally. */
  async function recreate(): Promise<boolean> {
    editing.flushInput?.();
    let cameBack = false;
    try {
      await saves.enqueueWrite(path, async () => {
        if (stale()) return;
        const content = editing.current();
        try {
          await files.write(path, content, true);
        } catch (error) {
          if (error !== 'exists') throw error;
          cameBack = true;
        }
        saves.markGone(path, false);
        if (!cameBack) {
          saved = content;
          saves.clearDraft(path);
        }
        events.missing?.(false);
        events.refreshTree?.();
      });
    } catch (error) {
      console.warn('[sources] not made again', error);
      events.recreateFailed?.();
      return false;
    }
    return cameBack ? save() : true;
  }

  /**
   * A text read from disk. Answers whether the editor now differs from the disk (an autosave is
   * due). A read whose write count is not the current one raced this window's own save.
   */
  function takeOutside(text: string, written: number): boolean {
    if (written !== saves.writeCount(path) || text === saved) return false;
    if (editing.current() !== saved) void keep('now', editing.current(), '[history] own version not kept');
    const merged = editing.merge(saved, text);
    saved = text;
    if (merged.conflicts.length > 0) {
      events.conflicts?.(merged.conflicts);
      void keep('now', text, '[history] other version not kept');
    }
    return merged.text !== text;
  }

  return {
    save,
    recreate,
    takeOutside,
    /** Drops the vanished file's content; the caller closes its tab. */
    discard: () => saves.bumpGeneration(path),
    savedText: () => saved,
    dirty: () => lf(editing.current()) !== lf(saved),
    birth,
  };
}
