// The block-level state of the live editor: focus, the window of lines it decorates, which
// rendered blocks show as source, folded callouts and toggles, and the decorations that follow
// from them (rendered blocks, opened code blocks, hidden toggle prefixes, closed bodies).
import { EditorSelection, StateEffect, StateField, type EditorState, type Extension, type Range, type Transaction } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import i18next from 'i18next';
import { calloutTitle } from '../markdown/callout';
import { blocksIn, type RenderedBlock } from './blocks';
import { parseFence, quoteBlocksIn, quotePrefix, type QuoteBlock } from './lines';
import { TableWidget } from './tableWidget';
import { BlockWidget, CalloutTitleWidget, diagramTheme, FoldWidget } from './widgets';

export const setFocus = StateEffect.define<boolean>();
export const setWindow = StateEffect.define<{ from: number; to: number }>();
export const toggleFoldEffect = StateEffect.define<{ key: string; open: boolean }>();
export const showFences = StateEffect.define<number>();
export const setContentWidth = StateEffect.define<number>();

type FoldChoice = { pos: number; marker: string; open: boolean };

export type LiveBlocks = {
  focus: boolean;
  window: { from: number; to: number };
  width: number;
  /** Starts of rendered blocks currently shown as source. */
  open: number[];
  /** Starts of code blocks whose fences were double-clicked open. */
  fences: number[];
  folds: FoldChoice[];
  blocks: RenderedBlock[];
  quotes: QuoteBlock[];
  decorations: DecorationSet;
  atomic: DecorationSet;
  /** Lines whose quote marks this field hides (toggle blocks, opened code in quotes). */
  hiddenPrefixLines: Set<number>;
};

const WHOLE_DOC_LIMIT = 4000;
const WINDOW_MARGIN = 400;

function initialWindow(state: EditorState): { from: number; to: number } {
  const doc = state.doc;
  if (doc.lines <= WHOLE_DOC_LIMIT) return { from: 0, to: doc.length };
  return { from: 0, to: doc.line(Math.min(doc.lines, 2 * WINDOW_MARGIN)).to };
}

export function foldKey(doc: EditorState['doc'], block: QuoteBlock): string {
  return `${doc.line(block.head).from}:${block.marker.type}${block.marker.fold ?? ''}`;
}

/** Callouts with "+" or "-", and every toggle, fold. */
export function foldable(block: QuoteBlock): boolean {
  return block.marker.fold !== null || block.marker.toggle;
}

function foldOpen(state: EditorState, folds: FoldChoice[], block: QuoteBlock): boolean {
  const pos = state.doc.line(block.head).from;
  const marker = `${block.marker.type}${block.marker.fold ?? ''}`;
  const choice = folds.find((f) => f.pos === pos && f.marker === marker);
  return choice ? choice.open : block.marker.fold !== '-';
}

const hidden = Decoration.replace({});
const hiddenLine = Decoration.replace({ block: true });

function touches(state: EditorState, from: number, to: number): boolean {
  return state.selection.ranges.some((r) => r.from <= to && r.to >= from);
}

function caretInside(state: EditorState, from: number, to: number): boolean {
  return state.selection.ranges.some((r) => r.empty && r.head >= from && r.head <= to);
}

function onBlockClick(view: EditorView, widget: BlockWidget, event: MouseEvent): void {
  const state = view.state;
  const block = state.field(liveBlocks).blocks.find((b) => b.from === widget.from);
  if (!block) return;
  let pos = block.fenced ? Math.min(state.doc.lineAt(block.from).to + 1, block.to) : block.from;
  if (block.kind === 'code') pos = clickedCodePosition(state, block, event) ?? pos;
  if (block.kind === 'table') return;
  view.dispatch({ selection: EditorSelection.cursor(pos), userEvent: 'select.pointer' });
  view.focus();
  lastBlockClick = { from: block.from, time: Date.now() };
}

/** The last click that opened a rendered block: a second click within 600 ms shows its fences. */
export let lastBlockClick: { from: number; time: number } | null = null;

function clickedCodePosition(state: EditorState, block: RenderedBlock, event: MouseEvent): number | null {
  const code = (event.target as Element).closest?.('pre')?.querySelector('code');
  const doc = event.view?.document ?? document;
  const caret = (doc as Document & { caretRangeFromPoint?: (x: number, y: number) => globalThis.Range | null }).caretRangeFromPoint?.(
    event.clientX,
    event.clientY,
  );
  if (!code || !caret || !code.contains(caret.startContainer)) return null;
  const pre = document.createRange();
  pre.setStart(code, 0);
  pre.setEnd(caret.startContainer, caret.startOffset);
  const offset = pre.toString().length;
  const before = code.textContent!.slice(0, offset);
  const lineIdx = (before.match(/\n/g) ?? []).length;
  const col = offset - (before.lastIndexOf('\n') + 1);
  const first = state.doc.lineAt(block.from).number + (block.fenced ? 1 : 0);
  const n = first + lineIdx;
  if (n > state.doc.lines) return null;
  const line = state.doc.line(n);
  const q = quotePrefix(line.text).length;
  return Math.min(line.to, line.from + q + col);
}

