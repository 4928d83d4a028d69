// The one road of every saved page edit: the edit target (the page or the language version
// shown), its undo stack, and applying a new snapshot to it.
import type { Translation } from '../../records';
import type { Wiki } from '../../store';
import { pushEdit, redoStep, undoStep, type EditSnapshot } from './undo';

export type EditTarget = {
  key: string;
  pageId: string;
  snapshot: EditSnapshot;
  revision: string | null;
  apply(next: EditSnapshot): void;
};

type EditingStore = Pick<Wiki, 'getNode' | 'get' | 'renameNode' | 'updateBody' | 'putTranslation' | 'stampPageUndo' | 'pageUndoStack' | 'setPageUndoStack' | 'dropPageUndo' | 'stampNow' | 'markTouched'>;

/** The target of an edit of `pageId`, showing the language version `lang` or the page itself (null). */
export function editTarget(wiki: EditingStore, pageId: string, lang: string | null): EditTarget | null {
  const page = wiki.getNode(pageId);
  if (!page) return null;
  const version = lang === null ? undefined : wiki.get().translations.find((t) => t.id === `${pageId}:${lang}`);
  if (!version) {
    return {
      key: page.id, pageId,
      snapshot: { title: page.title, body: page.bodyMd, summary: page.summary ?? '' },
      revision: page.updatedAt,
      apply(next) {
        const cur = wiki.getNode(pageId);
        if (!cur) return;
        if (next.title !== cur.title) wiki.renameNode(pageId, next.title);
        if (next.body !== cur.bodyMd || next.summary !== (cur.summary ?? '')) wiki.updateBody(pageId, next.body, next.summary);
        wiki.stampPageUndo(pageId);
      },
    };
  }
  return {
    key: version.id, pageId,
    snapshot: { title: page.title, body: version.bodyMd, summary: version.summary },
    revision: version.updatedAt,
    apply(next) {
      const cur = wiki.get().translations.find((t) => t.id === version.id) ?? version;
      if (next.title !== wiki.getNode(pageId)?.title) wiki.renameNode(pageId, next.title);
      if (next.body === cur.bodyMd && next.summary === cur.summary) return;
      const written: Translation = { ...cur, bodyMd: next.body, summary: next.summary, updatedAt: wiki.stampNow() };
      void wiki.putTranslation(written);
      const stack = wiki.pageUndoStack(version.id);
      wiki.setPageUndoStack(version.id, { ...stack, revision: written.updatedAt });
    },
  };
}

/**
 * Saves `next` to the target: the page's waiting changes are marked as overtaken, the undo stack
 * gets the step, then the target changes.
 */
export function saveEdit(wiki: EditingStore, target: EditTarget, next: EditSnapshot): void {
  wiki.markTouched(target.pageId);
  const stack = wiki.pageUndoStack(target.key);
  const pushed = pushEdit(stack, target.snapshot, next);
  if (pushed !== stack) wiki.setPageUndoStack(target.key, pushed);
  target.apply(next);
}

/**
 * Undoes or redoes the target's last step; 'stale' when the page changed since (the stack is
 * dropped), 'empty' when there is nothing to do.
 */
export function stepEdit(wiki: EditingStore, target: EditTarget, direction: 'undo' | 'redo'): 'applied' | 'stale' | 'empty' {
  const stack = wiki.pageUndoStack(target.key);
  const step = direction === 'undo' ? undoStep(stack, target.snapshot) : redoStep(stack, target.snapshot, target.revision);
  if (step === null) return 'empty';
  if (step === 'stale') {
    wiki.dropPageUndo(target.key);
    return 'stale';
  }
  wiki.setPageUndoStack(target.key, step.stack);
  wiki.markTouched(target.pageId);
  target.apply(step.apply);
  return 'applied';
}
