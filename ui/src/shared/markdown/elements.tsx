// Rendered Markdown made straight from the parser's tokens, as React elements or as page nodes:
// every tag and attribute comes from the mapping below and addresses pass the sanitiser's filter,
// so no HTML text of a note is ever parsed. The output matches the HTML renderer's node for node
// (line breaks between blocks included), so code that reads rendered Markdown sees the same tree.
// The engines' leaves are their own markup: formulas as KaTeX typesets them, highlighted code
// through the sanitiser, as in the HTML renderer.
import { createElement, type ReactNode } from 'react';
import type { Token } from 'markdown-it';
import { allowedTarget, calloutLook, fencePlan, formulaHtml, hasChildImage, imagePlan, wikiLinkParts, type DialectEnv } from './dialect';
import { loadSanitizer, SAFE_URI, sanitize, sanitizerLoaded } from './engines/purify';
import { loadTokenizer, parseNow, settled, type Parsed, type RenderedNodes, type RenderOptions } from './renderer';

/**
 * Turns a run of text into nodes (links, buttons), or answers null to keep it. `open` holds the
 * tags the text is inside, outermost first.
 */
export type TextTransform = (text: string, open: readonly string[]) => ReactNode[] | null;

export type ElementOptions = RenderOptions & { transform?: TextTransform };
export type Elements = { nodes: ReactNode[]; needs: (() => Promise<void>)[] };

/** The tags generic tokens may have; any other drops its element and keeps its content. */
const TAGS = new Set([
  'p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'blockquote', 'ul', 'ol', 'li', 'hr', 'br',
  'table', 'thead', 'tbody', 'tr', 'th', 'td', 'em', 'strong', 's', 'mark', 'a', 'code', 'pre', 'sup',
]);
/** Whitespace inside these is no content (and React refuses text nodes there). */
const TABLE_PARTS = new Set(['table', 'thead', 'tbody', 'tr']);
const ALIGN = /^text-align:(left|right|center)$/;
// The characters the sanitiser removes from an address before it tests it (control characters included).
// eslint-disable-next-line no-control-regex
const URL_BLANKS = /[\u0000-\u0020\u00A0\u1680\u180E\u2000-\u2029\u205F\u3000]/g;

