// Keys and input rules of the live editor around code fences, toggle blocks, tables and the
// document's end.
import { syntaxTree } from '@codemirror/language';
import { Annotation, EditorSelection, EditorState, StateEffect, StateField, Transaction, type Extension, type TransactionSpec } from '@codemirror/state';
import { EditorView, ViewPlugin, keymap, type Command, type ViewUpdate } from '@codemirror/view';
import { liveBlocks } from './blockState';
import { parseFence, quotePrefix } from './lines';
import { isAlignLine } from './tableModel';

/** Changes the editor makes for itself (temporary tails): no change callback, no undo step. */
export const internal = Annotation.define<boolean>();

/* ---------- code fences ---------- */

function fencedAt(state: EditorState, line: number): { first: number; last: number; closed: boolean } | null {
  const v = state.field(liveBlocks);
  for (const b of v.blocks) {
    if (!b.fenced) continue;
    const first = state.doc.lineAt(b.from).number;
    const last = state.doc.lineAt(b.to).number;
    if (line >= first && line <= last) return { first, last, closed: last > first && !!parseFence(state.doc.line(last).text) };
  }
  return null;
}

/** ArrowUp/ArrowDown from the line before or after a code block skip its fence lines. */
function overFence(forward: boolean): Command {
  return (view) => {
    const state = view.state;
    const range = state.selection.main;
    if (!range.empty) return false;
    const target = view.moveVertically(range, forward);
    const here = state.doc.lineAt(range.head).number;
    const there = state.doc.lineAt(target.head).number;
    const block = fencedAt(state, there) ?? fencedAt(state, here + (forward ? 1 : -1));
    if (!block || (here >= block.first && here <= block.last)) return false;
    const contentFirst = block.first + 1;
    const contentLast = block.closed ? block.last - 1 : block.last;
    if (contentFirst > contentLast) return false;
    const n = forward ? contentFirst : contentLast;
    const line = state.doc.line(n);
    const col = Math.min(range.head - state.doc.lineAt(range.head).from, line.length);
    view.dispatch({ selection: EditorSelection.cursor(line.from + col), scrollIntoView: true, userEvent: 'select' });
    return true;
  };
}

/** Backspace at the start of the only, empty content line of a code block deletes the block. */
export function deleteEmptyCodeBlock(state: EditorState): TransactionSpec | null {
  const range = state.selection.main;
  if (!range.empty) return null;
  const line = state.doc.lineAt(range.head);
  const block = fencedAt(state, line.number);
  if (!block || !block.closed || block.last - block.first !== 2 || line.number !== block.first + 1) return null;
  if (line.text.slice(quotePrefix(line.text).length).trim() || range.head !== line.from + quotePrefix(line.text).length) return null;
  const from = state.doc.line(block.first).from;
  const to = state.doc.line(block.last).to;
  return { changes: { from, to, insert: '' }, selection: EditorSelection.cursor(from), userEvent: 'delete' };
}

/** Enter at the end of an opening fence: to the empty first content line, or a new line with the fence's quote prefix. */
export function enterOnFence(state: EditorState): TransactionSpec | null {
  const range = state.selection.main;
  if (!range.empty) return null;
  const line = state.doc.lineAt(range.head);
  if (range.head !== line.to) return null;
  const block = fencedAt(state, line.number);
  if (!block || line.number !== block.first) return null;
  const fence = parseFence(line.text)!;
  const next = block.first + 1 <= state.doc.lines ? state.doc.line(block.first + 1) : null;
  if (next && block.first + 1 <= (block.closed ? block.last - 1 : block.last) && !next.text.slice(quotePrefix(next.text).length).trim()) {
    return { selection: EditorSelection.cursor(next.to) };
  }
  const prefix = fence.prefix.replace(/[ \t]*$/, (s) => s);
  return { changes: { from: line.to, insert: '\n' + prefix }, selection: EditorSelection.cursor(line.to + 1 + prefix.length), userEvent: 'input' };
}

/* ---------- toggle blocks ---------- */

