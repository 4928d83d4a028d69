// The source of an HTML page read as the frames need it: the elements closed in the source, the
// editable text blocks (their content ranges), the scripts, and a copy of the source whose start
// tags carry the numbers the frame reports back. Every edit is a replacement of source ranges,
// so the rest of the file keeps its bytes.
import { relativeSegments } from '../editor/noteMedia';

export type SourceElement = {
  /** Number among the elements, in source order. */
  index: number;
  name: string;
  /** Offsets: start tag from `start` to `openEnd`; content to `contentEnd`; the element to `end`. */
  start: number;
  openEnd: number;
  contentEnd: number;
  end: number;
};

export type TextBlock = { index: number; name: string; element: number; from: number; to: number };
export type ScriptText = { from: number; to: number; json: boolean };

export type ParsedSource = {
  elements: SourceElement[];
  ranges: TextBlock[];
  scripts: ScriptText[];
  annotated: string;
  doctype: boolean;
};

const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr', 'param', 'keygen', 'frame']);
/** Void elements that show as blocks of their own, so they can be picked, moved and deleted. */
const NUMBERED_VOID = new Set(['img', 'hr']);
const STRUCTURAL = new Set(['html', 'head', 'body', 'br', 'wbr', 'meta', 'link', 'base', 'col', 'colgroup', 'frameset', 'noscript']);
const RAW = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes', 'plaintext']);
const FOREIGN = new Set(['svg', 'math']);
const INLINE = new Set(['a', 'abbr', 'b', 'bdi', 'bdo', 'br', 'cite', 'code', 'data', 'del', 'dfn', 'em', 'font', 'i', 'ins', 'kbd', 'mark', 'q', 's', 'samp', 'small', 'span', 'strong', 'sub', 'sup', 'time', 'u', 'var', 'wbr']);
// Blocks are never these, nor inside them (html and body themselves are never numbered).
const NOT_EDITABLE = new Set(['head', 'form', 'button', 'select', 'option', 'optgroup', 'label', 'canvas', 'video', 'audio', 'object', 'picture', 'svg', 'math', 'iframe', 'embed', 'input', 'textarea', 'datalist', 'meter', 'progress', ...RAW]);
// Start tags that close an open p, as browsers do.
const CLOSES_P = new Set([
  'address', 'article', 'aside', 'blockquote', 'details', 'dialog', 'div', 'dl', 'fieldset', 'figcaption', 'figure', 'footer', 'form',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'main', 'menu', 'nav', 'ol', 'p', 'pre', 'section', 'summary', 'ul', 'listing', 'xmp', 'table',
]);
const BUTTON_SCOPE = new Set(['button', 'applet', 'caption', 'html', 'table', 'td', 'th', 'marquee', 'object', 'template']);

type Open = {
  name: string;
  start: number;
  openEnd: number;
  /** Set once closed in the source. */
  contentEnd?: number;
  end?: number;
  ownText: boolean;
  onlyInline: boolean;
  children: Open[];
  parent: Open | null;
  foreignInside: boolean;
  selfClosedTag: boolean;
  tagAttrEnd: number;
};

/** The end of a tag that starts at `at` ("<"), honouring quoted attribute values; -1 when unclosed. */
function tagEnd(src: string, at: number): number {
  let quote = '';
  for (let i = at + 1; i < src.length; i++) {
    const c = src[i]!;
    if (quote) {
      if (c === quote) quote = '';
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '>') return i + 1;
  }
  return -1;
}

