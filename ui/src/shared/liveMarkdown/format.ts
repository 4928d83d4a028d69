// The formatting commands of the editor's menus and keys (module `editorMenu`): inline marks,
// links, headings, line prefixes, fenced blocks, callouts, toggles, tables and dividers. Each
// answers the transaction for a state, or null when it does nothing.
import { EditorSelection, type EditorState, type Line, type TransactionSpec } from '@codemirror/state';
import { headingLevel, isWordChar, parseFence, parseListItem, quotePrefix, quoteBlocksIn } from './lines';

export type InlineMark = '**' | '*' | '~~' | '==' | '`' | '$';
export type BlockKind = 'paragraph' | 'h1' | 'h2' | 'h3' | 'h4' | 'h5' | 'h6';
export type PrefixKind = 'quote' | 'ul' | 'ol' | 'task';
export type FormatCommand =
  | InlineMark
  | BlockKind
  | PrefixKind
  | 'link'
  | 'codeblock'
  | 'mathblock'
  | 'callout'
  | 'toggle'
  | 'table'
  | 'divider';

/** Where a line's own text starts: after quote marks, a list marker (with task box) or a heading mark. */
export function contentStart(text: string): number {
  const q = quotePrefix(text).length;
  const rest = text.slice(q);
  const item = parseListItem(rest);
  if (item) return q + item.contentFrom;
  const h = headingLevel(rest);
  return q + (h ? h.length : /^[ \t]*/.exec(rest)![0].length);
}

function runLength(text: string, at: number, ch: string, dir: 1 | -1): number {
  let n = 0;
  for (let i = dir === 1 ? at : at - 1; i >= 0 && i < text.length && text[i] === ch; i += dir) n++;
  return n;
}

/** Whether [from, to) of a line is wrapped in the mark (for "*": an odd run of asterisks). */
function wrappedBy(text: string, from: number, to: number, mark: InlineMark): boolean {
  if (mark === '*' || mark === '**') {
    const before = runLength(text, from, '*', -1);
    const after = runLength(text, to, '*', 1);
    return mark === '*' ? before % 2 === 1 && after % 2 === 1 : before >= 2 && after >= 2;
  }
  return text.slice(from - mark.length, from) === mark && text.slice(to, to + mark.length) === mark;
}

function trimRange(text: string, from: number, to: number): [number, number] {
  while (from < to && /\s/.test(text[from]!)) from++;
  while (to > from && /\s/.test(text[to - 1]!)) to--;
  return [from, to];
}

/** A pair of marks on the line around the caret: [open, close] offsets in the line. */
function pairAround(text: string, at: number, mark: InlineMark): [number, number] | null {
  const positions: number[] = [];
  for (let i = text.indexOf(mark); i >= 0; i = text.indexOf(mark, i + mark.length)) {
    if (mark === '*' && (text[i + 1] === '*' || text[i - 1] === '*')) continue;
    positions.push(i);
  }
  for (let k = 0; k + 1 < positions.length; k += 2) {
    const open = positions[k]!;
    const close = positions[k + 1]!;
    if (open + mark.length <= at && at <= close) return [open, close];
  }
  return null;
}

type Change = { from: number; to?: number; insert: string };

function toggleInlineOnLine(line: Line, from: number, to: number, mark: InlineMark, add: boolean): Change[] {
  const text = line.text;
  const a = from - line.from;
  const b = to - line.from;
  const len = mark.length;
  if (!add) {
    if (wrappedBy(text, a, b, mark))
      return [
        { from: line.from + a - len, to: line.from + a, insert: '' },
        { from: line.from + b, to: line.from + b + len, insert: '' },
      ];
    // The selection holds the marks itself.
    return [
      { from: line.from + a, to: line.from + a + len, insert: '' },
      { from: line.from + b - len, to: line.from + b, insert: '' },
    ];
  }
  return [
    { from: line.from + a, insert: mark },
    { from: line.from + b, insert: mark },
  ];
}

function isWrapped(line: Line, from: number, to: number, mark: InlineMark): boolean {
  const a = from - line.from;
  const b = to - line.from;
  if (wrappedBy(line.text, a, b, mark)) return true;
  const inner = line.text.slice(a, b);
  if (inner.length < mark.length * 2 + 1 || !inner.startsWith(mark) || !inner.endsWith(mark)) return false;
  if (mark === '*') return runLength(inner, 0, '*', 1) % 2 === 1;
  return true;
}

