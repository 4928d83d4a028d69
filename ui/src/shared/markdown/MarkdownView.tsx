// Rendered Markdown in the page: the sanitised HTML of the renderer, or nodes made from the
// parser's tokens through the allow-list of tags and attributes, then the host's images,
// annotation marks and diagrams. Wiki links call the host; nothing of the text can run.
import { useEffect, useRef } from 'react';
import { mountAnimations, type FrameLinkOpener } from './animation';
import { markAnnotations, type Annotation } from './annotations';
import { attachViewer } from './diagramViewer';
import { markDiagramsPending, onThemeChange, renderDiagrams } from './diagrams';
import { renderMarkdownDom } from './elements';
import { renderMarkdownNodes, type WikiLinkLook, type WikiLinkRef } from './renderer';
import './markdown.css';

export type ImageRef = { src: string; alt: string; title: string | null };
/** Draws one image reference: a picture, a player or a message; null keeps the alt text. */
export type ImageRenderer = (ref: ImageRef) => Node | null;

export type MarkdownViewProps = {
  text: string;
  className?: string;
  base?: number;
  wikiLink?: (ref: WikiLinkRef) => WikiLinkLook;
  onWikiLink?: (ref: WikiLinkRef, newTab: boolean) => void;
  renderImage?: ImageRenderer;
  annotations?: readonly Annotation[];
  /** Changing it renders again (for example when the looks of wiki links changed). */
  renderKey?: unknown;
  /** Called after each render has reached the page (diagrams may still be drawing). */
  onRendered?: (root: HTMLElement) => void;
  /** Called when every diagram of a render has been drawn (or failed). */
  onFiguresDrawn?: (root: HTMLElement) => void;
  /** Opens an http(s) or mailto link that interactive content asked for. */
  onFrameLink?: FrameLinkOpener;
  /** Diagrams are drawn once this settles (a page draws all its text first). */
  figuresAfter?: Promise<unknown>;
  /** Draws nodes made from the tokens (the same tree, without HTML parsed and sanitised). */
  fromTokens?: boolean;
};

/** SVG figures too wide to float beside the text get the diagram viewer. */
export function viewFigures(root: HTMLElement): void {
  const floats = window.innerWidth >= 1024;
  for (const img of root.querySelectorAll<HTMLImageElement>('figure.md-figure:not(.md-figure-failed) > img')) {
    const width = Number(img.getAttribute('width'));
    const height = Number(img.getAttribute('height'));
    if (!width || !height || (floats && width <= 420)) continue;
    const view = document.createElement('div');
    view.className = 'md-diagram-view';
    view.setAttribute('data-varzo-nosource', '');
    img.replaceWith(view);
    view.append(img);
    img.removeAttribute('width');
    img.removeAttribute('height');
    attachViewer(view, img, { width, height });
  }
}

function fillImages(root: HTMLElement, render: ImageRenderer): void {
  for (const ph of root.querySelectorAll<HTMLElement>('span.md-image[data-varzo-image]')) {
    const alt = ph.dataset.alt ?? '';
    const node = render({ src: ph.dataset.varzoImage ?? '', alt, title: ph.getAttribute('title') });
    if (node) ph.replaceChildren(node);
    else ph.textContent = alt;
  }
}

export function MarkdownView(props: MarkdownViewProps) {
  const root = useRef<HTMLDivElement>(null);
  const hooks = useRef(props);
  hooks.current = props;
  const { text, base, renderKey, annotations, fromTokens } = props;
  const hasImages = !!props.renderImage;
  const hasWikiLinks = !!props.wikiLink;

  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const abort = new AbortController();
    void (fromTokens ? renderMarkdownDom : renderMarkdownNodes)(text, {
      base,
      imageHook: hasImages,
      wikiLink: hasWikiLinks ? (ref) => hooks.current.wikiLink?.(ref) ?? {} : undefined,
    }).then(
      (nodes) => {
        if (abort.signal.aborted) return;
        el.replaceChildren(nodes);
        const h = hooks.current;
        if (h.renderImage) fillImages(el, h.renderImage);
        if (annotations?.length) markAnnotations(el, annotations);
        viewFigures(el);
        markDiagramsPending(el);
        mountAnimations(el, abort.signal, (href) => hooks.current.onFrameLink?.(href));
        h.onRendered?.(el);
        void (h.figuresAfter ?? Promise.resolve())
          .then(() => renderDiagrams(el, abort.signal))
          .catch((e) => console.warn('[notes] diagrams not drawn', e))
          .then(() => !abort.signal.aborted && hooks.current.onFiguresDrawn?.(el));
      },
      (e) => console.warn('[notes] render failed', e),
    );
    return () => abort.abort();
  }, [text, base, renderKey, annotations, hasImages, hasWikiLinks, fromTokens]);

  // Diagrams take the theme's colours: a change of theme draws them again.
  useEffect(() => {
    const el = root.current;
    return el ? onThemeChange((signal) => void renderDiagrams(el, signal).catch((e) => console.warn('[notes] diagrams not drawn', e))) : undefined;
  }, []);

  return (
    <div
      ref={root}
      className={['md-body', props.className].filter(Boolean).join(' ')}
      onClick={(e) => {
        const link = (e.target as Element).closest?.('a.md-wikilink');
        if (!link) return;
        e.preventDefault();
        const target = link.getAttribute('data-wiki-target') ?? '';
        const heading = link.getAttribute('data-wiki-heading');
        hooks.current.onWikiLink?.({ target, heading, label: null }, e.shiftKey || e.metaKey || e.ctrlKey);
      }}
    />
  );
}
