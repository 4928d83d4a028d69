// Reading the line-level syntax the editor works with: list items, quote prefixes, headings,
// fences and the blocks of callouts and toggles. Pure functions over line text.
import type { Text } from '@codemirror/state';
import { readCalloutMarker, type CalloutMarker } from '../markdown/callout';

export type ListItem = {
  /** Leading white space. */
  indent: string;
  /** "-", "*", "+", or the number with its delimiter ("3."). */
  marker: string;
  number: number | null;
  delimiter: '.' | ')' | null;
  /** The task box's mark (" ", "x" or "X"), or null. */
  task: string | null;
  /** Offsets in the line: the marker, the task box, and where the item's text starts. */
  markerFrom: number;
  markerTo: number;
  taskFrom: number;
  taskTo: number;
  contentFrom: number;
};

const LIST = /^([ \t]*)([-*+]|(\d{1,9})([.)]))([ \t]+|$)(?:(\[([ xX])\])([ \t]+|$))?/;

export function parseListItem(text: string): ListItem | null {
  const m = LIST.exec(text);
  if (!m) return null;
  // "---" and "***" are rules, not items.
  if (!m[3] && /^[ \t]*([-*])([ \t]*\1){2,}[ \t]*$/.test(text)) return null;
  const indent = m[1]!;
  const markerFrom = indent.length;
  const markerTo = markerFrom + m[2]!.length;
  const afterMarker = markerTo + m[5]!.length;
  const taskFrom = m[6] ? afterMarker : -1;
  const taskTo = m[6] ? afterMarker + 3 : -1;
  return {
    indent,
    marker: m[2]!,
    number: m[3] ? Number(m[3]) : null,
    delimiter: (m[4] as '.' | ')' | undefined) ?? null,
    task: m[7] ?? null,
    markerFrom,
    markerTo,
    taskFrom,
    taskTo,
    contentFrom: m[0].length,
  };
}

/** The width of leading white space in columns, a tab counting 4. */
export function indentWidth(s: string): number {
  let w = 0;
  for (const ch of s) w += ch === '\t' ? 4 - (w % 4) : 1;
  return w;
}

export type QuotePrefix = { depth: number; length: number };

/** The quote marks at the start of a line ("> > "): how many and how long. */
export function quotePrefix(text: string): QuotePrefix {
  const m = /^(?:[ \t]{0,3}>[ \t]?)+/.exec(text);
  if (!m) return { depth: 0, length: 0 };
  return { depth: (m[0].match(/>/g) ?? []).length, length: m[0].length };
}

/** The quote marks of one level: ">" with at most one blank after it. */
export function oneQuoteMark(text: string, from = 0): number {
  const m = /^[ \t]{0,3}>[ \t]?/.exec(text.slice(from));
  return m ? m[0].length : 0;
}

const HEADING = /^(#{1,6})([ \t]+|$)/;

export function headingLevel(text: string): { level: number; length: number } | null {
  const m = HEADING.exec(text);
  return m ? { level: m[1]!.length, length: m[0].length } : null;
}

const FENCE = /^([ \t]*(?:>[ \t]?)*[ \t]{0,3})(`{3,}|~{3,})(.*)$/;

export type Fence = { prefix: string; mark: string; info: string };

export function parseFence(text: string): Fence | null {
  const m = FENCE.exec(text);
  if (!m) return null;
  if (m[2]![0] === '`' && m[3]!.includes('`')) return null;
  return { prefix: m[1]!, mark: m[2]!, info: m[3]!.trim() };
}

export function closesFence(text: string, open: Fence): boolean {
  const f = parseFence(text);
  return !!f && f.mark[0] === open.mark[0] && f.mark.length >= open.mark.length && !f.info;
}

export type QuoteBlock = {
  marker: CalloutMarker;
  /** Line numbers (1-based, as in the document) of the head and the last line. */
  head: number;
  last: number;
  /** Nesting depth of the head line's quote marks. */
  depth: number;
};

/** The callout or toggle block whose head is line `n`, if it is one. */
export function quoteBlockAt(doc: Text, n: number): QuoteBlock | null {
  const head = doc.line(n).text;
  const q = quotePrefix(head);
  if (!q.depth) return null;
  const marker = readCalloutMarker(head, q.length);
  if (!marker) return null;
  let last = n;
  while (last < doc.lines && quotePrefix(doc.line(last + 1).text).depth >= q.depth) last++;
  return { marker, head: n, last, depth: q.depth };
}

/** The callout or toggle blocks between two lines (their heads may lie before `fromLine`). */
export function quoteBlocksIn(doc: Text, fromLine: number, toLine: number): QuoteBlock[] {
  let start = fromLine;
  while (start > 1 && quotePrefix(doc.line(start).text).depth > 0) start--;
  const out: QuoteBlock[] = [];
  for (let n = start; n <= toLine; n++) {
    if (!quotePrefix(doc.line(n).text).depth) continue;
    const block = quoteBlockAt(doc, n);
    if (block && block.last >= fromLine) out.push(block);
  }
  return out;
}

/** Whether a word character for formatting (letters, digits, "_"; not CJK). */
export function isWordChar(ch: string): boolean {
  return /[\p{L}\p{N}_]/u.test(ch) && !/[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/u.test(ch);
}
