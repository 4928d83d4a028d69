// A wiki page in its reading form: the summary, the lead, the contents list, and the sections
// with their icons, collapse toggles, "Added" blocks and the citation list. Every block is made
// of React elements from the one Markdown renderer's tokens, with citations and concept links
// made from its text. A block is keyed by everything it is drawn from, so React never updates one
// in place: what marks, editors and figure viewers later change in its DOM stays, and a block
// that changed is drawn anew.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { createElement } from 'react';
import { useTranslation } from 'react-i18next';
import { mountAnimations, type FrameLinkOpener } from '../animation';
import { markDiagramsPending, onThemeChange, renderDiagrams } from '../diagrams';
import { renderElementsNow } from '../elements';
import { viewFigures } from '../MarkdownView';
import { loadTokenizer } from '../renderer';
import { blockText } from './blockText';
import { citationDate, citationRegistry, type Citations } from './citations';
import type { ConceptTable } from './concepts';
import { ICON_PATHS, sectionIcon, type SectionIcon } from './icons';
import { isReferencesSection, pageSections, readCollapsed, writeCollapsed, type Section } from './sections';
import './page.css';

export type ConceptOptions = {
  table: ConceptTable;
  /** The accessible name of a link ("Open {{title}}"). */
  label: (title: string) => string;
  onOpen: (id: string) => void;
  preview: (id: string) => { title: string; summary: string } | null;
};

export type PageRendererProps = {
  page: { id: string; title: string; summary: string; bodyMd: string };
  /** Drawn in place of the summary (a pending change's decision); turns collapsing off. */
  summaryReplacement?: ReactNode;
  /** The page id, or the page id, ":" and the language of a shown language version. */
  collapseKey: string;
  /** The date of references without one of their own. */
  fallbackDate?: string | null;
  concepts?: ConceptOptions | null;
  onFrameLink?: FrameLinkOpener;
  /** A link to an anchor of the page was followed. */
  onAnchor?: (id: string) => void;
  /** Every block is drawn and every figure of it finished. */
  onDrawn?: () => void;
  storage?: Pick<Storage, 'getItem' | 'setItem'> | null;
  /** Editing hooks: section headings carry their source ranges, and each drawn block is handed over. */
  blockHooks?: BlockHooks | null;
};

export type RenderedBlock = { owner: number; base: number; text: string };
export type BlockHooks = {
  /** Section headings get `data-edit-range`, their sections `data-edit-after`, the references `data-edit-barrier`. */
  headings: boolean;
  /** Called after a block was drawn (owner 0 is the summary, 1 the lead, then the sections), with every block of the page. */
  onBlock?: (el: HTMLElement, block: RenderedBlock, all: readonly RenderedBlock[]) => void;
};

function IconSvg({ name }: { name: SectionIcon | 'ring' }) {
  return (
    <svg className="vz-section-icon" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
      {name === 'ring' ? <circle cx="12" cy="12" r="4" /> : <path d={ICON_PATHS[name]} />}
    </svg>
  );
}

function CitationList({ registry, fallbackDate }: { registry: Citations; fallbackDate?: string | null }) {
  const { t } = useTranslation();
  return (
    <ol className="vz-citations">
      {[...registry.values()]
        .sort((a, b) => a.n - b.n)
        .map((c) => {
          const own = citationDate(c.label);
          const date = own ?? fallbackDate ?? null;
          return (
            <li key={c.n} id={`cite-def-${c.n}`}>
              <span className="vz-cite-n">[{c.n}]</span>{' '}
              {c.url ? (
                <a href={c.url} target="_blank" rel="noopener noreferrer">
                  {c.label}
                </a>
              ) : (
                <span>{c.raw}</span>
              )}
              {date && (
                <>
                  {' · '}
                  <span className="vz-cite-date" title={own ? undefined : t('node.citationFallbackDate')}>
                    {date}
                  </span>
                </>
              )}
            </li>
          );
        })}
    </ol>
  );
}

type Preview = { id: string; left: number; top: number };

/** The nearest ancestor of `el` that scrolls, else the document's scrolling element. */
function scrollerOf(el: Element): Element | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const o = getComputedStyle(p).overflowY;
    if (o === 'auto' || o === 'scroll') return p;
  }
  return document.scrollingElement;
}

