// The note panes' services of one window: the list of linkable notes, following links, the
// image renderer and media insertion of a note, and the live texts other parts read.
import { files, mediaAddress } from '../../desktop/files';
import { spell } from '../../desktop/spell';
import { web } from '../../desktop/web';
import { workspace as workspaceGate } from '../../desktop/workspace';
import { capabilities } from '../../shared/platform';
import { fileKind, textKindOf } from '../files/kind';
import { createNoteList, type NoteList } from '../links/noteList';
import { followLink, type FollowDeps } from '../links/follow';
import { sourcesRuntime } from '../runtime';
import { noteMedia, type MediaDeps } from './mediaInsert';
import { noteImageRenderer } from './noteImages';
import { spelling } from './spelling';

export type LiveNote = { text: () => string; saved: () => string };

export type NotesRuntime = {
  notes: NoteList;
  follow: (target: string, notePath: string, newTab: boolean) => Promise<string | null>;
  images: (notePath: string) => ReturnType<typeof noteImageRenderer>;
  media: (notePath: string, notify: MediaDeps['notify']) => ReturnType<typeof noteMedia>;
  spelling: (fileKey: string) => ReturnType<typeof spelling>;
  /** What the user sees of a note: registered by its pane for proposals and agent tools. */
  registerLiveNote: (path: string, note: LiveNote) => () => void;
  liveNote: (path: string) => LiveNote | null;
};

let runtime: NotesRuntime | null = null;

/** Whether a name has the extension of a known kind other than a note. */
export function isFileName(name: string): boolean {
  const kind = fileKind(name);
  return kind !== 'other' && kind !== 'note';
}

export function notesRuntime(): NotesRuntime {
  if (runtime) return runtime;
  const rt = sourcesRuntime();
  const notes = createNoteList({ list: () => workspaceGate.listNotes(true), linkable: (p) => fileKind(p) !== 'other' });
  let workspace = rt.state.get().workspace;
  let tree = rt.state.get().treeVersion;
  rt.state.store.subscribe(() => {
    const s = rt.state.get();
    if (s.workspace !== workspace) {
      workspace = s.workspace;
      tree = s.treeVersion;
      void notes.refresh(true);
    } else if (s.treeVersion !== tree) {
      tree = s.treeVersion;
      if (notes.current()) void notes.refresh();
    }
  });
  const followDeps: FollowDeps = {
    index: () => notes.index(),
    find: (name) => workspaceGate.findNotes(name, true),
    create: (dir, name) => workspaceGate.create('note', dir, name),
    isNote: (p) => textKindOf(p)?.kind === 'markdown',
    isFileName,
    open: (path, from, newTab) =>
      void rt.saves.runTabChange(() => {
        if (newTab) rt.state.openInNewTab(path, from);
        else rt.state.open(path, from);
      }),
    refreshTree: () => rt.state.refreshTree(),
  };
  let relay: Promise<string | null> | null = null;
  const mediaRelay = () => (relay ??= files.mediaRelay().catch(() => null));
  const live = new Map<string, LiveNote>();
  runtime = {
    notes,
    follow: (target, notePath, newTab) => followLink(followDeps, target, notePath, newTab),
    images: (notePath) =>
      noteImageRenderer({
        notePath,
        workspace: () => rt.state.get().workspace,
        readImage: (p) => workspaceGate.readImage(p),
        videoRelay: () => web.youtubeRelay(),
        mediaAddress: async (p) => mediaAddress(p, await mediaRelay()),
      }),
    media: (notePath, notify) =>
      noteMedia({
        notePath,
        savePasted: (name, note, bytes) => files.savePastedImage(name, note, bytes),
        pick: (kind, note) => files.pickNoteFiles(kind, note),
        drop: (paths, note) => files.dropNoteImages(paths, note),
        clipboardImage: async () => {
          const items = await navigator.clipboard.read();
          for (const item of items) {
            const type = item.types.find((t) => t.startsWith('image/'));
            if (type) return item.getType(type);
          }
          return null;
        },
        refreshTree: () => rt.state.refreshTree(),
        notify,
      }),
    spelling: (fileKey) =>
      spelling({
        check: (text, languages) => spell.check(text, languages),
        suggest: (word, languages) => spell.suggest(word, languages),
        available: () => capabilities.get().spellCheck,
        fileKey,
      }),
    registerLiveNote(path, note) {
      live.set(path, note);
      return () => {
        if (live.get(path) === note) live.delete(path);
      };
    },
    liveNote: (path) => live.get(path) ?? null,
  };
  return runtime;
}

export function resetNotesRuntimeForTest(next: NotesRuntime | null = null): void {
  runtime = next;
}
