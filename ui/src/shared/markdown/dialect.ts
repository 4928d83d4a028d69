// The program's Markdown dialect as markdown-it rules: CJK-aware emphasis, "==" marks, math,
// callouts and toggles, task boxes, complete <svg> blocks as figures, wiki links (only with a
// hook), safe link targets, image containers, and `data-src` source offsets on block elements.
import type { MarkdownIt, StateBlock, StateCore, StateInline, Token } from 'markdown-it';
import { calloutColour, calloutTitle, readCalloutMarker, type CalloutMarker } from './callout';
import { codePointAt, codePointBefore, flanking } from './cjk';
import { highlight } from './engines/highlight';
import { loadMath, typeset } from './engines/katex';
import { oneLineDisplay, scanInlineMath } from './math';
import { svgFigure } from './figures';
import i18next from 'i18next';

export type WikiLinkRef = { target: string; heading: string | null; label: string | null };
/** How the host wants a wiki link drawn: extra classes and a tooltip. */
export type WikiLinkLook = { className?: string; title?: string };

/** What one render passes through the rules. */
export type DialectEnv = {
  toSource: (offset: number) => number;
  base: number;
  wikiLink: ((ref: WikiLinkRef) => WikiLinkLook) | null;
  /** Images become placeholders that the host's image renderer fills. */
  imageHook: boolean;
  /** Engines this render waited for, by name; the caller loads them and renders again. */
  needs: Map<string, () => Promise<void>>;
  /** Formulas typeset after sanitising, by placeholder index. */
  formulas: string[];
  inTable: boolean;
};

const ENV = Symbol('varzo');
type WithEnv = { [ENV]?: DialectEnv };

export function attachEnv(env: DialectEnv): Record<symbol, unknown> {
  return { [ENV]: env };
}

function vz(env: unknown): DialectEnv | null {
  return (env as WithEnv | undefined)?.[ENV] ?? null;
}

const esc = (s: string) =>
  s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

function srcAttr(token: Token): string {
  const at = token.attrGet('data-src');
  const end = token.attrGet('data-src-end');
  return (at === null ? '' : ` data-src="${at}"`) + (end === null ? '' : ` data-src-end="${end}"`);
}

/* ---------- emphasis next to CJK ---------- */

function cjkEmphasis(md: MarkdownIt): void {
  const Base = md.inline.State;
  md.inline.State = class extends Base {
    override scanDelims(start: number, canSplitWord: boolean) {
      const max = this.posMax;
      const marker = this.src.charCodeAt(start);
      let pos = start;
      while (pos < max && this.src.charCodeAt(pos) === marker) pos++;
      const f = flanking(codePointBefore(this.src, start), codePointAt(this.src, pos, max), canSplitWord);
      return { can_open: f.canOpen, can_close: f.canClose, length: pos - start };
    }
  };
}

/* ---------- "==" marks ---------- */

const EQ = 0x3d;
const blank = (ch: string | undefined) => ch === undefined || /\s/.test(ch);

function markTokenize(state: StateInline, silent: boolean): boolean {
  if (silent) return false;
  const start = state.pos;
  if (state.src.charCodeAt(start) !== EQ) return false;
  let end = start;
  while (end < state.posMax && state.src.charCodeAt(end) === EQ) end++;
  const token = state.push('text', '', 0);
  token.content = state.src.slice(start, end);
  if (end - start === 2) {
    state.delimiters.push({
      marker: EQ,
      length: 0,
      token: state.tokens.length - 1,
      end: -1,
      open: end < state.posMax && !blank(state.src[end]),
      close: start > 0 && !blank(state.src[start - 1]),
    });
  }
  state.pos = end;
  return true;
}

function markPairs(state: StateInline, delimiters: StateInline['delimiters']): void {
  for (const open of delimiters) {
    if (open.marker !== EQ || open.end === -1) continue;
    const close = delimiters[open.end]!;
    const a = state.tokens[open.token]!;
    a.type = 'mark_open';
    a.tag = 'mark';
    a.nesting = 1;
    a.markup = '==';
    a.content = '';
    const b = state.tokens[close.token]!;
    b.type = 'mark_close';
    b.tag = 'mark';
    b.nesting = -1;
    b.markup = '==';
    b.content = '';
  }
}

function markPostProcess(state: StateInline): void {
  markPairs(state, state.delimiters);
  for (const meta of state.tokens_meta) if (meta?.delimiters) markPairs(state, meta.delimiters);
}

/* ---------- math ---------- */

