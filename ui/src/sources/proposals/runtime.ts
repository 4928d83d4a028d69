// One window's note proposals, reached by the window operations "proposeNote" and "noteStatus".
import { windowOps } from '../../agent/windowOps';
import { workspace } from '../../desktop/workspace';
import { sourcesRuntime } from '../runtime';
import type { ImageRenderer } from '../../shared/markdown/MarkdownView';
import { createNoteProposals, type NoteAccess, type NoteProposals } from './noteProposals';
import { reviewImages } from './reviewImages';

let proposals: NoteProposals | null = null;
let notes: (path: string) => NoteAccess | null = () => null;

/** The note panes' texts by path, once the note pane is loaded. */
export function setProposalNotes(find: (path: string) => NoteAccess | null): void {
  notes = find;
}

/** The window's proposals. */
export function proposalsRuntime(): NoteProposals {
  if (proposals) return proposals;
  const rt = sourcesRuntime();
  proposals = createNoteProposals({
    open: async (path) => {
      await rt.saves.runTabChange(() => rt.state.open(path));
      return null;
    },
    read: (path) => workspace.readFile(path),
    note: (path) => notes(path),
  });
  const p = proposals;
  rt.followers.register('proposals', {
    moved: (_workspace, from, to) => p.store.move(from, to),
    removed: (_workspace, path) => p.store.withdraw(path),
  });
  const ops = windowOps(rt.label);
  ops.register('proposeNote', (args) => p.proposeNote((args ?? {}) as Parameters<NoteProposals['proposeNote']>[0]));
  ops.register('noteStatus', (args) => p.noteStatus((args ?? {}) as Parameters<NoteProposals['noteStatus']>[0]));
  ops.install();
  return proposals;
}

/** How a review draws the images of a note's texts, read from this window's workspace. */
export function proposalImages(notePath: string): ImageRenderer {
  const rt = sourcesRuntime();
  return reviewImages({ notePath, workspace: () => rt.state.get().workspace, readImage: (path) => workspace.readImage(path) });
}
