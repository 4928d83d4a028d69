// The editing state of the page shown in this window: the one open inline edit and its draft,
// edit mode, the notice line, and the operations that open, save and cancel edits and step
// through the undo history. Every save goes through the pipeline.
import { createStore } from '../../../shared/store';
import type { Wiki } from '../../store';
import { pageLanguageChoice, shownVersion } from '../languages';
import { applyInlineDraft, currentOrigin, tableCellSource, type InlineEdit } from './inline';
import { editTarget, saveEdit, stepEdit, type EditTarget } from './pipeline';
import { sameSnapshot } from './undo';

export type InlineShape = 'seamless' | 'source' | 'cell' | 'field';

export type OpenInline = {
  edit: InlineEdit;
  /** The covered text when the edit opened. */
  origin: string;
  caret: number | null;
  selectAll?: boolean;
  shape: InlineShape;
  oneLine: boolean;
  /** Where the editor is drawn (inside the page's rendered DOM), or null for the title. */
  host: HTMLElement | null;
  /** Puts the page's DOM back as it was before the editor went in. */
  restore?: () => void;
  /** The width of a table cell's editor. */
  width?: number;
  /** The language version the edit was opened on (null: the page itself); set by `openInline`. */
  lang?: string | null;
};

export type NoticeTone = 'info' | 'attention' | 'error';
export type PageNotice = { key: string; values?: Record<string, string>; tone: NoticeTone };

export type PageSession = {
  pageId: string | null;
  /** The page edit mode was entered on. */
  editModeOf: string | null;
  inline: OpenInline | null;
  notice: PageNotice | null;
  historyOpen: boolean;
  /** Bumped when the stored language choice changes. */
  langTick: number;
};

const initial: PageSession = { pageId: null, editModeOf: null, inline: null, notice: null, historyOpen: false, langTick: 0 };

/** This window's page session (one page view at a time). */
export const pageSession = createStore<PageSession>(initial);
/** The open edit's draft, kept apart so typing redraws only the editor. */
export const inlineDraft = createStore<string>('');
/**
 * The page whose changes wait in the inbox for a decision on the page (set by the pending-change
 * banner while it has a change to show): its banner stands in for reading while no edit is open.
 */
export const waitingChange = createStore<string | null>(null);

/** Whether an edit (inline or edit mode) is open on the page. */
export const editOpen = (s: PageSession, pageId: string) => s.pageId === pageId && (s.inline !== null || s.editModeOf === pageId);
/** Whether the page's pending-change banner is up: changes wait and no edit is open. */
export const bannerUp = (s: PageSession, waiting: string | null, pageId: string) => waiting === pageId && !editOpen(s, pageId);

/** The web view's local storage, or null where it cannot be reached. */
export const pageStorage = () => {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
};

/**
 * The language version shown for a page: the stored choice when a version with that code exists;
 * the page's own text while its pending-change banner is up; the version an open edit was opened on.
 */
export function shownLanguage(wiki: Pick<Wiki, 'translationsForNode'>, pageId: string): string | null {
  const s = pageSession.get();
  if (s.pageId === pageId && s.inline && s.inline.lang !== undefined) return s.inline.lang;
  if (bannerUp(s, waitingChange.get(), pageId)) return null;
  return shownVersion(pageLanguageChoice(pageStorage(), pageId), wiki.translationsForNode(pageId))?.lang ?? null;
}

export type SessionStore = Parameters<typeof editTarget>[0] & Pick<Wiki, 'translationsForNode'>;

export function currentTarget(wiki: SessionStore, pageId: string): EditTarget | null {
  return editTarget(wiki, pageId, shownLanguage(wiki, pageId));
}

export function showNotice(notice: PageNotice | null): void {
  pageSession.set((s) => ({ ...s, notice }));
}

/** Resets the per-page state when the view shows another page; edit mode stays with its page. */
export function enterPage(pageId: string): void {
  const s = pageSession.get();
  if (s.pageId === pageId) return;
  s.inline?.restore?.();
  pageSession.set({ ...initial, pageId, editModeOf: s.editModeOf === pageId ? pageId : null, langTick: s.langTick });
}

