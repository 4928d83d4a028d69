// The pane of a text file of the workspace: a Markdown note, a plain text or a source file. Read
// mode renders it; edit mode is the live Markdown editor (notes) or the plain editor. It saves by
// itself through the save coordination, merges outside changes, keeps the reading position,
// offers the outline of a note, find, spelling, links and media.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { listen } from '../../desktop/transport';
import { desktopExtension } from '../../frame/registry';
import { LiveMarkdownEditor, type AskSelection, type LiveEditorHandle, type MenuContext, type MenuItem } from '../../shared/liveMarkdown/LiveMarkdownEditor';
import { MarkdownView } from '../../shared/markdown/MarkdownView';
import { highlightCode } from '../../shared/markdown/code';
import { quoteTray } from '../../shared/quoteTray';
import { useStore } from '../../shared/store';
import { extensionOf, textKindOf } from '../files/kind';
import { LinkPicker, type PickedLink } from '../links/LinkPicker';
import { linkText, resolveLink } from '../links/linkPicker';
import { merge3, type Conflict } from '../../shared/diff/merge3';
import { isOutsideKey, outsidePath } from '../opened/takeOpened';
import type { PaneProps } from '../panes/registry';
import { ReadError } from '../panes/ReadError';
import { sourcesRuntime } from '../runtime';
import { createTextSave, readConsistent, type TextSave } from '../saves/textSave';
import { TabNav } from '../tabs/TabNav';
import { contentShown, OutlinePill } from './OutlinePill';
import { ReadFind } from './ReadFind';
import { pendingFocus, TitleField } from './TitleField';
import { ProposalReview } from '../proposals/ProposalReview';
import { proposalImages, proposalsRuntime, setProposalNotes } from '../proposals/runtime';
import { isFileName, notesRuntime } from './notesRuntime';
import { takeReadAhead } from './readAhead';
import { wikiLinks } from './wikiLinks';
import { resumeKey, type ReadingPosition } from './readingPosition';
import { usePositionKeeper } from './position';
import { useNoteBookmarks } from './noteBookmarks';
import { selectionQuote } from './noteAsk';
import { useFileHighlights } from '../annotations/FileHighlights';
import './notes.css';

export const AUTOSAVE_MS = 600;
export const MODE_KEY = 'varzo.desktop.markdownMode';
export const PLAIN_CODE_LIMIT = 200_000;
const NOTICE_MS = 6000;

type Mode = 'read' | 'edit';
type Loaded = { status: 'loading' } | { status: 'error'; error: unknown } | { status: 'ready' };
type Notice = { id: number; text: string };

function storedMode(): Mode {
  try {
    return localStorage.getItem(MODE_KEY) === 'read' ? 'read' : 'edit';
  } catch {
    return 'edit';
  }
}

function storeMode(mode: Mode): void {
  try {
    localStorage.setItem(MODE_KEY, mode);
  } catch {
    // the mode holds for this page only
  }
}

const mod = (e: KeyboardEvent | React.KeyboardEvent) =>
  (/Mac/.test(navigator.platform) ? e.metaKey : e.ctrlKey) && !e.altKey && !e.shiftKey;

/** Files whose title cannot be edited: from outside, or under the top folder "Conversations". */
export function titleReadOnly(key: string): boolean {
  return isOutsideKey(key) || /^conversations\//i.test(key);
}

// Agents' proposals read the notes as their panes show them.
setProposalNotes((path) => notesRuntime().liveNote(path));