export function toggleInline(state: EditorState, mark: InlineMark): TransactionSpec | null {
  const range = state.selection.main;
  const doc = state.doc;
  const first = doc.lineAt(range.from);
  const last = doc.lineAt(range.to);
  const len = mark.length;

  if (first.number !== last.number) {
    const lines: [Line, number, number][] = [];
    for (let n = first.number; n <= last.number; n++) {
      const line = doc.line(n);
      const start = Math.max(line.from + contentStart(line.text), n === first.number ? range.from : line.from);
      const end = Math.min(line.to, n === last.number ? range.to : line.to);
      const [a, b] = trimRange(line.text, start - line.from, end - line.from);
      if (b > a) lines.push([line, line.from + a, line.from + b]);
    }
    if (!lines.length) return null;
    const remove = lines.every(([l, a, b]) => isWrapped(l, a, b, mark));
    const changes = lines.flatMap(([l, a, b]) =>
      remove ? toggleInlineOnLine(l, a, b, mark, false) : isWrapped(l, a, b, mark) ? [] : toggleInlineOnLine(l, a, b, mark, true),
    );
    const mapped = state.changes(changes);
    return { changes: mapped, selection: EditorSelection.range(mapped.mapPos(range.from, -1), mapped.mapPos(range.to, 1)) };
  }

  const line = first;
  let from = range.from;
  let to = range.to;
  if (range.empty) {
    const at = from - line.from;
    let a = at;
    let b = at;
    while (a > 0 && isWordChar(line.text[a - 1]!)) a--;
    while (b < line.text.length && isWordChar(line.text[b]!)) b++;
    if (b > a) {
      from = line.from + a;
      to = line.from + b;
    } else {
      const pair = pairAround(line.text, at, mark);
      if (pair) {
        const [o, c] = pair;
        return {
          changes: [
            { from: line.from + o, to: line.from + o + len, insert: '' },
            { from: line.from + c, to: line.from + c + len, insert: '' },
          ],
          selection: EditorSelection.cursor(range.from - len),
        };
      }
      return { changes: { from, insert: mark + mark }, selection: EditorSelection.cursor(from + len) };
    }
  } else {
    const [a, b] = trimRange(line.text, from - line.from, to - line.from);
    from = line.from + a;
    to = line.from + b;
    if (to <= from) return null;
  }
  if (wrappedBy(line.text, from - line.from, to - line.from, mark)) {
    return {
      changes: toggleInlineOnLine(line, from, to, mark, false),
      selection: range.empty ? EditorSelection.cursor(range.from - len) : EditorSelection.range(from - len, to - len),
    };
  }
  if (isWrapped(line, from, to, mark)) {
    return { changes: toggleInlineOnLine(line, from, to, mark, false), selection: EditorSelection.range(from, to - 2 * len) };
  }
  return {
    changes: toggleInlineOnLine(line, from, to, mark, true),
    selection: range.empty ? EditorSelection.cursor(range.from + len) : EditorSelection.range(from + len, to + len),
  };
}

const WEB_ADDRESS = /^(https?:\/\/|www\.)\S+$/i;

export function insertLink(state: EditorState): TransactionSpec {
  const range = state.selection.main;
  const text = state.sliceDoc(range.from, range.to);
  if (range.empty) return { changes: { from: range.from, insert: '[](url)' }, selection: EditorSelection.cursor(range.from + 1) };
  if (WEB_ADDRESS.test(text.trim())) {
    return { changes: { from: range.from, to: range.to, insert: `[](${text.trim()})` }, selection: EditorSelection.cursor(range.from + 1) };
  }
  const at = range.from + text.length + 3;
  return { changes: { from: range.from, to: range.to, insert: `[${text}](url)` }, selection: EditorSelection.range(at, at + 3) };
}

function selectedLines(state: EditorState): Line[] {
  const { from, to } = state.selection.main;
  const first = state.doc.lineAt(from).number;
  let last = state.doc.lineAt(to).number;
  if (last > first && to === state.doc.line(last).from) last--;
  const out: Line[] = [];
  for (let n = first; n <= last; n++) out.push(state.doc.line(n));
  return out;
}