function mathInline(state: StateInline, silent: boolean): boolean {
  if (state.src.charCodeAt(state.pos) !== 0x24) return false;
  const m = scanInlineMath(state.src, state.pos, state.posMax);
  if (!m) return false;
  if (!silent) {
    const t = state.push('math_inline', 'span', 0);
    t.content = m.tex;
    t.markup = m.display ? '$$' : '$';
  }
  state.pos = m.to;
  return true;
}

function lineText(state: StateBlock, line: number): string {
  return state.src.slice(state.bMarks[line]! + state.tShift[line]!, state.eMarks[line]);
}

function mathBlock(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  if (state.sCount[startLine]! - state.blkIndent >= 4) return false;
  const first = lineText(state, startLine);
  if (!first.startsWith('$$')) return false;
  const one = oneLineDisplay(first);
  let next = startLine + 1;
  let tex: string;
  if (one !== null) tex = one;
  else {
    if (first.trim() !== '$$') return false;
    for (; next < endLine; next++) {
      if (state.sCount[next]! < state.blkIndent && !state.isEmpty(next)) return false;
      if (lineText(state, next).trim() === '$$') break;
    }
    if (next >= endLine) return false;
    tex = state.getLines(startLine + 1, next, state.sCount[startLine]!, false);
    next++;
    if (!tex.trim()) return false;
  }
  if (silent) return true;
  const t = state.push('math_block', 'div', 0);
  t.block = true;
  t.content = tex;
  t.markup = '$$';
  t.map = [startLine, next];
  state.line = next;
  return true;
}

/** The typeset formula, or null (and the typesetter noted as needed) while it is not loaded. */
export function formulaHtml(env: DialectEnv | null, tex: string, display: boolean): string | null {
  const html = typeset(tex, display);
  if (html === null) env?.needs.set('math', loadMath);
  return html;
}

function formula(env: DialectEnv | null, tex: string, display: boolean): string {
  const html = formulaHtml(env, tex, display);
  if (html === null) return esc(tex);
  if (!env) return html;
  env.formulas.push(html);
  return '';
}

function mathPlaceholder(env: DialectEnv | null, tag: string, cls: string, extra: string, tex: string, display: boolean) {
  const at = env ? env.formulas.length : 0;
  const inner = formula(env, tex, display);
  const index = inner === '' && env ? ` data-math="${at}"` : '';
  return `<${tag} class="${cls}"${index}${extra}>${inner}</${tag}>`;
}

/* ---------- callouts ---------- */

type CalloutMeta = { marker: CalloutMarker; colour: string };

function callouts(state: StateCore): void {
  const tokens = state.tokens;
  for (let i = 0; i < tokens.length; i++) {
    const open = tokens[i]!;
    if (open.type !== 'blockquote_open') continue;
    const para = tokens[i + 1];
    const inline = tokens[i + 2];
    if (para?.type !== 'paragraph_open' || inline?.type !== 'inline') continue;
    const marker = readCalloutMarker(inline.content);
    if (!marker) continue;
    let depth = 0;
    let close = -1;
    for (let j = i; j < tokens.length; j++) {
      if (tokens[j]!.type === 'blockquote_open') depth++;
      else if (tokens[j]!.type === 'blockquote_close' && --depth === 0) {
        close = j;
        break;
      }
    }
    if (close < 0) continue;
    const meta: CalloutMeta = { marker, colour: calloutColour(marker.type) };
    open.type = 'callout_open';
    open.meta = meta;
    tokens[close]!.type = 'callout_close';
    tokens[close]!.meta = meta;

    const nl = inline.content.indexOf('\n');
    const rest = nl < 0 ? '' : inline.content.slice(nl + 1);
    const title = new state.Token('inline', '', 0);
    title.content = calloutTitle(marker);
    title.children = [];
    const titleOpen = new state.Token('callout_title_open', '', 1);
    titleOpen.meta = meta;
    const titleClose = new state.Token('callout_title_close', '', -1);
    titleClose.meta = meta;
    if (rest.trim()) {
      inline.content = rest;
      if (para.map) para.map = [para.map[0] + 1, para.map[1]];
      if (inline.map) inline.map = [inline.map[0] + 1, inline.map[1]];
      tokens.splice(i + 1, 0, titleOpen, title, titleClose);
    } else {
      // The head line was the whole first paragraph.
      tokens.splice(i + 1, 3, titleOpen, title, titleClose);
    }
  }
}