export default function MarkdownFile({ tabKey, kind }: PaneProps) {
  const { t } = useTranslation();
  const rt = sourcesRuntime();
  const notes = notesRuntime();
  const { saves, state } = rt;
  const s = useStore(state.store);
  const proposals = proposalsRuntime();
  const reviewing = useStore(proposals.store.state).pending[tabKey] !== undefined && kind === 'note';
  const noteList = useStore(useMemo(() => ({ get: () => notes.notes.version(), set() {}, subscribe: notes.notes.subscribe }), [notes]));
  const isNote = kind === 'note';
  const path = outsidePath(tabKey);
  const language = textKindOf(path);
  const [loaded, setLoaded] = useState<Loaded>({ status: 'loading' });
  const [text, setText] = useState('');
  const [mode, setMode] = useState<Mode>(storedMode);
  const [missing, setMissing] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [recreateFailed, setRecreateFailed] = useState(false);
  const [conflicts, setConflicts] = useState<Conflict[] | null>(null);
  const [notices, setNotices] = useState<Notice[]>([]);
  const [finding, setFinding] = useState(false);
  const [picker, setPicker] = useState<{ initial: string; insert: (picked: PickedLink) => void } | null>(null);
  const [asking, setAsking] = useState<AskSelection>(null);
  const tray = useStore(quoteTray);
  const textRef = useRef('');
  const session = useRef<TextSave | null>(null);
  const editor = useRef<LiveEditorHandle | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const shown = useRef(false);
  const scroller = useRef<HTMLDivElement>(null);
  const readRoot = useRef<HTMLDivElement>(null);
  const workspace = s.workspace;
  const posKey = resumeKey(workspace, tabKey);
  const currentText = useCallback(() => textRef.current, []);
  const shownBody = useMemo(contentShown, []);

  const notify = useCallback((text: string) => {
    const id = Date.now() + Math.random();
    setNotices((n) => [...n, { id, text }]);
    setTimeout(() => setNotices((n) => n.filter((x) => x.id !== id)), NOTICE_MS);
  }, []);

  const put = useCallback((next: string) => {
    textRef.current = next;
    setText(next);
  }, []);

  const save = useCallback(async () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    editor.current?.flushPending();
    const ses = session.current;
    if (!ses || (!ses.dirty() && saves.getDraft(tabKey) === undefined)) return;
    await ses.save();
  }, [saves, tabKey]);

  const schedule = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => void save(), AUTOSAVE_MS);
  }, [save]);

  const mergeInto = useCallback(
    (base: string, theirs: string) => {
      const handle = editor.current;
      if (handle) {
        const result = handle.mergeExternal(base, theirs);
        textRef.current = result.text;
        setText(result.text);
        return result as ReturnType<typeof merge3>;
      }
      const result = merge3(base, textRef.current, theirs);
      put(result.text);
      return result;
    },
    [put],
  );

  const open = useCallback(
    (saved: string, isMissing: boolean) => {
      const draft = saves.getDraft(tabKey);
      session.current = createTextSave({
        path: tabKey,
        saved,
        editing: {
          flushInput: () => editor.current?.flushPending(),
          current: () => textRef.current,
          merge: mergeInto,
        },
        saves,
        files: rt.textFiles,
        history: rt.history,
        workspace: () => state.get().workspace,
        events: {
          saved: () => setSaveError(null),
          failed: (reason) => setSaveError(reason),
          conflicts: (c) => setConflicts(c),
          missing: (on) => {
            setMissing(on);
            if (!on) setRecreateFailed(false);
          },
          recreateFailed: () => setRecreateFailed(true),
          refreshTree: () => state.refreshTree(),
        },
      });
      const initial = draft ?? saved;
      put(initial);
      setMode(storedMode() === 'read' && initial.trim() !== '' ? 'read' : 'edit');
      setMissing(isMissing);
      if (isMissing) saves.markGone(tabKey, true);
      setLoaded({ status: 'ready' });
      shown.current = true;
      // A draft left by an earlier editor is saved at once.
      if (draft !== undefined && !isMissing) void save();
    },
    [mergeInto, put, rt, save, saves, state, tabKey],
  );

  // Reads on opening, on window focus and on every tree refresh.
  const read = useCallback(async () => {
    try {
      // The first read may have been started already, at the click that opened the tab.
      const ahead = session.current || shown.current ? null : takeReadAhead(tabKey);
      const got = await (ahead ?? readConsistent(saves, rt.textFiles.read, tabKey));
      const ses = session.current;
      // The first text is drawn in the task that brought it: the editor is made in that commit.
      if (!ses) flushSync(() => open(got.text, false));
      else if (ses.takeOutside(got.text, got.written)) schedule();
    } catch (error) {
      if (error === 'notFound' && (shown.current || saves.getDraft(tabKey) !== undefined)) {
        if (!session.current) flushSync(() => open('', true));
        else {
          saves.markGone(tabKey, true);
          setMissing(true);
        }
        return;
      }
      if (!shown.current) setLoaded({ status: 'error', error });
    }
  }, [open, rt.textFiles.read, saves, schedule, tabKey]);

  // Started in the commit: the read does not wait for the empty pane to be painted.
  useLayoutEffect(() => {
    void read();
  }, [read, s.treeVersion]);

  const position = usePositionKeeper({
    key: posKey,
    mode,
    ready: loaded.status === 'ready',
    scroller,
    editor,
    readRoot,
    text: () => textRef.current,
  });

  useEffect(() => {
    const onFocus = () => void read();
    const onBlur = () => {
      position.record();
      void save();
    };
    const onHide = () => {
      if (document.visibilityState !== 'hidden') return;
      position.record();
      void save();
    };
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    document.addEventListener('visibilitychange', onHide);
    const offFlush = saves.registerFlusher(() => save());
    const offLeave = saves.registerLeaver({
      pending: () => timer.current !== null || !!session.current?.dirty(),
      leave: () => save(),
    });
    return () => {
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
      document.removeEventListener('visibilitychange', onHide);
      offFlush();
      offLeave();
      position.record();
      void save();
    };
  }, [isNote, notes, position, read, save, saves, tabKey]);

  // What the user sees of the note, for proposals and agent tools: only once it is read.
  const ready = loaded.status === 'ready';
  useEffect(() => {
    if (!isNote || !ready) return;
    return notes.registerLiveNote(tabKey, { text: () => textRef.current, saved: () => session.current?.savedText() ?? textRef.current });
  }, [isNote, notes, ready, tabKey]);

  // The editor of edit mode is gone in read mode.
  useEffect(() => {
    if (mode === 'read') editor.current = null;
  }, [mode]);

  const switchMode = useCallback(() => {
    const next: Mode = mode === 'read' ? 'edit' : 'read';
    position.carry();
    void save();
    storeMode(next);
    setFinding(false);
    setMode(next);
  }, [mode, position, save]);

  // Wiki links.
  const exists = useCallback(
    (target: string) => {
      const index = notes.notes.current();
      return !index || !!resolveLink(index, target, tabKey);
    },
    [notes, tabKey],
  );
  useEffect(() => {
    if (isNote && !notes.notes.current()) void notes.notes.refresh();
  }, [isNote, notes]);

  const follow = useCallback(
    async (target: string, newTab: boolean) => {
      await save();
      const problem = await notes.follow(target, tabKey, newTab);
      if (problem === null) return;
      const name = target.split('/').pop() ?? target;
      if (problem === 'fileMissing') notify(t('desktop.sources.wikiLink.fileMissing', { name }));
      else {
        const reason = problem === 'notFound' ? t('desktop.sources.wikiLink.noFolder') : t(`desktop.sources.createRefused.${problem}`);
        notify(t('desktop.sources.wikiLink.createFailed', { name, reason }));
      }
    },
    [notes, notify, save, t, tabKey],
  );

  const mediaProblem = useCallback(
    (code: string) => {
      const key = code === 'notImage' || code === 'notImages' ? 'imageNotImage' : code === 'tooLarge' ? 'imageTooLarge' : 'imageFailed';
      notify(t(`desktop.sources.${key}`));
    },
    [notify, t],
  );

  const media = useMemo(() => (isNote && !isOutsideKey(tabKey) ? notes.media(tabKey, mediaProblem) : null), [isNote, mediaProblem, notes, tabKey]);
  const images = useMemo(() => (isNote ? notes.images(tabKey) : undefined), [isNote, notes, tabKey]);
  const reviewImages = useMemo(() => (isNote ? proposalImages(tabKey) : undefined), [isNote, tabKey]);
  const spell = useMemo(
    () => (kind === 'code' || isOutsideKey(tabKey) ? null : notes.spelling(posKey)),
    [kind, notes, posKey, tabKey],
  );
  const bookmarks = useNoteBookmarks({ tabKey, mode, ready: loaded.status === 'ready', editor, readRoot, scroller, text: currentText });
  const [rendered, setRendered] = useState(0);
  const titleDone = useCallback((viaKeyboard: boolean) => {
    if (viaKeyboard) editor.current?.view.focus();
  }, []);
  const bodyRendered = useCallback(() => setRendered((n) => n + 1), []);
  const highlights = useFileHighlights({
    tabKey,
    kind: kind === 'note' || kind === 'code' ? kind : 'text',
    reading: mode === 'read' && loaded.status === 'ready',
    readRoot,
    rendered,
    text,
  });

  const hooks = useRef({ exists, follow });
  hooks.current = { exists, follow };
  const linkExtension = useMemo(
    () =>
      isNote
        ? wikiLinks({
            exists: (ref) => hooks.current.exists(ref.target),
            follow: (ref, newTab) => void hooks.current.follow(ref.target, newTab),
            version: () => notes.notes.version(),
          })
        : [],
    [isNote, notes],
  );

  const openPicker = useCallback(
    (view: MenuContext['view']) => {
      const sel = view.state.selection.main;
      const oneLine = view.state.doc.lineAt(sel.from).number === view.state.doc.lineAt(sel.to).number;
      const selected = oneLine ? view.state.sliceDoc(sel.from, sel.to) : '';
      setPicker({
        initial: selected,
        insert: (picked) => {
          const insert = picked.kind === 'note' ? linkText(picked.target, selected) : `[${selected}](${picked.url})`;
          view.dispatch({ changes: { from: sel.from, to: sel.to, insert }, userEvent: 'input' });
          view.focus();
        },
      });
    },
    [],
  );

  const menuItems = useCallback(
    (ctx: MenuContext): MenuItem[] => [
      ...(spell?.menuItems(ctx.view, ctx.pos) ?? []),
      ...(isNote ? [{ label: t('desktop.sources.wikiLink.menu'), run: () => openPicker(ctx.view) }] : []),
      ...(media?.menuItems(ctx.view) ?? []),
      ...bookmarks.menuItems(ctx),
    ],
    [bookmarks, isNote, media, openPicker, spell, t],
  );

  // Files dropped from the system onto the editor, and images dragged from the tree.
  useEffect(() => {
    if (!media || mode !== 'edit') return;
    const zoom = () => rt.zoom();
    const offDrop = listen<{ paths: string[]; x: number; y: number }>('drag-drop', (p) => {
      const view = editor.current?.view;
      if (!p || !Array.isArray(p.paths) || !view) return;
      const point = { x: p.x / zoom(), y: p.y / zoom() };
      if (media.contains(view, point.x, point.y)) void media.dropFiles(view, p.paths, point);
    });
    const up = (e: PointerEvent) => {
      const dragged = state.get().dragging;
      const view = editor.current?.view;
      if (!dragged || !view || !media.contains(view, e.clientX, e.clientY)) return;
      if (/\.(png|jpe?g|gif|webp|svg|bmp)$/i.test(dragged)) media.dropWorkspaceImage(view, dragged, { x: e.clientX, y: e.clientY });
    };
    window.addEventListener('pointerup', up, true);
    return () => {
      offDrop();
      window.removeEventListener('pointerup', up, true);
    };
  }, [media, mode, rt, state]);

  // Keys of the pane: find, the mode switch, save now, bookmark.
  const onKey = (e: React.KeyboardEvent) => {
    if (!mod(e)) return;
    const k = e.key.toLowerCase();
    if (k === 'e') {
      e.preventDefault();
      switchMode();
    } else if (k === 's') {
      e.preventDefault();
      void save();
    } else if (k === 'f' && mode === 'read') {
      e.preventDefault();
      setFinding(true);
    } else if (k === 'd') {
      e.preventDefault();
      bookmarks.add();
    }
  };

  /** A decided proposal's text goes into the note like an outside change, and is saved. */
  const applyProposal = (next: string) => {
    const mine = textRef.current;
    mergeInto(mine, mine.includes('\r\n') ? next.replace(/\r?\n/g, '\r\n') : next);
    schedule();
  };

  // Looked for once per text, not on every drawing of the pane.
  const hasWikiLinks = useMemo(() => isNote && text.includes('[[') && /\[\[[^\]\n]+\]\]/.test(text), [isNote, text]);

  if (loaded.status === 'error') return <ReadError path={tabKey} error={loaded.error} />;

  const limit = ['html', 'htm'].includes(extensionOf(tabKey)) ? 50 : 2;
  const conflictTexts = conflicts
    ?.map((c) => (c.theirs === '' ? t('desktop.sources.conflictRemoved', { base: c.base }) : c.theirs))
    .join(' … ');


  const edited = (next: string) => {
    textRef.current = next;
    setText(next);
    schedule();
  };
  const editorReady = (h: LiveEditorHandle) => {
    editor.current = h;
    position.editorReady();
    shownBody.fire();
  };

  return (
    <div className="vz-text-pane vz-note-pane" onKeyDown={onKey} data-mode={mode} aria-busy={ready ? undefined : true}>
      <div className="vz-note-bar">
        <TabNav tabKey={tabKey} />
        <span className="vz-note-path" title={path}>
          {path}
        </span>
        {hasWikiLinks && <LinksButton text={() => textRef.current} follow={(target) => void follow(target, false)} />}
        {isNote && <OutlinePill text={currentText} mode={mode} shown={shownBody} scroller={scroller} editor={editor} readRoot={readRoot} />}
        {!reviewing && (
          <button
            type="button"
            className="vz-button vz-note-mode"
            aria-keyshortcuts={/Mac/.test(navigator.platform) ? 'Meta+E' : 'Control+E'}
            onClick={switchMode}
          >
            {mode === 'read' ? t('desktop.sources.toEdit') : t('desktop.sources.toRead')}
          </button>
        )}
        {bookmarks.bar}
      </div>
      {missing && (
        <div className="vz-bar vz-bar-warn" role="alert">
          <span>{t('desktop.sources.fileMissing')}</span>
          {recreateFailed && <span>{t('desktop.sources.fileMissingSaveFailed')}</span>}
          <button type="button" className="vz-button" onClick={() => void session.current?.recreate()}>
            {t('desktop.sources.fileMissingSave')}
          </button>
          <button
            type="button"
            className="vz-button"
            onClick={() => {
              session.current?.discard();
              if (timer.current !== null) clearTimeout(timer.current);
              timer.current = null;
              void saves.runTabChange(() => state.close(tabKey));
            }}
          >
            {t('desktop.sources.fileMissingDiscard')}
          </button>
        </div>
      )}
      {saveError !== null && !missing && (
        <div className="vz-bar vz-bar-error" role="alert">
          <span>
            {saveError === 'tooLarge'
              ? t('desktop.sources.editor.tooLarge', { limit })
              : t('desktop.sources.editor.saveFailed', { reason: saveError })}
          </span>
          <button type="button" className="vz-button" onClick={() => void session.current?.save()}>
            {t('desktop.sources.editor.retry')}
          </button>
        </div>
      )}
      {conflictTexts !== undefined && (
        <div className="vz-bar vz-bar-warn" role="status">
          <span>{t('desktop.sources.conflictKept', { texts: conflictTexts })}</span>
          <button type="button" className="vz-button" onClick={() => setConflicts(null)}>
            {t('desktop.sources.dismiss')}
          </button>
        </div>
      )}
      {notices.map((n) => (
        <div key={n.id} className="vz-bar vz-note-notice" role="status">
          <span>{n.text}</span>
        </div>
      ))}
      {reviewing && ready && <ProposalReview proposals={proposals} path={tabKey} current={text} apply={applyProposal} images={reviewImages} />}
      {finding && mode === 'read' && <ReadFind root={readRoot} scroller={scroller} text={text} onClose={() => setFinding(false)} />}
      <div className="vz-note-scroll" ref={scroller} onScroll={position.onScroll} tabIndex={-1}>
        <div className="vz-note-page">
          {isNote && (
            <TitleField path={tabKey} readOnly={titleReadOnly(tabKey)} onDone={titleDone} save={save} />
          )}
          {/* The bar and the title are drawn while the file is read: once its text is in, only the body mounts. */}
          {!ready ? null : mode === 'read' ? (
            <ReadBody kind={kind} text={text} language={language?.kind === 'code' ? language.language : ''} readRoot={readRoot} onRendered={bodyRendered}>
              {isNote && (
                <MarkdownView
                  className="vz-note-read"
                  text={text}
                  fromTokens
                  // Only wiki links look different when the note list changes.
                  renderKey={hasWikiLinks ? noteList : 0}
                  wikiLink={(ref) => (ref.target && !exists(ref.target) ? { className: 'md-wikilink-new' } : {})}
                  onWikiLink={(ref, newTab) => ref.target && void follow(ref.target, newTab)}
                  renderImage={images}
                  onRendered={(root) => {
                    readRoot.current = root as HTMLDivElement;
                    position.rendered();
                    bodyRendered();
                    shownBody.fire();
                  }}
                />
              )}
            </ReadBody>
          ) : isNote ? (
            <LiveMarkdownEditor
              text={text}
              className="vz-note-editor"
              onChange={edited}
              onReady={(h) => {
                editorReady(h);
                if (pendingFocus.delete(tabKey)) h.view.focus();
              }}
              merge={(base, mine, theirs) => merge3(base, mine, theirs)}
              renderImage={images}
              extensions={[linkExtension, ...(spell ? [spell.extension] : []), ...(media ? [media.extension] : [])]}
              openLink={followEditorLink}
              menuItems={menuItems}
              onSelection={setAsking}
              focusEmpty
            />

          ) : (
            <PlainEditor
              text={text}
              codeName={kind === 'code' ? path : null}
              onChange={edited}
              onReady={editorReady}
              extensions={spell ? [spell.extension] : []}
              menuItems={menuItems}
              onSelection={setAsking}
            />
          )}
          {mode === 'read' && ready && highlights.list}
        </div>
      </div>
      {picker && (
        <LinkPicker
          notePath={tabKey}
          initial={picker.initial}
          web
          index={() => notes.notes.index()}
          isFileName={isFileName}
          onDone={(picked) => {
            const p = picker;
            setPicker(null);
            if (picked) p.insert(picked);
            else editor.current?.view.focus();
          }}
        />
      )}
      {bookmarks.popover}
      {highlights.overlay}
      {asking && tray && mode === 'edit' && !isOutsideKey(tabKey) && (
        <button
          type="button"
          className="vz-button vz-note-ask"
          style={{ left: asking.x, top: asking.y }}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => {
            const { quote, images } = selectionQuote(tabKey, asking.text, asking.line, isNote);
            tray.add(quote, { lines: true });
            for (const image of images) state.mention(image);
            tray.reveal();
            setAsking(null);
          }}
        >
          {t('desktop.sources.chat')}
        </button>
      )}
    </div>
  );
}