export function setBlock(state: EditorState, kind: BlockKind): TransactionSpec | null {
  const level = kind === 'paragraph' ? 0 : Number(kind.slice(1));
  const lines = selectedLines(state);
  const nonEmpty = lines.filter((l) => l.text.trim());
  const has = (l: Line) => {
    const q = quotePrefix(l.text).length;
    return headingLevel(l.text.slice(q))?.level ?? 0;
  };
  const clear = level > 0 && nonEmpty.length > 0 && nonEmpty.every((l) => has(l) === level);
  const changes: Change[] = [];
  for (const l of lines) {
    if (!l.text.trim() && lines.length > 1) continue;
    const q = quotePrefix(l.text).length;
    const h = headingLevel(l.text.slice(q));
    const mark = clear || level === 0 ? '' : '#'.repeat(level) + ' ';
    changes.push({ from: l.from + q, to: l.from + q + (h?.length ?? 0), insert: mark });
  }
  return changes.length ? { changes } : null;
}

const PREFIX_TEST: Record<PrefixKind, (rest: string) => boolean> = {
  quote: (rest) => /^>/.test(rest),
  ul: (rest) => {
    const item = parseListItem(rest);
    return !!item && item.number === null && item.task === null;
  },
  ol: (rest) => parseListItem(rest)?.number != null,
  task: (rest) => parseListItem(rest)?.task != null,
};

export function togglePrefix(state: EditorState, kind: PrefixKind): TransactionSpec | null {
  const lines = selectedLines(state);
  const nonEmpty = lines.filter((l) => l.text.trim());
  const target = nonEmpty.length ? nonEmpty : lines;
  const rest = (l: Line) => (kind === 'quote' ? l.text : l.text.slice(quotePrefix(l.text).length));
  const remove = target.every((l) => PREFIX_TEST[kind](rest(l).trimStart()));
  const changes: Change[] = [];
  let number = 1;
  for (const l of target) {
    if (kind === 'quote') {
      const m = /^[ \t]{0,3}>[ \t]?/.exec(l.text);
      changes.push(remove ? { from: l.from, to: l.from + (m?.[0].length ?? 0), insert: '' } : { from: l.from, insert: '> ' });
      continue;
    }
    const q = quotePrefix(l.text).length;
    const body = l.text.slice(q);
    const item = parseListItem(body);
    const from = l.from + q + (item ? item.markerFrom : /^[ \t]*/.exec(body)![0].length);
    const to = l.from + q + (item ? item.contentFrom : /^[ \t]*/.exec(body)![0].length);
    const insert = remove ? '' : kind === 'ul' ? '- ' : kind === 'task' ? '- [ ] ' : `${number++}. `;
    changes.push({ from, to, insert });
  }
  return { changes };
}

/** The fenced block (``` or $$) around the selection: its opening and closing lines. */
function fencedAround(state: EditorState, fence: '```' | '$$'): [Line, Line] | null {
  const doc = state.doc;
  const at = doc.lineAt(state.selection.main.from).number;
  const isOpen = (l: Line) => (fence === '```' ? !!parseFence(l.text) : l.text.trim() === '$$');
  for (let n = at; n >= 1; n--) {
    const open = doc.line(n);
    if (!isOpen(open)) continue;
    const f = fence === '```' ? parseFence(open.text) : null;
    for (let m = n + 1; m <= doc.lines; m++) {
      const close = doc.line(m);
      const closes = fence === '```' ? f && close.text.trim() === f.prefix.trim() + f.mark : close.text.trim() === '$$';
      if (closes) return m >= at || n === at ? [open, close] : null;
    }
    return null;
  }
  return null;
}

