// Bookmarks in a text file's pane: Ctrl+D (Cmd on macOS), "Bookmark this spot" in the bar or the
// context menu, and the tree's "Add bookmark" capture the spot at the top of the view; the same
// spot again opens its popover. Following a bookmark finds its quoted passage again and keeps
// it in place while the content settles.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import type { LiveEditorHandle, MenuContext, MenuItem } from '../../shared/liveMarkdown/LiveMarkdownEditor';
import { useStore } from '../../shared/store';
import type { FileBookmark } from '../bookmarks/bookmarks';
import { followTextSpot, sameTextSpot, textSpot, type TextLocator } from '../bookmarks/bookmarkStore';
import { bookmarksRuntime } from '../bookmarks/runtime';
import { isOutsideKey } from '../opened/takeOpened';
import { sourcesRuntime } from '../runtime';

const HOLD_MS = 1200;
const ADD_RETRY_MS = 30_000;
const NO_PLACE_MS = 4000;

/** The offset in a text with CRLF breaks of an offset in its "\n" form (as the editor holds it). */
export function crlfOffset(text: string, lfOffset: number): number {
  if (!text.includes('\r\n')) return lfOffset;
  let lf = 0;
  for (let i = 0; i < text.length; i++) {
    if (lf === lfOffset) return i;
    if (text[i] === '\r' && text[i + 1] === '\n') continue;
    lf++;
  }
  return text.length;
}

/** The other way: an offset of the file's text in the editor's "\n" form. */
export function lfOffset(text: string, offset: number): number {
  if (!text.includes('\r\n')) return offset;
  return offset - (text.slice(0, offset).match(/\r\n/g)?.length ?? 0);
}

type Deps = {
  tabKey: string;
  mode: 'read' | 'edit';
  ready: boolean;
  editor: RefObject<LiveEditorHandle | null>;
  readRoot: RefObject<HTMLDivElement | null>;
  scroller: RefObject<HTMLDivElement | null>;
  text: () => string;
};

