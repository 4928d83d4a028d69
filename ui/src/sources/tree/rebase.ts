// Rewrites the relative links of a Markdown note or an HTML page after it, its folder or its
// assets folder moved, so that they keep naming the same files.
import { relativeLink, resolveFromNote } from '../editor/noteMedia';

export type RebaseMove = {
  /** The file's workspace path before and after the move. */
  oldPath: string;
  newPath: string;
  /** Entries that moved (the entry itself, its assets folder): targets at or under `from` now lie under `to`. */
  moves: readonly { from: string; to: string }[];
};

const SCHEME = /^[A-Za-z]+:/;

function movedTarget(path: string, moves: RebaseMove['moves']): string {
  for (const { from, to } of moves) {
    if (path === from) return to;
    if (path.startsWith(from + '/')) return to + path.slice(from.length);
  }
  return path;
}

/** The new text of one link target, or null when it stays as it is. */
function rebaseTarget(target: string, move: RebaseMove, cut: RegExp): string | null {
  if (target === '' || SCHEME.test(target) || /^[#/\\]/.test(target)) return null;
  const at = target.search(cut);
  const path = at < 0 ? target : target.slice(0, at);
  const fragment = at < 0 ? '' : target.slice(at);
  if (path === '') return null;
  const old = resolveFromNote(move.oldPath, path);
  if (old.kind !== 'workspace') return null;
  const now = movedTarget(old.path, move.moves);
  // Still right from the new place: keep the text as the author wrote it.
  const there = resolveFromNote(move.newPath, path);
  if (there.kind === 'workspace' && there.path === now) return null;
  return relativeLink(move.newPath, now) + fragment;
}

// Same-length copy of the text with code (fenced blocks, inline spans) blanked out, so that
// nothing inside code is taken for a link.
function maskCode(text: string): string {
  const out = text.split('');
  const blank = (from: number, to: number) => {
    for (let i = from; i < to; i++) if (out[i] !== '\n') out[i] = '\u0000';
  };
  let fence: string | null = null;
  let fenceStart = 0;
  let lineStart = 0;
  const prose: [number, number][] = [];
  let proseStart = 0;
  while (lineStart <= text.length) {
    const nl = text.indexOf('\n', lineStart);
    const lineEnd = nl < 0 ? text.length : nl;
    const line = text.slice(lineStart, lineEnd);
    const marker = /^ {0,3}(`{3,}|~{3,})/.exec(line)?.[1];
    if (fence === null && marker) {
      fence = marker[0]!;
      fenceStart = lineStart;
      prose.push([proseStart, lineStart]);
    } else if (fence !== null && marker && marker[0] === fence) {
      blank(fenceStart, lineEnd);
      fence = null;
      proseStart = lineEnd;
    }
    if (nl < 0) break;
    lineStart = nl + 1;
  }
  if (fence !== null) blank(fenceStart, text.length);
  else prose.push([proseStart, text.length]);
  for (const [from, to] of prose) {
    const spans = /(`+)([\s\S]*?[^`])\1(?!`)/g;
    spans.lastIndex = from;
    const part = text.slice(0, to);
    let m: RegExpExecArray | null;
    while ((m = spans.exec(part)) !== null) blank(m.index, m.index + m[0].length);
  }
  return out.join('');
}

// [text](target "title") and ![alt](target), the target possibly in angle brackets.
const MD_LINK = /!?\[((?:[^[\]\\]|\\.|\[(?:[^[\]\\]|\\.)*\])*)\]\(([ \t]*)(<[^<>\n]*>|(?:[^\s()<]|\((?:[^\s()])*\))*)((?:[ \t]+"[^"\n]*")?[ \t]*)\)/g;

type Replacement = { at: number; length: number; text: string };

// Links inside masked[from..to); a link's text may hold links of its own (an image in a link).
function markdownLinks(text: string, masked: string, from: number, to: number, move: RebaseMove, out: Replacement[]): void {
  const re = new RegExp(MD_LINK.source, 'g');
  re.lastIndex = from;
  const part = masked.slice(0, to);
  let m: RegExpExecArray | null;
  while ((m = re.exec(part)) !== null) {
    const open = m.index + (m[0].startsWith('!') ? 1 : 0);
    markdownLinks(text, masked, open + 1, open + 1 + m[1]!.length, move, out);
    if (text[open - 1] === '\\') continue;
    const raw = m[3]!;
    const angled = raw.startsWith('<');
    const target = angled ? raw.slice(1, -1) : raw;
    const next = rebaseTarget(target, move, /#/);
    if (next === null) continue;
    const at = m.index + m[0].length - 1 - m[4]!.length - raw.length;
    out.push({ at, length: raw.length, text: angled ? `<${next}>` : next });
  }
}

export function rebaseMarkdown(text: string, move: RebaseMove): string {
  const replacements: Replacement[] = [];
  markdownLinks(text, maskCode(text), 0, text.length, move, replacements);
  replacements.sort((x, y) => x.at - y.at);
  let out = '';
  let at = 0;
  for (const r of replacements) {
    out += text.slice(at, r.at) + r.text;
    at = r.at + r.length;
  }
  return out + text.slice(at);
}

const NAMED: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };

export function decodeEntities(value: string): string {
  return value.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (whole, ref: string) => {
    if (ref[0] === '#') {
      const code = ref[1] === 'x' || ref[1] === 'X' ? parseInt(ref.slice(2), 16) : parseInt(ref.slice(1), 10);
      return Number.isFinite(code) && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return NAMED[ref.toLowerCase()] ?? whole;
  });
}

function encodeValue(value: string, quote: string): string {
  let out = value.replace(/&/g, '&amp;');
  if (quote === '"') out = out.replace(/"/g, '&quot;');
  if (quote === "'") out = out.replace(/'/g, '&#39;');
  return out;
}

function rewriteCssUrls(css: string, move: RebaseMove): string {
  return css.replace(/url\(\s*(["']?)([^"')]*)\1\s*\)/gi, (whole, q: string, target: string) => {
    const next = rebaseTarget(target, move, /[?#]/);
    return next === null ? whole : `url(${q}${next}${q})`;
  });
}

function rewriteSrcset(value: string, move: RebaseMove): string {
  if (value.includes('data:')) return value;
  return value
    .split(',')
    .map((entry) =>
      entry.replace(/^(\s*)(\S+)/, (whole, space: string, url: string) => {
        const next = rebaseTarget(url, move, /[?#]/);
        return next === null ? whole : space + next;
      }),
    )
    .join(',');
}

const LINK_ATTRS = new Set(['src', 'href', 'poster', 'data', 'xlink:href']);
const ATTR = /([^\s"'<>/=]+)(\s*=\s*)("([^"]*)"|'([^']*)'|([^\s"'=<>`]+))/g;

function rewriteTag(tag: string, move: RebaseMove): string {
  return tag.replace(ATTR, (whole, name: string, eq: string, _v, dq?: string, sq?: string, bare?: string) => {
    const lower = name.toLowerCase();
    const quote = dq !== undefined ? '"' : sq !== undefined ? "'" : '';
    const value = decodeEntities(dq ?? sq ?? bare ?? '');
    let next: string | null = null;
    if (LINK_ATTRS.has(lower)) next = rebaseTarget(value.trim(), move, /[?#]/);
    else if (lower === 'srcset') next = rewriteSrcset(value, move);
    else if (lower === 'style') next = rewriteCssUrls(value, move);
    if (next === null || next === value) return whole;
    const q = quote === '' && /[\s"'=<>`]/.test(next) ? '"' : quote;
    return `${name}${eq}${q}${encodeValue(next, q)}${q}`;
  });
}

export function rebaseHtml(html: string, move: RebaseMove): string {
  if (/<base\b[^>]*\bhref\s*=/i.test(html.replace(/<!--[\s\S]*?-->/g, ''))) return html;
  // Comments and scripts are copied as they are; tags get their links rewritten; style
  // elements their url() values.
  const PARTS = /<!--[\s\S]*?-->|<script\b[^>]*>[\s\S]*?<\/script\s*>|(<style\b[^>]*>)([\s\S]*?)(<\/style\s*>)|<[A-Za-z][^>]*>/gi;
  return html.replace(PARTS, (part: string, styleOpen?: string, css?: string, styleClose?: string) => {
    if (part.startsWith('<!--')) return part;
    if (/^<script\b/i.test(part)) {
      const open = /^<script\b[^>]*>/i.exec(part)![0];
      return rewriteTag(open, move) + part.slice(open.length);
    }
    if (css !== undefined) return rewriteTag(styleOpen!, move) + rewriteCssUrls(css, move) + styleClose!;
    return rewriteTag(part, move);
  });
}
