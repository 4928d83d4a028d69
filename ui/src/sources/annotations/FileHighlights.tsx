// Highlights and notes in a text file's pane in read mode. A rendered note gets marks drawn into
// its text; a plain text or code file gets the named CSS highlights over its displayed text.
// Both offer the shared selection toolbar and popover, and the list of notes under the text with
// the line of each highlight and, listed last and struck through, those whose text is gone.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { AnnotationPopover, type Placeable } from '../../shared/annotations/AnnotationPopover';
import { captureAnchor } from '../../shared/annotations/capture';
import { highlightColor, rememberHighlightColor, rememberedHighlightColor } from '../../shared/annotations/colors';
import { MARK_SELECTOR, drawHighlights, unwrapHighlights } from '../../shared/annotations/marks';
import { selectionMarkdown } from '../../shared/annotations/selectionMarkdown';
import { SelectionToolbar, useSelectionCapture } from '../../shared/annotations/SelectionToolbar';
import { quoteTray } from '../../shared/quoteTray';
import { useStore } from '../../shared/store';
import { selectionQuote } from '../editor/noteAsk';
import { isOutsideKey } from '../opened/takeOpened';
import { sourcesRuntime } from '../runtime';
import { clearPaneHighlights, showPaneHighlights } from './cssHighlights';
import type { FileAnnotation } from './highlights';
import { anchorPlain, lineAt, plainCapture, rangeIn, selectionSpan, textBox, type Span } from './plainText';
import { fileAnnotationsRuntime } from './runtime';
import './fileHighlights.css';

type Deps = {
  tabKey: string;
  kind: 'note' | 'text' | 'code';
  /** Highlights show in read mode only. */
  reading: boolean;
  readRoot: RefObject<HTMLElement | null>;
  /** Changes after each rendering of the read body has reached the page. */
  rendered: number;
  /** The file's text (a note's Markdown source). */
  text: string;
};

/** Where a highlight was found: its line, and its span for plain text. */
type Found = { line: number; span?: Span };

const noItems: readonly FileAnnotation[] = [];
const markOf = (root: Element | null, id: string) => root?.querySelector(`${MARK_SELECTOR}[data-annot-id="${CSS.escape(id)}"]`) ?? null;
const rowOf = (id: string) => document.querySelector(`[data-file-annot-row="${CSS.escape(id)}"]`);

/** The source line of a passage of a rendered note: found in its block's source, else the block's first line. */
function sourceLine(text: string, at: Node, quote: string): number {
  const el = at.nodeType === 1 ? (at as Element) : at.parentElement;
  const block = el?.closest<HTMLElement>('[data-src]');
  if (!block) return 1;
  const from = Number(block.dataset.src);
  const to = Number(block.dataset.srcEnd ?? text.length);
  const first = quote.split('\n')[0]!.trim();
  const hit = first ? text.indexOf(first, from) : -1;
  return lineAt(text, hit >= 0 && hit < to ? hit : from);
}