/**
 * Lays a page out whole. Sections it passed over at their guessed size take their real one, so
 * the view is moved by as much as what is shown moved: nothing on the screen changes place.
 */
function layOutWhole(page: Element): void {
  if (page.classList.contains('vz-page-whole')) return;
  const scroller = scrollerOf(page);
  const edge = !scroller || scroller === document.scrollingElement ? 0 : scroller.getBoundingClientRect().top;
  const shown = [...page.children].find((c) => c.getBoundingClientRect().bottom > edge);
  const before = shown?.getBoundingClientRect().top;
  page.classList.add('vz-page-whole');
  if (!scroller || !shown || before === undefined) return;
  const moved = shown.getBoundingClientRect().top - before;
  if (moved) scroller.scrollTop += moved;
}

/**
 * Until a page has drawn everything, its sections are laid out only near the view, at a guessed
 * size until then. A smooth jump passes sections that take their real size on the way and would
 * miss its target, so before one the page around `el` is laid out whole.
 */
export function layOutWholePage(el: Element): void {
  const page = el.closest('.vz-page');
  if (page) layOutWhole(page);
}

/** A first guess of a section's height in pixels, for the layout of sections not yet drawn. */
export function sectionGuess(content: string): number {
  let px = 56;
  for (const block of content.split(/\n\s*\n/)) {
    const fence = /^\s*(`{3,}|~{3,})\s*(\w*)/.exec(block);
    if (fence?.[2] === 'mermaid' || fence?.[2] === 'svg' || fence?.[2] === 'animation') px += 320;
    else if (fence) px += 24 + block.split('\n').length * 20;
    else px += 16 + Math.ceil(block.length / 90) * 26;
  }
  return px;
}

type BlockHost = {
  /** A block's element reached the page; answers what to do when it leaves. */
  mounted(owner: number, el: HTMLElement): () => void;
};

type BlockProps = { sig: string; nodes: ReactNode[]; owner: number; host: RefObject<BlockHost> };

/**
 * One block of the page, drawn once: it is keyed by `sig`, everything it is drawn from, so it is
 * never rendered again in place. The host's work on it is stopped only when it really leaves (a
 * development double mount finds it still held).
 */
const PageBlock = memo(
  function PageBlock({ nodes, owner, host }: BlockProps) {
    const ref = useRef<HTMLDivElement>(null);
    const mount = useRef<{ held: boolean; stop: () => void } | null>(null);
    useLayoutEffect(() => {
      const m = (mount.current ??= { held: true, stop: host.current.mounted(owner, ref.current!) });
      m.held = true;
      return () => {
        m.held = false;
        queueMicrotask(() => !m.held && m.stop());
      };
    }, []);
    return createElement('div', { ref, className: 'md-body' }, ...nodes);
  },
  (a, b) => a.sig === b.sig,
);

export function PageRenderer(props: PageRendererProps) {
  const { page, collapseKey, concepts, summaryReplacement } = props;
  const { t, i18n } = useTranslation();
  const storage = props.storage === undefined ? (globalThis.localStorage ?? null) : props.storage;
  const model = pageSections(page.bodyMd);
  const registry = citationRegistry(page.bodyMd);
  const collapsible = summaryReplacement === undefined;
  const replaced = !!summaryReplacement;
  const [collapsed, setCollapsed] = useState<string[]>(() => readCollapsed(storage, collapseKey));
  useEffect(() => setCollapsed(readCollapsed(storage, collapseKey)), [storage, collapseKey]);
  const hooks = useRef(props);
  hooks.current = props;

  const setSection = (id: string, shut: boolean) => {
    setCollapsed((cur) => {
      const next = shut ? [...new Set([...cur, id])] : cur.filter((x) => x !== id);
      writeCollapsed(storage, collapseKey, next);
      return next;
    });
  };

  // Blocks in page order: 0 the summary, 1 the lead, then one per section.
  const blocks = useMemo(() => {
    const out: { owner: number; text: string; base: number }[] = [];
    if (page.summary && !replaced) out.push({ owner: 0, text: page.summary, base: 0 });
    if (model.lead) out.push({ owner: 1, text: model.lead, base: model.leadRange?.from ?? 0 });
    model.sections.forEach((s, i) => {
      if (s.content && !isReferencesSection(s)) out.push({ owner: i + 2, text: s.content, base: s.contentRange?.from ?? 0 });
    });
    return out;
  }, [page.summary, model, replaced]);

  // Every block's elements, in page order (the concept links of a page are shared by its blocks).
  // A block waits for the engines its text needs, at most three rounds of loading per text.
  const [engines, setEngines] = useState({ of: blocks, rounds: 0 });
  const rounds = engines.of === blocks ? engines.rounds : 0;
  const table = concepts?.table ?? null;
  const drawnBlocks = useMemo(() => {
    const linked = new Map<string, number>();
    const needs = new Set<() => Promise<void>>();
    const list = blocks.map((b) => {
      const drawn: string[] = [];
      const c = hooks.current.concepts;
      const transform = blockText(registry, table && c ? { table, self: page.id, linked, owner: b.owner, label: c.label } : null, drawn);
      const r = renderElementsNow(b.text, { base: b.base, transform });
      if (!r) {
        needs.add(loadTokenizer);
        return { block: b, sig: '', nodes: null };
      }
      for (const load of r.needs) needs.add(load);
      const pending = r.needs.length > 0;
      const sig = JSON.stringify([b.owner, b.base, i18n.language, pending, drawn, b.text]);
      return { block: b, sig, nodes: pending && rounds < 3 ? null : r.nodes };
    });
    return { list, needs: [...needs] };
  }, [blocks, registry, table, page.id, rounds, i18n.language]);
  useEffect(() => {
    if (!drawnBlocks.needs.length || rounds >= 3) return;
    let live = true;
    void Promise.allSettled(drawnBlocks.needs.map((load) => load())).then((done) => {
      for (const r of done) if (r.status === 'rejected') console.warn('[notes] engine not loaded', r.reason);
      if (live) setEngines({ of: blocks, rounds: rounds + 1 });
    });
    return () => {
      live = false;
    };
  }, [drawnBlocks, blocks, rounds]);

  // The drawn blocks' elements; the diagrams wait until the text of every block is on the page.
  const els = useRef(new Map<number, HTMLElement>());
  const figures = useRef(new Set<number>());
  const textDrawn = useMemo(() => {
    let open = () => {};
    const done = new Promise<void>((r) => (open = r));
    return { done, open, opened: false };
  }, [page.id]);
  useEffect(() => root.current?.classList.remove('vz-page-whole'), [page.id, page.bodyMd]);
  const current = useRef({ blocks, textDrawn });
  current.current = { blocks, textDrawn };
  // Once everything is drawn the page is laid out whole, in the background, so that scrolling
  // back over sections never drawn does not move what is shown.
  const settled = useRef<readonly RenderedBlock[] | null>(null);
  const settle = () => {
    const now = current.current.blocks;
    if (settled.current === now || !now.every((b) => figures.current.has(b.owner))) return;
    settled.current = now;
    hooks.current.onDrawn?.();
    requestAnimationFrame(() => setTimeout(() => root.current && layOutWhole(root.current), 0));
  };
  useEffect(() => {
    if (blocks.length === 0) settle();
  }, [blocks]);
  const host = useRef<BlockHost>(null!);
  host.current = {
    mounted(owner, el) {
      const abort = new AbortController();
      viewFigures(el);
      markDiagramsPending(el);
      mountAnimations(el, abort.signal, (href) => hooks.current.onFrameLink?.(href));
      const { blocks: all, textDrawn: gate } = current.current;
      const b = all.find((x) => x.owner === owner);
      if (b) hooks.current.blockHooks?.onBlock?.(el, b, all);
      els.current.set(owner, el);
      figures.current.delete(owner);
      if (!gate.opened && all.every((x) => els.current.has(x.owner))) {
        gate.opened = true;
        // after the text has been painted
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(gate.open, 0)));
      }
      void gate.done
        .then(() => renderDiagrams(el, abort.signal))
        .catch((e) => console.warn('[notes] diagrams not drawn', e))
        .then(() => {
          if (abort.signal.aborted) return;
          figures.current.add(owner);
          settle();
        });
      return () => {
        abort.abort();
        if (els.current.get(owner) === el) {
          els.current.delete(owner);
          figures.current.delete(owner);
        }
      };
    },
  };

  // Diagrams take the theme's colours: a change of theme draws them again.
  useEffect(
    () =>
      onThemeChange((signal) => {
        for (const el of els.current.values()) void renderDiagrams(el, signal).catch((e) => console.warn('[notes] diagrams not drawn', e));
      }),
    [],
  );

  // Concept previews on a fine pointer.
  const [preview, setPreview] = useState<Preview | null>(null);
  const showTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const root = useRef<HTMLElement>(null);
  useEffect(() => {
    if (!preview) return;
    const hide = () => setPreview(null);
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && hide();
    const onDown = (e: PointerEvent) => !(e.target as Element).closest?.('.vz-concept-preview') && hide();
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onDown, true);
    window.addEventListener('scroll', hide, true);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('scroll', hide, true);
    };
  }, [preview]);
  useEffect(
    () => () => {
      if (showTimer.current) clearTimeout(showTimer.current);
      if (hideTimer.current) clearTimeout(hideTimer.current);
    },
    [],
  );

  const expandAndScroll = (sectionId: string | null, targetId: string) => {
    if (sectionId && collapsed.includes(sectionId)) setSection(sectionId, false);
    requestAnimationFrame(() => {
      const target = document.getElementById(targetId);
      if (target) layOutWholePage(target);
      target?.scrollIntoView({ behavior: 'smooth', block: 'start' });
    });
  };
  const referencesId = model.sections.find(isReferencesSection)?.id ?? null;
  // The level-2 section that holds each section (itself for level 2).
  const owners = useMemo(() => {
    let top: string | null = null;
    return model.sections.map((s) => (s.level === 2 ? (top = s.id) : top));
  }, [model]);

  const onClick = (e: React.MouseEvent) => {
    const target = e.target as Element;
    const cite = target.closest?.('[data-citation-n]');
    if (cite) {
      e.preventDefault();
      expandAndScroll(referencesId, `cite-def-${cite.getAttribute('data-citation-n')}`);
      return;
    }
    const concept = target.closest?.('a.varzo-concept');
    if (concept) {
      e.preventDefault();
      if (e.detail > 1 || e.button !== 0 || e.ctrlKey || e.metaKey || e.shiftKey || e.altKey) return;
      setPreview(null);
      hooks.current.concepts?.onOpen(concept.getAttribute('data-concept-id') ?? '');
      return;
    }
    const anchor = target.closest?.('a[href^="#"]');
    if (anchor) {
      const id = decodeURIComponent((anchor.getAttribute('href') ?? '').slice(1));
      if (!id) return;
      e.preventDefault();
      const i = model.sections.findIndex((s) => s.id === id);
      expandAndScroll(i >= 0 ? owners[i]! : null, id);
      hooks.current.onAnchor?.(id);
    }
  };
  const onPointerOver = (e: React.PointerEvent) => {
    const a = (e.target as Element).closest?.('a.varzo-concept');
    if (!a || e.pointerType !== 'mouse' || !hooks.current.concepts) return;
    if (hideTimer.current) clearTimeout(hideTimer.current);
    if (showTimer.current) clearTimeout(showTimer.current);
    showTimer.current = setTimeout(() => {
      const r = a.getBoundingClientRect();
      const box = root.current?.getBoundingClientRect();
      setPreview({ id: a.getAttribute('data-concept-id') ?? '', left: r.left - (box?.left ?? 0), top: r.bottom - (box?.top ?? 0) + 6 });
    }, 300);
  };
  const onPointerOut = (e: React.PointerEvent) => {
    const a = (e.target as Element).closest?.('a.varzo-concept, .vz-concept-preview');
    if (!a) return;
    if (showTimer.current) clearTimeout(showTimer.current);
    hideTimer.current = setTimeout(() => setPreview(null), 120);
  };
  const onPreviewEnter = () => hideTimer.current && clearTimeout(hideTimer.current);

  const drawnOf = new Map(drawnBlocks.list.map((d) => [d.block.owner, d]));
  const block = (owner: number) => {
    const d = drawnOf.get(owner);
    return d?.nodes ? <PageBlock key={d.sig} sig={d.sig} nodes={d.nodes} owner={owner} host={host} /> : null;
  };

  const sections: ReactNode[] = [];
  let hiddenBy: string | null = null;
  model.sections.forEach((s: Section, i) => {
    const owner = i + 2;
    if (s.level === 2) hiddenBy = collapsible && collapsed.includes(s.id) ? s.id : null;
    if (s.appended) {
      sections.push(
        <section key={s.id} id={s.id} className="vz-section vz-section-added" hidden={hiddenBy !== null && s.level === 3}>
          <div className="vz-added-label">{t('node.added')}</div>
          <h2 className="vz-section-heading" data-src={s.headingRange.from} data-src-end={s.headingRange.to}>
            {s.text}
          </h2>
          {s.content && block(owner)}
        </section>,
      );
      if (s.level === 2) hiddenBy = null;
      return;
    }
    const refs = isReferencesSection(s);
    if (refs && registry.size === 0) return;
    const shut = s.level === 2 && hiddenBy === s.id;
    const Heading = s.level === 2 ? 'h2' : 'h3';
    const range = `${s.headingRange.from}:${s.headingRange.to}`;
    const marks = props.blockHooks?.headings ? (refs ? { 'data-edit-barrier': '' } : { 'data-edit-after': range }) : {};
    sections.push(
      <section
        key={s.id}
        id={s.id}
        className={`vz-section vz-section-${s.level}`}
        hidden={s.level === 3 && hiddenBy !== null}
        style={{ '--vz-section-guess': `${sectionGuess(s.content)}px` } as React.CSSProperties}
        {...marks}
      >
        <Heading className="vz-section-heading" data-src={s.headingRange.from} data-src-end={s.headingRange.to}>
          <IconSvg name={s.level === 2 ? sectionIcon(s.text) : 'ring'} />
          <span {...(props.blockHooks?.headings && !refs ? { className: 'varzo-editable', 'data-edit-range': range, 'data-edit-heading': '' } : {})}>{s.text}</span>
          {s.level === 2 && collapsible && (
            <button
              type="button"
              className="vz-section-toggle"
              aria-expanded={!shut}
              aria-label={t(shut ? 'node.expandSection' : 'node.collapseSection')}
              title={t(shut ? 'node.expandSection' : 'node.collapseSection')}
              onClick={() => setSection(s.id, !shut)}
            >
              {shut ? '▸' : '▾'}
            </button>
          )}
        </Heading>
        <div className="vz-section-body" hidden={shut}>
          {refs ? <CitationList registry={registry} fallbackDate={props.fallbackDate} /> : s.content && block(owner)}
        </div>
      </section>,
    );
  });

  const top = model.sections.filter((s) => s.level === 2);
  const shown = preview && concepts?.preview(preview.id);
  return (
    <article ref={root} className="vz-page" onClick={onClick} onPointerOver={onPointerOver} onPointerOut={onPointerOut}>
      {summaryReplacement ??
        (page.summary && (
          <section className="vz-page-summary">
            <h2 className="vz-section-heading">
              <IconSvg name="book" />
              <span>{t('node.summary')}</span>
            </h2>
            {block(0)}
          </section>
        ))}
      {model.lead && <div className="vz-page-lead">{block(1)}</div>}
      {model.topSectionCount >= 3 && (
        <nav className="vz-page-contents" aria-label={t('node.contents')}>
          <h2>{t('node.contents')}</h2>
          <ol>
            {top.map((s) => (
              <li key={s.id}>
                <a href={`#${s.id}`}>{(s.appended ? '+ ' : '') + s.text}</a>
              </li>
            ))}
          </ol>
        </nav>
      )}
      {sections}
      {shown && (
        <div
          className="vz-concept-preview"
          role="tooltip"
          data-varzo-nosource=""
          style={{ left: preview!.left, top: preview!.top }}
          onPointerEnter={onPreviewEnter}
        >
          <strong>{shown.title}</strong>
          <p>{shown.summary || t('conceptLink.noSummary')}</p>
        </div>
      )}
    </article>
  );
}
