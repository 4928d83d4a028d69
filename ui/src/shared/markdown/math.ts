// Math delimiters: "$…$" and "$$…$$" inline, "$$" lines around display blocks, and the
// normalising of "\[…\]" and "\(…\)" into them with a map back to the source offsets.

export type InlineMath = { from: number; to: number; tex: string; display: boolean };

const isBlank = (ch: string | undefined) => ch === ' ' || ch === '\t' || ch === '\n' || ch === '\r';

/**
 * Inline math starting at `pos` (a "$"), ending before `end` and on one line: not preceded by
 * "\" or "$", no blank just inside the delimiters, and not followed by another "$".
 */
export function scanInlineMath(text: string, pos: number, end = text.length): InlineMath | null {
  if (text[pos] !== '$') return null;
  if (pos > 0 && (text[pos - 1] === '\\' || text[pos - 1] === '$')) return null;
  const size = text[pos + 1] === '$' ? 2 : 1;
  const start = pos + size;
  if (start >= end || isBlank(text[start]) || text[start] === '$') return null;
  for (let i = start; i < end; i++) {
    const ch = text[i];
    if (ch === '\n') return null;
    if (ch === '\\') {
      i++;
      continue;
    }
    if (ch !== '$') continue;
    if (size === 2 && text[i + 1] !== '$') return null;
    if (isBlank(text[i - 1])) return null;
    const close = i + size;
    if (text[close] === '$') return null;
    return { from: pos, to: close, tex: text.slice(start, i), display: size === 2 };
  }
  return null;
}

/** Whether a trimmed line is a one-line display formula "$$…$$". */
export function oneLineDisplay(line: string): string | null {
  const t = line.trim();
  if (t.length <= 4 || !t.startsWith('$$') || !t.endsWith('$$')) return null;
  const tex = t.slice(2, -2);
  return tex.includes('$$') || !tex.trim() ? null : tex;
}

export type OffsetMap = (normalised: number) => number;

type Piece = { at: number; src: number; length: number };

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/**
 * Rewrites "\[…\]" as a display formula on "$$" lines and "\(…\)" as "$…$", outside fenced
 * code and code spans. The map gives, for an offset in the result, the offset in `text`.
 */
export function normaliseMath(text: string): { text: string; toSource: OffsetMap } {
  if (!text.includes('\\[') && !text.includes('\\(')) return { text, toSource: (n) => n };
  const pieces: Piece[] = [];
  let out = '';
  let copiedTo = 0;
  const copy = (to: number) => {
    if (to > copiedTo) {
      pieces.push({ at: out.length, src: copiedTo, length: to - copiedTo });
      out += text.slice(copiedTo, to);
    }
    copiedTo = to;
  };
  const emit = (s: string, skipTo: number) => {
    out += s;
    copiedTo = skipTo;
  };

  let fence: { ch: string; size: number } | null = null;
  let lineStart = 0;
  let i = 0;
  while (i < text.length) {
    if (i === lineStart) {
      const lineEnd = lineEndAt(text, i);
      const line = text.slice(i, lineEnd);
      const f = FENCE.exec(line);
      if (fence || f) {
        if (!fence) fence = { ch: f![1]![0]!, size: f![1]!.length };
        else if (f && f[1]![0] === fence.ch && f[1]!.length >= fence.size && !line.slice(f[0].length).trim()) fence = null;
        i = lineStart = lineEnd + 1;
        continue;
      }
    }
    const ch = text[i];
    if (ch === '\n') {
      i = lineStart = i + 1;
      continue;
    }
    if (ch === '`') {
      let run = 1;
      while (text[i + run] === '`') run++;
      const close = findCodeSpanEnd(text, i + run, run);
      if (close < 0) i += run;
      else {
        const nl = text.lastIndexOf('\n', close - 1);
        if (nl >= i) lineStart = nl + 1;
        i = close;
      }
      continue;
    }
    if (ch !== '\\' || (text[i + 1] !== '[' && text[i + 1] !== '(')) {
      i += ch === '\\' ? 2 : 1;
      continue;
    }
    const display = text[i + 1] === '[';
    const close = findCloser(text, i + 2, display ? '\\]' : '\\)', display);
    if (close < 0 || !text.slice(i + 2, close).trim()) {
      i += 2;
      continue;
    }
    copy(i);
    if (display) {
      const prefix = containerPrefix(text.slice(lineStart, i));
      const closeLineEnd = lineEndAt(text, close + 2);
      const before = text.slice(lineStart, i).slice(prefix.length).trim() ? '\n' + prefix : '';
      const after = text.slice(close + 2, closeLineEnd).trim() ? '\n' + prefix : '';
      emit(`${before}$$\n${prefix}`, i + 2);
      copyTrimmed(close);
      emit(`\n${prefix}$$${after}`, close + 2);
      const nl = text.lastIndexOf('\n', close);
      if (nl >= i) lineStart = nl + 1;
    } else {
      emit('$', i + 2);
      copyTrimmed(close);
      emit('$', close + 2);
    }
    i = close + 2;
  }
  copy(text.length);
  return { text: out, toSource: (n) => mapBack(pieces, n, text.length) };

  function copyTrimmed(to: number) {
    // Copy the formula without its surrounding blanks, so "\( x \)" becomes "$x$".
    let from = copiedTo;
    while (from < to && isBlank(text[from])) from++;
    let end = to;
    while (end > from && isBlank(text[end - 1])) end--;
    copiedTo = from;
    copy(end);
    copiedTo = to;
  }
}

function findCodeSpanEnd(text: string, from: number, run: number): number {
  for (let i = from; i < text.length; i++) {
    if (text[i] === '\n' && text[i + 1] === '\n') return -1;
    if (text[i] !== '`') continue;
    let r = 1;
    while (text[i + r] === '`') r++;
    if (r === run) return i + r;
    i += r - 1;
  }
  return -1;
}

function findCloser(text: string, from: number, closer: string, multiline: boolean): number {
  for (let i = from; i < text.length; i++) {
    const ch = text[i];
    if (ch === '\n' && (!multiline || /^\n[ \t>]*\n/.test(text.slice(i, i + 40)))) return -1;
    if (ch === '\\') {
      if (text.startsWith(closer, i)) return i;
      i++;
    }
  }
  return -1;
}

function lineEndAt(text: string, pos: number): number {
  const e = text.indexOf('\n', pos);
  return e < 0 ? text.length : e;
}

/** The quote marks and list indentation that open a line, repeated on inserted lines. */
function containerPrefix(lineHead: string): string {
  const m = /^(?:[ \t]*>)*[ \t]?/.exec(lineHead);
  const quotes = m ? m[0] : '';
  return /[>]/.test(quotes) ? quotes.replace(/\s*$/, ' ') : lineHead.match(/^[ \t]*/)![0];
}

function mapBack(pieces: Piece[], n: number, srcLength: number): number {
  let lo = 0;
  let hi = pieces.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (pieces[mid]!.at <= n) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  if (found < 0) return pieces.length ? pieces[0]!.src : Math.min(n, srcLength);
  const p = pieces[found]!;
  return n < p.at + p.length ? p.src + (n - p.at) : p.src + p.length;
}
