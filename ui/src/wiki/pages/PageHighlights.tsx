// Highlights and notes on a page: the marks drawn into the rendered blocks (each from its home
// block on), the selection toolbar and the popover over the page body, and the page notes list
// with the highlights whose text is gone.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AnnotationPopover } from '../../shared/annotations/AnnotationPopover';
import { MARK_SELECTOR, drawHighlights, unwrapHighlights } from '../../shared/annotations/marks';
import { selectionMarkdown } from '../../shared/annotations/selectionMarkdown';
import { SelectionToolbar, useSelectionCapture } from '../../shared/annotations/SelectionToolbar';
import { layOutWholePage, type RenderedBlock } from '../../shared/markdown/page/PageRenderer';
import { createStore, useStore, type Store } from '../../shared/store';
import type { Annotation, Node } from '../records';
import { useWiki, type Wiki } from '../store';
import { rememberColor, rememberedColor } from './annotations';
import { highlightHomes, isOrphanIn } from './highlights';
import { languageDisplayName } from './languages';
import { pageStorage } from './editing/session';

export type ShownHighlights = { lang: string | null; items: Annotation[] };

/** The highlights of one language of a page ("" for the page's own text). */
export const highlightsOf = (all: readonly Annotation[], lang: string | null) => all.filter((a) => (a.lang ?? null) === lang);

const frameLater = (run: () => void) => {
  const id = requestAnimationFrame(run);
  return () => cancelAnimationFrame(id);
};

/**
 * Draws a page's highlights into its rendered blocks, in page order, so each highlight starts at
 * its home block. A rendering's blocks are drawn as they arrive, each once the blocks before it
 * are in; a block drawn again, or other highlights, draw every block anew (at once when all
 * blocks are there, else on the next frame).
 */
export function createHighlightDrawer(label: (quote: string) => string, schedule: (run: () => void) => () => void = frameLater) {
  let blocks: readonly RenderedBlock[] = [];
  const els = new Map<number, HTMLElement>();
  let items: readonly Annotation[] = [];
  let cancel: (() => void) | null = null;
  const drawn: Store<ReadonlyMap<string, number>> = createStore<ReadonlyMap<string, number>>(new Map());
  // The blocks of this rendering drawn so far, in order, and what they drew.
  let progress = 0;
  let map = new Map<string, number>();
  let marked = false;

  let homesOf: { blocks: readonly RenderedBlock[]; items: readonly Annotation[]; homes: Map<string, number | null> } | null = null;
  const homes = () => {
    if (homesOf?.blocks !== blocks || homesOf.items !== items) homesOf = { blocks, items, homes: highlightHomes(blocks.map((b) => b.text), items) };
    return homesOf.homes;
  };
  const drawBlock = (at: number) => {
    const home = homes();
    const offered = items.filter((h) => {
      const first = home.get(h.id);
      return first !== null && first !== undefined && at >= first;
    });
    if (offered.length === 0) return;
    drawHighlights(els.get(blocks[at]!.owner)!, offered, { drawn: map, block: at, label });
    marked = true;
  };
  const redraw = () => {
    cancel?.();
    cancel = null;
    map = new Map();
    progress = 0;
    for (const b of blocks) {
      const el = els.get(b.owner);
      if (el?.isConnected) unwrapHighlights(el);
    }
    marked = false;
    blocks.forEach((b, at) => {
      if (els.get(b.owner)?.isConnected) drawBlock(at);
    });
    progress = blocks.length;
    drawn.set(map);
  };
  const request = () => {
    cancel ??= schedule(redraw);
  };
  const advance = () => {
    while (progress < blocks.length && els.get(blocks[progress]!.owner)?.isConnected) drawBlock(progress++);
    if (progress === blocks.length) drawn.set(new Map(map));
  };
  return {
    drawn,
    onBlock(el: HTMLElement, block: RenderedBlock, all: readonly RenderedBlock[]) {
      let anew = false;
      if (all !== blocks) {
        blocks = all;
        for (const owner of [...els.keys()]) if (!all.some((b) => b.owner === owner)) els.delete(owner);
        // A new rendering after marks were drawn: blocks it keeps still hold them.
        anew = marked;
        progress = 0;
        map = new Map();
      }
      const at = blocks.indexOf(block);
      els.set(block.owner, el);
      if (anew || cancel || at < progress) {
        if (blocks.every((b) => els.get(b.owner)?.isConnected)) redraw();
        else request();
      } else advance();
    },
    show(next: readonly Annotation[]) {
      if (next === items) return;
      items = next;
      // Before the first block arrives there is nothing to draw again.
      if (progress > 0 || cancel) request();
    },
    /** Draws now (tests, and before measuring). */
    flush: redraw,
  };
}
export type HighlightDrawer = ReturnType<typeof createHighlightDrawer>;