export function parseSource(src: string): ParsedSource {
  const root: Open = { name: '#root', start: 0, openEnd: 0, ownText: false, onlyInline: true, children: [], parent: null, foreignInside: false, selfClosedTag: false, tagAttrEnd: 0 };
  const stack: Open[] = [root];
  const scripts: ScriptText[] = [];
  let doctype = false;
  const top = () => stack[stack.length - 1]!;
  const close = (el: Open, contentEnd: number, end: number) => {
    el.contentEnd = contentEnd;
    el.end = end;
  };
  const popTo = (index: number) => stack.splice(index);
  const inButtonScope = () => {
    for (let i = stack.length - 1; i > 0; i--) {
      const n = stack[i]!.name;
      if (n === 'p') return i;
      if (BUTTON_SCOPE.has(n)) return -1;
    }
    return -1;
  };
  const text = (from: number, to: number) => {
    if (from < to && /\S/.test(src.slice(from, to))) top().ownText = true;
  };

  let i = 0;
  let textFrom = 0;
  while (i < src.length) {
    const lt = src.indexOf('<', i);
    if (lt < 0) break;
    const next = src[lt + 1] ?? '';
    if (src.startsWith('<!--', lt)) {
      text(textFrom, lt);
      const endC = src.indexOf('-->', lt + 4);
      i = textFrom = endC < 0 ? src.length : endC + 3;
      continue;
    }
    if (next === '!' || next === '?') {
      text(textFrom, lt);
      const e = src.indexOf('>', lt);
      if (/^<!doctype/i.test(src.slice(lt, lt + 9))) doctype = true;
      i = textFrom = e < 0 ? src.length : e + 1;
      continue;
    }
    if (next === '/') {
      const m = /^<\/([a-zA-Z][^\s/>]*)/.exec(src.slice(lt, lt + 64));
      if (!m) {
        i = lt + 1;
        continue;
      }
      text(textFrom, lt);
      const e = tagEnd(src, lt);
      const end = e < 0 ? src.length : e;
      const name = m[1]!.toLowerCase();
      for (let k = stack.length - 1; k > 0; k--) {
        if (stack[k]!.name === name) {
          close(stack[k]!, lt, end);
          popTo(k);
          break;
        }
      }
      i = textFrom = end;
      continue;
    }
    const m = /^<([a-zA-Z][^\s/>]*)/.exec(src.slice(lt, lt + 64));
    if (!m) {
      i = lt + 1;
      continue;
    }
    text(textFrom, lt);
    const e = tagEnd(src, lt);
    const openEnd = e < 0 ? src.length : e;
    const name = m[1]!.toLowerCase();
    const parent = top();
    const foreign = parent.foreignInside || FOREIGN.has(parent.name);
    if (!foreign && CLOSES_P.has(name) && (name !== 'table' || !doctype)) {
      const p = inButtonScope();
      if (p > 0) {
        close(stack[p]!, lt, lt);
        popTo(p);
      }
    }
    const selfClosed = src[openEnd - 2] === '/';
    const el: Open = {
      name,
      start: lt,
      openEnd,
      ownText: false,
      onlyInline: true,
      children: [],
      parent: top(),
      foreignInside: foreign,
      selfClosedTag: selfClosed,
      tagAttrEnd: selfClosed ? openEnd - 2 : openEnd - 1,
    };
    el.parent!.children.push(el);
    if (!INLINE.has(name)) for (let a: Open | null = el.parent; a && a !== root; a = a.parent) a.onlyInline = false;
    if (VOID.has(name) || (foreign && selfClosed)) {
      close(el, openEnd, openEnd);
      i = textFrom = openEnd;
      continue;
    }
    if (RAW.has(name) && !foreign) {
      const closeAt = src.toLowerCase().indexOf(`</${name}`, openEnd);
      const contentEnd = closeAt < 0 ? src.length : closeAt;
      const endTag = closeAt < 0 ? src.length : tagEnd(src, closeAt);
      const end = endTag < 0 ? src.length : endTag;
      if (closeAt >= 0) close(el, contentEnd, end);
      if (name === 'script') {
        const type = /\stype\s*=\s*["']?([^"'\s>]+)/i.exec(src.slice(lt, openEnd))?.[1]?.toLowerCase() ?? '';
        scripts.push({ from: openEnd, to: contentEnd, json: /json/.test(type) });
      }
      i = textFrom = end;
      continue;
    }
    stack.push(el);
    i = textFrom = openEnd;
  }
  text(textFrom, src.length);

  // Number the elements and find the editable blocks, in source order.
  const elements: SourceElement[] = [];
  const ranges: TextBlock[] = [];
  const numbers = new Map<Open, { e?: number; t?: number }>();
  const walk = (el: Open, inBlock: boolean, inFixed: boolean) => {
    for (const c of el.children) {
      const closed = c.end !== undefined;
      const foreignChild = c.foreignInside;
      let childInBlock = inBlock;
      const fixed = inFixed || NOT_EDITABLE.has(c.name);
      const numberedVoid = !VOID.has(c.name) || NUMBERED_VOID.has(c.name);
      if (closed && !inBlock && !foreignChild && !STRUCTURAL.has(c.name) && !RAW.has(c.name) && numberedVoid) {
        const n = { e: elements.length };
        elements.push({ index: n.e, name: c.name, start: c.start, openEnd: c.openEnd, contentEnd: c.contentEnd!, end: c.end! });
        numbers.set(c, n);
        if (!fixed && c.ownText && c.onlyInline) {
          let from = c.openEnd;
          if ((c.name === 'pre' || c.name === 'listing') && src[from] === '\n') from++;
          else if ((c.name === 'pre' || c.name === 'listing') && src.startsWith('\r\n', from)) from += 2;
          const t = ranges.length;
          ranges.push({ index: t, name: c.name, element: n.e, from, to: c.contentEnd! });
          numbers.set(c, { e: n.e, t });
          childInBlock = true;
        }
      }
      walk(c, childInBlock, fixed);
    }
  };
  walk(root, false, false);

  // The annotated copy: numbers go into the start tags, before their ">" or "/>".
  const marks: { at: number; text: string }[] = [];
  for (const [el, n] of numbers) {
    let attrs = ` data-varzo-e="${n.e}"`;
    if (n.t !== undefined) attrs += ` data-varzo-t="${n.t}"`;
    marks.push({ at: el.tagAttrEnd, text: attrs });
  }
  marks.sort((a, b) => a.at - b.at);
  let annotated = '';
  let at = 0;
  for (const mk of marks) {
    annotated += src.slice(at, mk.at) + mk.text;
    at = mk.at;
  }
  annotated += src.slice(at);
  return { elements, ranges, scripts, annotated, doctype };
}

/** The source with one range replaced. */
export function replaceRange(src: string, from: number, to: number, text: string): string {
  return src.slice(0, from) + text + src.slice(to);
}

/**
 * A block's change carried into its source: when the block's source is what the frame had, the
 * new content replaces it; otherwise the changed words are found once in the block's source and
 * replaced there. Null when that cannot be done.
 */
export function carryBlockChange(blockSource: string, was: string, now: string): string | null {
  if (blockSource === was) return now;
  let p = 0;
  while (p < was.length && p < now.length && was[p] === now[p]) p++;
  let s = 0;
  while (s < was.length - p && s < now.length - p && was[was.length - 1 - s] === now[now.length - 1 - s]) s++;
  // Widen to whole words, so the change is found by its words.
  const word = (c: string | undefined) => c !== undefined && /\w/.test(c);
  while (p > 0 && word(was[p - 1]) && word(was[p] ?? now[p])) p--;
  while (s > 0 && word(was[was.length - s]) && word(was[was.length - s - 1])) s--;
  const removed = was.slice(p, was.length - s);
  const inserted = now.slice(p, now.length - s);
  if (!removed.trim()) {
    // Pure insertion: anchor it on the words before it.
    const before = was.slice(Math.max(0, p - 24), p);
    if (!before.trim()) return null;
    const at = blockSource.indexOf(before);
    if (at < 0 || blockSource.indexOf(before, at + 1) >= 0) return null;
    return replaceRange(blockSource, at + before.length, at + before.length + removed.length, inserted);
  }
  const at = blockSource.indexOf(removed);
  if (at < 0 || blockSource.indexOf(removed, at + 1) >= 0) return null;
  return replaceRange(blockSource, at, at + removed.length, inserted);
}

const STYLE_OF = /<style[^>]*>([\s\S]*?)<\/style>|\sstyle\s*=\s*("([^"]*)"|'([^']*)')/gi;

