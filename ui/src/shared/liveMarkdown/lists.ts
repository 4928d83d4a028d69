// Lists and quotes: ending a list or quote with Enter on an empty item, indenting and
// outdenting items with their children, and numbering ordered lists consecutively.
import { ChangeSet, EditorSelection, EditorState, type ChangeSpec, type Text, type Transaction, type TransactionSpec } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';
import { indentWidth, parseListItem, quotePrefix, type ListItem } from './lines';

function inCodeOrHtml(state: EditorState, pos: number): boolean {
  for (let node: ReturnType<typeof syntaxTree>['topNode'] | null = syntaxTree(state).resolveInner(pos, -1); node; node = node.parent) {
    if (/^(FencedCode|CodeBlock|HTMLBlock|CommentBlock|DisplayMath)$/.test(node.name)) return true;
  }
  return false;
}

/** Enter on an item holding only its marker (and task box), or on a quote line holding only ">". */
export function endListOrQuote(state: EditorState): TransactionSpec | null {
  const range = state.selection.main;
  if (!range.empty) return null;
  const line = state.doc.lineAt(range.head);
  if (inCodeOrHtml(state, line.from)) return null;
  const q = quotePrefix(line.text);
  const rest = line.text.slice(q.length);
  const item = parseListItem(rest);
  if (item && item.contentFrom === rest.length && range.head === line.to) {
    const from = line.from + q.length + item.markerFrom;
    if (line.number === 1) return { changes: { from, to: line.to, insert: '' }, selection: EditorSelection.cursor(from) };
    return { changes: { from, to: line.to, insert: '\n' }, selection: EditorSelection.cursor(from + 1) };
  }
  if (q.depth > 0 && !rest.trim() && range.head === line.to) {
    const prevInQuote = line.number > 1 && quotePrefix(state.doc.line(line.number - 1).text).depth > 0;
    const insert = prevInQuote ? '\n' : '';
    return { changes: { from: line.from, to: line.to, insert }, selection: EditorSelection.cursor(line.from + insert.length) };
  }
  return null;
}

type ItemLine = { n: number; from: number; quote: number; item: ListItem; width: number };

function itemAt(doc: Text, n: number): ItemLine | null {
  const line = doc.line(n);
  const quote = quotePrefix(line.text).length;
  const item = parseListItem(line.text.slice(quote));
  return item ? { n, from: line.from, quote, item, width: indentWidth(item.indent) } : null;
}

/** The last line of an item's children: following lines indented deeper than the item (blank lines inside). */
function lastChildLine(doc: Text, it: ItemLine): number {
  let last = it.n;
  for (let n = it.n + 1; n <= doc.lines; n++) {
    const text = doc.line(n).text.slice(it.quote);
    if (!text.trim()) continue;
    if (indentWidth(/^[ \t]*/.exec(text)![0]) <= it.width) break;
    last = n;
  }
  return last;
}

function shiftLines(doc: Text, quote: number, from: number, to: number, delta: number, first: string): ChangeSpec[] {
  const changes: ChangeSpec[] = [];
  for (let n = from; n <= to; n++) {
    const line = doc.line(n);
    const lead = /^[ \t]*/.exec(line.text.slice(quote))![0];
    if (!line.text.slice(quote).trim() && n !== from) continue;
    const width = Math.max(0, indentWidth(lead) + delta);
    changes.push({ from: line.from + quote, to: line.from + quote + lead.length, insert: n === from ? first : ' '.repeat(width) });
  }
  return changes;
}

