// The PDF view: the pages in a vertical scroll with their text layers and highlights, zoom steps
// shared with images, the page field, resume by fingerprint, the panel, presenting, page jumps
// and bookmarks.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { windows } from '../../../desktop/windows';
import { workspace } from '../../../desktop/workspace';
import { AnnotationPopover } from '../../../shared/annotations/AnnotationPopover';
import { rememberHighlightColor, rememberedHighlightColor } from '../../../shared/annotations/colors';
import { SelectionToolbar } from '../../../shared/annotations/SelectionToolbar';
import { pdfGotoChanges, takePdfPage } from '../../../shared/pdfGoto';
import { quoteTray } from '../../../shared/quoteTray';
import { useStore } from '../../../shared/store';
import type { PdfAnnotation } from '../../annotations/highlights';
import { spotLabel, samePdfSpot, type PdfLocator } from '../../bookmarks/bookmarkStore';
import type { FileBookmark } from '../../bookmarks/bookmarks';
import { bookmarksRuntime } from '../../bookmarks/runtime';
import { BookmarkPopover } from '../../editor/noteBookmarks';
import { openContextMenu } from '../../menu/contextMenu';
import { isOutsideKey, outsidePath } from '../../opened/takeOpened';
import type { PaneProps } from '../../panes/registry';
import { readErrorCode } from '../../panes/ReadError';
import { sourcesRuntime } from '../../runtime';
import { ViewerBar } from '../ViewerBar';
import { useElementSize } from '../useElementSize';
import { ZoomBar } from '../ZoomBar';
import { shownScale, stepZoom, zoomKey, type Zoom } from '../zoom';
import type { OutlineEntry, PdfDocument, PdfPage } from './engine';
import { flattenOutline } from './outline';
import { PdfPageView } from './PdfPage';
import { PdfPanel, type PanelTab } from './PdfPanel';
import { selectionPieces, type PagePiece } from './rects';
import { panelWidth, placeAt, readPdfResume, storePdfResume, type PdfPlace } from './pdfResume';
import { pdfRuntime } from './runtime';
import '../viewers.css';
import './pdf.css';

const PAD = 20;
const GAP = 12;
const RESUME_MS = 400;
const SCANNED_PAGES = 3;

const PANEL_KEY = 'varzo.desktop.pdfOutline';
const TAB_KEY = 'varzo.desktop.pdfPanelTab';
const WIDTH_KEY = 'varzo.desktop.pdfPanelWidth';

const mac = () => /Mac/.test(navigator.platform);
const read = (key: string) => {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
};
const write = (key: string, value: string) => {
  try {
    localStorage.setItem(key, value);
  } catch {
    // not kept
  }
};

type Opened = { doc: PdfDocument; first: PdfPage };
type Shown = { status: 'loading' } | { status: 'error'; tooLarge: boolean } | ({ status: 'ready' } & Opened);

export default function PdfFile({ tabKey }: PaneProps) {
  const { t } = useTranslation();
  const path = outsidePath(tabKey);
  const [shown, setShown] = useState<Shown>({ status: 'loading' });

  useEffect(() => {
    let live = true;
    let release: (() => void) | null = null;
    setShown({ status: 'loading' });
    pdfRuntime()
      .cache.acquire(tabKey)
      .then(async (use) => {
        release = use.release;
        const first = await use.doc.page(1);
        if (live) setShown({ status: 'ready', doc: use.doc, first });
        else use.release();
      })
      .catch((error: unknown) => {
        console.warn('[sources] PDF not opened', error);
        if (live) setShown({ status: 'error', tooLarge: readErrorCode(error) === 'tooLarge' });
      });
    return () => {
      live = false;
      release?.();
    };
  }, [tabKey]);

  if (shown.status !== 'ready')
    return (
      <div className="vz-text-pane vz-viewer-pane vz-pdf-pane">
        <ViewerBar tabKey={tabKey} path={path} />
        {shown.status === 'error' ? (
          <div className="vz-pane-message" role="alert">
            <p>{t(shown.tooLarge ? 'desktop.sources.pdf.tooLarge' : 'desktop.sources.pdf.failed')}</p>
          </div>
        ) : (
          <div className="vz-pdf-scroll" aria-busy="true" />
        )}
      </div>
    );
  return <PdfReader key={shown.doc.fingerprint} tabKey={tabKey} path={path} doc={shown.doc} first={shown.first} />;
}

