// An HTML page of the workspace in a sandboxed frame: a page built to fill a window in the
// window-page frame (filling the pane, presentable), any other in the document-page frame that
// grows to the page's height. With editing on, text blocks written in the file can be changed in
// place; each change is written back as the smallest edit of the source and saved.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { windows } from '../../desktop/windows';
import { workspace } from '../../desktop/workspace';
import { baseName } from '../files/kind';
import { outsidePath } from '../opened/takeOpened';
import type { PaneProps } from '../panes/registry';
import { ReadError } from '../panes/ReadError';
import { sourcesRuntime } from '../runtime';
import { createOwnTextSave, type OwnTextSave } from '../saves/ownTextSave';
import { readConsistent } from '../saves/textSave';
import { useElementSize } from '../viewers/useElementSize';
import { ViewerBar } from '../viewers/ViewerBar';
import { frameDocument } from './frameDocument';
import { carryBlockChange, isWindowPage, parseSource, replaceRange } from './htmlSource';
import './html.css';

/** Pages larger than this (UTF-8) are not shown. */
export const PAGE_LIMIT = 50 * 1024 * 1024;
const UNDO_DEPTH = 100;
const WINDOW_HEIGHT = 900;
const FLUSH_MS = 400;

type Status = null | 'saving' | 'saved' | 'saveFailed' | 'changedElsewhere' | 'pageText';
const DANGER: ReadonlySet<Status> = new Set(['saveFailed', 'changedElsewhere', 'pageText']);