export function useNoteBookmarks(d: Deps): { menuItems: (ctx: MenuContext) => MenuItem[]; add: () => void; bar: ReactNode; popover: ReactNode } {
  const { t } = useTranslation();
  const { store, requests } = bookmarksRuntime();
  const { state } = sourcesRuntime();
  const workspace = useStore(state.store).workspace;
  const requestCount = useStore(requests.changes);
  const [popover, setPopover] = useState<{ mark: FileBookmark; x: number; y: number } | null>(null);
  const [noPlace, setNoPlace] = useState(false);
  const deps = useRef(d);
  deps.current = d;
  const usable = !isOutsideKey(d.tabKey) && workspace !== null;
  const absPath = workspace ? `${workspace}/${d.tabKey}` : '';

  /** The offset of the file's text at the top of the view, or under a point. */
  const spotOffset = useCallback((point?: { x: number; y: number }): number | null => {
    const { mode, editor, readRoot, scroller, text } = deps.current;
    const el = scroller.current;
    if (mode === 'edit') {
      const view = editor.current?.view;
      if (!view) return null;
      const pos = point ? view.posAtCoords(point) : el ? view.lineBlockAtHeight(el.getBoundingClientRect().top - view.documentTop).from : 0;
      return pos === null ? null : crlfOffset(text(), pos);
    }
    const root = readRoot.current;
    if (!root || !el) return 0;
    const top = point?.y ?? el.getBoundingClientRect().top;
    for (const b of root.querySelectorAll<HTMLElement>('[data-src]')) if (b.getBoundingClientRect().bottom > top) return Number(b.dataset.src);
    return 0;
  }, []);

  const show = useCallback((mark: FileBookmark) => {
    const box = deps.current.scroller.current?.getBoundingClientRect();
    setPopover({ mark, x: (box?.right ?? 400) - 300, y: (box?.top ?? 80) + 8 });
  }, []);

  const add = useCallback(
    (point?: { x: number; y: number }) => {
      if (!usable) return false;
      const offset = spotOffset(point);
      const spot = offset === null ? null : textSpot(deps.current.text(), offset);
      if (!spot) {
        setNoPlace(true);
        return false;
      }
      const same = store.forFile(absPath).find((b) => b.kind === 'text' && sameTextSpot(b.locator as TextLocator, spot.locator));
      if (same) {
        show(same);
        return true;
      }
      void store.add({ absPath, fingerprint: null, kind: 'text', locator: spot.locator, label: spot.label }).then((mark) => mark && show(mark));
      return true;
    },
    [absPath, show, spotOffset, store, usable],
  );

  useEffect(() => {
    if (!noPlace) return;
    const off = () => setNoPlace(false);
    const timer = setTimeout(off, NO_PLACE_MS);
    const key = (e: KeyboardEvent) => e.key === 'Escape' && off();
    document.addEventListener('mousedown', off, true);
    document.addEventListener('keydown', key, true);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('mousedown', off, true);
      document.removeEventListener('keydown', key, true);
    };
  }, [noPlace]);

  /** Scrolls to an offset of the file's text and keeps it there while the content settles. */
  const hold = useCallback((offset: number) => {
    const { mode, editor, readRoot, scroller, text } = deps.current;
    const el = scroller.current;
    if (!el) return;
    const place = () => {
      const top = el.getBoundingClientRect().top;
      if (mode === 'edit') {
        const view = editor.current?.view;
        if (!view) return;
        const at = Math.min(lfOffset(text(), offset), view.state.doc.length);
        el.scrollTop += view.documentTop + view.lineBlockAt(at).top - top - 24;
      } else if (readRoot.current) {
        let target: HTMLElement | null = null;
        for (const b of readRoot.current.querySelectorAll<HTMLElement>('[data-src]')) {
          if (Number(b.dataset.src) <= offset) target = b;
          else break;
        }
        if (target) el.scrollTop += target.getBoundingClientRect().top - top - 24;
      }
    };
    const until = Date.now() + HOLD_MS;
    let stopped = false;
    const stop = () => (stopped = true);
    const kinds = ['wheel', 'mousedown', 'keydown', 'touchstart'] as const;
    for (const k of kinds) el.addEventListener(k, stop, { once: true, passive: true });
    const step = () => {
      if (stopped || Date.now() > until) return kinds.forEach((k) => el.removeEventListener(k, stop));
      place();
      requestAnimationFrame(step);
    };
    step();
  }, []);

  // Jump and add requests for this file, once its content is shown.
  useEffect(() => {
    if (!d.ready || !usable) return;
    const jump = requests.takeJump(d.tabKey);
    if (jump) {
      const l = jump.locator as TextLocator;
      const found = followTextSpot(deps.current.text(), l);
      store.markDrift(jump.id, !found.exact);
      hold(found.offset);
    }
    if (requests.takeAdd(d.tabKey)) {
      const until = Date.now() + ADD_RETRY_MS;
      const tryAdd = () => {
        if (!add() && Date.now() < until) requestAnimationFrame(tryAdd);
      };
      requestAnimationFrame(tryAdd);
    }
  }, [add, d.ready, d.tabKey, d.mode, hold, requestCount, requests, store, usable]);

  const label = t('desktop.sources.bookmarks.here');
  return useMemo(
    () => ({
      add: () => void add(),
      menuItems: (ctx: MenuContext) =>
        usable
          ? [
              {
                label,
                run: () => {
                  const c = ctx.view.coordsAtPos(ctx.pos);
                  add(c ? { x: c.left, y: c.top } : undefined);
                },
              },
            ]
          : [],
      bar: usable ? (
        <button type="button" className="vz-icon-button vz-bookmark-here" aria-label={label} title={label} onClick={() => add()}>
          ☆
        </button>
      ) : null,
      popover: (
        <>
          {noPlace && (
            <div className="vz-bookmark-noplace" role="status">
              {t('desktop.sources.bookmarks.noPlace')}
            </div>
          )}
          {popover && <BookmarkPopover mark={popover.mark} x={popover.x} y={popover.y} onClose={() => setPopover(null)} />}
        </>
      ),
    }),
    [add, label, noPlace, popover, t, usable],
  );
}

/** "Bookmarked": the name field, Delete and Done. */
export function BookmarkPopover({ mark, x, y, onClose }: { mark: FileBookmark; x: number; y: number; onClose: () => void }) {
  const { t } = useTranslation();
  const { store } = bookmarksRuntime();
  const [name, setName] = useState(mark.label);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const done = () => {
    if (name.trim() && name.trim() !== mark.label) void store.rename(mark.id, name);
    onClose();
  };
  return (
    <div className="vz-bookmark-popover" role="dialog" aria-label={t('desktop.sources.bookmarks.bookmarked')} style={{ left: x, top: y }}>
      <div className="vz-bookmark-popover-title">{t('desktop.sources.bookmarks.bookmarked')}</div>
      <input
        ref={field}
        className="vz-input"
        value={name}
        aria-label={t('desktop.sources.bookmarks.name')}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
            e.preventDefault();
            done();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            onClose();
          }
        }}
      />
      <div className="vz-dialog-buttons">
        <button
          type="button"
          className="vz-button"
          onClick={() => {
            void store.remove(mark.id);
            onClose();
          }}
        >
          {t('desktop.sources.bookmarks.delete')}
        </button>
        <button type="button" className="vz-button vz-button-primary" onClick={done}>
          {t('desktop.sources.bookmarks.done')}
        </button>
      </div>
    </div>
  );
}
