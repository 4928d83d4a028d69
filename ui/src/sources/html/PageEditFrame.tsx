// An HTML page of the workspace in a sandboxed frame: a page built to fill a window in the
// window-page frame (filling the pane, presentable), any other in the document-page frame that
// grows to the page's height. With editing on, text blocks written in the file can be changed in
// place, words formatted, blocks picked, moved, deleted and images replaced; each change is
// written back as the smallest edit of the source and saved. Reading places, bookmarks and Chat
// at a selection work without editing.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { files } from '../../desktop/files';
import { windows } from '../../desktop/windows';
import { workspace } from '../../desktop/workspace';
import { useIsDark } from '../../frame/theme/theme';
import { quoteTray } from '../../shared/quoteTray';
import { useStore } from '../../shared/store';
import { spotLabel } from '../bookmarks/bookmarkStore';
import type { FileBookmark } from '../bookmarks/bookmarks';
import { bookmarksRuntime } from '../bookmarks/runtime';
import { BookmarkPopover } from '../editor/noteBookmarks';
import { baseName } from '../files/kind';
import { closeContextMenu, contextMenuOpen, openContextMenu } from '../menu/contextMenu';
import { isOutsideKey, outsidePath } from '../opened/takeOpened';
import type { PaneProps } from '../panes/registry';
import { ReadError } from '../panes/ReadError';
import { sourcesRuntime } from '../runtime';
import { createOwnTextSave, type OwnTextSave } from '../saves/ownTextSave';
import { readConsistent } from '../saves/textSave';
import { useElementSize } from '../viewers/useElementSize';
import { ViewerBar } from '../viewers/ViewerBar';
import { BlockCapsule, FormatCapsule, type Box, type FormatCommand } from './FormatCapsule';
import { frameDocument } from './frameDocument';
import {
  carryBlockChange,
  deleteElement,
  isWindowPage,
  lineAt,
  moveElement,
  pageLink,
  pageTitle,
  parseSource,
  replaceRange,
  replaceScriptTexts,
  setImageSource,
  setsOwnColours,
  type ParsedSource,
  type ScriptEdit,
} from './htmlSource';
import { holdPlace, readingPlaces, windowPlaceOf } from './readingPlace';
import './html.css';

/** Pages larger than this (UTF-8) are not shown. */
export const PAGE_LIMIT = 50 * 1024 * 1024;
const UNDO_DEPTH = 100;
const WINDOW_HEIGHT = 900;
const FLUSH_MS = 400;
const MENU_GAP_MS = 300;
const CHAT_BLOCK_LIMIT = 8000;
const KINDS = ['heading', 'paragraph', 'list', 'listItem', 'table', 'image', 'quote', 'code', 'section', 'slide', 'card'] as const;

type Status = null | 'saving' | 'saved' | 'saveFailed' | 'changedElsewhere' | 'pageText' | 'scriptText' | 'notInFile';
const DANGER: ReadonlySet<Status> = new Set(['saveFailed', 'changedElsewhere', 'pageText', 'scriptText', 'notInFile']);

type Loaded = { status: 'loading' } | { status: 'error'; error: unknown } | { status: 'unavailable' } | { status: 'ready' };
type Selection = { rect: Box; text: string; block: number; b: boolean; i: boolean; u: boolean };
type Picked = { rect: Box; text: string; element: number | null; name: string; image: boolean; prev: number | null; next: number | null };

const toBox = (r: DOMRect): Box => ({ left: r.left, top: r.top, width: r.width, height: r.height });
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const num = (v: unknown) => (typeof v === 'number' && Number.isInteger(v) && v >= 0 ? v : null);
const boxOf = (v: unknown): Box | null => {
  const r = v as Record<string, unknown> | null;
  if (!r || typeof r !== 'object') return null;
  const [left, top, width, height] = [r.left, r.top, r.width, r.height].map(Number) as [number, number, number, number];
  return [left, top, width, height].every(Number.isFinite) ? { left, top, width, height } : null;
};
const scriptEdits = (v: unknown): ScriptEdit[] | null =>
  Array.isArray(v) && v.every((e) => e && typeof e.was === 'string' && typeof e.now === 'string') ? (v as ScriptEdit[]).map(({ was, now }) => ({ was, now })) : null;
const idOf = (src: string, el: { start: number; openEnd: number }) => /\sid\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/i.exec(src.slice(el.start, el.openEnd))?.slice(1).find((v) => v !== undefined);
/** The number of blocks and elements: a change may not alter them, or the frame's numbers would no longer fit. */
const shape = (p: ParsedSource) => `${p.ranges.length}:${p.elements.length}`;

