// Word and sentence diffs with CJK-aware tokens, and the inline merge of an old and a new line or block.
import { diffSteps } from './lineDiff';

export type WordToken = { start: number; end: number; key: string };
export type WordOp = { type: 'keep' | 'del' | 'ins'; text: string; oldStart: number; oldEnd: number; newStart: number; newEnd: number };
export type Range = [start: number, end: number];

const CJK = /[\u3040-\u30FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF\uFF66-\uFF9F\u3000-\u303F]/;
const TRAILING_PUNCT = new Set(['.', ',', ';', ':', '!', '?', ')', ']', '}', '"', "'", '’', '”', '»']);
const SENTENCE_BREAK = /[.!?。！？；;:：]/;

export const isCjk = (ch: string | undefined) => ch !== undefined && CJK.test(ch);
const isSpace = (ch: string) => /\s/.test(ch);

export function wordTokens(text: string, start = 0, end = text.length): WordToken[] {
  const tokens: WordToken[] = [];
  let i = start;
  while (i < end) {
    const ch = text[i]!;
    if (isSpace(ch)) {
      i++;
      continue;
    }
    if (isCjk(ch)) {
      tokens.push({ start: i, end: i + 1, key: ch });
      i++;
      continue;
    }
    let j = i;
    while (j < end && !isSpace(text[j]!) && !isCjk(text[j])) j++;
    let cut = j;
    while (cut > i && TRAILING_PUNCT.has(text[cut - 1]!)) cut--;
    if (cut > i && cut < j) {
      tokens.push({ start: i, end: cut, key: text.slice(i, cut) });
      tokens.push({ start: cut, end: j, key: text.slice(cut, j) });
    } else tokens.push({ start: i, end: j, key: text.slice(i, j) });
    i = j;
  }
  return tokens;
}

export function wordDiff(a: string, b: string): WordOp[] {
  const ta = wordTokens(a);
  const tb = wordTokens(b);
  return diffSteps(
    ta.map((t) => t.key),
    tb.map((t) => t.key),
  ).map((s) => {
    if (s.type === 'equal') {
      const o = ta[s.a]!;
      const n = tb[s.b]!;
      return { type: 'keep', text: n.key, oldStart: o.start, oldEnd: o.end, newStart: n.start, newEnd: n.end };
    }
    if (s.type === 'remove') {
      const o = ta[s.a]!;
      return { type: 'del', text: o.key, oldStart: o.start, oldEnd: o.end, newStart: -1, newEnd: -1 };
    }
    const n = tb[s.b]!;
    return { type: 'ins', text: n.key, oldStart: -1, oldEnd: -1, newStart: n.start, newEnd: n.end };
  });
}

const hasWordChar = (t: string) => /[\p{L}\p{N}]/u.test(t);

/** Characters of kept word tokens over the larger side, 0..1. */
export function keptWordShare(a: string, b: string): number {
  let kept = 0;
  let del = 0;
  let ins = 0;
  for (const op of wordDiff(a, b)) {
    if (op.type === 'keep') {
      if (hasWordChar(op.text)) kept += op.text.length;
    } else if (op.type === 'del') del += op.text.length;
    else ins += op.text.length;
  }
  return kept / Math.max(kept + del, kept + ins, 1);
}

const SENTENCE_END = /[.!?。！？][)"'”’\]»」]*/g;

/** The sentences of a text, line by line: each trimmed, keyed by its text with whitespace collapsed. */
export function sentences(text: string): { text: string; key: string }[] {
  const out: { text: string; key: string }[] = [];
  const push = (s: string) => {
    const t = s.trim();
    if (t) out.push({ text: t, key: t.replace(/\s+/g, ' ') });
  };
  for (const line of text.split('\n')) {
    let from = 0;
    SENTENCE_END.lastIndex = 0;
    for (let m = SENTENCE_END.exec(line); m; m = SENTENCE_END.exec(line)) {
      const end = m.index + m[0].length;
      if (end === line.length || isSpace(line[end]!)) {
        push(line.slice(from, end));
        from = end;
      }
    }
    push(line.slice(from));
  }
  return out;
}

