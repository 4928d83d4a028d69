// A wiki page in its reading form: the summary, the lead, the contents list, and the sections
// with their icons, collapse toggles, "Added" blocks and the citation list. Every block is drawn
// by the one Markdown renderer; citations and concept links are added to its output.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { FrameLinkOpener } from '../animation';
import { MarkdownView } from '../MarkdownView';
import { CITATION_MARKER, citationDate, citationRegistry, type Citations } from './citations';
import { linkConcepts, textsOutside, type ConceptTable } from './concepts';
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

/** Turns the "[^n]" markers of a rendered block into citation buttons, or removes them. */
function markCitations(root: HTMLElement, registry: Citations): void {
  const texts = textsOutside(root, 'code, pre, .katex, [data-varzo-nosource]').filter((n) => n.data.includes('[^'));
  for (const node of texts) {
    const frag = document.createDocumentFragment();
    let at = 0;
    for (const m of node.data.matchAll(CITATION_MARKER)) {
      frag.append(node.data.slice(at, m.index));
      at = m.index + m[0].length;
      const c = registry.get(Number(m[1]));
      if (!c) continue;
      const sup = document.createElement('sup');
      sup.setAttribute('data-varzo-nosource', '');
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'vz-cite';
      b.dataset.citationN = String(c.n);
      b.title = c.url ? `${c.label}\n${c.url}` : c.label;
      b.textContent = `[${c.n}]`;
      sup.append(b);
      frag.append(sup);
    }
    frag.append(node.data.slice(at));
    node.replaceWith(frag);
  }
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

/**
 * Until a page has drawn everything, its sections are laid out only near the view, at a guessed
 * size until then. A smooth jump passes sections that take their real size on the way and would
 * miss its target, so before one the page around `el` is laid out whole.
 */
export function layOutWholePage(el: Element): void {
  el.closest('.vz-page')?.classList.add('vz-page-whole');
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

export function PageRenderer(props: PageRendererProps) {
  const { page, collapseKey, concepts, summaryReplacement } = props;
  const { t } = useTranslation();
  const storage = props.storage === undefined ? (globalThis.localStorage ?? null) : props.storage;
  const model = pageSections(page.bodyMd);
  const registry = citationRegistry(page.bodyMd);
  const collapsible = summaryReplacement === undefined;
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
    if (page.summary && !summaryReplacement) out.push({ owner: 0, text: page.summary, base: 0 });
    if (model.lead) out.push({ owner: 1, text: model.lead, base: model.leadRange?.from ?? 0 });
    model.sections.forEach((s, i) => {
      if (s.content && !isReferencesSection(s)) out.push({ owner: i + 2, text: s.content, base: s.contentRange?.from ?? 0 });
    });
    return out;
  }, [page.summary, model, summaryReplacement]);

  // Concept links: once every block has drawn, in page order; later a block redrawn alone.
  const drawn = useRef(new Map<number, HTMLElement>());
  const figures = useRef(new Set<number>());
  const linked = useRef(new Map<string, number>());
  const linkedOnce = useRef(false);
  // The diagrams wait until the text of every block is on the page.
  const textDrawn = useMemo(() => {
    let open = () => {};
    const done = new Promise<void>((r) => (open = r));
    return { done, open };
  }, [page.id, page.bodyMd]);
  useEffect(() => {
    root.current?.classList.remove('vz-page-whole');
    drawn.current = new Map();
    figures.current = new Set();
    linked.current = new Map();
    linkedOnce.current = false;
  }, [page.id, page.bodyMd, concepts?.table]);
  const conceptsNow = () => hooks.current.concepts;
  const linkBlock = (owner: number, el: HTMLElement) => {
    const c = conceptsNow();
    if (c) linkConcepts(el, c.table, page.id, linked.current, owner, c.label);
  };
  const onBlockRendered = (owner: number, el: HTMLElement) => {
    const b = blocks.find((x) => x.owner === owner);
    if (b?.text.includes('[^')) markCitations(el, registry);
    if (b) hooks.current.blockHooks?.onBlock?.(el, b, blocks);
    drawn.current.set(owner, el);
    if (linkedOnce.current) {
      linkBlock(owner, el);
      return;
    }
    if (blocks.every((b) => drawn.current.has(b.owner))) {
      linkedOnce.current = true;
      for (const b of blocks) linkBlock(b.owner, drawn.current.get(b.owner)!);
      // after the text has been painted
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(textDrawn.open, 0)));
    }
  };
  // Once everything is drawn the page is laid out whole, in the background, so that scrolling
  // back over sections never drawn does not move what is shown.
  const settle = () => {
    hooks.current.onDrawn?.();
    requestAnimationFrame(() => setTimeout(() => root.current?.classList.add('vz-page-whole'), 0));
  };
  const onBlockFigures = (owner: number) => {
    figures.current.add(owner);
    if (blocks.every((b) => figures.current.has(b.owner))) settle();
  };
  useEffect(() => {
    if (blocks.length === 0) settle();
  }, [blocks.length]);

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
      conceptsNow()?.onOpen(concept.getAttribute('data-concept-id') ?? '');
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
    if (!a || e.pointerType !== 'mouse' || !conceptsNow()) return;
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

  const block = (owner: number, text: string, base: number) => (
    <MarkdownView
      key={`${owner}:${base}`}
      text={text}
      base={base}
      onRendered={(el) => onBlockRendered(owner, el)}
      onFiguresDrawn={() => onBlockFigures(owner)}
      figuresAfter={textDrawn.done}
      onFrameLink={(href) => hooks.current.onFrameLink?.(href)}
    />
  );

  const sections: ReactNode[] = [];
  let hiddenBy: string | null = null;
  model.sections.forEach((s: Section, i) => {
    const owner = i + 2;
    if (s.level === 2) hiddenBy = collapsible && collapsed.includes(s.id) ? s.id : null;
    if (s.appended) {
      sections.push(
        <section key={s.id} id={s.id} className="vz-section vz-section-added" hidden={hiddenBy !== null && s.level === 3}>
          <div className="vz-added-label">{t('node.added')}</div>
          <h2 className="vz-section-heading">{s.text}</h2>
          {s.content && block(owner, s.content, s.contentRange!.from)}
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
        <Heading className="vz-section-heading">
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
          {refs ? <CitationList registry={registry} fallbackDate={props.fallbackDate} /> : s.content && block(owner, s.content, s.contentRange!.from)}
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
            {block(0, page.summary, 0)}
          </section>
        ))}
      {model.lead && <div className="vz-page-lead">{block(1, model.lead, model.leadRange?.from ?? 0)}</div>}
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