export default function PageEditFrame({ tabKey }: PaneProps) {
  const { t } = useTranslation();
  const rt = sourcesRuntime();
  const { saves, state } = rt;
  const { store: bookmarks, requests } = bookmarksRuntime();
  const workspaceRoot = useStore(state.store).workspace;
  const tray = useStore(quoteTray);
  const jumpCount = useStore(requests.changes);
  const darkTheme = useIsDark();
  const path = outsidePath(tabKey);
  const outside = isOutsideKey(tabKey);
  const [loaded, setLoaded] = useState<Loaded>({ status: 'loading' });
  /** The source the frame shows now; `shownAt` counts re-showings (each builds the frame again). */
  const [shown, setShown] = useState('');
  const [shownAt, setShownAt] = useState(0);
  const [editing, setEditing] = useState(false);
  const [status, setStatus] = useState<Status>(null);
  const [height, setHeight] = useState(40);
  const [pageWidth, setPageWidth] = useState(0);
  const [presenting, setPresenting] = useState(false);
  const [selection, setSelection] = useState<Selection | null>(null);
  const [picked, setPicked] = useState<Picked | null>(null);
  const [chatAt, setChatAt] = useState<{ rect: Box; text: string } | null>(null);
  const [popover, setPopover] = useState<{ mark: FileBookmark; x: number; y: number } | null>(null);
  /** The page animates (its frame said so), and whether it is paused. */
  const [animation, setAnimation] = useState<null | 'playing' | 'paused'>(null);
  const [, setTick] = useState(0);
  const source = useRef('');
  /** The shape of the source the frame was built from. */
  const built = useRef('');
  const undo = useRef<string[]>([]);
  const redo = useRef<string[]>([]);
  const session = useRef<OwnTextSave | null>(null);
  const frame = useRef<HTMLIFrameElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const key = useMemo(() => crypto.randomUUID(), []);
  const flushWait = useRef<{ id: string; done: () => void } | null>(null);
  const drafts = useRef(new Map<number, { html: string; was: string }>());
  const scriptDrafts = useRef(new Map<number, { edits: ScriptEdit[]; el: number | null }>());
  const reshowing = useRef(false);
  /** True while editing, until the frame committed its last block. */
  const accepting = useRef(false);
  const holding = useRef<(() => void) | null>(null);
  const placed = useRef(false);
  const lastMenu = useRef(0);

  const windowPage = useMemo(() => isWindowPage(shown), [shown]);
  const ownColours = useMemo(() => setsOwnColours(shown), [shown]);
  const dark = darkTheme && !ownColours;
  const box = useElementSize(column, `${loaded.status}:${windowPage}`);
  // A theme change builds the frame again: what the old one had selected or picked is gone.
  useEffect(() => {
    setSelection(null);
    setPicked(null);
    setChatAt(null);
  }, [dark]);

  const show = useCallback((text: string, opts: { clearUndo?: boolean } = {}) => {
    source.current = text;
    reshowing.current = true;
    drafts.current.clear();
    scriptDrafts.current.clear();
    setSelection(null);
    setPicked(null);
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

  /** Records the previous source and saves; the frame already shows the change. */
  const apply = useCallback(
    (next: string) => {
      if (next === source.current) return;
      undo.current.push(source.current);
      if (undo.current.length > UNDO_DEPTH) undo.current.shift();
      redo.current = [];
      source.current = next;
      setTick((n) => n + 1);
      void save();
    },
    [save],
  );

  const blockChange = useCallback(
    (id: number, html: string, was: string) => {
      const parsed = parseSource(source.current);
      const block = parsed.ranges[id];
      const next = block ? carryBlockChange(source.current.slice(block.from, block.to), was, html) : null;
      const changed = block && next !== null ? replaceRange(source.current, block.from, block.to, next) : null;
      if (changed === null || shape(parseSource(changed)) !== shape(parsed)) {
        post({ __varzoEdit: 'revert', id, html: was });
        setStatus('pageText');
        return;
      }
      apply(changed);
    },
    [apply, post],
  );

  /** Text the page's script writes, changed in the frame: the strings in the script change. */
  const scriptChange = useCallback(
    (sid: number, edits: ScriptEdit[] | null, el: number | null, bad: boolean) => {
      const src = source.current;
      const parsed = parseSource(src);
      const numbered = shape(parsed) === built.current ? parsed.elements[el ?? -1] : undefined;
      const next = !bad && edits ? replaceScriptTexts(src, edits, numbered && idOf(src, numbered)) : null;
      if (next === null || shape(parseSource(next)) !== shape(parsed)) {
        post({ __varzoEdit: 'revertScript', sid });
        setStatus('scriptText');
        return;
      }
      apply(next);
    },
    [apply, post],
  );

  /** Delete, move, replace image: the element must still be the one the frame numbered; the page is shown again after. */
  const structural = useCallback(
    (element: number | null, name: unknown, make: (src: string, parsed: ParsedSource) => string | null) => {
      const src = source.current;
      const parsed = parseSource(src);
      const el = element === null ? undefined : parsed.elements[element];
      const next = el && el.name === name && shape(parsed) === built.current ? make(src, parsed) : null;
      if (next === null) {
        show(src);
        setStatus('notInFile');
        return;
      }
      apply(next);
      show(next);
    },
    [apply, show],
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

  /** A box of the frame's viewport in the window's coordinates, through the frame's scale. */
  const toWindow = useCallback((r: Box): Box | null => {
    const f = frame.current;
    if (!f) return null;
    const fr = f.getBoundingClientRect();
    const scale = f.offsetWidth > 0 ? fr.width / f.offsetWidth : 1;
    return { left: fr.left + r.left * scale, top: fr.top + r.top * scale, width: r.width * scale, height: r.height * scale };
  }, []);

  /* ---------- bookmarks ---------- */

  const usableBookmarks = !outside && workspaceRoot !== null;
  const absPath = workspaceRoot ? `${workspaceRoot}/${tabKey}` : '';

  const addBookmark = useCallback(
    (pageY: number, line: string, at: { x: number; y: number }) => {
      if (!usableBookmarks) return;
      const y = Math.max(0, Math.round(pageY));
      const locator = { y, ratio: Math.round(clamp(y / Math.max(1, height), 0, 1) * 10000) / 10000 };
      const label = spotLabel(line) || spotLabel(pageTitle(source.current)) || baseName(path);
      const show = (mark: FileBookmark) => setPopover({ mark, x: Math.min(at.x, window.innerWidth - 300), y: at.y });
      const same = bookmarks.forFile(absPath).find((b) => b.kind === 'html' && (b.locator as { y?: unknown } | null)?.y === y);
      if (same) return show(same);
      void bookmarks.add({ absPath, fingerprint: null, kind: 'html', locator, label }).then((mark) => mark && show(mark));
    },
    [absPath, bookmarks, height, path, usableBookmarks],
  );

  /** Keeps the tab's scroll at a place while the page settles: `target` of the scroll height. */
  const hold = useCallback((target: (scrollHeight: number) => number, o: { tries?: number; steady?: number } = {}) => {
    const el = scroller.current;
    if (!el) return;
    holding.current?.();
    holding.current = holdPlace(el, target, { ...o, done: () => (holding.current = null) });
  }, []);

  // The first place of a document page: a bookmark's, else the kept share of the scroll height.
  const placeDocument = useCallback(() => {
    const el = scroller.current;
    const f = frame.current;
    if (!el || !f || windowPage) return;
    const jump = requests.takeJump(tabKey);
    if (jump?.kind === 'html') {
      const l = jump.locator as { y?: unknown; ratio?: unknown };
      const y = Number(l.y) || 0;
      const ratio = clamp(Number(l.ratio) || 0, 0, 1);
      const scale = () => (f.offsetHeight > 0 ? f.getBoundingClientRect().height / f.offsetHeight : 1);
      // By the ratio when the page's height changed since.
      const pageY = () => (ratio > 0 && Math.abs(y / ratio - f.offsetHeight) > 1 ? ratio * f.offsetHeight : y);
      hold(() => (column.current?.offsetTop ?? 0) + pageY() * scale(), { tries: 12, steady: Infinity });
      return;
    }
    const share = readingPlaces.share(path);
    if (share === 0) el.scrollTop = 0;
    else if (share !== undefined) hold((h) => share * h);
    // The tree's "Add bookmark": the place the page opened at.
    if (usableBookmarks && requests.takeAdd(tabKey))
      requestAnimationFrame(() => {
        const scale = f.offsetHeight > 0 ? f.getBoundingClientRect().height / f.offsetHeight : 1;
        const box = el.getBoundingClientRect();
        addBookmark((el.scrollTop - (column.current?.offsetTop ?? 0)) / scale, '', { x: box.right - 300, y: box.top + 8 });
      });
  }, [addBookmark, hold, path, requests, tabKey, usableBookmarks, windowPage]);

  const placeNow = useRef(placeDocument);
  placeNow.current = placeDocument;
  // A bookmark followed (or added from the tree) while the page is open.
  useEffect(() => {
    if (placed.current) placeNow.current();
  }, [jumpCount]);

  useEffect(() => () => holding.current?.(), []);

  /* ---------- the frame's messages ---------- */

  useEffect(() => {
    const onMessage = (e: MessageEvent) => {
      if (e.source !== frame.current?.contentWindow || !e.data || typeof e.data !== 'object') return;
      const m = e.data as Record<string, unknown>;
      if (m.key !== key) return;
      if (m.__varzoSize === 1) {
        setHeight(clamp(Math.ceil(Number(m.height) || 0), 40, 200_000));
        setPageWidth(Math.ceil(Number(m.width) || 0));
        if (!placed.current) {
          placed.current = true;
          requestAnimationFrame(() => placeNow.current());
        }
        return;
      }
      if (m.__varzoAnim === 'animates') {
        setAnimation((a) => a ?? 'playing');
        return;
      }
      if (m.__varzoPress === 1) {
        holding.current?.();
        setChatAt(null);
        return;
      }
      if (m.__varzoSel === 1) {
        const r = boxOf(m);
        const text = typeof m.text === 'string' ? m.text.slice(0, 100_000) : '';
        const at = r && toWindow(r);
        setChatAt(!accepting.current && at && text.trim() ? { rect: at, text } : null);
        return;
      }
      if (m.__varzoMenu === 1) {
        // Only for a person at the frame (it has the focus), at most every 300 ms, not over a bookmark popover.
        const now = Date.now();
        if (windowPage || !usableBookmarks || popover || document.activeElement !== frame.current || now - lastMenu.current < MENU_GAP_MS) return;
        lastMenu.current = now;
        const at = toWindow({ left: Number(m.x) || 0, top: Number(m.y) || 0, width: 0, height: 0 });
        if (!at) return;
        const line = typeof m.line === 'string' ? m.line.slice(0, 80) : '';
        const pageY = Number(m.pageY) || 0;
        setChatAt(null);
        openContextMenu(at.left, at.top, [{ label: t('desktop.sources.bookmarks.here'), onSelect: () => addBookmark(pageY, line, { x: at.left, y: at.top }) }]);
        return;
      }
      const kind = m.__varzoEdit;
      if (kind === 'place') {
        const place = windowPlaceOf(m);
        if (place && windowPage && !reshowing.current) readingPlaces.keepWindowPlace(path, place);
        return;
      }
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
      } else if (kind === 'script') {
        const sid = Number(m.sid);
        if (!Number.isInteger(sid)) return;
        const edits = scriptEdits(m.edits);
        if (m.draft && edits && !m.bad) scriptDrafts.current.set(sid, { edits, el: num(m.el) });
        else {
          scriptDrafts.current.delete(sid);
          scriptChange(sid, edits, num(m.el), m.bad === true);
        }
      } else if (kind === 'sel') {
        const r = boxOf(m.rect);
        const block = num(m.block);
        setSelection(r && block !== null ? { rect: r, text: typeof m.text === 'string' ? m.text.slice(0, 100_000) : '', block, b: m.b === true, i: m.i === true, u: m.u === true } : null);
      } else if (kind === 'pick') {
        const r = boxOf(m.rect);
        setPicked(
          r
            ? { rect: r, text: typeof m.x === 'string' ? m.x : '', element: num(m.element), name: String(m.name ?? ''), image: m.image === true, prev: num(m.prev), next: num(m.next) }
            : null,
        );
        if (r) setSelection(null);
      } else if (kind === 'del') {
        structural(num(m.element), m.name, (src, parsed) => deleteElement(src, parsed, num(m.element)!));
      } else if (kind === 'move') {
        const to = num(m.to);
        structural(num(m.element), m.name, (src, parsed) => (to === null ? null : moveElement(src, parsed, num(m.element)!, to, m.after === true)));
      } else if (kind === 'undo' || kind === 'redo') step(kind === 'undo');
      else if (kind === 'flushed' && flushWait.current && m.id === flushWait.current.id) flushWait.current.done();
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [addBookmark, blockChange, key, path, popover, scriptChange, step, structural, t, toWindow, usableBookmarks, windowPage]);

  /** Drafts typed but not yet committed are applied when the page is left or editing ends. */
  const applyDrafts = useCallback(() => {
    for (const [id, d] of drafts.current) blockChange(id, d.html, d.was);
    drafts.current.clear();
    for (const [sid, d] of scriptDrafts.current) scriptChange(sid, d.edits, d.el, false);
    scriptDrafts.current.clear();
  }, [blockChange, scriptChange]);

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

  const labels = useMemo(() => Object.fromEntries(KINDS.map((k) => [k, t(`desktop.sources.html.kinds.${k}`)])), [t]);

  const onFrameLoad = () => {
    reshowing.current = false;
    setAnimation(null);
    post({ __varzoEdit: 'hello', menu: !windowPage, place: windowPage });
    if (editing) post({ __varzoEdit: 'on', labels });
    const place = windowPage ? readingPlaces.windowPlace(path) : undefined;
    if (place) post({ __varzoEdit: 'place', ...place });
  };

  const toggleEditing = () => {
    setChatAt(null);
    if (editing) {
      // The frame commits the block being edited first; the frame without editing is built after.
      flushed(() => {
        applyDrafts();
        accepting.current = false;
        post({ __varzoEdit: 'off' });
        setEditing(false);
        setSelection(null);
        setPicked(null);
        setStatus((s) => (s === 'saveFailed' ? s : null));
      });
    } else {
      accepting.current = true;
      setEditing(true);
      setStatus(null);
    }
  };

  // Editing shows the annotated source: the frame is built again whenever editing turns on or
  // off, or the theme changes. Built from the source at each re-showing only: changes made in
  // the frame are already shown there.
  const doc = useMemo(() => {
    if (loaded.status !== 'ready' || shownAt < 0) return '';
    const parsed = parseSource(source.current);
    built.current = shape(parsed);
    return frameDocument(editing ? parsed.annotated : source.current, { dark });
  }, [loaded.status, shownAt, editing, dark]);

  // The document page's reading place: the share of the scroll height, not while a place is held.
  const onScroll = () => {
    const el = scroller.current;
    setChatAt(null);
    // The capsules follow the frame.
    if (selection || picked) setTick((n) => n + 1);
    // After the hold's own listener, which ends it when the user scrolled away.
    requestAnimationFrame(() => {
      if (el && !holding.current && placed.current && el.scrollHeight > 0) readingPlaces.keepShare(path, el.scrollTop / el.scrollHeight);
    });
  };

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
      const m = e.data as { __varzoPresent?: string; key?: string } | null;
      if (e.source === frame.current?.contentWindow && m?.key === key && m.__varzoPresent === 'leave') setPresenting(false);
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('message', onLeave);
    void windows.showScreen(true).catch(() => {});
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('message', onLeave);
      void windows.showScreen(false).catch(() => {});
    };
  }, [key, presenting]);

  /** The window page's floating bar, dragged by its background to another place in the pane. */
  const [barAt, setBarAt] = useState<{ x: number; y: number } | null>(null);
  const dragBar = (e: React.PointerEvent<HTMLDivElement>) => {
    const pane = column.current;
    if (e.button !== 0 || !pane || (e.target as HTMLElement).closest('button')) return;
    const box = (e.currentTarget.firstElementChild as HTMLElement).getBoundingClientRect();
    const area = pane.getBoundingClientRect();
    const dx = e.clientX - box.left;
    const dy = e.clientY - box.top;
    const move = (ev: PointerEvent) =>
      setBarAt({
        x: clamp(ev.clientX - dx - area.left, 0, Math.max(0, area.width - box.width)),
        y: clamp(ev.clientY - dy - area.top, 0, Math.max(0, area.height - box.height)),
      });
    // The frame under the pointer would take the moves: it lets them through while dragging.
    pane.setAttribute('data-dragging', '');
    const up = () => {
      pane.removeAttribute('data-dragging');
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
  };

  /* ---------- capsule actions ---------- */

  const sendToChat = (text: string, line?: number) => {
    if (!tray) return;
    tray.add({ source: 'file', path: tabKey, text, locator: line === undefined ? {} : { line } });
    tray.reveal();
  };
  const command = (cmd: FormatCommand, value?: string) => post({ __varzoEdit: 'cmd', cmd, value });
  const chatSelection = () => {
    if (!selection) return;
    const parsed = parseSource(source.current);
    const block = parsed.ranges[selection.block];
    const el = block ? parsed.elements[block.element] : undefined;
    sendToChat(selection.text, el ? lineAt(source.current, el.start) : undefined);
  };
  const chatPicked = () => {
    if (!picked) return;
    const el = picked.element === null ? undefined : parseSource(source.current).elements[picked.element];
    const text = picked.text.trim() ? picked.text : el ? source.current.slice(el.start, el.end) : '';
    if (text.trim()) sendToChat(text.slice(0, CHAT_BLOCK_LIMIT), el ? lineAt(source.current, el.start) : undefined);
  };
  const movePicked = (up: boolean) => {
    if (!picked) return;
    const to = up ? picked.prev : picked.next;
    structural(picked.element, picked.name, (src, parsed) => (to === null ? null : moveElement(src, parsed, picked.element!, to, !up)));
  };
  const deletePicked = () => picked && structural(picked.element, picked.name, (src, parsed) => deleteElement(src, parsed, picked.element!));
  const replaceImage = async () => {
    const p = picked;
    if (!p) return;
    let copied: string | undefined;
    try {
      copied = (await files.pickNoteFiles('image', tabKey))?.copied[0];
    } catch (error) {
      console.warn('[sources] image not picked', error);
    }
    if (!copied) return;
    const link = pageLink(tabKey, copied);
    structural(p.element, p.name, (src, parsed) => (p.name === 'img' ? setImageSource(src, parsed.elements[p.element!]!, link) : null));
  };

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
      <div
        className={`vz-html-bar${windowPage ? ' vz-html-bar-float' : ''}`}
        style={windowPage && barAt ? { left: barAt.x, top: barAt.y, right: 'auto' } : undefined}
        onPointerDown={windowPage ? dragBar : undefined}
      >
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
          {animation && !editing && (
            <button
              type="button"
              className="vz-button"
              onClick={() => {
                post({ __varzoAnim: animation === 'playing' ? 'pause' : 'play' });
                setAnimation(animation === 'playing' ? 'paused' : 'playing');
              }}
            >
              {t(animation === 'playing' ? 'desktop.sources.html.pause' : 'desktop.sources.html.play')}
            </button>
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
        key={`${shownAt}:${editing}:${dark}`}
        className="vz-html-frame"
        data-scheme={dark ? 'dark' : 'light'}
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
        <div className="vz-html-scroll" ref={scroller} onScroll={onScroll}>
          {bar}
          {editing && <p className="vz-html-hint">{t('desktop.sources.html.hint')}</p>}
          <div className="vz-html-column" ref={column} style={scale < 1 ? { height: height * scale } : undefined}>
            {frameEl(style)}
          </div>
        </div>
      );
    }
  }

  const selectionAt = editing && selection ? toWindow(selection.rect) : null;
  const pickedAt = editing && picked ? toWindow(picked.rect) : null;
  const chatOn = !!tray && !outside;
  const frameBox = (selectionAt || pickedAt) && frame.current ? toBox(frame.current.getBoundingClientRect()) : null;

  return (
    <div className="vz-text-pane vz-viewer-pane vz-html-pane" data-editing={editing ? '' : undefined}>
      <ViewerBar tabKey={tabKey} path={path} />
      {body}
      {selectionAt && selection && <FormatCapsule at={selectionAt} within={frameBox} state={selection} onCommand={command} onChat={chatOn ? chatSelection : undefined} />}
      {pickedAt && picked && !selectionAt && (
        <BlockCapsule
          at={pickedAt}
          within={frameBox}
          image={picked.image}
          canMoveUp={picked.prev !== null}
          canMoveDown={picked.next !== null}
          onMove={movePicked}
          onReplaceImage={outside ? undefined : () => void replaceImage()}
          onDelete={deletePicked}
          onChat={chatOn ? chatPicked : undefined}
        />
      )}
      {chatAt && chatOn && !editing && !contextMenuOpen() && (
        <button
          type="button"
          className="vz-button vz-html-chat"
          style={{ left: chatAt.rect.left + chatAt.rect.width / 2, top: Math.max(chatAt.rect.top, frame.current?.getBoundingClientRect().top ?? 0) }}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => {
            sendToChat(chatAt.text);
            setChatAt(null);
            closeContextMenu();
          }}
        >
          {t('desktop.sources.html.chat')}
        </button>
      )}
      {popover && <BookmarkPopover mark={popover.mark} x={popover.x} y={popover.y} onClose={() => setPopover(null)} />}
    </div>
  );
}