/** The page's style elements and style attributes, each as written, and all of them without comments. */
function pageStyles(src: string): { styles: string[]; css: string } {
  const styles: string[] = [];
  for (const m of src.matchAll(STYLE_OF)) styles.push(m[1] ?? m[3] ?? m[4] ?? '');
  return { styles, css: styles.join('\n').replace(/\/\*[\s\S]*?\*\//g, '') };
}

/** Whether a page is built to fill a window (slides, dashboards), from its styles. */
export function isWindowPage(src: string): boolean {
  const { styles, css } = pageStyles(src);
  if (/(?:^|[;{\s])(?:min-)?height\s*:\s*(?:calc\([^;}]*)?\d*\.?\d*[dsl]?vh\b/i.test(css)) return true;
  const rules = [...css.matchAll(/([^{}]*)\{([^{}]*)\}/g)].map((m) => ({ selector: m[1]!.trim().toLowerCase(), body: m[2]!.toLowerCase() }));
  // Style attributes count as rules without a selector.
  for (const s of styles) if (!s.includes('{')) rules.push({ selector: '', body: s.toLowerCase() });
  const has = (body: string, prop: string, value: RegExp) => new RegExp(`(?:^|[;\\s])${prop}\\s*:\\s*${value.source}`).test(body);
  const pinned = (b: string) =>
    has(b, 'inset', /0(?:px)?\s*(?:;|$|!)/) ||
    (['top', 'right', 'bottom', 'left'].every((side) => has(b, side, /0(?:px)?\b/))) ||
    (has(b, 'width', /100%/) && has(b, 'height', /100%/));
  for (const { selector, body } of rules) {
    const fixed = has(body, 'position', /fixed/);
    const absolute = has(body, 'position', /absolute/);
    if (fixed && has(body, 'inset', /0(?:px)?\s*(?:;|$|!)/)) return true;
    // html and body (or any box) at the full height with nothing scrolling.
    if (has(body, 'height', /100%/) && has(body, 'overflow', /hidden/)) return true;
    // A box pinned to all four edges on html, body or a top-level element.
    if ((fixed || absolute) && pinned(body) && (selector === '' || /^(html|body|body\s*>\s*[\w.#-]+|[\w.#-]+)$/.test(selector))) return true;
  }
  return false;
}

/** The 1-based line of an offset. */
export function lineAt(src: string, offset: number): number {
  let n = 1;
  for (let i = src.indexOf('\n'); i >= 0 && i < offset; i = src.indexOf('\n', i + 1)) n++;
  return n;
}

/** The text of the page's title element, else "". */
export function pageTitle(src: string): string {
  const m = /<title[^>]*>([\s\S]*?)<\/title>/i.exec(src);
  if (!m) return '';
  const entities: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' };
  return m[1]!
    .replace(/&(#x[\da-f]+|#\d+|\w+);/gi, (all, e: string) =>
      e[0] === '#' ? String.fromCodePoint(parseInt(e.slice(e[1] === 'x' || e[1] === 'X' ? 2 : 1), e[1] === 'x' || e[1] === 'X' ? 16 : 10)) : entities[e.toLowerCase()] ?? all,
    )
    .replace(/\s+/g, ' ')
    .trim();
}

/** An element with the white space before it: the unit that moves or goes with it. */
function unitOf(src: string, el: SourceElement): { from: number; ws: string } {
  let from = el.start;
  while (from > 0 && /[ \t\r\n\f]/.test(src[from - 1]!)) from--;
  return { from, ws: src.slice(from, el.start) };
}

/** The source without an element (and the white space before it); null when there is no such element. */
export function deleteElement(src: string, parsed: ParsedSource, element: number): string | null {
  const el = parsed.elements[element];
  if (!el) return null;
  return replaceRange(src, unitOf(src, el).from, el.end, '');
}

/**
 * The source with an element cut and put before or after another; the white space before it
 * goes with it, so the rest keeps its bytes. Null when either is missing or one holds the other.
 */
export function moveElement(src: string, parsed: ParsedSource, element: number, target: number, after: boolean): string | null {
  const el = parsed.elements[element];
  const to = parsed.elements[target];
  if (!el || !to || element === target) return null;
  if ((to.start >= el.start && to.end <= el.end) || (el.start >= to.start && el.end <= to.end)) return null;
  const { from, ws } = unitOf(src, el);
  const piece = src.slice(el.start, el.end);
  const rest = src.slice(0, from) + src.slice(el.end);
  const shift = (at: number) => (at >= el.end ? at - (el.end - from) : at);
  return after ? replaceRange(rest, shift(to.end), shift(to.end), ws + piece) : replaceRange(rest, shift(to.start), shift(to.start), piece + ws);
}

/** An image's start tag with its source set to `value` (any srcset dropped, as it would win over the source). */
export function setImageSource(src: string, el: SourceElement, value: string): string {
  let tag = src.slice(el.start, el.openEnd);
  const attr = (name: string) => new RegExp(`(\\s${name}\\s*=\\s*)("[^"]*"|'[^']*'|[^\\s"'>]+)`, 'i');
  tag = tag.replace(new RegExp(`\\ssrcset\\s*=\\s*("[^"]*"|'[^']*'|[^\\s"'>]+)`, 'i'), '');
  const quoted = `"${value.replace(/"/g, '%22')}"`;
  if (attr('src').test(tag)) tag = tag.replace(attr('src'), (_, before: string) => before + quoted);
  else {
    const at = /\s*\/?>$/.exec(tag)?.index ?? tag.length;
    tag = `${tag.slice(0, at)} src=${quoted}${tag.slice(at)}`;
  }
  return replaceRange(src, el.start, el.openEnd, tag);
}

/** The address of a workspace file as written in a page: relative to the page's folder, each segment percent-encoded. */
export function pageLink(pagePath: string, target: string): string {
  return relativeSegments(pagePath, target)
    .map((s) => (s === '..' ? s : encodeURIComponent(s).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`)))
    .join('/');
}

export type ScriptEdit = { was: string; now: string };

const jsonText = (s: string) => JSON.stringify(s).slice(1, -1).replace(/<\//g, '<\\/');
const jsText = (s: string) =>
  s.replace(/[\\'"`\n\r\u2028\u2029]|\$\{|<\//g, (c) =>
    c === '\n' ? '\\n' : c === '\r' ? '\\r' : c === '\u2028' ? '\\u2028' : c === '\u2029' ? '\\u2029' : c === '</' ? '<\\/' : `\\${c}`,
  );

/**
 * Text the page's script writes, changed: each {was, now} replaced inside the scripts (JSON
 * escaped inside JSON scripts). With several occurrences, the one after the nearest mention of
 * `tie` (the element's id) is taken, else the first. Null when a text is not found.
 */
export function replaceScriptTexts(src: string, edits: readonly ScriptEdit[], tie?: string): string | null {
  let out = src;
  for (const { was, now } of edits) {
    if (was === now) continue;
    if (!was) return null;
    const { scripts } = parseSource(out);
    let best: { at: number; length: number; text: string; score: number } | null = null;
    for (const s of scripts) {
      const body = out.slice(s.from, s.to);
      const forms = s.json ? [jsonText(was)] : [...new Set([was, jsText(was), jsonText(was)])];
      for (const form of forms) {
        for (let i = body.indexOf(form); i >= 0; i = body.indexOf(form, i + 1)) {
          const mention = tie ? body.lastIndexOf(tie, i) : -1;
          const score = mention >= 0 ? i - mention : Number.MAX_SAFE_INTEGER;
          if (!best || score < best.score) best = { at: s.from + i, length: form.length, text: s.json ? jsonText(now) : jsText(now), score };
        }
      }
    }
    if (!best) return null;
    out = replaceRange(out, best.at, best.at + best.length, best.text);
  }
  return out;
}

/** Whether a page sets colours of its own (its styles, or bgcolor and color attributes): it is styled for a light canvas. */
export function setsOwnColours(src: string): boolean {
  const { css } = pageStyles(src);
  return /(?:^|[;{\s])(?:color|background(?:-color|-image)?)\s*:/i.test(css) || /<[a-z][^>]*\s(?:bgcolor|color|text)\s*=/i.test(src);
}