function buildDecorations(state: EditorState, v: Omit<LiveBlocks, 'decorations' | 'atomic' | 'hiddenPrefixLines'>) {
  const doc = state.doc;
  const items: Range<Decoration>[] = [];
  const atomic: Range<Decoration>[] = [];
  const hiddenPrefixLines = new Set<number>();
  const hidePrefix = (n: number, atomicToo: boolean) => {
    const line = doc.line(n);
    const q = quotePrefix(line.text);
    if (!q.length) return;
    items.push(hidden.range(line.from, line.from + q.length));
    if (atomicToo) atomic.push(hidden.range(line.from, line.from + q.length));
    hiddenPrefixLines.add(n);
  };

  // Callouts and toggles that fold, and toggles' hidden prefixes.
  const closedBodies: [number, number][] = [];
  for (const block of v.quotes) {
    const head = doc.line(block.head);
    if (block.marker.toggle) {
      for (let n = block.head; n <= block.last; n++) {
        hidePrefix(n, true);
        const line = doc.line(n);
        if (n === block.head) items.push(Decoration.line({ class: 'cm-live-toggle cm-live-toggle-title' }).range(line.from));
        else
          items.push(
            Decoration.line({ class: 'cm-live-toggle-body', attributes: { style: `padding-left: ${1.4 * block.depth}em` } }).range(line.from),
          );
      }
      const q = quotePrefix(head.text);
      if (!block.marker.title) {
        const placeholder = calloutTitle(block.marker) || i18next.t('editor.menu.toggle');
        items.push(
          Decoration.widget({ widget: new CalloutTitleWidget(placeholder, !block.marker.title), side: 1 }).range(head.from + block.marker.to),
        );
      }
      if (!v.focus || !touches(state, head.from, head.to)) items.push(hidden.range(head.from + q.length, head.from + block.marker.to));
    }
    if (foldable(block)) {
      const open = foldOpen(state, v.folds, block);
      items.push(Decoration.widget({ widget: new FoldWidget(open, foldKey(doc, block), toggleFold), side: -1 }).range(head.from + quotePrefix(head.text).length));
      if (!open && block.last > block.head) {
        const from = doc.line(block.head + 1).from;
        const to = doc.line(block.last).to;
        closedBodies.push([from, to]);
        items.push(hiddenLine.range(from, to));
      }
    }
  }

  for (const b of v.blocks) {
    if (closedBodies.some(([f, t]) => b.from >= f && b.to <= t)) continue;
    const isOpen = v.open.includes(b.from);
    if (!isOpen) {
      const widget = b.kind === 'table' ? new TableWidget(b.source, b.from, v.width) : new BlockWidget(b.kind, b.source, b.lang, b.from, v.width, onBlockClick);
      items.push(Decoration.replace({ widget, block: true }).range(b.from, b.to));
      continue;
    }
    if (b.kind !== 'code') continue;
    const first = doc.lineAt(b.from).number;
    const last = doc.lineAt(b.to).number;
    const contentFirst = b.fenced ? first + 1 : first;
    const contentLast = b.fenced && last > first && parseFence(doc.line(last).text) ? last - 1 : last;
    const onFence =
      b.fenced &&
      state.selection.ranges.some((r) => {
        const n = doc.lineAt(r.head).number;
        return n === first || (n === last && last !== contentLast);
      });
    let emptyContent = true;
    for (let n = contentFirst; n <= contentLast; n++) if (doc.line(n).text.slice(quotePrefix(doc.line(n).text).length).trim()) emptyContent = false;
    const info = b.fenced && !!parseFence(doc.line(first).text)?.info;
    const showFence = !b.fenced || onFence || v.fences.includes(b.from) || (info && emptyContent);
    for (let n = first; n <= last; n++) {
      const fenceLine = b.fenced && (n === first || (n === last && last !== contentLast));
      if (fenceLine && !showFence) {
        const line = doc.line(n);
        // Hide the whole line with its break, keeping the document's first line.
        if (n === first && n < doc.lines) items.push(hiddenLine.range(line.from, doc.line(n + 1).from - 1));
        else if (n === last && n > 1) items.push(hiddenLine.range(doc.line(n - 1).to + 1, line.to));
        continue;
      }
      if (fenceLine) continue;
      const cls = ['cm-live-codeline', n === contentFirst ? 'cm-live-codeline-first' : '', n === contentLast ? 'cm-live-codeline-last' : '']
        .filter(Boolean)
        .join(' ');
      items.push(Decoration.line({ class: cls }).range(doc.line(n).from));
      if (b.quote) hidePrefix(n, false);
    }
  }
  return {
    decorations: Decoration.set(items, true),
    atomic: Decoration.set(atomic, true),
    hiddenPrefixLines,
  };
}