/** The rendered body of read mode: a note's Markdown, highlighted code, or preformatted text. */
/** A link Cmd-clicked in the editor: web addresses open in a web tab, relative links as files. */
function followEditorLink(url: string): void {
  const ext = desktopExtension();
  if (/^https?:/i.test(url)) ext?.openLink?.(url);
  else if (!/^[a-z][a-z0-9+.-]*:/i.test(url) && !url.startsWith('//')) void ext?.openRelativeLink?.(url);
}

function ReadBody(props: {
  kind: PaneProps['kind'];
  text: string;
  language: string;
  readRoot: React.RefObject<HTMLDivElement | null>;
  /** Called when a text or code file's body has reached the page (a note's rendering says so itself). */
  onRendered: () => void;
  children: React.ReactNode;
}) {
  const { kind, text, language, readRoot, onRendered } = props;
  const [html, setHtml] = useState<string | null>(null);
  useEffect(() => {
    if (kind !== 'note') onRendered();
  }, [html, kind, onRendered, text]);
  useEffect(() => {
    if (kind !== 'code' || text.length > PLAIN_CODE_LIMIT) return;
    let live = true;
    void highlightCode(text, language).then((h) => live && setHtml(h));
    return () => {
      live = false;
    };
  }, [kind, language, text]);
  if (kind === 'note') return <>{props.children}</>;
  if (kind === 'code' && html !== null && text.length <= PLAIN_CODE_LIMIT)
    return (
      <div ref={readRoot} className="md-body vz-note-read">
        <pre className="md-code">
          <code className="hljs" dangerouslySetInnerHTML={{ __html: html }} />
        </pre>
      </div>
    );
  return (
    <div ref={readRoot} className="vz-note-read">
      <pre className={kind === 'code' ? 'vz-plain-read vz-plain-code' : 'vz-plain-read'}>{text}</pre>
    </div>
  );
}

