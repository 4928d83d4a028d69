// Edit mode: the whole page in the live Markdown editor. Typing fills a buffer that is committed
// 800 ms after the last change and on Ctrl+S, blur, page hide, leaving and locking; a page locked
// meanwhile keeps the draft as a version; outside changes are merged into the editor.
import { useEffect, useRef, useState } from 'react';
import type { EditorView } from '@codemirror/view';
import { markdownImages } from '../../../shared/annotations/selectionMarkdown';
import { SelectionToolbar } from '../../../shared/annotations/SelectionToolbar';
import { merge3, type Conflict } from '../../../shared/diff/merge3';
import { LiveMarkdownEditor, type AskSelection, type LiveEditorHandle } from '../../../shared/liveMarkdown/LiveMarkdownEditor';
import type { Node } from '../../records';
import type { Wiki } from '../../store';
import { saveEdit } from './pipeline';
import { editorAnchorIn, settleEditor, type EditorSettle, type ReadingAnchor } from './position';
import { currentTarget, pageSession, showNotice, type SessionStore } from './session';

export const AUTOSAVE_MS = 800;


/** The notice text of conflicting passages: each one's text, or removed "…" when the other side deleted it. */
export function conflictPassages(conflicts: readonly Conflict[], removed: (base: string) => string): string {
  return conflicts.map((c) => (c.theirs === '' ? removed(c.base) : c.theirs)).join(' … ');
}

export type EditCommitter = {
  /** Takes the editor's text. */
  change(text: string): void;
  /** Commits the buffer when it differs from what was last committed. */
  commit(): void;
  /** Merges an outside change of the target's body (nothing for the own commit) and commits the result. */
  outside(body: string, merge: (base: string, theirs: string) => { text: string; conflicts: readonly unknown[] }): void;
};

type CommitStore = SessionStore & Pick<Wiki, 'keepPageVersion'>;

/** The commit rules of edit mode over a page (or its shown language version). */
export function editCommitter(wiki: CommitStore, pageId: string, initialBody: string, removed: (base: string) => string): EditCommitter {
  let committed = initialBody;
  let buffer = initialBody;
  const commit = () => {
    if (buffer === committed) return;
    const target = currentTarget(wiki, pageId);
    const page = wiki.getNode(pageId);
    if (!target || !page) return;
    const draft = buffer;
    committed = buffer;
    if (page.locked) {
      if (target.key === pageId) {
        void wiki.keepPageVersion(pageId, { title: page.title, summary: page.summary ?? '', bodyMd: draft });
        showNotice({ key: 'node.lockedWhileEditing', values: { title: page.title, draft }, tone: 'attention' });
      } else showNotice({ key: 'node.lockedWhileEditingVersion', values: { title: page.title, draft }, tone: 'attention' });
      return;
    }
    if (draft !== target.snapshot.body) saveEdit(wiki, target, { ...target.snapshot, body: draft });
  };
  return {
    change(text) {
      buffer = text;
    },
    commit,
    outside(body, merge) {
      if (body === committed) return;
      const result = merge(committed, body);
      committed = body;
      buffer = result.text;
      if (result.conflicts.length) {
        // The editor merges with `merge3`, whose conflicts these are.
        const theirs = conflictPassages(result.conflicts as Conflict[], removed);
        const page = wiki.getNode(pageId);
        const target = currentTarget(wiki, pageId);
        if (page && target?.key === pageId) {
          void wiki.keepPageVersion(pageId, { title: page.title, summary: page.summary ?? '', bodyMd: body });
          showNotice({ key: 'node.mergeConflict', values: { theirs }, tone: 'attention' });
        } else showNotice({ key: 'node.mergeConflictVersion', values: { theirs }, tone: 'attention' });
      }
      commit();
    },
  };
}

/** The flush of the open edit mode (Lock calls it before locking). */
let flushOpenEditor: (() => void) | null = null;
export function flushEditMode(): void {
  flushOpenEditor?.();
}

/** The reading position handed from one mode to the other, and the caret edit mode was left with, per page. */
let carried: { pageId: string; anchor: ReadingAnchor | null } | null = null;
const leftCarets = new Map<string, number>();
let openEditor: (() => { view: EditorView; settle: EditorSettle | null } | null) | null = null;

