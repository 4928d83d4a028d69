// Keeping a file's reading position: the top line's offset and its distance from the top of the
// view, sampled while scrolling and written 400 ms after scrolling stops (and when the window
// loses focus or the page hides); restored on opening for up to 3 s while the content settles;
// carried from one mode to the other.
import { useCallback, useEffect, useMemo, useRef, type RefObject } from 'react';
import type { LiveEditorHandle } from '../../shared/liveMarkdown/LiveMarkdownEditor';
import { readPosition, writePosition, type ReadingPosition } from './readingPosition';

const WRITE_AFTER_MS = 400;
const RESTORE_MS = 3000;
const STABLE_FRAMES = 20;

export type PositionDeps = {
  key: string;
  mode: 'read' | 'edit';
  ready: boolean;
  scroller: RefObject<HTMLDivElement | null>;
  editor: RefObject<LiveEditorHandle | null>;
  readRoot: RefObject<HTMLDivElement | null>;
  text: () => string;
};

/** The block of rendered text at the top of the view, by its source offset. */
function readTop(root: HTMLElement, top: number): ReadingPosition | null {
  let best: ReadingPosition | null = null;
  for (const el of root.querySelectorAll<HTMLElement>('[data-src]')) {
    const r = el.getBoundingClientRect();
    if (r.bottom <= top) continue;
    best = { offset: Number(el.dataset.src), dy: Math.round(r.top - top) };
    break;
  }
  return best;
}

/** Scrolls the rendered text so that the block nearest the offset sits `dy` below the top. */
function readScroll(root: HTMLElement, scroller: HTMLElement, p: ReadingPosition): void {
  let target: HTMLElement | null = null;
  for (const el of root.querySelectorAll<HTMLElement>('[data-src]')) {
    if (Number(el.dataset.src) <= p.offset) target = el;
    else break;
  }
  if (!target) return;
  const delta = target.getBoundingClientRect().top - scroller.getBoundingClientRect().top - p.dy;
  scroller.scrollTop += delta;
}

export function usePositionKeeper(d: PositionDeps) {
  const deps = useRef(d);
  deps.current = d;
  const pending = useRef<ReadingPosition | null>(null);
  const restoring = useRef<{ until: number; stable: number; height: number } | null>(null);
  const writeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const frame = useRef<number | null>(null);
  // A restore is due after opening and after each mode switch, once the content is there.
  const due = useRef(true);

  const current = useCallback((): ReadingPosition | null => {
    const { scroller, editor, readRoot, mode } = deps.current;
    const el = scroller.current;
    if (!el) return null;
    if (el.scrollTop <= 0) return { offset: 0, dy: 0 };
    const top = el.getBoundingClientRect().top;
    if (mode === 'edit') {
      const view = editor.current?.view;
      if (!view) return null;
      const block = view.lineBlockAtHeight(top - view.documentTop);
      const caret = view.state.selection.main.head;
      return { offset: block.from, dy: Math.round(view.documentTop + block.top - top), caret };
    }
    return readRoot.current ? readTop(readRoot.current, top) : null;
  }, []);

  const record = useCallback(() => {
    const p = current();
    if (p) writePosition(deps.current.key, p.offset === 0 && p.dy >= 0 ? null : p);
  }, [current]);

  const apply = useCallback((p: ReadingPosition) => {
    const { scroller, editor, readRoot, mode } = deps.current;
    const el = scroller.current;
    if (!el) return;
    if (mode === 'edit') {
      const view = editor.current?.view;
      if (!view) return;
      const offset = Math.min(p.offset, view.state.doc.length);
      const block = view.lineBlockAt(offset);
      el.scrollTop += view.documentTop + block.top - el.getBoundingClientRect().top - p.dy;
    } else if (readRoot.current) readScroll(readRoot.current, el, p);
  }, []);

  const stopRestoring = useCallback(() => {
    restoring.current = null;
  }, []);

  /** Keeps the target in place each frame until the content height held for 20 frames or 3 s passed. */
  const restore = useCallback(() => {
    const target = pending.current ?? readPosition(deps.current.key);
    if (!target) return;
    const { editor, mode } = deps.current;
    if (mode === 'edit' && target.caret !== undefined && editor.current) {
      const view = editor.current.view;
      view.dispatch({ selection: { anchor: Math.min(target.caret, view.state.doc.length) } });
    }
    restoring.current = { until: Date.now() + RESTORE_MS, stable: 0, height: -1 };
    const step = () => {
      const r = restoring.current;
      const el = deps.current.scroller.current;
      if (!r || !el || Date.now() > r.until) return stopRestoring();
      apply(target);
      const h = el.scrollHeight;
      r.stable = h === r.height ? r.stable + 1 : 0;
      r.height = h;
      if (r.stable >= STABLE_FRAMES) return stopRestoring();
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
    pending.current = null;
  }, [apply, stopRestoring]);

  // Scrolling, clicking, typing or touching ends a restore.
  useEffect(() => {
    const el = deps.current.scroller.current;
    if (!el) return;
    const stop = () => stopRestoring();
    const kinds = ['wheel', 'mousedown', 'keydown', 'touchstart'] as const;
    for (const k of kinds) el.addEventListener(k, stop, { passive: true });
    return () => kinds.forEach((k) => el.removeEventListener(k, stop));
  }, [d.ready, stopRestoring]);

  const onScroll = useCallback(() => {
    if (restoring.current) return;
    if (frame.current === null)
      frame.current = requestAnimationFrame(() => {
        frame.current = null;
        if (writeTimer.current !== null) clearTimeout(writeTimer.current);
        writeTimer.current = setTimeout(() => {
          writeTimer.current = null;
          record();
        }, WRITE_AFTER_MS);
      });
  }, [record]);

  return useMemo(
    () => ({
      record,
      onScroll,
      /** Switching modes: the top line of this mode becomes the target of the other. */
      carry: () => {
        const p = current();
        if (p) pending.current = p;
        due.current = true;
      },
      rendered: () => {
        if (!due.current) return;
        due.current = false;
        restore();
      },
      editorReady: () => {
        if (!due.current) return;
        due.current = false;
        restore();
      },
    }),
    [current, onScroll, record, restore],
  );
}
