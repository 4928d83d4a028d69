// The reading position carried between the reading form and edit mode: the source offset at the
// top edge of the scroll area and its distance from that edge. Entering edit mode measures it on
// the rendered blocks (`data-src`) and scrolls the editor to it while the editor settles, then
// puts the caret on the first visible line of text; leaving measures it on the editor's lines
// and scrolls the rendered block holding it back into place while its images load.
import type { EditorView } from '@codemirror/view';

export type ReadingAnchor = { offset: number; dy: number };

const EDIT_SETTLE_MS = 3000;
const EDIT_STABLE_FRAMES = 20;
const READ_SETTLE_MS = 2000;
const READ_FRAMES = 4;
const USER_INPUT = ['wheel', 'pointerdown', 'keydown', 'touchstart'] as const;

/** The scroll area around `el`: the nearest ancestor that scrolls, else the view's main area. */
export function scrollAreaOf(el: Element): HTMLElement {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const o = getComputedStyle(p).overflowY;
    if ((o === 'auto' || o === 'scroll') && p.scrollHeight > p.clientHeight) return p;
  }
  return el.closest('main') ?? (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}
const edgeOf = (scroller: HTMLElement) => (scroller === document.scrollingElement ? 0 : scroller.getBoundingClientRect().top);

/** The page body's blocks with a source position (the summary's offsets are of another text). */
function bodyBlocks(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>('[data-src]')].filter((el) => !el.closest('.vz-page-summary'));
}

/**
 * The anchor of the rendered page: the first block whose bottom is below the edge, the innermost
 * one; a block that starts above the edge gives an offset between its own and the next block's,
 * by how much of it is hidden.
 */
export function readingAnchor(root: Element, edge: number): ReadingAnchor | null {
  const blocks = bodyBlocks(root);
  let at = blocks.findIndex((el) => el.getBoundingClientRect().bottom > edge);
  if (at < 0) return null;
  for (let inner = at + 1; inner < blocks.length && blocks[at]!.contains(blocks[inner]!); inner++) {
    if (blocks[inner]!.getBoundingClientRect().bottom > edge) at = inner;
  }
  const el = blocks[at]!;
  const r = el.getBoundingClientRect();
  const offset = Number(el.dataset.src);
  if (r.top >= edge || r.height <= 0) return { offset, dy: Math.round(r.top - edge) };
  const nextSrc = blocks.slice(at + 1).map((b) => Number(b.dataset.src)).find((s) => s > offset);
  const end = nextSrc ?? (el.dataset.srcEnd ? Number(el.dataset.srcEnd) : offset);
  return { offset: Math.round(offset + ((end - offset) * (edge - r.top)) / r.height), dy: 0 };
}

/** Scrolls the rendered block holding the anchor's offset (at its share of the block) to the anchor's distance from the edge. */
export function scrollReadingTo(root: Element, scroller: HTMLElement, a: ReadingAnchor): boolean {
  // The block starting last at or before the offset; the innermost of those starting together.
  let target: HTMLElement | null = null;
  for (const el of bodyBlocks(root)) {
    const src = Number(el.dataset.src);
    if (src <= a.offset && (!target || src >= Number(target.dataset.src))) target = el;
  }
  if (!target) return false;
  const r = target.getBoundingClientRect();
  const src = Number(target.dataset.src);
  const end = target.dataset.srcEnd ? Number(target.dataset.srcEnd) : src;
  // Past the block's end (a heading the renderer draws without a source position): just below it.
  const share = a.offset >= end ? (end > src ? 1 : 0) : (a.offset - src) / (end - src);
  scroller.scrollTop += r.top + share * r.height - (edgeOf(scroller) + a.dy);
  return true;
}

/** A line block of the editor: its source range and its place in pixels from the document's top. */
export type LineBlock = { from: number; to: number; top: number; height: number };

/** What the reading position needs of the editor: its text, its line blocks, and where its document starts on the screen. */
export type EditorLines = {
  length: number;
  slice(from: number, to: number): string;
  blockAt(offset: number): LineBlock;
  blockAtHeight(height: number): LineBlock;
  documentTop: number;
};

export const editorLines = (view: EditorView): EditorLines => ({
  length: view.state.doc.length,
  slice: (from, to) => view.state.doc.sliceString(from, to),
  blockAt: (offset) => view.lineBlockAt(offset),
  blockAtHeight: (height) => view.lineBlockAtHeight(height),
  documentTop: view.documentTop,
});

