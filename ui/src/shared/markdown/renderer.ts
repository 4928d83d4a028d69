// The Markdown renderer every view of the program uses: the dialect over markdown-it, then
// DOMPurify over the result, then the typeset formulas. The engines load on first use; a render
// that meets a formula or a code language whose engine is not loaded yet loads it and renders
// again, so callers get the final HTML.
import { attachEnv, dialect, type DialectEnv, type WikiLinkLook, type WikiLinkRef } from './dialect';
import { loadParser } from './engines/markdownIt';
import { loadSanitizer, sanitize, sanitizeToNodes, sanitizerLoaded } from './engines/purify';
import { normaliseMath } from './math';
import type { MarkdownIt, Token } from 'markdown-it';

export type { WikiLinkLook, WikiLinkRef } from './dialect';

export type RenderOptions = {
  /** Render a run of inline text, without paragraphs. */
  inline?: boolean;
  /** Added to every `data-src` offset (the text's offset in a larger document). */
  base?: number;
  /** Wiki links "[[…]]" are recognised only when the host supplies their look. */
  wikiLink?: (ref: WikiLinkRef) => WikiLinkLook;
  /** Images become `span.md-image[data-varzo-image]` placeholders for the host to fill. */
  imageHook?: boolean;
};

export type Prepared = { text: string; toSource: (offset: number) => number };

/** Line breaks made "\n" and "\[…\]", "\(…\)" made dollar math, with a map back to `text`. */
export function prepareSource(text: string): Prepared {
  const removed: number[] = [];
  let lf = text;
  if (text.includes('\r')) {
    let out = '';
    let from = 0;
    for (let i = text.indexOf('\r'); i >= 0; i = text.indexOf('\r', i + 1)) {
      out += text.slice(from, i);
      if (text[i + 1] === '\n') removed.push(out.length);
      else out += '\n';
      from = text[i + 1] === '\n' ? i + 1 : i + 1;
    }
    lf = out + text.slice(from);
  }
  const math = normaliseMath(lf);
  const crlf = (n: number) => {
    let lo = 0;
    let hi = removed.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (removed[mid]! <= n) lo = mid + 1;
      else hi = mid;
    }
    return n + lo;
  };
  return { text: math.text, toSource: removed.length ? (n) => crlf(math.toSource(n)) : math.toSource };
}

let parser: MarkdownIt | null = null;
let parsing: Promise<void> | null = null;
let ready: Promise<void> | null = null;

/** Loads the parser with the dialect (once). */
export function loadTokenizer(): Promise<void> {
  parsing ??= loadParser(dialect).then((md) => {
    parser = md;
  });
  return parsing;
}

/** Loads the parser and the sanitiser (once). */
export function loadRenderer(): Promise<void> {
  ready ??= Promise.all([loadTokenizer(), loadSanitizer()]).then(() => {});
  return ready;
}

export type Parsed = { tokens: Token[]; env: DialectEnv; md: MarkdownIt; wrapped: Record<symbol, unknown> };

/** The tokens of a text with the engines at hand, or null before the parser has loaded. */
export function parseNow(text: string, options: RenderOptions = {}): Parsed | null {
  if (!parser) return null;
  const source = prepareSource(text);
  const env: DialectEnv = {
    toSource: source.toSource,
    base: options.base ?? 0,
    wikiLink: options.wikiLink ?? null,
    imageHook: !!options.imageHook,
    needs: new Map(),
    formulas: [],
    inTable: false,
  };
  const wrapped = attachEnv(env);
  const tokens = options.inline ? parser.parseInline(source.text, wrapped) : parser.parse(source.text, wrapped);
  return { tokens, env, md: parser, wrapped };
}

export type Rendered = { html: string; needs: (() => Promise<void>)[] };

const FORMULA = / data-math="(\d+)"([^>]*)><\/(span|div)>/g;

/** The dialect's HTML before sanitising, with what the render met on its way; null until parser and sanitiser are loaded. */
function renderRaw(text: string, options: RenderOptions): { raw: string; env: DialectEnv } | null {
  const parsed = sanitizerLoaded() ? parseNow(text, options) : null;
  if (!parsed) return null;
  const { tokens, env, md, wrapped } = parsed;
  return { raw: md.renderer.render(tokens, md.options, wrapped), env };
}

/** Renders with the engines at hand, or answers null before the renderer has loaded. */
export function renderNow(text: string, options: RenderOptions = {}): Rendered | null {
  const r = renderRaw(text, options);
  if (!r) return null;
  const { raw, env } = r;
  const clean = sanitize(raw);
  const html = env.formulas.length
    ? clean.replace(FORMULA, (_m, i: string, rest: string, tag: string) => `${rest}>${env.formulas[Number(i)] ?? ''}</${tag}>`)
    : clean;
  return { html, needs: [...env.needs.values()] };
}

export type RenderedNodes = { nodes: DocumentFragment; needs: (() => Promise<void>)[] };

/** The same rendering as nodes for the page, or null before the renderer has loaded. */
export function renderNodesNow(text: string, options: RenderOptions = {}): RenderedNodes | null {
  const r = renderRaw(text, options);
  if (!r) return null;
  const { raw, env } = r;
  const nodes = sanitizeToNodes(raw);
  if (env.formulas.length) {
    for (const el of nodes.querySelectorAll('[data-math]')) {
      const formula = env.formulas[Number(el.getAttribute('data-math'))] ?? '';
      el.removeAttribute('data-math');
      el.innerHTML = formula;
    }
  }
  return { nodes, needs: [...env.needs.values()] };
}

/** Renders once the engines the text needs are loaded (a render that met one loads it and goes again). */
export async function settled<T extends { needs: (() => Promise<void>)[] }>(render: () => T | null, load: () => Promise<void> = loadRenderer): Promise<T> {
  await load();
  for (let round = 0; ; round++) {
    const r = render()!;
    if (!r.needs.length || round >= 3) return r;
    await Promise.all(r.needs.map((load) => load().catch((e) => console.warn('[notes] engine not loaded', e))));
  }
}

/** Renders Markdown as sanitised HTML, loading whatever engine the text needs first. */
export async function renderMarkdown(text: string, options: RenderOptions = {}): Promise<string> {
  return (await settled(() => renderNow(text, options))).html;
}

/** Renders Markdown as sanitised nodes for the page (not written out as HTML and parsed again). */
export async function renderMarkdownNodes(text: string, options: RenderOptions = {}): Promise<DocumentFragment> {
  return (await settled(() => renderNodesNow(text, options))).nodes;
}