/** An address as the sanitiser keeps it: http(s), mailto and relative ones; data: only for images. */
export function safeUrl(url: string, image = false): string | null {
  const bare = url.replace(URL_BLANKS, '');
  if (image && /^data:image\//i.test(bare)) return url;
  return SAFE_URI.test(bare) && allowedTarget(bare) ? url : null;
}

type Props = Record<string, unknown>;

/** The allowed attributes of a token, as React props. */
function attrsOf(token: Token): Props {
  const props: Props = {};
  for (const [name, raw] of token.attrs ?? []) {
    const value = String(raw);
    switch (name) {
      case 'class':
        props.className = value;
        break;
      case 'id':
      case 'title':
      case 'alt':
      case 'start':
      case 'data-src':
      case 'data-src-end':
        props[name] = value;
        break;
      case 'style': {
        const m = ALIGN.exec(value);
        if (m) props.style = { textAlign: m[1] };
        break;
      }
      case 'href': {
        const href = safeUrl(value);
        if (href !== null) props.href = href;
        break;
      }
      case 'target':
        if (value === '_blank') Object.assign(props, { target: '_blank', rel: 'noopener noreferrer' });
        break;
    }
  }
  return props;
}

function srcProps(token: Token): Props {
  const props: Props = {};
  const at = token.attrGet('data-src');
  const end = token.attrGet('data-src-end');
  if (at !== null) props['data-src'] = at;
  if (end !== null) props['data-src-end'] = end;
  return props;
}

/** Makes one element of the output from its tag, its props and its children. */
type Make<N> = (tag: string, props: Props | null, ...kids: (N | string)[]) => N;

/** The React form (its builder leaves out whitespace between table parts, which React refuses). */
const reactForm: Make<ReactNode> = createElement;

/** The page form: elements with the props as the HTML renderer's attributes. */
const domForm: Make<Node> = (tag, props, ...kids) => {
  const el = document.createElement(tag);
  if (props) {
    for (const name in props) {
      const value = props[name];
      if (value === undefined || value === false || value === null) continue;
      if (name === 'className') el.className = value as string;
      else if (name === 'style') el.setAttribute('style', Object.entries(value as Record<string, string>).map(([k, v]) => `${k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase())}:${v}`).join(';'));
      else if (name === 'dangerouslySetInnerHTML') el.innerHTML = (value as { __html: string }).__html;
      else if (name === 'defaultChecked') el.setAttribute('checked', '');
      else el.setAttribute(name, value === true ? '' : String(value));
    }
  }
  el.append(...kids);
  return el;
};

type Frame<N> = { tag: string | null; props: Props; kids: (N | string)[]; text: string };

class Builder<N> {
  private readonly stack: Frame<N>[] = [{ tag: null, props: {}, kids: [], text: '' }];
  constructor(
    private readonly parsed: Parsed,
    readonly h: Make<N>,
    private readonly transform: ((text: string, open: readonly string[]) => N[] | null) | undefined,
    private readonly tableBlanks: boolean,
  ) {}

  private get top(): Frame<N> {
    return this.stack[this.stack.length - 1]!;
  }
  get env(): DialectEnv {
    return this.parsed.env;
  }
  /** The environment as the dialect's rules receive it. */
  get ruleEnv(): unknown {
    return this.parsed.wrapped;
  }

  str(s: string): void {
    this.top.text += s;
  }

  private flush(frame: Frame<N>): void {
    const text = frame.text;
    if (!text) return;
    frame.text = '';
    if (!this.tableBlanks && frame.tag && TABLE_PARTS.has(frame.tag) && !text.trim()) return;
    const pieces = this.transform && text.trim() ? this.transform(text, this.openTags()) : null;
    if (pieces) frame.kids.push(...pieces);
    else frame.kids.push(text);
  }

  private openTags(): string[] {
    const out: string[] = [];
    for (const f of this.stack) if (f.tag) out.push(f.tag);
    return out;
  }

  open(tag: string | null, props: Props): void {
    this.flush(this.top);
    this.stack.push({ tag, props, kids: [], text: '' });
  }

  close(): void {
    if (this.stack.length < 2) return;
    this.flush(this.top);
    const frame = this.stack.pop()!;
    if (frame.tag) this.top.kids.push(this.h(frame.tag, frame.props, ...frame.kids));
    else this.top.kids.push(...frame.kids);
  }

  leaf(node: N): void {
    this.flush(this.top);
    this.top.kids.push(node);
  }

  finish(): (N | string)[] {
    while (this.stack.length > 1) this.close();
    this.flush(this.top);
    return this.top.kids;
  }

  /** The engine markup of a leaf: formulas as typeset, highlighted code sanitised. */
  markup(html: string, sanitised: boolean): Props | null {
    if (!sanitised) return { dangerouslySetInnerHTML: { __html: html } };
    if (!sanitizerLoaded()) {
      this.env.needs.set('sanitizer', () => loadSanitizer().then(() => {}));
      return null;
    }
    return { dangerouslySetInnerHTML: { __html: sanitize(html) } };
  }

  altText(token: Token): string {
    const { md, wrapped } = this.parsed;
    return md.renderer.renderInlineAsText(token.children ?? [], md.options, wrapped);
  }
}

function fence<N>(b: Builder<N>, tok: Token): void {
  const at = srcProps(tok);
  const plan = fencePlan(tok, b.ruleEnv);
  const source = (code: string) => b.h('pre', { className: 'md-figure-source' }, b.h('code', null, code));
  let el: N;
  switch (plan.kind) {
    case 'diagram':
      el = b.h('figure', { className: 'md-diagram', 'data-diagram': 'mermaid', ...at }, source(plan.code));
      break;
    case 'animation':
      el = b.h('figure', { className: 'md-animation', ...at }, source(plan.code));
      break;
    case 'svg': {
      const size = plan.width ? { width: String(plan.width), height: String(plan.height) } : {};
      const src = safeUrl(plan.dataUrl, true);
      el = b.h(
        'figure',
        { className: `md-figure${plan.small ? ' md-figure-small' : ''}`, ...at },
        b.h('img', { ...(src === null ? {} : { src }), alt: plan.alt, ...size }),
      );
      break;
    }
    case 'svg-failed':
      el = b.h(
        'figure',
        { className: 'md-figure md-figure-failed', ...at },
        b.h('div', { className: 'md-figure-error', 'data-varzo-nosource': '' }, plan.message),
        source(plan.code),
      );
      break;
    case 'code': {
      const cls = plan.lang ? { className: `hljs language-${plan.lang}` } : null;
      const html = plan.html === null ? null : b.markup(plan.html, true);
      el = b.h('pre', { className: 'md-code', ...at }, html ? b.h('code', { ...cls, ...html }) : b.h('code', cls, plan.code));
      break;
    }
  }
  b.leaf(el);
  b.str('\n');
}

function math<N>(b: Builder<N>, tok: Token, display: boolean): void {
  const html = formulaHtml(b.env, tok.content, display);
  const props = display ? { className: 'md-math md-math-display', ...srcProps(tok) } : { className: 'md-math' };
  b.leaf(html === null ? b.h(display ? 'div' : 'span', props, tok.content) : b.h(display ? 'div' : 'span', { ...props, ...b.markup(html, false) }));
  if (display) b.str('\n');
}

function image<N>(b: Builder<N>, tok: Token): void {
  const plan = imagePlan(tok, b.ruleEnv, b.altText(tok));
  const title = plan.title ? { title: plan.title } : {};
  if (plan.kind === 'text') return b.str(plan.alt);
  if (plan.kind === 'hook') {
    b.leaf(b.h('span', { className: 'md-image', 'data-varzo-image': plan.src, 'data-alt': plan.alt, ...title, ...srcProps(tok) }));
    return;
  }
  const src = safeUrl(plan.src, true);
  b.leaf(b.h('img', { ...(src === null ? {} : { src }), alt: plan.alt, ...title, ...srcProps(tok) }));
}

const footnoteId = (tok: Token) => {
  const meta = tok.meta as { id: number; subId?: number };
  return { id: String(meta.id + 1), sub: meta.subId && meta.subId > 0 ? `:${meta.subId}` : '' };
};

/** The generic token: its tag (when allowed) with its allowed attributes, and the parser's line breaks. */
function generic<N>(b: Builder<N>, tokens: Token[], i: number): void {
  const tok = tokens[i]!;
  if (tok.hidden) return;
  let prev = i - 1;
  while (prev >= 0 && tokens[prev]!.hidden && tokens[prev]!.nesting === 0) prev--;
  if (tok.block && tok.nesting !== -1 && prev >= 0 && tokens[prev]!.hidden && tokens[prev]!.nesting === -1) b.str('\n');
  const tag = TAGS.has(tok.tag) ? tok.tag : null;
  if (tok.nesting === 1) b.open(tag, attrsOf(tok));
  else if (tok.nesting === -1) b.close();
  else if (tag) b.leaf(b.h(tag, attrsOf(tok)));
  let lf = false;
  if (tok.block) {
    lf = true;
    if (tok.nesting === 1) {
      let next = i + 1;
      while (next < tokens.length && tokens[next]!.hidden && tokens[next]!.nesting === 0) next++;
      const n = tokens[next];
      if (n && (n.type === 'inline' || n.hidden || (n.nesting === -1 && n.tag === tok.tag))) lf = false;
    }
  }
  if (lf) b.str('\n');
}

function emit<N>(b: Builder<N>, tokens: Token[]): void {
  for (let i = 0; i < tokens.length; i++) {
    const tok = tokens[i]!;
    switch (tok.type) {
      case 'inline':
        emit(b, tok.children ?? []);
        break;
      case 'text':
      case 'html_inline':
      case 'html_block':
        b.str(tok.content);
        break;
      case 'softbreak':
        b.str('\n');
        break;
      case 'hardbreak':
        b.leaf(b.h('br', null));
        b.str('\n');
        break;
      case 'code_inline':
        b.leaf(b.h('code', attrsOf(tok), tok.content));
        break;
      case 'code_block':
        b.leaf(b.h('pre', { className: 'md-code', ...srcProps(tok) }, b.h('code', null, tok.content)));
        b.str('\n');
        break;
      case 'fence':
        fence(b, tok);
        break;
      case 'math_inline':
        math(b, tok, false);
        break;
      case 'math_block':
        math(b, tok, true);
        break;
      case 'image':
        image(b, tok);
        break;
      case 'task_box':
        b.leaf(b.h('input', { type: 'checkbox', className: 'md-task-box', disabled: true, defaultChecked: (tok.meta as { checked: boolean }).checked }));
        b.str(' ');
        break;
      case 'wikilink': {
        const { ref, text, className, title } = wikiLinkParts(tok, b.ruleEnv);
        const heading = ref.heading ? { 'data-wiki-heading': ref.heading } : {};
        b.leaf(b.h('a', { className, href: '#', 'data-wiki-target': ref.target, ...heading, ...(title ? { title } : {}) }, text));
        break;
      }
      case 'callout_open': {
        const look = calloutLook(tok);
        const props = { className: look.className, ...srcProps(tok), 'data-callout': look.type };
        b.open(look.fold ? 'details' : 'div', look.fold && look.open ? { ...props, open: true } : props);
        b.str('\n');
        break;
      }
      case 'callout_title_open':
        b.open(calloutLook(tok).fold ? 'summary' : 'div', { className: 'md-callout-title' });
        break;
      case 'callout_title_close':
        b.close();
        b.open('div', { className: 'md-callout-body' });
        b.str('\n');
        break;
      case 'callout_close':
        b.close();
        b.close();
        b.str('\n');
        break;
      case 'paragraph_open':
        if (hasChildImage(tokens[i + 1])) b.open('div', { className: 'md-container', ...srcProps(tok) });
        else generic(b, tokens, i);
        break;
      case 'paragraph_close':
        if (hasChildImage(tokens[i - 1])) {
          b.close();
          b.str('\n');
        } else generic(b, tokens, i);
        break;
      case 'footnote_ref': {
        const { id, sub } = footnoteId(tok);
        b.leaf(b.h('sup', { className: 'footnote-ref' }, b.h('a', { href: `#fn${id}`, id: `fnref${id}${sub}` }, `[${id}${sub}]`)));
        break;
      }
      case 'footnote_block_open':
        b.leaf(b.h('hr', { className: 'footnotes-sep' }));
        b.str('\n');
        b.open('section', { className: 'footnotes' });
        b.str('\n');
        b.open('ol', { className: 'footnotes-list' });
        b.str('\n');
        break;
      case 'footnote_block_close':
        b.close();
        b.str('\n');
        b.close();
        b.str('\n');
        break;
      case 'footnote_open': {
        const { id, sub } = footnoteId(tok);
        b.open('li', { id: `fn${id}${sub}`, className: 'footnote-item' });
        break;
      }
      case 'footnote_close':
        b.close();
        b.str('\n');
        break;
      case 'footnote_anchor': {
        const { id, sub } = footnoteId(tok);
        b.str(' ');
        b.leaf(b.h('a', { href: `#fnref${id}${sub}`, className: 'footnote-backref' }, '\u21a9\uFE0E'));
        break;
      }
      default:
        generic(b, tokens, i);
    }
  }
}

/** Renders with the engines at hand, or answers null before the parser has loaded. */
export function renderElementsNow(text: string, options: ElementOptions = {}): Elements | null {
  const parsed = parseNow(text, options);
  if (!parsed) return null;
  const b = new Builder(parsed, reactForm, options.transform, false);
  emit(b, parsed.tokens);
  return { nodes: b.finish(), needs: [...parsed.env.needs.values()] };
}

/** The same rendering as page nodes, or null before the parser has loaded. */
export function renderDomNow(text: string, options: RenderOptions = {}): RenderedNodes | null {
  const parsed = parseNow(text, options);
  if (!parsed) return null;
  const b = new Builder(parsed, domForm, undefined, true);
  emit(b, parsed.tokens);
  const nodes = document.createDocumentFragment();
  nodes.append(...b.finish());
  return { nodes, needs: [...parsed.env.needs.values()] };
}

/** Renders Markdown as page nodes made from the tokens, loading whatever engine the text needs first. */
export function renderMarkdownDom(text: string, options: RenderOptions = {}): Promise<DocumentFragment> {
  return settled(() => renderDomNow(text, options), loadTokenizer).then((r) => r.nodes);
}