type Loaded = { status: 'loading' } | { status: 'error'; error: unknown } | { status: 'unavailable' } | { status: 'ready' };

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export default function PageEditFrame({ tabKey }: PaneProps) {
  const { t } = useTranslation();
  const rt = sourcesRuntime();
  const { saves, state } = rt;
  const path = outsidePath(tabKey);
  const [loaded, setLoaded] = useState<Loaded>({ status: 'loading' });
  /** The source the frame shows now; `shownAt` counts re-showings (each builds the frame again). */
  const [shown, setShown] = useState('');
  const [shownAt, setShownAt] = useState(0);
  const [editing, setEditing] = useState(false);
  const [status, setStatus] = useState<Status>(null);
  const [height, setHeight] = useState(40);
  const [pageWidth, setPageWidth] = useState(0);
  const [presenting, setPresenting] = useState(false);
  const [, setHistoryTick] = useState(0);
  const source = useRef('');
  const undo = useRef<string[]>([]);
  const redo = useRef<string[]>([]);
  const session = useRef<OwnTextSave | null>(null);
  const frame = useRef<HTMLIFrameElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const key = useMemo(() => crypto.randomUUID(), []);
  const flushWait = useRef<{ id: string; done: () => void } | null>(null);
  const drafts = useRef(new Map<number, { html: string; was: string }>());
  const reshowing = useRef(false);
  /** True while editing, until the frame committed its last block. */
  const accepting = useRef(false);

  const windowPage = useMemo(() => isWindowPage(shown), [shown]);
  const box = useElementSize(column, `${loaded.status}:${windowPage}`);

  const show = useCallback((text: string, opts: { clearUndo?: boolean } = {}) => {
    source.current = text;
    reshowing.current = true;
    drafts.current.clear();
    if (opts.clearUndo) {
      undo.current = [];
      redo.current = [];
    }
    setShown(text);
    setShownAt((n) => n + 1);
  }, []);

  const save = useCallback(async () => {
    const s = session.current;
    if (!s) return;
    setStatus('saving');
    try {
      await s.save();
      setStatus((st) => (st === 'saving' ? (saves.getDraft(tabKey) === undefined ? 'saved' : 'saveFailed') : st));
    } catch (error) {
      console.warn('[sources] page not saved', error);
      setStatus('saveFailed');
    }
  }, [saves, tabKey]);

  const start = useCallback(
    (text: string) => {
      session.current = createOwnTextSave({
        path: tabKey,
        known: text,
        current: () => source.current,
        saves,
        read: (p) => workspace.readFile(p),
        write: (p, content) => workspace.writeText(p, content),
        history: rt.history,
        workspace: () => state.get().workspace,
        events: {
          outside: (theirs) => {
            show(theirs, { clearUndo: true });
            setStatus('changedElsewhere');
          },
          notKept: () => setStatus('saveFailed'),
        },
      });
    },
    [rt.history, saves, show, state, tabKey],
  );

  useEffect(() => {
    let live = true;
    setLoaded({ status: 'loading' });
    readConsistent(saves, (p) => workspace.readFile(p), tabKey).then(
      (got) => {
        if (!live) return;
        start(got.text);
        const text = saves.getDraft(tabKey) ?? got.text;
        if (!text.trim() || new TextEncoder().encode(text).length > PAGE_LIMIT) return setLoaded({ status: 'unavailable' });
        show(text, { clearUndo: true });
        setLoaded({ status: 'ready' });
        if (text !== got.text) void save();
      },
      (error: unknown) => live && setLoaded({ status: 'error', error }),
    );
    return () => {
      live = false;
    };
  }, [saves, save, show, start, tabKey]);

  // A change on disk seen on focus, when it is neither the saved source nor one being saved.
  useEffect(() => {
    const onFocus = () => {
      const s = session.current;
      if (!s || saves.getDraft(tabKey) !== undefined) return;
      void readConsistent(saves, (p) => workspace.readFile(p), tabKey).then(
        (got) => {
          if (got.text === s.known() || got.text === source.current || got.written !== saves.writeCount(tabKey)) return;
          s.reloaded(got.text);
          show(got.text, { clearUndo: true });
        },
        () => {},
      );
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [saves, show, tabKey]);

  const post = useCallback(
    (message: Record<string, unknown>) => frame.current?.contentWindow?.postMessage({ ...message, key }, '*'),
    [key],
  );

  /** Records the previous source, shows nothing new (the frame already has it) and saves. */
  const apply = useCallback(
    (next: string) => {
      if (next === source.current) return;
      undo.current.push(source.current);
      if (undo.current.length > UNDO_DEPTH) undo.current.shift();
      redo.current = [];
      source.current = next;
      setHistoryTick((n) => n + 1);
      void save();
    },
    [save],
  );

  const blockChange = useCallback(
    (id: number, html: string, was: string) => {
      const parsed = parseSource(source.current);
      const block = parsed.ranges[id];
      const next = block ? carryBlockChange(source.current.slice(block.from, block.to), was, html) : null;
      if (!block || next === null) {
        post({ __varzoEdit: 'revert', id, html: was });
        setStatus('pageText');
        return;
      }
      const changed = replaceRange(source.current, block.from, block.to, next);
      // The change must leave the set of blocks as it was, or the numbers would no longer fit.
      if (parseSource(changed).ranges.length !== parsed.ranges.length) {
        post({ __varzoEdit: 'revert', id, html: was });
        setStatus('pageText');
        return;
      }
      apply(changed);
    },
    [apply, post],
  );

  /** Commits what the frame still holds, then runs `then` (at most 400 ms later). */
  const flushed = useCallback(
    (then: () => void) => {
      if (!editing) return then();
      const id = crypto.randomUUID();
      let done = false;
      const finish = () => {
        if (done) return;
        done = true;
        flushWait.current = null;
        then();
      };
      flushWait.current = { id, done: finish };
      post({ __varzoEdit: 'flush', id });
      setTimeout(finish, FLUSH_MS);
    },
    [editing, post],
  );

  const step = useCallback(
    (back: boolean) =>
      flushed(() => {
        const from = back ? undo.current : redo.current;
        const to = back ? redo.current : undo.current;
        const next = from.pop();
        if (next === undefined) return;
        to.push(source.current);
        show(next);
        void save();
      }),
    [flushed, save, show],
  );

  // Messages of this frame only, with this frame's key.
  useEffect(() => {
    const onMessage = (e: MessageEvent) => {
      if (e.source !== frame.current?.contentWindow || !e.data || typeof e.data !== 'object') return;
      const m = e.data as Record<string, unknown>;
      if (m.key !== key) return;
      if (m.__varzoSize === 1) {
        setHeight(clamp(Math.ceil(Number(m.height) || 0), 40, 200_000));
        setPageWidth(Math.ceil(Number(m.width) || 0));
        return;
      }
      const kind = m.__varzoEdit;
      // Changes count only while editing is on: the page's own scripts share the frame.
      if (reshowing.current || !accepting.current) return;
      if (kind === 1) {
        const id = Number(m.id);
        if (typeof m.html !== 'string' || typeof m.was !== 'string' || !Number.isInteger(id)) return;
        if (m.draft) drafts.current.set(id, { html: m.html, was: m.was });
        else {
          drafts.current.delete(id);
          blockChange(id, m.html, m.was);
        }
      } else if (kind === 'undo' || kind === 'redo') step(kind === 'undo');
      else if (kind === 'flushed' && flushWait.current && m.id === flushWait.current.id) flushWait.current.done();
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [blockChange, key, step]);

  /** Drafts typed but not yet committed are applied when the page is left or editing ends. */
  const applyDrafts = useCallback(() => {
    for (const [id, d] of drafts.current) blockChange(id, d.html, d.was);
    drafts.current.clear();
  }, [blockChange]);

  useEffect(() => {
    const off = saves.registerFlusher(() => {
      applyDrafts();
      return save();
    });
    return () => {
      off();
      applyDrafts();
    };
  }, [applyDrafts, save, saves]);

  const onFrameLoad = () => {
    reshowing.current = false;
    post({ __varzoEdit: 'hello' });
    if (editing) post({ __varzoEdit: 'on', labels: {} });
  };

  const toggleEditing = () => {
    if (editing) {
      // The frame commits the block being edited first; the frame without editing is built after.
      flushed(() => {
        applyDrafts();
        accepting.current = false;
        post({ __varzoEdit: 'off' });
        setEditing(false);
        setStatus((s) => (s === 'saveFailed' ? s : null));
      });
    } else {
      accepting.current = true;
      setEditing(true);
      setStatus(null);
    }
  };

  // Editing shows the annotated source: the frame is built again whenever editing turns on or off.
  // Built from the source at each re-showing only: changes made in the frame are already shown there.
  const doc = useMemo(
    () => (loaded.status !== 'ready' || shownAt < 0 ? '' : frameDocument(editing ? parseSource(source.current).annotated : source.current)),
    [loaded.status, shownAt, editing],
  );


  // Presenting the window page: the window's presentation mode; Escape or F11 leave it.
  useEffect(() => {
    if (!presenting) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' || e.key === 'F11') {
        e.preventDefault();
        setPresenting(false);
      }
    };
    const onLeave = (e: MessageEvent) => {
      if (e.source === frame.current?.contentWindow && (e.data as { __varzoPresent?: string; key?: string } | null)?.__varzoPresent === 'leave') setPresenting(false);
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('message', onLeave);
    void windows.showScreen(true).catch(() => {});
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('message', onLeave);
      void windows.showScreen(false).catch(() => {});
    };
  }, [presenting]);

  let body: React.ReactNode;
  if (loaded.status === 'error') body = <ReadError path={tabKey} error={loaded.error} />;
  else if (loaded.status === 'unavailable')
    body = (
      <div className="vz-pane-message" role="alert">
        <p>{t('embed.unavailable')}</p>
      </div>
    );
  else if (loaded.status === 'loading') body = <div className="vz-html-column" aria-busy="true" />;
  else {
    const bar = (
      <div className={`vz-html-bar${windowPage ? ' vz-html-bar-float' : ''}`}>
        <div className="vz-html-bar-box">
        {status && (
          <span className="vz-html-status" data-danger={DANGER.has(status) ? '' : undefined} role="status">
            {t(`desktop.sources.html.${status}`)}
          </span>
        )}
        {editing && (
          <>
            <button type="button" className="vz-button" disabled={!undo.current.length} onClick={() => step(true)}>
              {t('desktop.sources.html.undo')}
            </button>
            <button type="button" className="vz-button" disabled={!redo.current.length} onClick={() => step(false)}>
              {t('desktop.sources.html.redo')}
            </button>
          </>
        )}
        <button type="button" className="vz-button" aria-pressed={editing} onClick={toggleEditing}>
          {t(editing ? 'desktop.sources.html.done' : 'desktop.sources.html.edit')}
        </button>
        {windowPage && (
          <button type="button" className="vz-button" onClick={() => setPresenting(true)}>
            {t('desktop.sources.html.present')}
          </button>
        )}
        </div>
      </div>
    );
    const title = t('desktop.sources.html.frame', { name: baseName(path) });
    const frameEl = (style: React.CSSProperties) => (
      <iframe
        ref={frame}
        key={`${shownAt}:${editing}`}
        className="vz-html-frame"
        title={title}
        sandbox="allow-scripts"
        referrerPolicy="no-referrer"
        allow=""
        srcDoc={doc}
        onLoad={onFrameLoad}
        style={style}
      />
    );
    if (windowPage) {
      // Laid out at least 900 px high and scaled down to the pane.
      const scale = box.height > 0 && box.height < WINDOW_HEIGHT ? box.height / WINDOW_HEIGHT : 1;
      const style: React.CSSProperties = scale < 1
        ? { width: box.width / scale, height: WINDOW_HEIGHT, transform: `scale(${scale})`, transformOrigin: '0 0' }
        : { width: '100%', height: '100%' };
      body = (
        <div className="vz-html-window" ref={column} data-presenting={presenting ? '' : undefined}>
          {frameEl(presenting ? { width: '100%', height: '100%' } : style)}
          {presenting ? (
            <button type="button" className="vz-button vz-html-exit" onClick={() => setPresenting(false)}>
              {t('desktop.sources.html.exit')}
            </button>
          ) : (
            bar
          )}
          {editing && !presenting && <p className="vz-html-hint">{t('desktop.sources.html.hint')}</p>}
        </div>
      );
    } else {
      // A page wider than the column is scaled down to fit, never below 0.8.
      const scale = pageWidth > box.width + 4 && box.width > 0 ? Math.max(0.8, box.width / pageWidth) : 1;
      const style: React.CSSProperties = scale < 1
        ? { width: pageWidth, height, transform: `scale(${scale})`, transformOrigin: '0 0' }
        : { width: '100%', height };
      body = (
        <div className="vz-html-scroll">
          {bar}
          {editing && <p className="vz-html-hint">{t('desktop.sources.html.hint')}</p>}
          <div className="vz-html-column" ref={column} style={scale < 1 ? { height: height * scale } : undefined}>
            {frameEl(style)}
          </div>
        </div>
      );
    }
  }

  return (
    <div className="vz-text-pane vz-viewer-pane vz-html-pane" data-editing={editing ? '' : undefined}>
      <ViewerBar tabKey={tabKey} path={path} />
      {body}
    </div>
  );
}