function PdfReader({ tabKey, path, doc, first }: { tabKey: string; path: string } & Opened) {
  const { t } = useTranslation();
  const { highlights } = pdfRuntime();
  const { store: bookmarks, requests } = bookmarksRuntime();
  const workspaceRoot = useStore(sourcesRuntime().state.store).workspace;
  const fingerprint = doc.fingerprint;
  const allMarks = useStore(highlights.state);
  const marks = useMemo(() => allMarks.get(fingerprint) ?? [], [allMarks, fingerprint]);
  const gotoCount = useStore(pdfGotoChanges);
  const jumpCount = useStore(requests.changes);

  const scroller = useRef<HTMLDivElement>(null);
  const view = useElementSize(scroller);
  const [sizes, setSizes] = useState<readonly (readonly [number, number])[]>(() => Array.from({ length: doc.pageCount }, () => [first.width, first.height] as const));
  const [zoom, setZoom] = useState<Zoom>('fit');
  const [current, setCurrent] = useState(1);
  const [near, setNear] = useState<[number, number]>([1, 1]);
  const [barHidden, setBarHidden] = useState(false);
  const [outline, setOutline] = useState<OutlineEntry[]>([]);
  const [scanned, setScanned] = useState(false);
  const [scannedNote, setScannedNote] = useState(false);
  const [panelShown, setPanelShown] = useState(() => read(PANEL_KEY) !== '0');
  const [panelTab, setPanelTab] = useState<PanelTab>(() => {
    const v = read(TAB_KEY);
    return v === 'outline' || v === 'thumbs' || v === 'annotations' ? v : 'outline';
  });
  const [panelPx, setPanelPx] = useState(() => panelWidth(read(WIDTH_KEY), window.innerWidth));
  const [presenting, setPresenting] = useState<{ page: number; before: PdfPlace } | null>(null);
  const [popover, setPopover] = useState<{ mark: FileBookmark; x: number; y: number } | null>(null);
  const [selection, setSelection] = useState<{ rect: { left: number; top: number; width: number; bottom: number }; pieces: PagePiece[] } | null>(null);
  const [noteOf, setNoteOf] = useState<{ id: string; focus: boolean } | null>(null);
  const tray = useStore(quoteTray);
  const press = useRef<{ x: number; y: number } | null>(null);
  /** The place to keep: set by scrolling and by jumps, applied again after every layout change. */
  const place = useRef<PdfPlace | null>(null);
  const lastTop = useRef(0);
  const resumeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const currentWidth = sizes[current - 1]?.[0] ?? first.width;
  const fit = view.width > 40 ? (view.width - 40) / currentWidth : null;
  const scale = shownScale(zoom, fit);
  const layout = useMemo(() => {
    const tops: number[] = [];
    const heights: number[] = [];
    let y = PAD;
    for (const [, h] of sizes) {
      tops.push(y);
      heights.push(h * scale);
      y += h * scale + GAP;
    }
    return { tops, heights, total: y - GAP + PAD };
  }, [sizes, scale]);
  const layoutRef = useRef(layout);
  layoutRef.current = layout;

  // The document's outline, scanned check, highlights and bookmarks that followed it elsewhere.
  useEffect(() => {
    let live = true;
    void doc.outline().then((o) => live && setOutline(o));
    void (async () => {
      for (let n = 1; n <= Math.min(SCANNED_PAGES, doc.pageCount); n++) if ((await (await doc.page(n)).text()).trim()) return;
      if (live) setScanned(true);
    })().catch((e: unknown) => console.warn('[sources] PDF text not read', e));
    void highlights.load(fingerprint);
    if (!isOutsideKey(tabKey) && workspaceRoot && fingerprint) {
      const prefix = `${workspaceRoot}/`;
      const exists = async (abs: string) => {
        if (!abs.startsWith(prefix)) return true;
        try {
          await workspace.stamp(abs.slice(prefix.length));
          return true;
        } catch (e) {
          return readErrorCode(e) !== 'notFound';
        }
      };
      void bookmarks.relinkPdf(fingerprint, `${prefix}${tabKey}`, exists).catch(() => {});
    }
    return () => {
      live = false;
    };
  }, [bookmarks, doc, fingerprint, highlights, tabKey, workspaceRoot]);


  const nearRange = useCallback((top: number, height: number): [number, number] => {
    const { tops, heights } = layoutRef.current;
    const from = placeAt(Math.max(0, top - height), tops, heights).page;
    const to = placeAt(top + 2 * height, tops, heights).page;
    return [from, to];
  }, []);

  const storeResume = useCallback(() => {
    if (resumeTimer.current) clearTimeout(resumeTimer.current);
    resumeTimer.current = null;
    if (place.current) storePdfResume(localStorage, fingerprint, place.current);
  }, [fingerprint]);

  /** Scrolls to the kept place (after a jump or a change of layout). */
  const applyPlace = useCallback(() => {
    const el = scroller.current;
    const p = place.current;
    if (!el || !p) return;
    const { tops, heights } = layoutRef.current;
    el.scrollTop = (tops[p.page - 1] ?? 0) + p.offset * (heights[p.page - 1] ?? 0) - PAD;
    lastTop.current = el.scrollTop;
    setCurrent(p.page);
    setNear((n) => {
      const next = nearRange(el.scrollTop, el.clientHeight);
      return n[0] === next[0] && n[1] === next[1] ? n : next;
    });
  }, [nearRange]);

  const goTo = useCallback(
    (page: number, offset = 0) => {
      place.current = { page: Math.min(Math.max(1, page), doc.pageCount), offset };
      applyPlace();
    },
    [applyPlace, doc.pageCount],
  );

  // The first place: a page jump, a bookmark jump, the resume position, else the top.
  const started = useRef(false);
  useLayoutEffect(() => {
    if (started.current || view.width === 0) return;
    started.current = true;
    const asked = takePdfPage(tabKey);
    const jump = requests.takeJump(tabKey);
    const l = jump?.kind === 'pdf' ? (jump.locator as PdfLocator) : null;
    place.current =
      asked !== null ? { page: asked, offset: 0 } : l ? { page: l.page, offset: l.offset } : readPdfResume(localStorage, fingerprint, doc.pageCount) ?? { page: 1, offset: 0 };
    place.current.page = Math.min(Math.max(1, place.current.page), doc.pageCount);
  }, [doc.pageCount, fingerprint, requests, tabKey, view.width]);

  // Later jumps for this file while it is shown.
  useEffect(() => {
    if (!started.current) return;
    const asked = takePdfPage(tabKey);
    if (asked !== null) goTo(asked);
    const jump = requests.takeJump(tabKey);
    if (jump?.kind === 'pdf') {
      const l = jump.locator as PdfLocator;
      goTo(l.page, l.offset);
    }
  }, [gotoCount, jumpCount, goTo, requests, tabKey]);

  // Keep the place through every change of scale or page sizes.
  useLayoutEffect(() => {
    if (view.width > 0) applyPlace();
  }, [applyPlace, layout, view.width]);

  useEffect(() => () => storeResume(), [storeResume]);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    setSelection(null);
    const top = el.scrollTop;
    const delta = top - lastTop.current;
    lastTop.current = top;
    const { tops, heights } = layoutRef.current;
    const p = placeAt(top + PAD, tops, heights);
    place.current = p;
    setCurrent(p.page);
    setNear((n) => {
      const next = nearRange(top, el.clientHeight);
      return n[0] === next[0] && n[1] === next[1] ? n : next;
    });
    // The bar hides while scrolling down and shows when scrolling up or near the top; jumps leave it.
    if (top <= 40) setBarHidden(false);
    else if (Math.abs(delta) <= el.clientHeight) {
      if (delta > 3) setBarHidden(true);
      else if (delta < -3) setBarHidden(false);
    }
    if (resumeTimer.current) clearTimeout(resumeTimer.current);
    resumeTimer.current = setTimeout(storeResume, RESUME_MS);
  };

  const onPage = useCallback((page: PdfPage) => {
    setSizes((s) => {
      const old = s[page.number - 1];
      if (!old || (Math.abs(old[0] - page.width) < 0.01 && Math.abs(old[1] - page.height) < 0.01)) return s;
      const next = [...s];
      next[page.number - 1] = [page.width, page.height];
      return next;
    });
  }, []);

  const step = useCallback((direction: 'in' | 'out') => setZoom((z) => stepZoom(z, direction, fit)), [fit]);

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey || e.deltaY === 0) return;
      e.preventDefault();
      step(e.deltaY < 0 ? 'in' : 'out');
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [step]);

  const onKey = (e: React.KeyboardEvent) => {
    const asked = zoomKey(e.nativeEvent, mac());
    if (!asked) return;
    e.preventDefault();
    if (asked === 'fit') setZoom('fit');
    else step(asked);
  };

  // The scanned note stays until the next press.
  useEffect(() => {
    if (!scannedNote) return;
    const off = () => setScannedNote(false);
    document.addEventListener('pointerdown', off, true);
    return () => document.removeEventListener('pointerdown', off, true);
  }, [scannedNote]);

  /* ---------- highlights ---------- */

  const pagesOf = () => [...(scroller.current?.querySelectorAll<HTMLElement>('.vz-pdf-page[data-page]') ?? [])];

  /** The selection inside the pages, read when the primary button is released (or a key). */
  const readSelection = useCallback(() => {
    const sel = getSelection();
    const stage = scroller.current;
    if (!sel || sel.isCollapsed || !sel.rangeCount || !stage) return setSelection(null);
    const range = sel.getRangeAt(0);
    if (!stage.contains(range.commonAncestorContainer)) return setSelection(null);
    const pieces = selectionPieces(range, pagesOf());
    if (!pieces.length) return setSelection(null);
    const r = range.getBoundingClientRect();
    setSelection({ rect: { left: r.left, top: r.top, width: r.width, bottom: r.bottom }, pieces });
  }, []);

  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button === 0) press.current = { x: e.clientX, y: e.clientY };
  };
  const onPointerUp = (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    const p = press.current;
    press.current = null;
    const sel = getSelection();
    if (sel && !sel.isCollapsed) return readSelection();
    setSelection(null);
    // A press and release in place on a highlight opens its note (the smallest one there).
    if (!p || Math.hypot(e.clientX - p.x, e.clientY - p.y) > 4) return;
    const under = [...(scroller.current?.querySelectorAll<HTMLElement>('.vz-pdf-mark') ?? [])]
      .map((el) => ({ el, r: el.getBoundingClientRect() }))
      .filter(({ r }) => e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom)
      .sort((a, b) => a.r.width * a.r.height - b.r.width * b.r.height)[0];
    if (under?.el.dataset.id) setNoteOf({ id: under.el.dataset.id, focus: false });
  };

  const highlight = async (withNote: boolean) => {
    const chosen = selection;
    if (!chosen) return;
    setSelection(null);
    getSelection()?.removeAllRanges();
    const pieces = await Promise.all(
      chosen.pieces.map(async (piece) => {
        const page = await doc.page(piece.page);
        return { page: piece.page, quote: piece.quote, rects: piece.rects.map((r) => page.toPdf(r, scale)) };
      }),
    );
    const stored = await highlights.add(fingerprint, tabKey, rememberedHighlightColor(), pieces);
    if (withNote && stored[0]) setNoteOf({ id: stored[0].id, focus: true });
  };

  const chat = () => {
    const chosen = selection;
    if (!chosen || !tray) return;
    const text = chosen.pieces.map((p) => p.quote).join(' ');
    tray.add({ source: 'file', path: tabKey, text, locator: { page: chosen.pieces[0]!.page } });
    tray.reveal();
    setSelection(null);
  };

  const noteMark = noteOf ? marks.find((m) => m.id === noteOf.id) ?? null : null;

  /* ---------- bookmarks ---------- */

  const usableBookmarks = !isOutsideKey(tabKey) && workspaceRoot !== null;
  const absPath = workspaceRoot ? `${workspaceRoot}/${tabKey}` : '';
  const flat = useMemo(() => flattenOutline(outline, doc.pageCount), [outline, doc.pageCount]);

  /** The locator and label of the top of the view, or of a point. */
  const spot = useCallback(
    (y?: number): { locator: PdfLocator; label: string } => {
      const el = scroller.current!;
      const { tops, heights } = layoutRef.current;
      const box = el.getBoundingClientRect();
      const at = y === undefined ? el.scrollTop + PAD : el.scrollTop + (y - box.top);
      const p = placeAt(at, tops, heights);
      const line = [...(el.querySelectorAll<HTMLElement>(`.vz-pdf-page[data-page="${p.page}"] .textLayer span`) ?? [])].find(
        (s) => s.textContent?.trim() && s.getBoundingClientRect().bottom > (y ?? box.top),
      );
      const text = line ? spotLabel(line.textContent ?? '') : '';
      const heading = [...flat].reverse().find((f) => f.from !== null && f.from <= p.page && (f.to ?? f.from) >= p.page)?.entry.title;
      return { locator: { page: p.page, offset: Math.round(p.offset * 1000) / 1000 }, label: text || heading || t('desktop.sources.bookmarks.page', { n: p.page }) };
    },
    [flat, t],
  );

  const addBookmark = useCallback(
    (y?: number) => {
      if (!usableBookmarks) return;
      const s = spot(y);
      const box = scroller.current!.getBoundingClientRect();
      const show = (mark: FileBookmark) => setPopover({ mark, x: box.right - 300, y: box.top + 8 });
      const same = bookmarks.forFile(absPath).find((b) => b.kind === 'pdf' && samePdfSpot(b.locator as PdfLocator, s.locator));
      if (same) return show(same);
      void bookmarks.add({ absPath, fingerprint: fingerprint || null, kind: 'pdf', locator: s.locator, label: s.label }).then((mark) => mark && show(mark));
    },
    [absPath, bookmarks, fingerprint, spot, usableBookmarks],
  );

  // The tree's "Add bookmark": the place the file opened at.
  useEffect(() => {
    if (started.current && usableBookmarks && requests.takeAdd(tabKey)) requestAnimationFrame(() => addBookmark());
  }, [addBookmark, jumpCount, requests, tabKey, usableBookmarks, view.width]);

  const onContextMenu = (e: React.MouseEvent) => {
    if (!usableBookmarks) return;
    e.preventDefault();
    const y = e.clientY;
    openContextMenu(e.clientX, e.clientY, [{ label: t('desktop.sources.bookmarks.here'), onSelect: () => addBookmark(y) }]);
  };

  /* ---------- panel ---------- */

  const panelFits = view.width - panelPx > 360;
  const setTab = (tab: PanelTab) => {
    setPanelTab(tab);
    write(TAB_KEY, tab);
  };
  const showPanel = (on: boolean) => {
    setPanelShown(on);
    write(PANEL_KEY, on ? '1' : '0');
  };
  const setWidth = (w: number) => {
    const next = panelWidth(String(w), window.innerWidth);
    setPanelPx(next);
    write(WIDTH_KEY, String(next));
  };
  const openMark = (m: PdfAnnotation) => {
    const rect = (m.rects[0] as number[] | undefined) ?? null;
    const h = sizes[m.page - 1]?.[1] ?? first.height;
    // PDF coordinates grow upwards: the share of the page above the highlight, less a little room.
    const offset = rect ? Math.max(0, 1 - rect[3]! / h - 0.05) : 0;
    goTo(m.page, offset);
    setNoteOf({ id: m.id, focus: false });
  };

  /* ---------- presenting ---------- */

  const present = () => {
    if (presenting) return;
    setPresenting({ page: current, before: place.current ?? { page: current, offset: 0 } });
    void windows.showScreen(true).catch(() => {});
  };
  const leave = useCallback(() => {
    setPresenting((p) => {
      if (p) place.current = p.page === p.before.page ? p.before : { page: p.page, offset: 0 };
      return null;
    });
    void windows.showScreen(false).catch(() => {});
  }, []);
  useEffect(() => {
    if (!presenting) return;
    const onKeyDown = (e: KeyboardEvent) => {
      const next = ['ArrowRight', 'ArrowDown', 'PageDown', ' ', 'Enter'].includes(e.key);
      const prev = ['ArrowLeft', 'ArrowUp', 'PageUp', 'Backspace'].includes(e.key);
      if (e.key === 'Escape' || e.key === 'F11') leave();
      else if (next || prev || e.key === 'Home' || e.key === 'End')
        setPresenting((p) => p && { ...p, page: e.key === 'Home' ? 1 : e.key === 'End' ? doc.pageCount : Math.min(doc.pageCount, Math.max(1, p.page + (next ? 1 : -1))) });
      else return;
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [doc.pageCount, leave, presenting]);
  useLayoutEffect(() => {
    if (!presenting) applyPlace();
  }, [applyPlace, presenting]);

  /* ---------- drawing ---------- */

  const widest = Math.max(...sizes.map(([w]) => w)) * scale;
  const stageWidth = Math.max(widest + 2 * PAD, view.width);
  const pages = [];
  for (let n = 1; n <= doc.pageCount; n++) {
    const [w, h] = sizes[n - 1]!;
    const isNear = n >= near[0] && n <= near[1];
    pages.push(
      <div key={n} className="vz-pdf-slot" style={{ top: layout.tops[n - 1], left: Math.max(PAD, (stageWidth - w * scale) / 2), height: h * scale, width: w * scale }}>
        {isNear && <PdfPageView doc={doc} number={n} width={w} height={h} scale={scale} near marks={marksOf(marks, n)} onPage={onPage} />}
      </div>,
    );
  }
  const tools = (
    <span className="vz-pdf-tools" data-scanned={scanned ? '' : undefined}>
      {scanned &&
        (['highlight', 'note', 'chat'] as const).map((k) => (
          <button key={k} type="button" className="vz-button vz-pdf-tool" aria-disabled="true" onClick={() => setScannedNote(true)}>
            {t(`desktop.sources.pdf.${k}`)}
          </button>
        ))}
    </span>
  );

  return (
    <div className="vz-text-pane vz-viewer-pane vz-pdf-pane" onKeyDown={onKey}>
      <ViewerBar tabKey={tabKey} path={path}>
        {usableBookmarks && (
          <button type="button" className="vz-icon-button vz-bookmark-here" aria-label={t('desktop.sources.bookmarks.here')} title={t('desktop.sources.bookmarks.here')} onClick={() => addBookmark()}>
            ☆
          </button>
        )}
        {!panelShown && (
          <button type="button" className="vz-button" onClick={() => showPanel(true)}>
            {t('desktop.sources.pdf.showPanel')}
          </button>
        )}
      </ViewerBar>
      <div className="vz-pdf-body">
        <div className="vz-pdf-main">
          <div className="vz-pdf-bar" data-hidden={barHidden ? '' : undefined}>
            <PageField page={current} count={doc.pageCount} onGo={(n) => goTo(n)} />
            <ZoomBar zoom={zoom} scale={scale} fitLabel="desktop.sources.zoom.fitPage" onStep={step} onFit={() => setZoom('fit')} />
            {tools}
            <button type="button" className="vz-button" onClick={present}>
              {t('desktop.sources.pdf.present')}
            </button>
          </div>
          {scannedNote && (
            <div className="vz-pdf-scanned" role="status">
              {t('desktop.sources.pdf.scanned')}
            </div>
          )}
          <div
            className="vz-pdf-scroll"
            ref={scroller}
            tabIndex={0}
            onScroll={onScroll}
            onContextMenu={onContextMenu}
            onPointerDown={onPointerDown}
            onPointerUp={onPointerUp}
            onKeyUp={(e) => e.shiftKey && readSelection()}
            data-fingerprint={fingerprint}
          >
            <div className="vz-pdf-pages" style={{ height: layout.total, width: stageWidth }}>
              {pages}
            </div>
          </div>
        </div>
        {panelShown && (
          <PdfPanel
            doc={doc}
            outline={outline}
            page={current}
            marks={marks}
            tab={panelTab}
            width={panelPx}
            floating={!panelFits}
            onTab={setTab}
            onWidth={setWidth}
            onHide={() => showPanel(false)}
            onGo={(n) => goTo(n)}
            onMark={openMark}
          />
        )}
      </div>
      {presenting && <Presentation doc={doc} page={presenting.page} sizes={sizes} onLeave={leave} label={t('desktop.sources.pdf.leave')} />}
      {popover && <BookmarkPopover mark={popover.mark} x={popover.x} y={popover.y} onClose={() => setPopover(null)} />}
      {selection && !scanned && (
        <SelectionToolbar at={selection.rect} canAnnotate onAsk={tray && !isOutsideKey(tabKey) ? chat : undefined} onHighlight={() => void highlight(false)} onNote={() => void highlight(true)} />
      )}
      {noteMark && (
        <AnnotationPopover
          key={noteMark.id}
          annotation={{ id: noteMark.id, quote: noteMark.quote, note: noteMark.note, color: noteMark.color }}
          anchor={() => scroller.current?.querySelector(`.vz-pdf-mark[data-id="${noteMark.id}"]`) ?? null}
          details={t('desktop.sources.pdf.pageN', { page: noteMark.page })}
          focusNote={noteOf?.focus}
          onSaveNote={(note) => void highlights.update(fingerprint, noteMark.id, { note })}
          onColor={(color) => {
            rememberHighlightColor(color);
            void highlights.update(fingerprint, noteMark.id, { color });
          }}
          onDelete={() => {
            void highlights.remove(fingerprint, noteMark.id);
            setNoteOf(null);
          }}
          onClose={() => setNoteOf(null)}
        />
      )}
    </div>
  );
}

const noMarks: readonly PdfAnnotation[] = [];
function marksOf(marks: readonly PdfAnnotation[], page: number): readonly PdfAnnotation[] {
  const own = marks.filter((m) => m.page === page);
  return own.length ? own : noMarks;
}

function PageField({ page, count, onGo }: { page: number; count: number; onGo: (page: number) => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState(String(page));
  const editing = useRef(false);
  useEffect(() => {
    if (!editing.current) setText(String(page));
  }, [page]);
  const commit = () => {
    editing.current = false;
    const n = /^\s*\d+\s*$/.test(text) ? Number(text) : NaN;
    if (Number.isInteger(n) && n >= 1 && n <= count) {
      setText(String(n));
      onGo(n);
    } else setText(String(page));
  };
  return (
    <span className="vz-pdf-page-field">
      <input
        className="vz-input"
        aria-label={t('desktop.sources.pdf.page')}
        value={text}
        inputMode="numeric"
        onFocus={() => (editing.current = true)}
        onChange={(e) => setText(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            commit();
          }
        }}
      />
      <span>{t('desktop.sources.pdf.of', { count })}</span>
    </span>
  );
}

function Presentation({ doc, page, sizes, onLeave, label }: { doc: PdfDocument; page: number; sizes: readonly (readonly [number, number])[]; onLeave: () => void; label: string }) {
  const [view, setView] = useState({ width: window.innerWidth, height: window.innerHeight });
  useEffect(() => {
    const measure = () => setView({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, []);
  const [w, h] = sizes[page - 1]!;
  const scale = Math.max(0.1, Math.min(view.width / w, view.height / h));
  return (
    <div className="vz-pdf-present" role="dialog" aria-modal="true" aria-label={label} data-page={page}>
      <PdfPageView key={page} doc={doc} number={page} width={w} height={h} scale={scale} near marks={noMarks} />
      <button type="button" className="vz-pdf-present-leave" aria-label={label} title={label} onClick={onLeave}>
        ×
      </button>
    </div>
  );
}