export function toggleFencedBlock(state: EditorState, kind: 'codeblock' | 'mathblock'): TransactionSpec {
  const fence = kind === 'codeblock' ? '```' : '$$';
  const around = fencedAround(state, fence);
  if (around) {
    const [open, close] = around;
    return {
      changes: [
        { from: open.from, to: Math.min(open.to + 1, state.doc.length), insert: '' },
        { from: close.from - 1, to: close.to, insert: '' },
      ],
    };
  }
  const lines = selectedLines(state);
  const first = lines[0]!;
  const last = lines[lines.length - 1]!;
  const body = state.sliceDoc(first.from, last.to);
  const insert = `${fence}\n${body}\n${fence}`;
  return {
    changes: { from: first.from, to: last.to, insert },
    selection: EditorSelection.cursor(first.from + fence.length + 1 + body.length),
  };
}

export function toggleCallout(state: EditorState, kind: 'callout' | 'toggle'): TransactionSpec {
  const lines = selectedLines(state);
  const first = lines[0]!;
  const last = lines[lines.length - 1]!;
  const block = quoteBlocksIn(state.doc, first.number, last.number).find(
    (b) => b.head <= first.number && b.last >= last.number && (kind === 'toggle' ? b.marker.toggle : !b.marker.toggle),
  );
  if (block) {
    const changes: Change[] = [];
    const head = state.doc.line(block.head);
    const headText = head.text.slice(block.marker.to);
    const headPrefix = quotePrefix(head.text);
    for (let n = block.head; n <= block.last; n++) {
      const l = state.doc.line(n);
      const m = /^[ \t]{0,3}>[ \t]?/.exec(l.text);
      if (n === block.head) {
        const keep = headText.trim();
        const outer = head.text.slice(0, headPrefix.length).replace(/[ \t]{0,3}>[ \t]?$/, '');
        changes.push({ from: l.from, to: keep ? l.to : Math.min(l.to + 1, state.doc.length), insert: keep ? outer + keep : '' });
      } else if (m) changes.push({ from: l.from, to: l.from + m[0].length, insert: '' });
    }
    return { changes };
  }
  const head = kind === 'toggle' ? '> [!toggle]- ' : '> [!note]';
  if (kind === 'toggle' && lines.length === 1) {
    const text = first.text.trim();
    return { changes: { from: first.from, to: first.to, insert: head + text }, selection: EditorSelection.cursor(first.from + head.length + text.length) };
  }
  const body = lines.map((l) => `> ${l.text}`).join('\n');
  const insert = `${head.trimEnd()}\n${body}`;
  return { changes: { from: first.from, to: last.to, insert }, selection: EditorSelection.cursor(first.from + insert.length) };
}

/** Inserts text as a block of its own at the caret's line, with blank lines around it as needed. */
export function insertBlock(state: EditorState, block: string, caretInBlock: number): TransactionSpec {
  const doc = state.doc;
  const line = doc.lineAt(state.selection.main.head);
  const next = line.number < doc.lines ? doc.line(line.number + 1) : null;
  const after = next?.text.trim() ? '\n' : '';
  if (!line.text.trim()) {
    const before = line.number > 1 && doc.line(line.number - 1).text.trim() ? '\n' : '';
    return {
      changes: { from: line.from, to: line.to, insert: before + block + after },
      selection: EditorSelection.cursor(line.from + before.length + caretInBlock),
    };
  }
  return {
    changes: { from: line.to, insert: '\n\n' + block + after },
    selection: EditorSelection.cursor(line.to + 2 + caretInBlock),
  };
}

export const TABLE_TEMPLATE = '| Column | Column |\n|---|---|\n|  |  |';

export function formatCommand(state: EditorState, command: FormatCommand): TransactionSpec | null {
  switch (command) {
    case '**':
    case '*':
    case '~~':
    case '==':
    case '`':
    case '$':
      return toggleInline(state, command);
    case 'link':
      return insertLink(state);
    case 'paragraph':
    case 'h1':
    case 'h2':
    case 'h3':
    case 'h4':
    case 'h5':
    case 'h6':
      return setBlock(state, command);
    case 'quote':
    case 'ul':
    case 'ol':
    case 'task':
      return togglePrefix(state, command);
    case 'codeblock':
    case 'mathblock':
      return toggleFencedBlock(state, command);
    case 'callout':
    case 'toggle':
      return toggleCallout(state, command);
    case 'table':
      return insertBlock(state, TABLE_TEMPLATE, TABLE_TEMPLATE.length - 5);
    case 'divider':
      return insertBlock(state, '---', 3);
  }
}