/** How a callout is drawn: folding ones as details with a summary, the others as a div. */
export function calloutLook(token: Token): { fold: boolean; open: boolean; className: string; type: string } {
  const { marker, colour } = token.meta as CalloutMeta;
  return {
    fold: !!marker.fold,
    open: marker.fold === '+',
    className: `md-callout md-callout-${colour}${marker.toggle ? ' md-toggle' : ''}`,
    type: marker.type.toLowerCase(),
  };
}

function renderCalloutOpen(tokens: Token[], idx: number): string {
  const t = tokens[idx]!;
  const look = calloutLook(t);
  const attrs = `${srcAttr(t)} data-callout="${esc(look.type)}"`;
  if (look.fold) return `<details class="${look.className}"${attrs}${look.open ? ' open' : ''}>\n`;
  return `<div class="${look.className}"${attrs}>\n`;
}

function renderCalloutClose(tokens: Token[], idx: number): string {
  const { marker } = tokens[idx]!.meta as CalloutMeta;
  return `</div>${marker.fold ? '</details>' : '</div>'}\n`;
}

function renderCalloutTitleOpen(tokens: Token[], idx: number): string {
  const { marker } = tokens[idx]!.meta as CalloutMeta;
  return marker.fold ? '<summary class="md-callout-title">' : '<div class="md-callout-title">';
}

function renderCalloutTitleClose(tokens: Token[], idx: number): string {
  const { marker } = tokens[idx]!.meta as CalloutMeta;
  return `${marker.fold ? '</summary>' : '</div>'}<div class="md-callout-body">\n`;
}

/* ---------- task boxes ---------- */

const TASK = /^\[([ xX])\](?=\s|$)\s?/;

function tasks(state: StateCore): void {
  const tokens = state.tokens;
  for (let i = 0; i + 2 < tokens.length; i++) {
    if (tokens[i]!.type !== 'list_item_open' || tokens[i + 1]!.type !== 'paragraph_open') continue;
    const inline = tokens[i + 2]!;
    const first = inline.children?.[0];
    if (inline.type !== 'inline' || first?.type !== 'text') continue;
    const m = TASK.exec(first.content);
    if (!m) continue;
    first.content = first.content.slice(m[0].length);
    const box = new state.Token('task_box', 'input', 0);
    box.meta = { checked: m[1] !== ' ' };
    inline.children!.unshift(box);
    tokens[i]!.attrJoin('class', 'md-task');
  }
}

/* ---------- <svg> blocks ---------- */

function svgBlock(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  if (state.sCount[startLine]! - state.blkIndent >= 4) return false;
  if (!/^<svg[\s>/]/.test(lineText(state, startLine).slice(0, 5) + ' ')) return false;
  for (let next = startLine; next < endLine; next++) {
    if (next > startLine && state.isEmpty(next)) return false;
    if (!lineText(state, next).trimEnd().endsWith('</svg>')) continue;
    if (silent) return true;
    const t = state.push('fence', 'code', 0);
    t.info = 'svg';
    t.markup = '';
    t.content = state.getLines(startLine, next + 1, state.sCount[startLine]!, true);
    t.map = [startLine, next + 1];
    state.line = next + 1;
    return true;
  }
  return false;
}

/* ---------- wiki links ---------- */

/** Reads "target#heading|label" (the text between the double brackets). */
export function parseWikiLink(inner: string): WikiLinkRef | null {
  if (!inner.trim() || /[[\]\n]/.test(inner)) return null;
  const bar = inner.indexOf('|');
  const head = bar < 0 ? inner : inner.slice(0, bar);
  const label = bar < 0 ? null : inner.slice(bar + 1).trim() || null;
  const hash = head.indexOf('#');
  const target = (hash < 0 ? head : head.slice(0, hash)).trim();
  const heading = hash < 0 ? null : head.slice(hash + 1).trim() || null;
  if (!target && !heading) return null;
  return { target, heading, label };
}

function wikiLink(state: StateInline, silent: boolean): boolean {
  const env = vz(state.env);
  if (!env?.wikiLink || env.inTable) return false;
  const pos = state.pos;
  if (state.src.charCodeAt(pos) !== 0x5b || state.src.charCodeAt(pos + 1) !== 0x5b) return false;
  const close = state.src.indexOf(']]', pos + 2);
  if (close < 0 || close >= state.posMax) return false;
  const ref = parseWikiLink(state.src.slice(pos + 2, close));
  if (!ref) return false;
  if (!silent) {
    const t = state.push('wikilink', 'a', 0);
    t.meta = ref;
  }
  state.pos = close + 2;
  return true;
}

