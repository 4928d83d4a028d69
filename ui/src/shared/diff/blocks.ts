// Markdown block segmentation and the block diff with matches slid towards the start.
import { diffSteps, type DiffOp } from './lineDiff';

const LIST_ITEM = /^( {0,3})([-+*]|\d{1,9}[.)])( +|$)(.*)$/;
const NESTED_ITEM = /^( *)([-+*]|\d{1,9}[.)])( +|$)(.*)$/;
const OPEN_FENCE = /^( {0,3})(`{3,}|~{3,})(.*)$/;
const MATH_FENCE = /^\s*\$\$\s*$/;

const blank = (line: string) => line.trim() === '';

/** Columns of leading indentation, a tab counting as four. */
function indentOf(line: string): number {
  let n = 0;
  for (const ch of line) {
    if (ch === ' ') n++;
    else if (ch === '\t') n += 4;
    else break;
  }
  return n;
}

function contentIndent(m: RegExpExecArray): number {
  const gap = m[3]!.length;
  const rest = m[4]!;
  return m[1]!.length + m[2]!.length + (gap === 0 || gap > 4 || rest.trim() === '' ? 1 : gap);
}

/** An opening fence: its character and length; a backtick fence whose rest holds a backtick is none. */
function openFence(line: string): { ch: string; len: number } | null {
  const m = OPEN_FENCE.exec(line);
  if (!m) return null;
  const ch = m[2]![0]!;
  if (ch === '`' && m[3]!.includes('`')) return null;
  return { ch, len: m[2]!.length };
}

function closesFence(line: string, fence: { ch: string; len: number }, maxIndent: number): boolean {
  const trimmed = line.trimEnd();
  const indent = trimmed.length - trimmed.trimStart().length;
  if (indent > maxIndent) return false;
  const body = trimmed.trimStart();
  return body.length >= fence.len && [...body].every((c) => c === fence.ch);
}

/** Index of the line after a fenced block opened at `start` (its closing line included). */
function skipFence(lines: readonly string[], start: number, fence: { ch: string; len: number }, maxIndent: number): number {
  let k = start + 1;
  while (k < lines.length && !closesFence(lines[k]!, fence, maxIndent)) k++;
  return Math.min(k + 1, lines.length);
}

function nextNonBlank(lines: readonly string[], from: number): number {
  let k = from;
  while (k < lines.length && blank(lines[k]!)) k++;
  return k;
}

/** The list block starting at `start`: index of the line after it. */
function listEnd(lines: readonly string[], start: number): number {
  let indent = contentIndent(LIST_ITEM.exec(lines[start]!)!);
  let afterBlank = false;
  let k = start + 1;
  while (k < lines.length) {
    const line = lines[k]!;
    if (blank(line)) {
      const next = nextNonBlank(lines, k);
      if (next < lines.length && (indentOf(lines[next]!) >= indent || LIST_ITEM.test(lines[next]!))) {
        k = next;
        afterBlank = true;
        continue;
      }
      break;
    }
    if (indentOf(line) >= indent) {
      const fence = openFence(line.trimStart());
      if (fence) {
        k = skipFence(lines, k, fence, indentOf(line) + 3);
        afterBlank = false;
        continue;
      }
      const nested = NESTED_ITEM.exec(line);
      if (nested) indent = contentIndent(nested);
    } else {
      const item = LIST_ITEM.exec(line);
      if (item) indent = contentIndent(item);
      else if (afterBlank) break;
    }
    afterBlank = false;
    k++;
  }
  return k;
}

const isIndentedCode = (line: string) => /^( {4}|\t)/.test(line) && !blank(line);

/** The blocks of a Markdown text, each keeping its lines, without blank lines around them. */
export function splitBlocks(text: string): string[] {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  const blocks: string[][] = [];
  let para: string[] | null = null;
  const close = () => {
    if (para) blocks.push(para);
    para = null;
  };
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    if (blank(line)) {
      close();
      i++;
      continue;
    }
    if (para === null && LIST_ITEM.test(line)) {
      const end = listEnd(lines, i);
      blocks.push(lines.slice(i, end));
      i = end;
      continue;
    }
    if (para === null && isIndentedCode(line)) {
      let k = i + 1;
      for (;;) {
        if (k < lines.length && isIndentedCode(lines[k]!)) k++;
        else if (k < lines.length && blank(lines[k]!)) {
          const next = nextNonBlank(lines, k);
          if (next < lines.length && isIndentedCode(lines[next]!)) k = next;
          else break;
        } else break;
      }
      blocks.push(lines.slice(i, k));
      i = k;
      continue;
    }
    const fence = openFence(line);
    if (fence) {
      close();
      const end = skipFence(lines, i, fence, 3);
      blocks.push(lines.slice(i, end));
      i = end;
      continue;
    }
    if (MATH_FENCE.test(line)) {
      close();
      let k = i + 1;
      while (k < lines.length && !MATH_FENCE.test(lines[k]!)) k++;
      const end = Math.min(k + 1, lines.length);
      blocks.push(lines.slice(i, end));
      i = end;
      continue;
    }
    if (line.lastIndexOf('\\[') > line.lastIndexOf('\\]')) {
      let k = i + 1;
      while (k < lines.length && !lines[k]!.includes('\\]')) k++;
      const end = Math.min(k + 1, lines.length);
      para = [...(para ?? []), ...lines.slice(i, end)];
      i = end;
      continue;
    }
    para = [...(para ?? []), line];
    i++;
  }
  close();
  return blocks
    .map((b) => {
      let e = b.length;
      while (e > 0 && blank(b[e - 1]!)) e--;
      return b.slice(0, e).join('\n');
    })
    .filter((b) => b !== '');
}

/** The form blocks are compared in: trailing blanks dropped, a hard break kept as two blanks, the last line trimmed. */
function comparable(block: string): string {
  const lines = block.split('\n');
  return lines
    .map((l, k) => {
      if (k === lines.length - 1) return l.trimEnd();
      const trimmed = l.replace(/[ \t]+$/, '');
      return l.length - trimmed.length >= 2 && l.endsWith('  ') ? trimmed + '  ' : trimmed;
    })
    .join('\n');
}

export function blockDiff(oldBody: string, newBody: string): DiffOp[] {
  const a = splitBlocks(oldBody);
  const b = splitBlocks(newBody);
  const ca = a.map(comparable);
  const cb = b.map(comparable);
  const oldMatch = new Array<number>(a.length).fill(-1);
  const newMatch = new Array<number>(b.length).fill(-1);
  for (const s of diffSteps(ca, cb)) {
    if (s.type === 'equal') {
      oldMatch[s.a] = s.b;
      newMatch[s.b] = s.a;
    }
  }
  // Slide each unmatched run towards the start while the matched block before it equals its last block.
  const slide = (match: number[], other: number[], texts: readonly string[]) => {
    for (let s = 0; s < match.length; s++) {
      if (match[s] !== -1) continue;
      let e = s;
      while (e + 1 < match.length && match[e + 1] === -1) e++;
      let start = s;
      let end = e;
      while (start > 0 && match[start - 1] !== -1 && texts[start - 1] === texts[end]) {
        const partner = match[start - 1]!;
        match[end] = partner;
        other[partner] = end;
        match[start - 1] = -1;
        start--;
        end--;
      }
      s = e;
    }
  };
  slide(newMatch, oldMatch, cb);
  slide(oldMatch, newMatch, ca);
  const ops: DiffOp[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && oldMatch[i] === -1) ops.push({ type: 'remove', text: a[i++]! });
    else if (j < b.length && newMatch[j] === -1) ops.push({ type: 'add', text: b[j++]! });
    else {
      ops.push({ type: 'equal', text: b[j]! });
      i++;
      j++;
    }
  }
  return ops;
}

const DEFINITION = /^ {0,3}\[(\^?[^\]\n]+)\]:.*(?:\n(?: {2,}|\t).*)*/gm;

/** The block followed by the footnote and link reference definitions of the body that it uses. */
export function withDefinitions(block: string, body: string): string {
  const used: string[] = [];
  for (const m of body.matchAll(DEFINITION)) {
    const label = m[1]!;
    if (block.includes(m[0])) continue;
    const lower = label.toLowerCase();
    const refs = [...block.matchAll(/\[([^\]\n]+)\](?!\()/g)].map((r) => r[1]!.toLowerCase());
    if (refs.includes(lower)) used.push(m[0]);
  }
  return used.length ? `${block}\n\n${used.join('\n')}` : block;
}