function toggleLine(state: EditorState, n: number): { head: boolean; prefix: number } | null {
  for (const q of state.field(liveBlocks).quotes) {
    if (q.marker.toggle && n >= q.head && n <= q.last) return { head: n === q.head, prefix: quotePrefix(state.doc.line(n).text).length };
  }
  return null;
}

const toggleArrowLeft: Command = (view) => {
  const state = view.state;
  const r = state.selection.main;
  if (!r.empty) return false;
  const line = state.doc.lineAt(r.head);
  const t = toggleLine(state, line.number);
  if (!t || r.head !== line.from + t.prefix || line.number === 1) return false;
  view.dispatch({ selection: EditorSelection.cursor(line.from - 1), userEvent: 'select' });
  return true;
};

const toggleBackspace: Command = (view) => {
  const state = view.state;
  const r = state.selection.main;
  if (!r.empty) return false;
  const line = state.doc.lineAt(r.head);
  const t = toggleLine(state, line.number);
  if (!t || t.head || r.head !== line.from + t.prefix) return false;
  view.dispatch({ changes: { from: line.from - 1, to: line.from + t.prefix }, selection: EditorSelection.cursor(line.from - 1), userEvent: 'delete' });
  return true;
};

const toggleDelete: Command = (view) => {
  const state = view.state;
  const r = state.selection.main;
  if (!r.empty) return false;
  const line = state.doc.lineAt(r.head);
  if (r.head !== line.to || line.number >= state.doc.lines || !toggleLine(state, line.number)) return false;
  const next = state.doc.line(line.number + 1);
  const prefix = quotePrefix(next.text).length;
  view.dispatch({ changes: { from: line.to, to: next.from + prefix }, userEvent: 'delete' });
  return true;
};

/** Typing inside a toggle's hidden prefix puts the text after it; right after a bare ">" a blank comes first. */
const toggleInput = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || !tr.isUserEvent('input.type')) return tr;
  const start = tr.startState;
  let moved: { from: number; insert: string; prefixEnd: number } | null = null;
  let count = 0;
  tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    count++;
    if (fromA !== toA) return;
    const line = start.doc.lineAt(fromA);
    const t = toggleLine(start, line.number);
    if (!t) return;
    const prefixEnd = line.from + t.prefix;
    if (fromA < prefixEnd) moved = { from: fromA, insert: inserted.toString(), prefixEnd };
    else if (fromA === prefixEnd && !/[ \t]$/.test(line.text.slice(0, t.prefix))) moved = { from: fromA, insert: ' ' + inserted.toString(), prefixEnd };
  });
  if (!moved || count !== 1) return tr;
  const m = moved as { from: number; insert: string; prefixEnd: number };
  return { changes: { from: m.prefixEnd, insert: m.insert }, selection: EditorSelection.cursor(m.prefixEnd + m.insert.length), userEvent: 'input.type' };
});

/* ---------- tables ---------- */

/** Whether line n of a document belongs to a table (a run of lines with "|" whose second line aligns). */
function tableLine(doc: EditorState['doc'], n: number): boolean {
  let first = n;
  while (first > 1 && doc.line(first - 1).text.includes('|')) first--;
  if (!doc.line(n).text.includes('|') || first + 1 > n + 1) return false;
  return first + 1 <= doc.lines && isAlignLine(doc.line(first + 1).text) && n >= first;
}

/** A non-empty line typed directly under a table line that has no "|" gets a line break before it. */
const tableEnd = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || !tr.isUserEvent('input.type')) return tr;
  const doc = tr.state.doc;
  const line = doc.lineAt(tr.state.selection.main.head);
  if (line.number < 3 || line.text.includes('|') || !line.text.trim()) return tr;
  if (!tableLine(doc, line.number - 1)) return tr;
  return [tr, { changes: { from: line.from, insert: '\n' }, sequential: true }];
});

/* ---------- the document's end ---------- */

const setTail = StateEffect.define<{ from: number; to: number } | null>();

const tailField = StateField.define<{ from: number; to: number } | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setTail)) return e.value;
    if (!value) return value;
    if (tr.docChanged) {
      const from = tr.changes.mapPos(value.from, -1);
      const to = tr.changes.mapPos(value.to, 1);
      // Once something is typed into it, the tail is kept as text.
      if (tr.state.sliceDoc(from, to).trim()) return null;
      return { from, to };
    }
    return value;
  },
});