/** Hands the reading form's anchor to the edit mode about to open on `pageId`. */
export function carryToEditMode(pageId: string, anchor: ReadingAnchor | null): void {
  carried = { pageId, anchor };
}

/** Records where the open editor of `pageId` is (its anchor and caret), for the reading form that follows. */
export function carryFromEditMode(pageId: string): void {
  const open = openEditor?.();
  if (!open) return;
  carried = { pageId, anchor: open.settle ? open.settle.anchor() : editorAnchorIn(open.view) };
  leftCarets.set(pageId, open.view.state.selection.main.head);
}

/** Takes the anchor carried to `pageId`, once. */
export function takeCarried(pageId: string): ReadingAnchor | null {
  const c = carried;
  carried = null;
  return c?.pageId === pageId ? c.anchor : null;
}

type Props = { wiki: Wiki; page: Node; removed: (base: string) => string; ask: ((s: { text: string; images: readonly string[] }) => void) | null };

/** The live editor of edit mode; recreated when the edit target changes. */
export function EditModeEditor({ wiki, page, removed, ask }: Props) {
  const target = currentTarget(wiki, page.id);
  const key = target?.key ?? page.id;
  return target ? <EditModeSession key={key} wiki={wiki} page={page} body={target.snapshot.body} removed={removed} ask={ask} /> : null;
}

function EditModeSession({ wiki, page, body, removed, ask }: Props & { body: string }) {
  const committer = useRef<EditCommitter | null>(null);
  committer.current ??= editCommitter(wiki, page.id, body, removed);
  const handle = useRef<LiveEditorHandle | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latestBody = useRef(body);
  latestBody.current = body;
  const [asking, setAsking] = useState<AskSelection>(null);
  const settling = useRef<EditorSettle | null>(null);

  const flush = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    handle.current?.flushPending();
    committer.current!.commit();
  };

  useEffect(() => {
    flushOpenEditor = flush;
    const editor = () => (handle.current ? { view: handle.current.view, settle: settling.current } : null);
    openEditor = editor;
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 's') {
        e.preventDefault();
        flush();
      }
    };
    const onHide = () => flush();
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('blur', onHide);
    window.addEventListener('pagehide', onHide);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('blur', onHide);
      window.removeEventListener('pagehide', onHide);
      if (flushOpenEditor === flush) flushOpenEditor = null;
      if (openEditor === editor) openEditor = null;
      settling.current?.stop();
      flush();
    };
  }, []);

  // Outside changes of the body merge into the editor.
  useEffect(() => {
    const h = handle.current;
    if (!h) return;
    committer.current!.outside(body, (base, theirs) => h.mergeExternal(base, theirs));
  }, [body]);

  // Locked meanwhile (here or in another window): the waiting text is committed, then edit mode ends.
  useEffect(() => {
    if (!page.locked) return;
    flush();
    pageSession.set((s) => ({ ...s, editModeOf: null }));
  }, [page.locked]);

  return (
    <div className="vz-edit-mode" data-edit-target={page.id}>
      <LiveMarkdownEditor
        text={body}
        merge={merge3}
        focusEmpty
        onSelection={ask ? setAsking : undefined}
        onReady={(h) => {
          handle.current = h;
          settling.current = settleEditor(h.view, takeCarried(page.id), leftCarets.get(page.id) ?? null);
          // A change that came while the editor was loading.
          if (latestBody.current !== body) committer.current!.outside(latestBody.current, (b, t) => h.mergeExternal(b, t));
        }}
        onChange={(text) => {
          committer.current!.change(text);
          if (timer.current) clearTimeout(timer.current);
          // An input method's half-typed text waits for its composition to end.
          const later = () => (handle.current?.view.composing ? (timer.current = setTimeout(later, AUTOSAVE_MS)) : flush());
          timer.current = setTimeout(later, AUTOSAVE_MS);
        }}
      />
      {asking && ask && (
        // A selection in the editor can only be asked about.
        <SelectionToolbar
          at={{ left: asking.x, top: asking.y, width: 0, bottom: asking.y }}
          canAnnotate={false}
          onAsk={() => {
            ask({ text: asking.text, images: markdownImages(asking.text) });
            setAsking(null);
          }}
          onHighlight={() => {}}
          onNote={() => {}}
        />
      )}
    </div>
  );
}