/** Highlights of the shown language that no block drew and whose words are gone from the body or are code; every highlight of a deleted version. */
export function orphanIds(all: readonly Annotation[], shownLang: string | null, body: string, drawn: ReadonlyMap<string, number>, versions: readonly string[]): Set<string> {
  const out = new Set<string>();
  for (const a of all) {
    const lang = a.lang ?? null;
    if (lang !== null && !versions.includes(lang)) out.add(a.id);
    else if (lang === shownLang && !drawn.has(a.id) && isOrphanIn(body, a)) out.add(a.id);
  }
  return out;
}

/** The open popover of the page view. */
export const highlightPopover = createStore<{ id: string; focusNote: boolean } | null>(null);

const markOf = (id: string) => document.querySelector(`mark.varzo-annot[data-annot-id="${CSS.escape(id)}"]`);

type OverlayProps = { wiki: Wiki; page: Node; root: HTMLElement | null; lang: string | null; enabled: boolean; ask?: ((s: { text: string; images: readonly string[] }) => void) | null };

/** The selection toolbar and the popover of the page body. */
export function PageHighlightOverlay({ wiki, page, root, lang, enabled, ask }: OverlayProps) {
  const { t, i18n } = useTranslation();
  const annotations = useWiki((s) => s.annotations, wiki);
  const rootRef = useRef<HTMLElement | null>(null);
  rootRef.current = root;
  const [sel, clear] = useSelectionCapture(rootRef, enabled, { marks: MARK_SELECTOR });
  const open = useStore(highlightPopover);

  // A click, Enter or Space on a mark opens its popover.
  useEffect(() => {
    if (!root) return;
    const openMark = (e: Event) => {
      const mark = (e.target as Element).closest?.(MARK_SELECTOR);
      if (!mark || !root.contains(mark)) return;
      if (e instanceof KeyboardEvent && e.key !== 'Enter' && e.key !== ' ') return;
      if (e instanceof MouseEvent && globalThis.getSelection?.()?.toString()) return;
      e.preventDefault();
      highlightPopover.set({ id: mark.getAttribute('data-annot-id') ?? '', focusNote: false });
    };
    root.addEventListener('click', openMark);
    root.addEventListener('keydown', openMark);
    return () => {
      root.removeEventListener('click', openMark);
      root.removeEventListener('keydown', openMark);
    };
  }, [root]);

  // The popover closes with another page, language or mode.
  useEffect(() => () => highlightPopover.set(null), [page.id, lang, enabled]);

  const create = (withNote: boolean) => {
    if (!sel?.capture.ok) return;
    const now = wiki.stampNow();
    const a: Annotation = {
      id: crypto.randomUUID(), nodeId: page.id, ...(lang ? { lang } : {}), ...sel.capture.anchor,
      note: '', color: rememberedColor(pageStorage()), createdAt: now, updatedAt: now,
    };
    void wiki.putAnnotation(a);
    clear();
    if (withNote) highlightPopover.set({ id: a.id, focusNote: true });
  };

  const current = open ? annotations.find((a) => a.id === open.id) : undefined;
  const langName = (code: string | undefined) => (code ? languageDisplayName(code, i18n.language) : t('annot.original'));
  return (
    <>
      {sel && !open && (
        <SelectionToolbar
          at={sel.rect}
          canAnnotate={sel.capture.ok}
          onAsk={ask ? () => ask(selectionMarkdown(sel.range)) : undefined}
          onHighlight={() => create(false)}
          onNote={() => create(true)}
        />
      )}
      {current && (
        <AnnotationPopover
          key={current.id}
          annotation={{ id: current.id, quote: current.quote, note: current.note, color: current.color }}
          anchor={() => markOf(current.id) ?? document.querySelector(`[data-annot-row="${CSS.escape(current.id)}"]`)}
          focusNote={open!.focusNote}
          details={`${langName(current.lang)} · ${new Date(current.createdAt).toLocaleDateString(i18n.language)}`}
          onSaveNote={(note) => {
            const a = wiki.get().annotations.find((x) => x.id === current.id);
            if (a) void wiki.putAnnotation({ ...a, note, updatedAt: wiki.stampNow() });
          }}
          onColor={(color) => {
            rememberColor(pageStorage(), color);
            const a = wiki.get().annotations.find((x) => x.id === current.id);
            if (a) void wiki.putAnnotation({ ...a, color, updatedAt: wiki.stampNow() });
          }}
          onDelete={() => {
            highlightPopover.set(null);
            void wiki.deleteAnnotation(current.id);
          }}
          onClose={() => highlightPopover.set(null)}
        />
      )}
    </>
  );
}