const nonSpaceLength = (s: string) => s.replace(/\s+/g, '').length;

/** Plain prose: not blank, no indented code, fences or math. */
export function isPlainProse(block: string): boolean {
  if (block.trim() === '') return false;
  const first = block.split('\n')[0]!;
  if (/^( {4}|\t)/.test(first)) return false;
  if (/^ {0,3}(`{3,}|~{3,})/m.test(block)) return false;
  if (block.includes('$$') || block.includes('\\[') || block.includes('\\(')) return false;
  return !/\$[^$\n]+\$/.test(block);
}

export const hasReferenceDefinitions = (block: string) => /^ {0,3}\[[^\]\n]+\]:/m.test(block);

/**
 * Whether two prose blocks changed little enough to be reviewed edit by edit: sentences are
 * matched, changed sentences paired position by position and diffed word by word.
 */
export function proseChangeRuns(oldBlock: string, newBlock: string): boolean {
  if (!isPlainProse(oldBlock) || !isPlainProse(newBlock)) return false;
  if (hasReferenceDefinitions(oldBlock) || hasReferenceDefinitions(newBlock)) return false;
  const os = sentences(oldBlock);
  const ns = sentences(newBlock);
  const steps = diffSteps(
    os.map((s) => s.key),
    ns.map((s) => s.key),
  );
  let kept = 0;
  for (let k = 0; k < steps.length; ) {
    const s = steps[k]!;
    if (s.type === 'equal') {
      kept += nonSpaceLength(ns[s.b]!.text);
      k++;
      continue;
    }
    const removed: string[] = [];
    const added: string[] = [];
    while (k < steps.length && steps[k]!.type === 'remove') removed.push(os[(steps[k++] as { a: number }).a]!.text);
    while (k < steps.length && steps[k]!.type === 'add') added.push(ns[(steps[k++] as { b: number }).b]!.text);
    for (let p = 0; p < Math.min(removed.length, added.length); p++) {
      let pairKept = 0;
      for (const op of wordDiff(removed[p]!, added[p]!)) if (op.type === 'keep') pairKept += nonSpaceLength(op.text);
      if (pairKept >= 0.4 * Math.min(nonSpaceLength(removed[p]!), nonSpaceLength(added[p]!))) kept += pairKept;
    }
  }
  return kept >= Math.max(1, 0.35 * Math.min(nonSpaceLength(oldBlock), nonSpaceLength(newBlock)));
}

/** A group of word changes: its region in the new text and the old text it replaced. */
export type WordEdit = { newStart: number; newEnd: number; oldText: string; del: Range[]; ins: Range[] };
export type Merged = { merged: string; del: Range[]; ins: Range[]; edits: WordEdit[] };

const CLOSING = /^[.,;:!?)\]}"'’”»」。，；：！？）]/;

export function mergeWords(oldLine: string, newLine: string): Merged {
  const ops = wordDiff(oldLine, newLine);
  let merged = '';
  const del: Range[] = [];
  const ins: Range[] = [];
  const opRange: Range[] = [];
  for (const op of ops) {
    const last = merged[merged.length - 1];
    const glue =
      merged === '' || isSpace(last!) || isSpace(op.text[0]!) || isCjk(last) || isCjk(op.text[0]) || CLOSING.test(op.text);
    if (!glue) merged += ' ';
    const range: Range = [merged.length, merged.length + op.text.length];
    merged += op.text;
    opRange.push(range);
    if (op.type === 'del') del.push(range);
    else if (op.type === 'ins') ins.push(range);
  }
  type Group = { from: number; to: number; newStart: number; newEnd: number; oldStart: number; oldEnd: number };
  const groups: Group[] = [];
  for (let k = 0; k < ops.length; ) {
    if (ops[k]!.type === 'keep') {
      k++;
      continue;
    }
    const from = k;
    while (k < ops.length && ops[k]!.type !== 'keep') k++;
    const run = ops.slice(from, k);
    const before = from > 0 ? ops[from - 1]! : null;
    const after = k < ops.length ? ops[k]! : null;
    const firstIns = run.find((o) => o.type === 'ins');
    const lastIns = run.findLast((o) => o.type === 'ins');
    const firstDel = run.find((o) => o.type === 'del');
    const lastDel = run.findLast((o) => o.type === 'del');
    const newStart = before ? before.newEnd : firstIns ? firstIns.newStart : after ? after.newStart : 0;
    const oldStart = before ? before.oldEnd : firstDel ? firstDel.oldStart : after ? after.oldStart : 0;
    groups.push({
      from,
      to: k,
      newStart,
      newEnd: lastIns ? lastIns.newEnd : newStart,
      oldStart,
      oldEnd: lastDel ? lastDel.oldEnd : oldStart,
    });
  }
  const joined: Group[] = [];
  for (const g of groups) {
    const prev = joined[joined.length - 1];
    if (prev && !SENTENCE_BREAK.test(newLine.slice(prev.newEnd, g.newStart))) {
      prev.to = g.to;
      prev.newEnd = Math.max(g.newEnd, prev.newEnd);
      prev.oldEnd = Math.max(g.oldEnd, prev.oldEnd);
    } else joined.push({ ...g });
  }
  const edits = joined.map((g) => {
    const rangesOf = (type: WordOp['type']) => opRange.filter((_, k) => k >= g.from && k < g.to && ops[k]!.type === type);
    return { newStart: g.newStart, newEnd: g.newEnd, oldText: oldLine.slice(g.oldStart, g.oldEnd), del: rangesOf('del'), ins: rangesOf('ins') };
  });
  return { merged, del, ins, edits };
}

export type MergedBlock = Merged & {
  /** whether the edits may be decided one by one */
  perEdit: boolean;
};

const TABLE_DELIMITER = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;
const HEADING = /^ {0,3}#{1,6}(\s|$)/;
const LINE_PREFIX = /^(\s*(?:>\s?)*\s*(?:(?:[-+*]|\d{1,9}[.)])\s+)?)/;

const hasTableDelimiter = (block: string) => block.split('\n').some((l) => l.includes('-') && l.includes('|') && TABLE_DELIMITER.test(l));

/** Start offsets of the lines of a text. */
function lineStarts(lines: readonly string[]): number[] {
  const starts: number[] = [];
  let at = 0;
  for (const l of lines) {
    starts.push(at);
    at += l.length + 1;
  }
  return starts;
}

/** The merged display of a changed prose block and its edits, with positions in the new block. */
export function mergeLines(oldBlock: string, newBlock: string): MergedBlock | null {
  if (hasTableDelimiter(oldBlock) || hasTableDelimiter(newBlock)) return null;
  const ol = oldBlock.split('\n');
  const nl = newBlock.split('\n');
  if ((HEADING.test(ol[0]!) || HEADING.test(nl[0]!)) && ol[0] !== nl[0]) return null;
  const steps = diffSteps(
    ol.map((l) => l.trimEnd()),
    nl.map((l) => l.trimEnd()),
  );
  const starts = lineStarts(nl);
  const out: string[] = [];
  let outLen = 0;
  const del: Range[] = [];
  const ins: Range[] = [];
  const edits: WordEdit[] = [];
  let perEdit = true;
  let changed = false;
  const emit = (line: string, mark?: 'del' | 'ins') => {
    if (mark) (mark === 'del' ? del : ins).push([outLen, outLen + line.length]);
    out.push(line);
    outLen += line.length + 1;
  };
  for (let k = 0; k < steps.length; ) {
    const s = steps[k]!;
    if (s.type === 'equal') {
      emit(nl[s.b]!);
      k++;
      continue;
    }
    changed = true;
    const removed: number[] = [];
    const added: number[] = [];
    while (k < steps.length && steps[k]!.type === 'remove') removed.push((steps[k++] as { a: number }).a);
    while (k < steps.length && steps[k]!.type === 'add') added.push((steps[k++] as { b: number }).b);
    const taken = new Set<number>();
    const partner = removed.map((r) => {
      let best = -1;
      let bestShare = 0;
      for (const a of added) {
        if (taken.has(a)) continue;
        const share = keptWordShare(ol[r]!, nl[a]!);
        if (share > bestShare) {
          bestShare = share;
          best = a;
        }
      }
      if (best >= 0) taken.add(best);
      return best;
    });
    const ordered = partner.every((p, x) => p >= 0 && (x === 0 || p > partner[x - 1]!));
    const pairs = removed.length === added.length && ordered;
    for (const [x, r] of removed.entries()) {
      const p = partner[x]!;
      if (p < 0) {
        emit(ol[r]!, 'del');
        continue;
      }
      const oldPrefix = LINE_PREFIX.exec(ol[r]!)![1]!;
      const newPrefix = LINE_PREFIX.exec(nl[p]!)![1]!;
      if (oldPrefix !== newPrefix) perEdit = false;
      const m = mergeWords(ol[r]!.slice(oldPrefix.length), nl[p]!.slice(newPrefix.length));
      const base = outLen + newPrefix.length;
      del.push(...m.del.map(([a, b]): Range => [a + base, b + base]));
      ins.push(...m.ins.map(([a, b]): Range => [a + base, b + base]));
      if (pairs) {
        const at = starts[p]! + newPrefix.length;
        for (const e of m.edits) {
          edits.push({
            newStart: e.newStart + at,
            newEnd: e.newEnd + at,
            oldText: e.oldText,
            del: e.del.map(([a, b]): Range => [a + base, b + base]),
            ins: e.ins.map(([a, b]): Range => [a + base, b + base]),
          });
        }
      }
      emit(newPrefix + m.merged);
    }
    for (const a of added) if (!taken.has(a)) emit(nl[a]!, 'ins');
    if (!pairs) {
      const oldText = removed.map((r) => ol[r]!).join('\n');
      let edit: WordEdit;
      if (added.length === 0) {
        const next = steps[k];
        const anchorLine = next?.type === 'equal' ? next.b : nl.length;
        edit =
          anchorLine < nl.length
            ? { newStart: starts[anchorLine]!, newEnd: starts[anchorLine]!, oldText: oldText + '\n', del: [], ins: [] }
            : { newStart: newBlock.length, newEnd: newBlock.length, oldText: '\n' + oldText, del: [], ins: [] };
      } else if (removed.length === 0) {
        const first = added[0]!;
        const last = added[added.length - 1]!;
        const endOfLast = starts[last]! + nl[last]!.length;
        edit =
          last + 1 < nl.length
            ? { newStart: starts[first]!, newEnd: endOfLast + 1, oldText: '', del: [], ins: [] }
            : { newStart: Math.max(0, starts[first]! - 1), newEnd: endOfLast, oldText: '', del: [], ins: [] };
      } else {
        const first = added[0]!;
        const last = added[added.length - 1]!;
        edit = { newStart: starts[first]!, newEnd: starts[last]! + nl[last]!.length, oldText, del: [], ins: [] };
      }
      edits.push(edit);
    }
  }
  if (!changed) return null;
  return { merged: out.join('\n'), del, ins, edits, perEdit };
}

/** Word marks of a block pair shown as the removed and the added block. */
export function wordMarks(oldText: string, newText: string): { old: Range[]; new: Range[] } {
  const old: Range[] = [];
  const added: Range[] = [];
  for (const op of wordDiff(oldText, newText)) {
    if (op.type === 'del') old.push([op.oldStart, op.oldEnd]);
    else if (op.type === 'ins') added.push([op.newStart, op.newEnd]);
  }
  return { old, new: added };
}