/** Whether edit mode is on for `pageId` (the session's page by default). */
export const editModeOn = (s: PageSession, pageId: string | null = s.pageId) => pageId !== null && s.editModeOf === pageId;

/** Opens an inline edit; an edit already open is saved first. */
export function openInline(wiki: SessionStore, pageId: string, open: OpenInline, text: string): void {
  if (pageSession.get().inline) saveInline(wiki, pageId);
  const lang = shownLanguage(wiki, pageId);
  inlineDraft.set(text);
  pageSession.set((s) => ({ ...s, inline: { ...open, lang } }));
}

function closeInline(): OpenInline | null {
  const open = pageSession.get().inline;
  if (!open) return null;
  pageSession.set((s) => ({ ...s, inline: null }));
  open.restore?.();
  return open;
}

export function cancelInline(): void {
  closeInline();
}

/** Saves the open edit: refused with the stale notice when its text changed meanwhile. */
export function saveInline(wiki: SessionStore, pageId: string): 'saved' | 'unchanged' | 'stale' | 'none' {
  const open = closeInline();
  if (!open) return 'none';
  const draft = inlineDraft.get();
  const target = open.lang === undefined ? currentTarget(wiki, pageId) : editTarget(wiki, pageId, open.lang);
  if (!target) return 'none';
  const text = open.shape === 'cell' ? tableCellSource(draft) : draft;
  const next = applyInlineDraft(target.snapshot, open.edit, open.origin, text);
  if (next === 'stale') {
    showNotice({ key: 'node.staleEdit', tone: 'attention' });
    return 'stale';
  }
  if (sameSnapshot(next, target.snapshot)) return 'unchanged';
  saveEdit(wiki, target, next);
  return 'saved';
}

/**
 * Closes the open edit when the target changed under it so that saving would be refused, and
 * shows what was typed.
 */
export function checkOpenEdit(wiki: SessionStore, pageId: string): void {
  const open = pageSession.get().inline;
  if (!open) return;
  const target = currentTarget(wiki, pageId);
  if (!target || currentOrigin(open.edit, target.snapshot) === open.origin) return;
  const draft = inlineDraft.get();
  closeInline();
  showNotice({ key: 'node.staleEditDraft', values: { draft }, tone: 'attention' });
}

/** Replaces a source range after checking it still reads `expected` (task boxes). */
export function replaceRange(wiki: SessionStore, pageId: string, start: number, end: number, expected: string, replacement: string): boolean {
  const target = currentTarget(wiki, pageId);
  if (!target) return false;
  if (target.snapshot.body.slice(start, end) !== expected) {
    showNotice({ key: 'node.staleEdit', tone: 'attention' });
    return false;
  }
  const body = target.snapshot.body.slice(0, start) + replacement + target.snapshot.body.slice(end);
  saveEdit(wiki, target, { ...target.snapshot, body });
  return true;
}

/** Undo or redo on the shown target; a stale step drops the stack and tells so. */
export function stepPageUndo(wiki: SessionStore, pageId: string, direction: 'undo' | 'redo'): 'applied' | 'stale' | 'empty' {
  const target = currentTarget(wiki, pageId);
  if (!target) return 'empty';
  const r = stepEdit(wiki, target, direction);
  if (r === 'stale') showNotice({ key: 'node.undoStale', tone: 'attention' });
  return r;
}

/** Whether a key event is the page's undo (or redo) shortcut, and which. */
export function undoKey(e: KeyboardEvent): 'undo' | 'redo' | null {
  if (e.repeat || e.altKey || !(e.ctrlKey || e.metaKey)) return null;
  const k = e.key.toLowerCase();
  if (k === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (k === 'y' && !e.shiftKey) return 'redo';
  return null;
}

/** Focus in a field or editable content keeps the shortcut for itself. */
export function focusTakesKeys(el: Element | null): boolean {
  if (!el) return false;
  return !!el.closest('input, textarea, select, [role="listbox"], [contenteditable=""], [contenteditable="true"]');
}