type NotesProps = { wiki: Wiki; page: Node; drawer: HighlightDrawer; lang: string | null; body: string };

/** "Page notes (n)": every highlight of the page, drawn ones first, then those whose text is gone. */
export function PageNotes({ wiki, page, drawer, lang, body }: NotesProps) {
  const { t, i18n } = useTranslation();
  useWiki((s) => s.annotations, wiki);
  const translations = useWiki((s) => s.translations, wiki);
  const drawn = useStore(drawer.drawn);
  const [openList, setOpenList] = useState(false);
  const all = wiki.annotationsForNode(page.id);
  if (all.length === 0) return null;
  const versions = translations.filter((v) => v.nodeId === page.id).map((v) => v.lang);
  // The toggle counts them all; which are not found matters only to the open list.
  const orphans = openList ? orphanIds(all, lang, body, drawn, versions) : new Set<string>();
  const rows = [...all.filter((a) => !orphans.has(a.id)), ...all.filter((a) => orphans.has(a.id))];
  const choose = (a: Annotation) => {
    const mark = markOf(a.id);
    const reduce = globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
    if (mark) layOutWholePage(mark);
    mark?.scrollIntoView({ block: 'center', behavior: reduce ? 'auto' : 'smooth' });
    highlightPopover.set({ id: a.id, focusNote: false });
  };
  return (
    <section className="vz-page-notes">
      <button type="button" className="vz-link-button vz-page-notes-toggle" aria-expanded={openList} onClick={() => setOpenList(!openList)}>
        {t('annot.pageNotes', { count: all.length })}
      </button>
      {openList && (
        <ul className="vz-page-notes-list">
          {rows.map((a) => (
            <li key={a.id} data-annot-row={a.id} className={orphans.has(a.id) ? 'vz-page-note-orphan' : undefined}>
              <button type="button" onClick={() => choose(a)}>
                <span className="vz-page-note-lang">{a.lang ? languageDisplayName(a.lang, i18n.language) : t('annot.original')}</span>
                {orphans.has(a.id) && <span className="vz-page-note-gone">{t('annot.orphan')}</span>}
                <span className={`vz-page-note-quote varzo-annot-color-${a.color ?? 'powder'}`}>{a.quote}</span>
                {a.note.trim() && <span className="vz-page-note-text">{a.note}</span>}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