const blank = (lines: EditorLines, b: LineBlock) => !/\S/.test(lines.slice(b.from, b.to));

/** Whether any text stands before `offset` (whitespace does not count). */
function textBefore(lines: EditorLines, offset: number): boolean {
  for (let end = offset; end > 0; end -= 512) if (/\S/.test(lines.slice(Math.max(0, end - 512), end))) return true;
  return false;
}

/**
 * The editor's anchor: the line block at the edge, interpolated inside it. A blank line there
 * gives the next line with text at its distance, as blank lines have no place in the reading form.
 */
export function editorAnchor(lines: EditorLines, edge: number): ReadingAnchor {
  const block = lines.blockAtHeight(edge - lines.documentTop);
  if (blank(lines, block)) {
    for (let next = block; next.to < lines.length; ) {
      next = lines.blockAt(next.to + 1);
      if (!blank(lines, next)) return { offset: next.from, dy: Math.round(lines.documentTop + next.top - edge) };
    }
  }
  const top = lines.documentTop + block.top;
  if (top >= edge || block.height <= 0) return { offset: block.from, dy: Math.round(top - edge) };
  return { offset: Math.round(block.from + ((block.to - block.from) * (edge - top)) / block.height), dy: 0 };
}

/**
 * How far the editor must scroll to bring the anchor's offset, at its share of its line block, to
 * the anchor's distance from the edge. The reading form showed nothing of the text before the
 * anchor's block, so when there is some the block's line goes to the edge itself: the lines
 * before it, blank ones too, stay out of view.
 */
export function editorScrollBy(lines: EditorLines, edge: number, a: ReadingAnchor): number {
  const offset = Math.min(a.offset, lines.length);
  const block = lines.blockAt(offset);
  const share = block.to > block.from ? (offset - block.from) / (block.to - block.from) : 0;
  const dy = a.dy > 0 && textBefore(lines, block.from) ? 0 : a.dy;
  return lines.documentTop + block.top + share * block.height - (edge + dy);
}