/** Tab (indent) or Shift-Tab (outdent) on the list item at the caret, with its children. */
export function indentListItem(state: EditorState, dir: 1 | -1): TransactionSpec | null {
  const doc = state.doc;
  const n = doc.lineAt(state.selection.main.head).number;
  if (inCodeOrHtml(state, doc.line(n).from)) return null;
  const it = itemAt(doc, n);
  if (!it) return null;
  let target: number | null = null;
  for (let m = n - 1; m >= 1; m--) {
    const text = doc.line(m).text.slice(it.quote);
    if (!text.trim()) continue;
    const other = itemAt(doc, m);
    const w = indentWidth(/^[ \t]*/.exec(text)![0]);
    if (!other) {
      if (w <= it.width) break;
      continue;
    }
    if (dir === 1 && other.width === it.width) {
      target = indentWidth(doc.line(m).text.slice(it.quote, it.quote + other.item.contentFrom).replace(/\S/g, ' '));
      break;
    }
    if (dir === 1 && other.width < it.width) break;
    if (dir === -1 && other.width < it.width) {
      target = other.width;
      break;
    }
  }
  if (dir === -1 && target === null) target = it.width > 0 ? 0 : null;
  if (target === null || target === it.width) return null;
  const delta = target - it.width;
  const last = lastChildLine(doc, it);
  const changes = shiftLines(doc, it.quote, n, last, delta, ' '.repeat(target));
  let set = state.changes(changes);
  let doc2 = set.apply(doc);
  // An ordered item that now opens a deeper level starts at 1.
  const moved = itemAt(doc2, n)!;
  if (dir === 1 && moved.item.number !== null && moved.item.number !== 1 && !hasEarlierSibling(doc2, moved)) {
    const at = moved.from + moved.quote + moved.item.markerFrom;
    const restart = ChangeSet.of({ from: at, to: at + String(moved.item.number).length, insert: '1' }, doc2.length);
    set = set.compose(restart);
    doc2 = restart.apply(doc2);
  }
  const renumber = renumberChanges(doc2, Math.min(n, it.n), last);
  if (renumber.length) set = set.compose(ChangeSet.of(renumber, doc2.length));
  return { changes: set, selection: EditorSelection.cursor(set.mapPos(state.selection.main.head, 1)) };
}

/** Numbering changes for the ordered lists around lines [a, b]: each run of ordered items at one depth counts up from its first number. */
export function renumberChanges(doc: Text, a: number, b: number): ChangeSpec[] {
  let start = a;
  while (start > 1 && doc.line(start - 1).text.trim()) start--;
  let end = b;
  while (end < doc.lines && doc.line(end + 1).text.trim()) end++;
  const changes: ChangeSpec[] = [];
  type Level = { width: number; quote: number; next: number | null };
  const stack: Level[] = [];
  for (let n = start; n <= end; n++) {
    const it = itemAt(doc, n);
    if (!it) continue;
    while (stack.length && (stack[stack.length - 1]!.width > it.width || stack[stack.length - 1]!.quote !== it.quote)) stack.pop();
    let top = stack[stack.length - 1];
    if (!top || top.width !== it.width) stack.push((top = { width: it.width, quote: it.quote, next: null }));
    if (it.item.number === null) {
      top.next = null;
      continue;
    }
    const number = top.next ?? it.item.number;
    top.next = number + 1;
    if (number !== it.item.number) {
      const at = it.from + it.quote + it.item.markerFrom;
      changes.push({ from: at, to: at + String(it.item.number).length, insert: String(number) });
    }
  }
  return changes;
}

/** Whether an item has an earlier sibling at its depth (before an item of lesser depth). */
function hasEarlierSibling(doc: Text, it: ItemLine): boolean {
  for (let m = it.n - 1; m >= 1; m--) {
    if (!doc.line(m).text.trim()) continue;
    const other = itemAt(doc, m);
    if (!other) continue;
    if (other.width === it.width) return true;
    if (other.width < it.width) return false;
  }
  return false;
}

function touchedLines(tr: Transaction): [number, number] | null {
  let a = Infinity;
  let b = -Infinity;
  let breaks = false;
  tr.changes.iterChanges((fromA, toA, fromB, toB, inserted) => {
    if (inserted.lines > 1 || tr.startState.doc.lineAt(fromA).number !== tr.startState.doc.lineAt(toA).number) breaks = true;
    a = Math.min(a, tr.state.doc.lineAt(fromB).number);
    b = Math.max(b, tr.state.doc.lineAt(toB).number);
  });
  return breaks ? [a, b] : null;
}

/** After typed, deleted or moved edits that add or remove line breaks, ordered lists are renumbered. */
export const renumberAfterEdits = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || !(tr.isUserEvent('input') || tr.isUserEvent('delete') || tr.isUserEvent('move'))) return tr;
  const lines = touchedLines(tr);
  if (!lines) return tr;
  const changes = renumberChanges(tr.state.doc, lines[0], lines[1]);
  if (!changes.length) return tr;
  return [tr, { changes, sequential: true }];
});
