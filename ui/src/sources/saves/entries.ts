// Moves and deletes of workspace entries as the save coordination sees them: nothing moves
// while a file under it holds unsaved text, a delete waits for the queued writes and repeats
// itself when one slipped in, and whoever follows paths (tabs, versions, bookmarks,
// annotations, proposals, other windows) is told as each change lands.
import type { SaveCoordination } from './coordination';

export type Blocked = { code: 'gone' | 'unsaved'; path: string };

/** The first file at or under the paths that holds unsaved text, and why; null when none. */
export async function unsavedBlock(saves: SaveCoordination, ...paths: string[]): Promise<Blocked | null> {
  const path = await saves.unsavedUnder(...paths);
  if (path === null) return null;
  return { code: saves.goneWithDraft(path) ? 'gone' : 'unsaved', path };
}

/** What follows workspace paths; each is told after a move or a delete has landed. */
export type PathFollower = {
  moved?: (workspace: string, from: string, to: string) => Promise<unknown> | unknown;
  removed?: (workspace: string, path: string) => Promise<unknown> | unknown;
};

export type MovedEvent = { from: string; to: string; workspace: string; by: string };
export const SOURCES_MOVED = 'sources-moved';

export function createPathFollowers() {
  const followers = new Set<{ name: string; follower: PathFollower }>();
  async function tell(what: 'moved' | 'removed', call: (f: PathFollower) => Promise<unknown> | unknown): Promise<void> {
    await Promise.all(
      [...followers].map(async ({ name, follower }) => {
        try {
          await call(follower);
        } catch (error) {
          console.warn(`[sources] ${name} not ${what}`, error);
        }
      }),
    );
  }
  return {
    /** `name` goes into the warning when the follower fails. */
    register(name: string, follower: PathFollower): () => void {
      const entry = { name, follower };
      followers.add(entry);
      return () => void followers.delete(entry);
    },
    moved: (workspace: string, from: string, to: string) => tell('moved', (f) => f.moved?.(workspace, from, to)),
    removed: (workspace: string, path: string) => tell('removed', (f) => f.removed?.(workspace, path)),
  };
}

export type PathFollowers = ReturnType<typeof createPathFollowers>;

export type DeletePorts = {
  saves: SaveCoordination;
  remove: (path: string) => Promise<'trash' | 'permanent'>;
  /** Closes the path's tabs and forgets it in the window's stores. */
  forget: (path: string) => void;
  refreshTree: () => void;
  followers: PathFollowers;
  workspace: string;
};

/** Deletes an entry once its queued writes are done; answers how the native side removed it. */
export async function deleteEntry(path: string, ports: DeletePorts): Promise<'trash' | 'permanent'> {
  const { saves } = ports;
  await saves.whenWrittenUnder(path);
  const written = saves.writeCountUnder(path);
  const how = await ports.remove(path);
  saves.bumpGeneration(path);
  ports.forget(path);
  ports.refreshTree();
  // A write that was already past its generation check may have put the file back.
  await saves.whenWrittenUnder(path);
  if (saves.writeCountUnder(path) !== written) {
    await ports.remove(path).catch(() => {});
    ports.refreshTree();
  }
  await ports.followers.removed(ports.workspace, path);
  return how;
}
