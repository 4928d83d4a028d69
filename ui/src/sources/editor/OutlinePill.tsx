// The outline pill of a note: the current main-level heading and its number, a menu of all
// headings of levels 1 to 3, hidden while scrolling down; it can be dragged aside.
import { memo, useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import type { LiveEditorHandle } from '../../shared/liveMarkdown/LiveMarkdownEditor';
import { currentHeading, mainLevel, noteHeadings, pillShown, plainHeading, type Heading } from './outline';

const PROBE_PX = 56;

type Placed = Heading & { top: number };

function samePlaced(a: Placed[], b: Placed[]): boolean {
  return (
    a.length === b.length &&
    a.every((h, i) => {
      const o = b[i]!;
      return h.level === o.level && h.text === o.text && h.offset === o.offset && h.top === o.top;
    })
  );
}

/** Told each time the note's content (its editor or rendered body) has come into the page. */
export type ContentShown = { fire(): void; listen(f: () => void): () => void };

export function contentShown(): ContentShown {
  const listeners = new Set<() => void>();
  return {
    fire: () => listeners.forEach((f) => f()),
    listen(f) {
      listeners.add(f);
      return () => void listeners.delete(f);
    },
  };
}

export const OutlinePill = memo(function OutlinePill(props: {
  /** The note's current text (read when the outline is measured, not on every change). */
  text: () => string;
  mode: 'read' | 'edit';
  shown: ContentShown;
  scroller: RefObject<HTMLDivElement | null>;
  editor: RefObject<LiveEditorHandle | null>;
  readRoot: RefObject<HTMLDivElement | null>;
}) {
  const { t } = useTranslation();
  const { text, mode, shown, scroller, editor, readRoot } = props;
  const [placed, setPlacedList] = useState<Placed[]>([]);
  // A measure that finds the headings where they were draws nothing.
  const setPlaced = useCallback((next: Placed[]) => setPlacedList((was) => (samePlaced(was, next) ? was : next)), []);
  const [visible, setVisible] = useState(true);
  const [menu, setMenu] = useState(false);
  const [shift, setShift] = useState({ x: 0, y: 0 });
  const [, setTick] = useState(0);
  const lastTop = useRef(0);
  // What the last measure of edit mode saw: a long note is not measured again every second
  // while its text and layout stay as they were.
  const seen = useRef<{ text: string; heads: Heading[]; layout: string } | null>(null);

  /** Headings with their tops relative to the scroller's content. */
  const measure = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    const base = el.getBoundingClientRect().top - el.scrollTop;
    if (mode === 'edit') {
      const view = editor.current?.view;
      if (!view) {
        seen.current = null;
        return setPlaced([]);
      }
      const now = text();
      const layout = `${view.contentHeight} ${view.documentTop - base}`;
      const last = seen.current;
      if (last && last.text === now && last.layout === layout) return;
      const heads = last && last.text === now ? last.heads : noteHeadings(now);
      seen.current = { text: now, heads, layout };
      setPlaced(heads.map((h) => ({ ...h, top: view.documentTop + view.lineBlockAt(Math.min(h.offset, view.state.doc.length)).top - base })));
    } else {
      seen.current = null;
      const root = readRoot.current;
      if (!root) return setPlaced([]);
      setPlaced(
        [...root.querySelectorAll<HTMLElement>('h1, h2, h3')].map((h) => ({
          level: Number(h.tagName[1]),
          text: plainHeading(h.textContent ?? ''),
          offset: Number(h.dataset.src ?? 0),
          top: h.getBoundingClientRect().top - base,
        })),
      );
    }
  }, [editor, mode, readRoot, scroller, text]);

  // Measured two frames after the content has come in (its first lines are painted first), then
  // every second. Nothing is scheduled while the content is not there.
  useEffect(() => {
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let every: ReturnType<typeof setInterval> | undefined;
    const stop = () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      clearInterval(every);
    };
    const start = () => {
      stop();
      frame = requestAnimationFrame(() => {
        frame = requestAnimationFrame(() => {
          timer = setTimeout(() => {
            measure();
            every = setInterval(measure, 1000);
          }, 0);
        });
      });
    };
    if (mode === 'edit' ? editor.current : readRoot.current) start();
    const off = shown.listen(start);
    return () => {
      off();
      stop();
    };
  }, [editor, measure, mode, readRoot, shown]);

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const onScroll = () => {
      const d = el.scrollTop - lastTop.current;
      if (el.scrollTop < 24 || d < -4) setVisible(true);
      else if (d > 8) setVisible(false);
      if (Math.abs(d) > 4) lastTop.current = el.scrollTop;
      setTick((n) => n + 1);
    };
    el.addEventListener('scroll', onScroll, { passive: true });
    return () => el.removeEventListener('scroll', onScroll);
  }, [scroller]);

  const el = scroller.current;
  // No layout is read while nothing is measured: the first lines are laid out in their frame.
  if (!el || placed.length === 0 || !pillShown(placed.length, el.scrollHeight, el.clientHeight)) return null;
  const level = mainLevel(placed)!;
  const main = placed.filter((h) => h.level === level);
  const atBottom = el.scrollTop + el.clientHeight >= el.scrollHeight - 2;
  const at = currentHeading(
    main.map((h) => h.top - el.scrollTop),
    PROBE_PX,
    atBottom,
  );
  const current = main[at];
  const smallest = Math.min(...placed.map((h) => h.level));
  const go = (h: Placed) => {
    el.scrollTop = h.top - PROBE_PX;
    setMenu(false);
  };

  return (
    <div
      className={`vz-outline-pill${visible ? '' : ' vz-outline-hidden'}`}
      style={{ transform: `translate(${shift.x}px, ${shift.y}px)` }}
      onPointerDown={(e) => {
        if ((e.target as Element).closest('button, [role="menu"]')) return;
        const start = { x: e.clientX - shift.x, y: e.clientY - shift.y };
        const move = (ev: PointerEvent) => setShift({ x: ev.clientX - start.x, y: ev.clientY - start.y });
        const up = () => {
          window.removeEventListener('pointermove', move);
          window.removeEventListener('pointerup', up);
        };
        window.addEventListener('pointermove', move);
        window.addEventListener('pointerup', up);
      }}
    >
      <button type="button" className="vz-outline-current" aria-haspopup="menu" aria-expanded={menu} onClick={() => setMenu(!menu)}>
        <span className="vz-outline-text">{current?.text ?? ''}</span>
        <span className="vz-outline-count">{t('desktop.sources.outline.count', { n: at + 1, total: main.length })}</span>
      </button>
      {menu && (
        <div className="vz-outline-menu" role="menu">
          {placed.map((h, i) => (
            <button
              key={i}
              type="button"
              role="menuitem"
              className={`vz-outline-row${h === current ? ' vz-outline-row-on' : ''}`}
              style={{ paddingLeft: 10 + 14 * (h.level - smallest) }}
              aria-current={h === current ? 'true' : undefined}
              onClick={() => go(h)}
            >
              {h.text}
            </button>
          ))}
        </div>
      )}
    </div>
  );
});