function computeBlocks(state: EditorState, window: { from: number; to: number }): RenderedBlock[] {
  const blocks = blocksIn(state, window.from, window.to);
  // A trailing table line without "|" is left out of the table while the caret is on it.
  return blocks.flatMap((b) => {
    if (b.kind !== 'table') return [b];
    const last = state.doc.lineAt(b.to);
    if (last.text.includes('|') || !caretInside(state, last.from, last.to)) return [b];
    const to = last.from - 1;
    return to > b.from ? [{ ...b, to, source: state.sliceDoc(b.from, to) }] : [];
  });
}

function quoteBlocksInWindow(state: EditorState, window: { from: number; to: number }): QuoteBlock[] {
  const doc = state.doc;
  return quoteBlocksIn(doc, doc.lineAt(window.from).number, doc.lineAt(Math.min(window.to, doc.length)).number);
}

function openBlocks(state: EditorState, focus: boolean, blocks: RenderedBlock[], wasOpen: number[]): number[] {
  if (!focus) return [];
  return blocks.filter((b) => touches(state, b.from, b.to) && (wasOpen.includes(b.from) || caretInside(state, b.from, b.to))).map((b) => b.from);
}

function compute(state: EditorState, base: Omit<LiveBlocks, 'decorations' | 'atomic' | 'hiddenPrefixLines' | 'blocks' | 'quotes'>): LiveBlocks {
  const blocks = computeBlocks(state, base.window);
  const quotes = quoteBlocksInWindow(state, base.window);
  const open = openBlocks(state, base.focus, blocks, base.open);
  const fences = base.fences.filter((f) => open.includes(f));
  const v = { ...base, blocks, quotes, open, fences };
  return { ...v, ...buildDecorations(state, v) };
}

/** Opens a closed body that a caret or keyboard selection entered. */
function openEntered(tr: Transaction, value: LiveBlocks, folds: FoldChoice[]): FoldChoice[] {
  if (!tr.selection || tr.isUserEvent('select.pointer')) return folds;
  const state = tr.state;
  let next = folds;
  for (const block of quoteBlocksInWindow(state, value.window)) {
    if (!foldable(block) || foldOpen(state, next, block) || block.last <= block.head) continue;
    const from = state.doc.line(block.head + 1).from;
    const to = state.doc.line(block.last).to;
    if (state.selection.ranges.some((r) => r.head >= from && r.head <= to)) {
      next = [...next.filter((f) => f.pos !== state.doc.line(block.head).from), choiceFor(state, block, true)];
    }
  }
  return next;
}

function choiceFor(state: EditorState, block: QuoteBlock, open: boolean): FoldChoice {
  return { pos: state.doc.line(block.head).from, marker: `${block.marker.type}${block.marker.fold ?? ''}`, open };
}

/** Whether a transaction brings nothing but a content width to a window without rendered blocks. */
function widthOnly(tr: Transaction, value: LiveBlocks, folds: FoldChoice[]): boolean {
  return (
    value.blocks.length === 0 &&
    folds === value.folds &&
    !tr.docChanged &&
    !tr.selection &&
    syntaxTree(tr.startState) === syntaxTree(tr.state) &&
    tr.effects.length > 0 &&
    tr.effects.every((e) => e.is(setContentWidth))
  );
}