function PlainEditor(props: {
  text: string;
  codeName: string | null;
  onChange: (text: string) => void;
  onReady: (h: LiveEditorHandle) => void;
  extensions: unknown[];
  menuItems: (ctx: MenuContext) => MenuItem[];
  onSelection: (s: AskSelection) => void;
}) {
  const parent = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;
  useEffect(() => {
    let handle: LiveEditorHandle | null = null;
    let gone = false;
    void import('../../shared/liveMarkdown/plainEditor').then(({ createPlainEditor }) => {
      if (gone || !parent.current) return;
      const p = latest.current;
      handle = createPlainEditor({
        parent: parent.current,
        text: p.text,
        codeName: p.codeName,
        onChange: (t) => latest.current.onChange(t),
        merge: merge3,
        extensions: p.extensions as never[],
        menuItems: (ctx) => latest.current.menuItems(ctx),
        onSelection: (sel) => latest.current.onSelection(sel),
      });
      p.onReady(handle);
    });
    return () => {
      gone = true;
      handle?.view.destroy();
    };
  }, []);
  return <div ref={parent} className={props.codeName ? 'cm-live vz-plain-editor vz-plain-code' : 'cm-live vz-plain-editor'} />;
}

/** The note's wiki links, each followed from a small list. */
function LinksButton({ text, follow }: { text: () => string; follow: (target: string) => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const targets = open ? [...new Set([...text().matchAll(/\[\[([^\]|#\n]+)(?:#[^\]|\n]*)?(?:\|[^\]\n]*)?\]\]/g)].map((m) => m[1]!.trim()))] : [];
  return (
    <span className="vz-note-links">
      <button type="button" className="vz-button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {t('desktop.sources.wikiLink.links')}
      </button>
      {open && (
        <div className="vz-note-links-menu" role="menu">
          {targets.map((target) => (
            <button
              key={target}
              type="button"
              role="menuitem"
              className="vz-note-links-row"
              onClick={() => {
                setOpen(false);
                follow(target);
              }}
            >
              {target}
            </button>
          ))}
        </div>
      )}
    </span>
  );
}

export type { ReadingPosition };
