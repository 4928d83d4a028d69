// The window's file highlights: the store over the shared database's rows (once connected),
// following moved and deleted files, and pruned of files gone after each top listing of the tree.
import { workspace } from '../../desktop/workspace';
import { readErrorCode } from '../panes/ReadError';
import { sourcesRuntime } from '../runtime';
import { FileAnnotations, type FileAnnotationRows } from './fileAnnotations';

const notConnected = () => Promise.reject(new Error('file highlights are not connected'));

let store: FileAnnotations | null = null;
let connected = false;

export function fileAnnotationsRuntime(): FileAnnotations {
  if (store) return store;
  const made = new FileAnnotations({
    listFileAnnotations: notConnected,
    putFileAnnotation: notConnected,
    deleteFileAnnotation: notConnected,
    deleteFileAnnotations: notConnected,
    moveFileAnnotations: notConnected,
    annotatedFiles: notConnected,
  });
  sourcesRuntime().followers.register('annotations', {
    moved: (ws, from, to) => made.moved(ws, from, to),
    removed: (ws, path) => made.deleted(ws, path),
  });
  store = made;
  return made;
}

export function connectFileAnnotations(rows: FileAnnotationRows): void {
  fileAnnotationsRuntime().connect(rows);
  connected = true;
}

/** Drops the highlights of annotated files that no longer exist in the open workspace. */
export function pruneFileAnnotations(): void {
  const ws = sourcesRuntime().state.get().workspace;
  if (!connected || !ws) return;
  void fileAnnotationsRuntime().prune(ws, async (path) => {
    try {
      await workspace.stamp(path);
      return false;
    } catch (e) {
      return readErrorCode(e) === 'notFound';
    }
  });
}

export function resetFileAnnotationsForTest(): void {
  store = null;
  connected = false;
}