export const liveBlocks = StateField.define<LiveBlocks>({
  create(state) {
    return compute(state, { focus: false, window: initialWindow(state), width: 0, open: [], fences: [], folds: [] });
  },
  update(value, tr) {
    let { focus, window, width, open, fences, folds } = value;
    // The parser runs on in the background: each tree it finishes can bring more blocks.
    let changed = tr.docChanged || !!tr.selection || syntaxTree(tr.startState) !== syntaxTree(tr.state);
    if (tr.docChanged) {
      const map = (p: number, assoc = 1) => tr.changes.mapPos(p, assoc);
      window = tr.state.doc.lines <= WHOLE_DOC_LIMIT ? { from: 0, to: tr.state.doc.length } : { from: map(window.from, -1), to: map(window.to) };
      open = open.map((p) => map(p, -1));
      fences = fences.map((p) => map(p, -1));
      folds = folds.map((f) => ({ ...f, pos: map(f.pos, -1) }));
    }
    for (const e of tr.effects) {
      if (e.is(setFocus)) {
        focus = e.value;
        changed = true;
      } else if (e.is(setWindow)) {
        window = e.value;
        changed = true;
      } else if (e.is(setContentWidth)) {
        width = e.value;
        changed = true;
      } else if (e.is(showFences)) {
        fences = [...fences, e.value];
        changed = true;
      } else if (e.is(toggleFoldEffect)) {
        const [pos, marker] = e.value.key.split(/:(.*)/s) as [string, string];
        folds = [...folds.filter((f) => f.pos !== Number(pos)), { pos: Number(pos), marker, open: e.value.open }];
        changed = true;
      }
    }
    folds = openEntered(tr, value, folds);
    if (!changed && folds === value.folds) return value;
    // The width only sizes rendered blocks: without any, nothing is drawn again.
    if (widthOnly(tr, value, folds)) return { ...value, width };
    return compute(tr.state, { focus, window, width, open, fences, folds });
  },
  provide: (f) => [
    EditorView.decorations.from(f, (v) => v.decorations),
    EditorView.atomicRanges.of((view) => view.state.field(f).atomic),
  ],
});

/** Opens or closes a foldable block; closing with the selection inside moves the caret to the head line's end. */
export function toggleFold(view: EditorView, key: string): void {
  const state = view.state;
  const v = state.field(liveBlocks);
  const block = v.quotes.find((q) => foldKey(state.doc, q) === key);
  if (!block) return;
  const open = !foldOpen(state, v.folds, block);
  const head = state.doc.line(block.head);
  const bodyFrom = block.last > block.head ? state.doc.line(block.head + 1).from : head.to;
  const bodyTo = state.doc.line(block.last).to;
  const inside = state.selection.ranges.some((r) => r.to >= bodyFrom && r.from <= bodyTo && block.last > block.head);
  view.dispatch({
    effects: toggleFoldEffect.of({ key, open }),
    selection: !open && inside ? EditorSelection.cursor(head.to) : undefined,
  });
}

/** Keeps the decorated window around the viewport and the content width current. */
const windowTracker = ViewPlugin.fromClass(
  class {
    constructor(readonly view: EditorView) {
      this.schedule();
    }
    update(u: ViewUpdate) {
      if (u.viewportChanged || u.geometryChanged) this.schedule();
    }
    scheduled = false;
    schedule() {
      if (this.scheduled) return;
      this.scheduled = true;
      requestAnimationFrame(() => {
        this.scheduled = false;
        const view = this.view;
        const v = view.state.field(liveBlocks);
        const effects: StateEffect<unknown>[] = [];
        const width = Math.round(view.contentDOM.clientWidth);
        if (width && width !== v.width) effects.push(setContentWidth.of(width));
        const doc = view.state.doc;
        if (doc.lines > WHOLE_DOC_LIMIT) {
          const { from, to } = view.viewport;
          const fromLine = doc.lineAt(from).number;
          const toLine = doc.lineAt(to).number;
          const margin = WINDOW_MARGIN / 4;
          const wFrom = doc.lineAt(v.window.from).number;
          const wTo = doc.lineAt(Math.min(v.window.to, doc.length)).number;
          // A window edge at the document's own edge cannot come nearer.
          if ((wFrom > 1 && fromLine - wFrom < margin) || (wTo < doc.lines && wTo - toLine < margin)) {
            effects.push(
              setWindow.of({
                from: doc.line(Math.max(1, fromLine - WINDOW_MARGIN)).from,
                to: doc.line(Math.min(doc.lines, toLine + WINDOW_MARGIN)).to,
              }),
            );
          }
        }
        if (effects.length) view.dispatch({ effects });
      });
    }
  },
);

/** A second click within 600 ms on a block opened by a click shows its fences. */
const fenceClicks = EditorView.domEventHandlers({
  mousedown(event, view) {
    const last = lastBlockClick;
    if (!last || Date.now() - last.time > 600 || event.button !== 0) return false;
    const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
    const block = view.state.field(liveBlocks).blocks.find((b) => b.from === last.from);
    if (pos === null || !block || pos < block.from || pos > block.to) return false;
    lastBlockClick = null;
    view.dispatch({ effects: showFences.of(block.from) });
    return false;
  },
});

export function blockState(): Extension {
  return [
    liveBlocks,
    windowTracker,
    fenceClicks,
    diagramTheme,
    EditorView.focusChangeEffect.of((_state, focusing) => setFocus.of(focusing)),
  ];
}