/** How the document ends: in a container (table, quote) or after a fence (code, math, rule). */
export function endKind(state: EditorState): 'container' | 'fence' | null {
  const doc = state.doc;
  const last = doc.line(doc.lines);
  if (!last.text.trim()) return null;
  let kind: 'container' | 'fence' | null = null;
  syntaxTree(state).iterate({
    from: last.from,
    to: last.to,
    enter: (n) => {
      if (n.name === 'Table' || n.name === 'Blockquote') kind = 'container';
      else if (n.name === 'HorizontalRule') kind = 'fence';
      else if (n.name === 'FencedCode') kind = n.node.getChildren('CodeMark').length >= 2 ? 'fence' : null;
      else if (n.name === 'DisplayMath') kind = n.node.getChildren('DisplayMathMark').length >= 2 ? 'fence' : null;
      return kind === null;
    },
  });
  return kind;
}

export function addTail(view: EditorView): boolean {
  const kind = endKind(view.state);
  const end = view.state.doc.length;
  if (!kind) return false;
  const insert = kind === 'fence' ? '\n' : '\n\n';
  view.dispatch({
    changes: { from: end, insert },
    selection: EditorSelection.cursor(end + insert.length),
    effects: setTail.of({ from: end, to: end + insert.length }),
    annotations: [Transaction.addToHistory.of(false), internal.of(true)],
    scrollIntoView: true,
  });
  return true;
}

const arrowDownAtEnd: Command = (view) => {
  const r = view.state.selection.main;
  if (!r.empty || view.state.field(tailField)) return false;
  const target = view.moveVertically(r, true);
  if (target.head !== r.head && view.state.doc.lineAt(target.head).number !== view.state.doc.lineAt(r.head).number) return false;
  if (view.state.doc.lineAt(r.head).number !== view.state.doc.lines) return false;
  return addTail(view);
};

const tailKeeper = ViewPlugin.fromClass(
  class {
    update(u: ViewUpdate) {
      const tail = u.state.field(tailField);
      if (!tail || (!u.selectionSet && !u.focusChanged)) return;
      const head = u.state.selection.main.head;
      const leave = head < tail.from || head > tail.to || !u.view.hasFocus;
      if (!leave || u.state.sliceDoc(tail.from, tail.to).trim()) return;
      queueMicrotask(() => {
        const now = u.view.state.field(tailField);
        if (!now || u.view.state.sliceDoc(now.from, now.to).trim()) return;
        u.view.dispatch({
          changes: { from: now.from, to: now.to },
          effects: setTail.of(null),
          annotations: [Transaction.addToHistory.of(false), internal.of(true)],
        });
      });
    }
  },
);

const clickBelow = EditorView.domEventHandlers({
  mousedown(event, view) {
    if (event.button !== 0 || event.shiftKey) return false;
    const end = view.coordsAtPos(view.state.doc.length);
    const content = view.contentDOM.getBoundingClientRect();
    if (!end || event.clientY <= end.bottom || event.clientY > content.bottom + 400) return false;
    event.preventDefault();
    view.focus();
    if (!view.state.field(tailField) && addTail(view)) return true;
    view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length), userEvent: 'select.pointer' });
    return true;
  },
});

export function liveKeys(): Extension {
  return [
    tailField,
    tailKeeper,
    clickBelow,
    toggleInput,
    tableEnd,
    keymap.of([
      { key: 'ArrowDown', run: (v) => overFence(true)(v) || arrowDownAtEnd(v) },
      { key: 'ArrowUp', run: overFence(false) },
      { key: 'ArrowLeft', run: toggleArrowLeft },
      {
        key: 'Backspace',
        run: (v) => {
          const removal = deleteEmptyCodeBlock(v.state);
          if (removal) {
            v.dispatch(removal);
            return true;
          }
          return toggleBackspace(v);
        },
      },
      { key: 'Delete', run: toggleDelete },
    ]),
  ];
}