/** A wiki link as drawn: its text, classes and tooltip from the host's look. */
export function wikiLinkParts(token: Token, env: unknown): { ref: WikiLinkRef; text: string; className: string; title: string | undefined } {
  const ref = token.meta as WikiLinkRef;
  const look = vz(env)?.wikiLink?.(ref) ?? {};
  const text = ref.label ?? (ref.target ? ref.target + (ref.heading ? ` › ${ref.heading}` : '') : ref.heading!);
  return { ref, text, className: ['md-wikilink', look.className].filter(Boolean).join(' '), title: look.title || undefined };
}

function renderWikiLink(tokens: Token[], idx: number, env: unknown): string {
  const { ref, text, className, title } = wikiLinkParts(tokens[idx]!, env);
  const heading = ref.heading ? ` data-wiki-heading="${esc(ref.heading)}"` : '';
  const tip = title ? ` title="${esc(title)}"` : '';
  return `<a class="${esc(className)}" href="#" data-wiki-target="${esc(ref.target)}"${heading}${tip}>${esc(text)}</a>`;
}

/* ---------- inline parsing that knows about tables ---------- */

function inlineWithTables(state: StateCore): void {
  const env = vz(state.env);
  let depth = 0;
  for (const tok of state.tokens) {
    if (tok.type === 'table_open') depth++;
    else if (tok.type === 'table_close') depth--;
    else if (tok.type === 'inline') {
      if (env) env.inTable = depth > 0;
      state.md.inline.parse(tok.content, state.md, state.env, (tok.children ??= []));
    }
  }
  if (env) env.inTable = false;
}

/* ---------- source offsets ---------- */

function lineStarts(src: string): number[] {
  const starts = [0];
  for (let i = src.indexOf('\n'); i >= 0; i = src.indexOf('\n', i + 1)) starts.push(i + 1);
  return starts;
}

const STARTS = Symbol('lineStarts');

function blockOffsets(state: StateCore): void {
  const env = vz(state.env);
  if (!env) return;
  const starts = lineStarts(state.src);
  (state.env as Record<symbol, unknown>)[STARTS] = starts;
  const src = state.src;
  for (const tok of state.tokens) {
    if (!tok.map || tok.nesting === -1 || tok.type === 'inline') continue;
    const from = starts[tok.map[0]] ?? src.length;
    tok.attrSet('data-src', String(env.base + env.toSource(from)));
    // The end of the block's last non-blank line.
    let end = starts[tok.map[1]] ?? src.length + 1;
    while (end > from && (end > src.length || blankAt(src, end - 1))) end--;
    tok.attrSet('data-src-end', String(env.base + env.toSource(end)));
  }
}

/** Whether the character at `i` is white space (as `\s` has it). */
function blankAt(src: string, i: number): boolean {
  const c = src.charCodeAt(i);
  if (c === 0x20 || (c >= 0x09 && c <= 0x0d)) return true;
  return c > 0x7f && /\s/.test(src[i]!);
}

const IMAGE_AT = 'at';

/** Records where each image starts in its inline text. */
function wrapImageRule(md: MarkdownIt): void {
  const rule = md.inline.ruler.__rules__.find((r) => r.name === 'image');
  if (!rule) return;
  const original = rule.fn;
  md.inline.ruler.at('image', (state, silent) => {
    const start = state.pos;
    const before = state.tokens.length;
    const ok = original(state, silent);
    if (ok && !silent) {
      const t = state.tokens.slice(before).find((tok) => tok.type === 'image');
      if (t) t.meta = { ...(t.meta ?? {}), [IMAGE_AT]: start };
    }
    return ok;
  });
}

function imageOffsets(state: StateCore): void {
  const env = vz(state.env);
  const starts = (state.env as Record<symbol, unknown>)[STARTS] as number[] | undefined;
  if (!env || !starts) return;
  for (const tok of state.tokens) {
    if (tok.type !== 'inline' || !tok.map || !tok.children) continue;
    for (const child of tok.children) {
      const at = child.type === 'image' ? (child.meta?.[IMAGE_AT] as number | undefined) : undefined;
      if (at === undefined) continue;
      const content = tok.content;
      const line = tok.map[0] + (content.slice(0, at).match(/\n/g)?.length ?? 0);
      const lineStartInContent = content.lastIndexOf('\n', at - 1) + 1;
      const lineEndInContent = content.indexOf('\n', at);
      const contentLine = content.slice(lineStartInContent, lineEndInContent < 0 ? undefined : lineEndInContent);
      const srcStart = starts[line] ?? 0;
      const srcLine = state.src.slice(srcStart, (starts[line + 1] ?? state.src.length + 1) - 1);
      let shift = srcLine.indexOf(contentLine);
      if (shift < 0) shift = Math.max(0, srcLine.length - contentLine.length);
      child.attrSet('data-src', String(env.base + env.toSource(srcStart + shift + (at - lineStartInContent))));
    }
  }
}