/** The length of a line's start marks: heading marks, quote marks, list bullets or numbers, task boxes. */
export function lineStartMarks(line: string): number {
  const m = /^[ \t]*(?:(?:#{1,6}[ \t]+)|(?:>[ \t]?)|(?:(?:[-*+]|\d{1,9}[.)])[ \t]+(?:\[[ xX]\][ \t]+)?))*/.exec(line);
  return m ? m[0].length : 0;
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/**
 * The caret for the first line of text between lines `from` and `to` (1-based, inclusive): not
 * blank, not in a code block or fence line, not a table row or HTML; after its start marks.
 */
export function firstTextCaret(lines: readonly string[], from: number, to: number): { line: number; column: number } | null {
  let fence: string | null = null;
  for (let n = 1; n <= Math.min(to, lines.length); n++) {
    const text = lines[n - 1]!;
    const f = FENCE.exec(text);
    if (fence) {
      if (f && f[1]![0] === fence[0] && f[1]!.length >= fence.length && text.trim() === f[1]) fence = null;
      continue;
    }
    if (f) {
      fence = f[1]!;
      continue;
    }
    if (n < from) continue;
    const rest = text.trimStart();
    if (!rest || rest.startsWith('|') || rest.startsWith('<')) continue;
    const column = lineStartMarks(text);
    if (column < text.length) return { line: n, column };
  }
  return null;
}

/** Runs `step` every frame until it answers true, `ms` passed or the user acts; answers the stop. */
function eachFrame(ms: number, step: () => boolean, onUser: (e: Event) => void = () => {}): () => void {
  const until = performance.now() + ms;
  let id = 0;
  let done = false;
  const stop = () => {
    if (done) return;
    done = true;
    cancelAnimationFrame(id);
    for (const t of USER_INPUT) window.removeEventListener(t, user, true);
  };
  const user = (e: Event) => {
    stop();
    onUser(e);
  };
  for (const t of USER_INPUT) window.addEventListener(t, user, { capture: true, passive: true });
  const run = () => {
    if (done) return;
    if (step() || performance.now() > until) return stop();
    id = requestAnimationFrame(run);
  };
  id = requestAnimationFrame(run);
  return stop;
}

const finePointer = () => globalThis.matchMedia?.('(pointer: fine)').matches ?? true;

export type EditorSettle = {
  stop(): void;
  /** Where the editor stands: the anchor it was brought to until the user moves it, then its anchor at the edge. */
  anchor(): ReadingAnchor;
};

const MODIFIERS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'AltGraph', 'OS']);
/** Input that may move the editor: a press, a wheel, a touch, a key that is no modifier and no shortcut. */
const moves = (e: Event) =>
  !(e instanceof KeyboardEvent) || (!e.ctrlKey && !e.metaKey && !e.altKey && !MODIFIERS.has(e.key));

/**
 * Brings the editor to the anchor, again every frame until its content height held for 20 frames
 * or 3 s passed, stopping at the user's first input; then (unless that was a press) the caret
 * goes to `caret` when it is visible, else to the first visible line of text.
 */
export function settleEditor(view: EditorView, anchor: ReadingAnchor | null, caret: number | null): EditorSettle {
  const scroller = scrollAreaOf(view.dom);
  let height = -1;
  let stable = 0;
  // Until the user moves the editor it stands at the anchor, also while it is still laying out
  // the lines it shows, when measuring it would answer a passing place.
  let moved = anchor === null;
  let placed = view.state;
  const onInput = (e: Event) => void (moved ||= moves(e));
  for (const t of USER_INPUT) window.addEventListener(t, onInput, { capture: true, passive: true });
  const placeCaret = () => {
    const edge = edgeOf(scroller);
    const bottom = scroller === document.scrollingElement ? window.innerHeight : scroller.getBoundingClientRect().bottom;
    const topLine = view.state.doc.lineAt(view.lineBlockAtHeight(Math.max(0, edge - view.documentTop)).from).number;
    const bottomLine = view.state.doc.lineAt(view.lineBlockAtHeight(Math.max(0, bottom - view.documentTop)).from).number;
    let at: number | null = null;
    if (caret !== null && caret <= view.state.doc.length) {
      const line = view.state.doc.lineAt(caret).number;
      if (line >= topLine && line <= bottomLine) at = caret;
    }
    if (at === null) {
      const lines = view.state.doc.toString().split('\n');
      const found = firstTextCaret(lines, topLine, bottomLine);
      if (found) at = view.state.doc.line(found.line).from + found.column;
    }
    if (at !== null) view.dispatch({ selection: { anchor: at } });
    if (finePointer()) view.contentDOM.focus({ preventScroll: true });
    placed = view.state;
  };
  const stopFrames = eachFrame(
    EDIT_SETTLE_MS,
    () => {
      if (anchor) scroller.scrollTop += editorScrollBy(editorLines(view), edgeOf(scroller), anchor);
      const h = scroller.scrollHeight;
      stable = h === height ? stable + 1 : 0;
      height = h;
      if (stable < EDIT_STABLE_FRAMES) return false;
      placeCaret();
      return true;
    },
    (e) => {
      if (e.type !== 'pointerdown' && e.type !== 'touchstart') placeCaret();
    },
  );
  return {
    stop() {
      stopFrames();
      for (const t of USER_INPUT) window.removeEventListener(t, onInput, true);
    },
    anchor() {
      const now = view.state;
      const still = !moved && now.doc === placed.doc && now.selection.eq(placed.selection);
      return still && anchor ? anchor : editorAnchorIn(view);
    },
  };
}

/** Brings the rendered page back to the anchor, for four frames and while its images load (at most 2 s), until the user acts. */
export function settleReading(root: HTMLElement, anchor: ReadingAnchor): () => void {
  const scroller = scrollAreaOf(root);
  let frames = 0;
  let again = true;
  const onLoad = () => void (again = true);
  root.addEventListener('load', onLoad, true);
  const stop = eachFrame(READ_SETTLE_MS, () => {
    if (again && scrollReadingTo(root, scroller, anchor)) frames++;
    if (frames >= READ_FRAMES) again = false;
    return false;
  });
  return () => {
    root.removeEventListener('load', onLoad, true);
    stop();
  };
}

/** The anchor of whatever shows at the top: the rendered page under `root`. */
export const readingAnchorIn = (root: Element) => readingAnchor(root, edgeOf(scrollAreaOf(root)));
/** The anchor of the editor at the top edge of its scroll area. */
export const editorAnchorIn = (view: EditorView) => editorAnchor(editorLines(view), edgeOf(scrollAreaOf(view.dom)));
