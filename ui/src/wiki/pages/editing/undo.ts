// Per-page undo history: each saved edit pushes its before and after snapshots; undo and redo
// apply only while the page still reads as the step left it.
import type { WikiCore } from '../../store/wikiStore';

export type EditSnapshot = { title: string; body: string; summary: string };
export type UndoEntry = { before: EditSnapshot; after: EditSnapshot };
export type PageUndoStack = { past: UndoEntry[]; future: UndoEntry[]; revision: string | null };

export const UNDO_DEPTH = 50;
export const UNDO_KEYS = 20;

export const emptyUndoStack = (): PageUndoStack => ({ past: [], future: [], revision: null });

export const sameSnapshot = (a: EditSnapshot, b: EditSnapshot) => a.title === b.title && a.body === b.body && a.summary === b.summary;

/** The stack after an edit from `before` to `after`: unchanged when they are equal; the redo steps go. */
export function pushEdit(stack: PageUndoStack, before: EditSnapshot, after: EditSnapshot): PageUndoStack {
  if (sameSnapshot(before, after)) return stack;
  return { ...stack, past: [...stack.past, { before, after }].slice(-UNDO_DEPTH), future: [] };
}

export type UndoStep = { stack: PageUndoStack; apply: EditSnapshot };

/**
 * The undo step from `current`: null when there is nothing to undo; 'stale' when the page no
 * longer reads as the last edit left it.
 */
export function undoStep(stack: PageUndoStack, current: EditSnapshot): UndoStep | 'stale' | null {
  const entry = stack.past.at(-1);
  if (!entry) return null;
  if (!sameSnapshot(entry.after, current)) return 'stale';
  return { stack: { ...stack, past: stack.past.slice(0, -1), future: [...stack.future, entry] }, apply: entry.before };
}

/** The redo step: also refused when the target was saved since the stack's own last change. */
export function redoStep(stack: PageUndoStack, current: EditSnapshot, revision: string | null): UndoStep | 'stale' | null {
  const entry = stack.future.at(-1);
  if (!entry) return null;
  if (!sameSnapshot(entry.before, current) || stack.revision !== revision) return 'stale';
  return { stack: { ...stack, future: stack.future.slice(0, -1), past: [...stack.past, entry] }, apply: entry.after };
}

/** The stacks with `key` written as the newest, at most 20 keys. */
export function withUndoStack(stacks: ReadonlyMap<string, PageUndoStack>, key: string, stack: PageUndoStack): Map<string, PageUndoStack> {
  const next = new Map(stacks);
  next.delete(key);
  next.set(key, stack);
  for (const k of next.keys()) {
    if (next.size <= UNDO_KEYS) break;
    next.delete(k);
  }
  return next;
}

const userId = (u: unknown) => (u && typeof u === 'object' && typeof (u as { id?: unknown }).id === 'string' ? (u as { id: string }).id : u ? 'user' : null);

export function undoActions(core: WikiCore) {
  const stacks = () => core.get().pageUndoStacks;
  // The stacks belong to whoever is signed in: a sign-in, sign-out or another account clears them.
  let signedIn = userId(core.get().user);
  core.state.subscribe(() => {
    const now = userId(core.get().user);
    if (now === signedIn) return;
    signedIn = now;
    if (stacks().size) core.set({ pageUndoStacks: new Map() });
  });
  function pageUndoStack(key: string): PageUndoStack {
    return stacks().get(key) ?? emptyUndoStack();
  }
  function setPageUndoStack(key: string, stack: PageUndoStack): void {
    core.set((s) => ({ pageUndoStacks: withUndoStack(s.pageUndoStacks, key, stack) }));
  }
  function stampPageUndo(pageId: string): void {
    const stack = stacks().get(pageId);
    const revision = core.getNode(pageId)?.updatedAt ?? null;
    if (stack && stack.revision !== revision) setPageUndoStack(pageId, { ...stack, revision });
  }
  function dropPageUndo(key: string): void {
    if (!stacks().has(key)) return;
    core.set((s) => {
      const next = new Map(s.pageUndoStacks);
      next.delete(key);
      return { pageUndoStacks: next };
    });
  }
  return { pageUndoStack, setPageUndoStack, stampPageUndo, dropPageUndo };
}