/* ---------- links and images ---------- */

const SCHEME = /^([a-z][a-z0-9+.-]*):/i;
const ALLOWED_SCHEMES = new Set(['http', 'https', 'mailto', 'file']);

/** Targets that may become links or images: http(s), mailto, file (images only) and relative. */
export function allowedTarget(url: string): boolean {
  const m = SCHEME.exec(url.trim());
  return !m || ALLOWED_SCHEMES.has(m[1]!.toLowerCase());
}

/** A paragraph holding an image is drawn as a block container. */
export function hasChildImage(token: Token | undefined): boolean {
  return !!token?.children?.some((c) => c.type === 'image');
}

/** Links to files lose their target; links to the web open in a new browsing context. */
function linkTargets(state: StateCore): void {
  for (const block of state.tokens) {
    for (const tok of block.children ?? []) {
      if (tok.type !== 'link_open') continue;
      const href = String(tok.attrGet('href') ?? '');
      if (/^file:/i.test(href)) tok.attrs = (tok.attrs ?? []).filter(([name]) => name !== 'href');
      else if (/^https?:/i.test(href)) {
        tok.attrSet('target', '_blank');
        tok.attrSet('rel', 'noopener noreferrer');
      }
    }
  }
}

/* ---------- fenced code and figures ---------- */

export type FencePlan =
  | { kind: 'diagram' | 'animation'; code: string }
  | { kind: 'svg'; dataUrl: string; alt: string; width: number; height: number; small: boolean }
  | { kind: 'svg-failed'; code: string; message: string }
  /** `html` is the highlighter's markup, or null for plain code. */
  | { kind: 'code'; code: string; lang: string; html: string | null };

/** What a fenced block becomes: a figure, or code highlighted when its grammar is at hand. */
export function fencePlan(tok: Token, env: unknown): FencePlan {
  const lang = (tok.info.trim().split(/\s+/)[0] ?? '').toLowerCase();
  const code = tok.content;
  if (lang === 'mermaid') return { kind: 'diagram', code };
  if (lang === 'animation') return { kind: 'animation', code };
  if (lang === 'svg') {
    const fig = svgFigure(code);
    if (!fig.ok) return { kind: 'svg-failed', code, message: i18next.t('figure.failed') };
    return { kind: 'svg', dataUrl: fig.dataUrl, alt: fig.alt, width: fig.width, height: fig.height, small: !!fig.width && fig.width <= 420 };
  }
  let html: string | null = null;
  if (lang) {
    const h = highlight(code, lang);
    if (h.kind === 'html') html = h.html;
    else if (h.kind === 'later') vz(env)?.needs.set(`code:${lang}`, h.load);
  }
  return { kind: 'code', code, lang, html };
}

function renderFence(tokens: Token[], idx: number, env: unknown): string {
  const tok = tokens[idx]!;
  const at = srcAttr(tok);
  const plan = fencePlan(tok, env);
  switch (plan.kind) {
    case 'diagram':
      return `<figure class="md-diagram" data-diagram="mermaid"${at}><pre class="md-figure-source"><code>${esc(plan.code)}</code></pre></figure>\n`;
    case 'animation':
      return `<figure class="md-animation"${at}><pre class="md-figure-source"><code>${esc(plan.code)}</code></pre></figure>\n`;
    case 'svg': {
      const size = plan.width ? ` width="${plan.width}" height="${plan.height}"` : '';
      return `<figure class="md-figure${plan.small ? ' md-figure-small' : ''}"${at}><img src="${plan.dataUrl}" alt="${esc(plan.alt)}"${size}></figure>\n`;
    }
    case 'svg-failed':
      return (
        `<figure class="md-figure md-figure-failed"${at}><div class="md-figure-error" data-varzo-nosource>${esc(plan.message)}</div>` +
        `<pre class="md-figure-source"><code>${esc(plan.code)}</code></pre></figure>\n`
      );
    case 'code': {
      const cls = plan.lang ? ` class="hljs language-${esc(plan.lang)}"` : '';
      return `<pre class="md-code"${at}><code${cls}>${plan.html ?? esc(plan.code)}</code></pre>\n`;
    }
  }
}