export function useFileHighlights(d: Deps): { overlay: ReactNode; list: ReactNode } {
  const { t } = useTranslation();
  const store = fileAnnotationsRuntime();
  const { state } = sourcesRuntime();
  const workspace = useStore(state.store).workspace;
  const all = useStore(store.state);
  const tray = useStore(quoteTray);
  const usable = workspace !== null && !isOutsideKey(d.tabKey);
  const enabled = usable && d.reading;
  const items = (workspace && all.get(`${workspace}|${d.tabKey}`)) || noItems;
  const isNote = d.kind === 'note';
  const [found, setFound] = useState<ReadonlyMap<string, Found>>(new Map());
  const foundRef = useRef(found);
  foundRef.current = found;
  const [open, setOpen] = useState<{ id: string; focus: boolean } | null>(null);
  const spans = useRef<Span[]>([]);
  const latest = useRef(d);
  latest.current = d;

  useEffect(() => {
    if (usable && workspace) void store.load(workspace, d.tabKey);
  }, [d.tabKey, store, usable, workspace]);

  // Drawn again after every rendering and every change of the highlights, before the page is
  // painted, so the list never shows found highlights as lost for a frame.
  const pane = useMemo(() => ({}), []);
  useLayoutEffect(() => {
    const root = d.readRoot.current;
    if (!enabled || !root) {
      // Typing in edit mode comes here with every change: nothing to draw again (an update of
      // the state, even to the same value, would draw the pane once more before it is painted).
      if (foundRef.current.size) setFound(new Map());
      spans.current = [];
      return;
    }
    const next = new Map<string, Found>();
    if (isNote) {
      unwrapHighlights(root);
      const label = (quote: string) => t('annot.markLabel', { quote });
      drawHighlights(root, items, { drawn: new Map(), block: 0, label });
      for (const a of items) {
        const mark = markOf(root, a.id);
        if (mark) next.set(a.id, { line: sourceLine(d.text, mark, a.quote) });
      }
    } else {
      const shown = textBox(root).textContent ?? '';
      const at = anchorPlain(shown, items);
      const byName = new Map<string, Range[]>();
      const put = (name: string, r: Range) => byName.set(name, [...(byName.get(name) ?? []), r]);
      for (const a of items) {
        const span = at.get(a.id);
        const range = span && rangeIn(root, span);
        if (!span || !range) continue;
        next.set(a.id, { line: lineAt(shown, span.from), span });
        put(`varzo-file-${highlightColor(a.color)}`, range);
        if (a.note.trim()) put('varzo-file-note', range);
      }
      showPaneHighlights(pane, byName);
    }
    spans.current = [...next.values()].flatMap((f) => (f.span ? [f.span] : []));
    // A rendering without highlights draws the pane once, not again for an empty list.
    if (foundRef.current.size !== 0 || next.size !== 0) setFound(next);
  }, [d.readRoot, d.rendered, d.text, enabled, isNote, items, pane, t]);
  useEffect(() => () => clearPaneHighlights(pane), [pane]);
  useEffect(() => {
    if (!enabled) {
      clearPaneHighlights(pane);
      setOpen(null);
    }
  }, [enabled, pane]);

  const plainRule = useMemo(() => plainCapture(() => spans.current), []);
  const [sel, clear] = useSelectionCapture(d.readRoot, enabled, { marks: MARK_SELECTOR }, isNote ? captureAnchor : plainRule);

  // A click inside a highlight (the smallest under the pointer), or Enter or Space on a mark, opens it.
  useEffect(() => {
    if (!enabled) return;
    const onClick = (e: MouseEvent) => {
      const root = latest.current.readRoot.current;
      if (!root || !root.contains(e.target as Node) || globalThis.getSelection?.()?.toString()) return;
      const mark = (e.target as Element).closest?.(MARK_SELECTOR);
      if (mark) {
        e.preventDefault();
        return setOpen({ id: mark.getAttribute('data-annot-id') ?? '', focus: false });
      }
      let best: { id: string; size: number } | null = null;
      for (const [id, f] of foundRef.current) {
        if (!f.span) continue;
        const rects = rangeIn(root, f.span)?.getClientRects() ?? [];
        const inside = [...rects].some((r) => e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom);
        const size = f.span.to - f.span.from;
        if (inside && (!best || size < best.size)) best = { id, size };
      }
      if (best) setOpen({ id: best.id, focus: false });
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      const mark = (e.target as Element).closest?.(MARK_SELECTOR);
      if (!mark || !latest.current.readRoot.current?.contains(mark)) return;
      e.preventDefault();
      setOpen({ id: mark.getAttribute('data-annot-id') ?? '', focus: false });
    };
    document.addEventListener('click', onClick);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('click', onClick);
      document.removeEventListener('keydown', onKey);
    };
  }, [enabled]);

  const create = (withNote: boolean) => {
    if (!sel?.capture.ok || !workspace) return;
    const { quote, prefix, suffix, offset } = sel.capture.anchor;
    clear();
    void store.add({ workspace, path: d.tabKey, quote, prefix, suffix, offset, color: rememberedHighlightColor() }).then(
      (a) => withNote && setOpen({ id: a.id, focus: true }),
      (e: unknown) => console.warn('[notes] highlight not saved', e),
    );
  };

  const change = (id: string, fields: Parameters<typeof store.update>[1]) =>
    void store.update(id, fields).catch((e: unknown) => console.warn('[notes] highlight not saved', e));

  const ask = () => {
    const root = d.readRoot.current;
    if (!sel || !tray || !root) return;
    if (isNote) {
      const md = selectionMarkdown(sel.range);
      const { quote, images } = selectionQuote(d.tabKey, md.text, sourceLine(d.text, sel.range.startContainer, sel.range.toString()), true);
      tray.add(quote, { lines: true });
      for (const image of images) state.mention(image);
    } else {
      const shown = textBox(root).textContent ?? '';
      const span = selectionSpan(sel.range, root);
      tray.add({ source: 'file', path: d.tabKey, text: shown.slice(span.from, span.to), locator: { line: lineAt(shown, span.from) } }, { lines: true });
    }
    tray.reveal();
    clear();
  };

  const current = open ? items.find((a) => a.id === open.id) : undefined;
  const anchor = (id: string): Placeable | null => {
    const root = d.readRoot.current;
    const span = found.get(id)?.span;
    return (isNote ? markOf(root, id) : span && root ? rangeIn(root, span) : null) ?? rowOf(id);
  };

  const overlay = enabled && (
    <>
      {sel && !open && (
        <SelectionToolbar
          at={sel.rect}
          canAnnotate={sel.capture.ok}
          refusal={sel.capture.ok ? null : t(`annot.reason.${sel.capture.reason}`)}
          onAsk={tray ? ask : undefined}
          onHighlight={() => create(false)}
          onNote={() => create(true)}
        />
      )}
      {current && (
        <AnnotationPopover
          key={current.id}
          annotation={current}
          anchor={() => anchor(current.id)}
          focusNote={open!.focus}
          details={found.has(current.id) ? t('desktop.sources.lineLabel', { line: found.get(current.id)!.line }) : t('annot.orphan')}
          onSaveNote={(note) => change(current.id, { note })}
          onColor={(color) => {
            rememberHighlightColor(color);
            change(current.id, { color });
          }}
          onDelete={() => {
            setOpen(null);
            void store.remove(current.id).catch((e: unknown) => console.warn('[notes] highlight not deleted', e));
          }}
          onClose={() => setOpen(null)}
        />
      )}
    </>
  );

  const rows = [...items.filter((a) => found.has(a.id)), ...items.filter((a) => !found.has(a.id))];
  const choose = (a: FileAnnotation) => {
    const target = anchor(a.id);
    const reduce = globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
    const el = target instanceof Range ? target.startContainer.parentElement : (target as Element | null);
    if (found.has(a.id)) el?.scrollIntoView({ block: 'center', behavior: reduce ? 'auto' : 'smooth' });
    setOpen({ id: a.id, focus: false });
  };
  const list = enabled && items.length > 0 && (
    <section className="vz-file-notes" aria-label={t('desktop.sources.fileNotes', { count: items.length })}>
      <h2 className="vz-file-notes-head">{t('desktop.sources.fileNotes', { count: items.length })}</h2>
      <ul className="vz-file-notes-list">
        {rows.map((a) => {
          const at = found.get(a.id);
          return (
            <li key={a.id} data-file-annot-row={a.id} className={at ? undefined : 'vz-file-note-orphan'}>
              <button type="button" onClick={() => choose(a)}>
                <span className={`vz-file-note-quote varzo-annot-color-${highlightColor(a.color)}`}>{a.quote}</span>
                {a.note.trim() && <span className="vz-file-note-text">{a.note}</span>}
                <span className="vz-file-note-place">{at ? t('desktop.sources.lineLabel', { line: at.line }) : t('annot.orphan')}</span>
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
  return { overlay, list };
}