export type ImagePlan = { kind: 'hook' | 'img' | 'text'; src: string; alt: string; title: string | null };

/** An image as drawn: a placeholder for the host's renderer, a picture, or (file and empty addresses) its alternative text. */
export function imagePlan(tok: Token, env: unknown, alt: string): ImagePlan {
  const src = String(tok.attrGet('src') ?? '');
  const title = (tok.attrGet('title') as string | null) || null;
  if (vz(env)?.imageHook) return { kind: 'hook', src, alt, title };
  return { kind: !src || /^file:/i.test(src) ? 'text' : 'img', src, alt, title };
}

/* ---------- the plug-in ---------- */

export function dialect(md: MarkdownIt): void {
  cjkEmphasis(md);
  md.validateLink = allowedTarget;
  const normalizeLink = md.normalizeLink.bind(md);
  md.normalizeLink = (url) => normalizeLink(/^www\.[^\s/.]+(\.[^\s/.]+)+/i.test(url) ? `https://${url}` : url);

  md.block.ruler.before('fence', 'math_block', mathBlock, { alt: ['paragraph', 'reference', 'blockquote', 'list'] });
  md.block.ruler.before('html_block', 'svg_block', svgBlock, { alt: ['blockquote'] });
  md.inline.ruler.after('escape', 'math_inline', mathInline);
  md.inline.ruler.after('strikethrough', 'mark', markTokenize);
  md.inline.ruler2.after('emphasis', 'mark', markPostProcess);
  md.inline.ruler.before('link', 'wikilink', wikiLink);
  wrapImageRule(md);
  md.core.ruler.after('block', 'callouts', callouts);
  md.core.ruler.after('callouts', 'source_offsets', blockOffsets);
  md.core.ruler.at('inline', inlineWithTables);
  md.core.ruler.after('inline', 'image_offsets', imageOffsets);
  md.core.ruler.push('tasks', tasks);
  md.core.ruler.push('link_targets', linkTargets);

  const r = md.renderer.rules;
  r.math_inline = (tokens, idx, _o, env) => mathPlaceholder(vz(env), 'span', 'md-math', '', tokens[idx]!.content, false);
  r.math_block = (tokens, idx, _o, env) =>
    mathPlaceholder(vz(env), 'div', 'md-math md-math-display', srcAttr(tokens[idx]!), tokens[idx]!.content, true) + '\n';
  r.callout_open = renderCalloutOpen;
  r.callout_close = renderCalloutClose;
  r.callout_title_open = renderCalloutTitleOpen;
  r.callout_title_close = renderCalloutTitleClose;
  r.task_box = (tokens, idx) =>
    `<input type="checkbox" class="md-task-box" disabled${(tokens[idx]!.meta as { checked: boolean }).checked ? ' checked' : ''}> `;
  r.wikilink = (tokens, idx, _o, env) => renderWikiLink(tokens, idx, env);
  r.fence = (tokens, idx, _o, env) => renderFence(tokens, idx, env);
  r.code_block = (tokens, idx) => `<pre class="md-code"${srcAttr(tokens[idx]!)}><code>${esc(tokens[idx]!.content)}</code></pre>\n`;

  r.paragraph_open = (tokens, idx, options, _env, self) =>
    hasChildImage(tokens[idx + 1]) ? `<div class="md-container"${srcAttr(tokens[idx]!)}>` : self.renderToken(tokens, idx, options);
  r.paragraph_close = (tokens, idx, options, _env, self) =>
    hasChildImage(tokens[idx - 1]) ? '</div>\n' : self.renderToken(tokens, idx, options);

  r.image = (tokens, idx, options, env, self) => {
    const tok = tokens[idx]!;
    const plan = imagePlan(tok, env, self.renderInlineAsText(tok.children ?? [], options, env));
    const titleAttr = plan.title ? ` title="${esc(plan.title)}"` : '';
    if (plan.kind === 'hook') {
      return `<span class="md-image" data-varzo-image="${esc(plan.src)}" data-alt="${esc(plan.alt)}"${titleAttr}${srcAttr(tok)}></span>`;
    }
    if (plan.kind === 'text') return esc(plan.alt);
    return `<img src="${esc(plan.src)}" alt="${esc(plan.alt)}"${titleAttr}${srcAttr(tok)}>`;
  };
}
