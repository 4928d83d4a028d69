// The editable blocks of a rendered page: each block the renderer gave a source range gets the
// class "varzo-editable" and `data-edit-range`, table cells get the range of their text, and the
// place a double click lands in maps to a block, an insertion point or a caret offset.
import { textMap } from '../../../shared/markdown/domText';
import { caretInSource } from './inline';

export const EDITABLE_CLASS = 'varzo-editable';
export const EDIT_SOURCE_CLASS = 'varzo-edit-source';
/** Diagrams, interactive content and SVG figures: drawn from a source they do not show. */
const FIGURE_SELECTOR = 'figure.md-diagram, figure.md-animation, figure.md-figure';
export const EDITING_CLASS = 'varzo-editing';
export type SourceRange = { start: number; end: number };

const BLOCK_TAGS = new Set(['P', 'BLOCKQUOTE', 'UL', 'OL', 'TABLE', 'PRE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HR', 'FIGURE', 'DIV']);
/** Blocks edited in place in their own element; the others open a source editor. */
const SEAMLESS_TAGS = new Set(['P', 'BLOCKQUOTE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6']);

export const formatRange = (r: SourceRange) => `${r.start}:${r.end}`;
export function parseRange(text: string | null | undefined): SourceRange | null {
  const m = /^(\d+):(\d+)$/.exec(text ?? '');
  return m ? { start: Number(m[1]), end: Number(m[2]) } : null;
}

/** The ranges of a table row's cells: each cell's text without the outer pipes and blanks. */
export function tableCellRanges(body: string, lineStart: number): SourceRange[] {
  const nl = body.indexOf('\n', lineStart);
  const lineEnd = nl < 0 ? body.length : nl;
  const cuts: number[] = [];
  let code = 0;
  for (let i = lineStart; i < lineEnd; i++) {
    const c = body[i];
    if (c === '\\') i++;
    else if (c === '`') {
      let n = 1;
      while (body[i + n] === '`') n++;
      code = code === 0 ? n : code === n ? 0 : code;
      i += n - 1;
    } else if (c === '|' && code === 0) cuts.push(i);
  }
  let from = lineStart;
  while (from < lineEnd && /[ \t]/.test(body[from]!)) from++;
  let to = lineEnd;
  while (to > from && /[ \t]/.test(body[to - 1]!)) to--;
  const leading = cuts[0] === from ? from : from - 1;
  const trailing = cuts.at(-1) === to - 1 && to - 1 > leading ? to - 1 : to;
  const bounds = [leading, ...cuts.filter((c) => c > leading && c < trailing), trailing];
  const out: SourceRange[] = [];
  for (let i = 0; i + 1 < bounds.length; i++) {
    let a = bounds[i]! + 1;
    let b = bounds[i + 1]!;
    while (a < b && /[ \t]/.test(body[a]!)) a++;
    while (b > a && /[ \t]/.test(body[b - 1]!)) b--;
    out.push({ start: a, end: b });
  }
  return out;
}

/**
 * Marks the blocks of a rendered piece of `body`: blocks outside blockquotes and lists, list items
 * with a task box, and table cells. One-line headings only. Figures get an "Edit the source"
 * button (`editSource` is its label).
 */
export function markEditableBlocks(root: HTMLElement, body: string, editSource: string): void {
  const valid = (r: SourceRange) => r.start <= r.end && r.end <= body.length;
  for (const el of root.querySelectorAll<HTMLElement>('[data-src][data-src-end]')) {
    const range = { start: Number(el.dataset.src), end: Number(el.dataset.srcEnd) };
    if (!valid(range)) continue;
    const task = el.tagName === 'LI' && el.classList.contains('md-task');
    if (!task) {
      if (!BLOCK_TAGS.has(el.tagName)) continue;
      const outer = el.parentElement?.closest('blockquote, li, [data-edit-range]');
      if (outer && root.contains(outer)) continue;
      if (/^H[1-6]$/.test(el.tagName) && body.slice(range.start, range.end).includes('\n')) continue;
      if (el.tagName === 'DIV' && !el.matches('.md-container, [data-callout], .md-diagram, .md-animation, .md-math-display')) continue;
    }
    el.classList.add(EDITABLE_CLASS);
    el.dataset.editRange = formatRange(range);
    if (el.matches(FIGURE_SELECTOR) && !el.querySelector(`:scope > .${EDIT_SOURCE_CLASS}`)) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = EDIT_SOURCE_CLASS;
      button.setAttribute('data-varzo-nosource', '');
      button.textContent = editSource;
      el.append(button);
    }
  }
  for (const box of root.querySelectorAll<HTMLInputElement>('li.md-task input.md-task-box')) {
    box.disabled = false;
    box.classList.add('varzo-task-box');
  }
  for (const tr of root.querySelectorAll<HTMLElement>('tr[data-src]')) {
    const cells = tableCellRanges(body, Number(tr.dataset.src));
    [...tr.children].forEach((cell, i) => {
      const r = cells[i];
      if (!r || !valid(r) || !(cell instanceof HTMLElement)) return;
      cell.classList.add(EDITABLE_CLASS);
      cell.dataset.editRange = formatRange(r);
      cell.dataset.editCell = '';
    });
  }
}

export type BlockKind = 'seamless' | 'source' | 'cell';
export function blockKind(el: Element): BlockKind {
  if (el.hasAttribute('data-edit-cell')) return 'cell';
  return SEAMLESS_TAGS.has(el.tagName) && !el.hasAttribute('data-callout') ? 'seamless' : 'source';
}
/** One-line editors save on Enter: headings and cells. */
export const isOneLine = (el: Element) => /^H[1-6]$/.test(el.tagName) || el.hasAttribute('data-edit-cell') || el.hasAttribute('data-edit-heading');

/** The task box of a list item: where its "[ ]" or "[x]" stands in the source. */
export function taskBoxRange(body: string, itemStart: number): (SourceRange & { text: string }) | null {
  const m = /^[ \t>]*(?:[-+*]|\d{1,9}[.)])[ \t]+(\[[ xX]\])/.exec(body.slice(itemStart));
  if (!m) return null;
  const start = itemStart + m[0].length - 3;
  return { start, end: start + 3, text: m[1]! };
}

/** The caret in `source` (the block's source) for a point inside the rendered element `el`. */
export function caretFromPoint(el: Element, source: string, x: number, y: number): number | null {
  const doc = el.ownerDocument as Document & { caretPositionFromPoint?(x: number, y: number): { offsetNode: Node; offset: number } | null };
  let node: Node | null = null;
  let offset = 0;
  if (doc.caretPositionFromPoint) {
    const p = doc.caretPositionFromPoint(x, y);
    if (p) ({ offsetNode: node, offset } = p);
  } else if (doc.caretRangeFromPoint) {
    const r = doc.caretRangeFromPoint(x, y);
    if (r) [node, offset] = [r.startContainer, r.startOffset];
  }
  if (!node || node.nodeType !== 3 || !el.contains(node)) return null;
  return caretFromNode(el, source, node as Text, offset);
}

/** The caret in `source` for an offset in one of the element's rendered text nodes. */
export function caretFromNode(el: Element, source: string, node: Text, offset: number): number | null {
  const map = textMap(el);
  const at = map.nodes.find((n) => n.node === node);
  if (!at) return null;
  return caretInSource(map.text, source, at.start + offset);
}

/** Marked elements of the page's top level, in document order: blocks, heading ranges and barriers. */
function topMarks(root: HTMLElement): HTMLElement[] {
  const all = [...root.querySelectorAll<HTMLElement>('[data-edit-range], [data-edit-after], [data-edit-barrier]')];
  return all.filter((el) => {
    const up = el.parentElement?.closest('[data-edit-range], [data-edit-barrier]');
    return !up || !root.contains(up);
  });
}

export type BlankTarget = { kind: 'insert'; after: SourceRange; below: Element } | { kind: 'start'; block: HTMLElement } | null;

/** What a double click on blank space at height `y` opens: an insertion after the block above, or the first block. */
export function blankSpaceTarget(root: HTMLElement, y: number): BlankTarget {
  const marks = topMarks(root);
  let above: HTMLElement | null = null;
  for (const el of marks) if (el.getBoundingClientRect().bottom <= y) above = el;
  if (!above) {
    const first = marks.find((m) => m.hasAttribute('data-edit-range') && !m.hasAttribute('data-edit-cell'));
    return first ? { kind: 'start', block: first } : null;
  }
  if (above.hasAttribute('data-edit-barrier')) return null;
  const range = parseRange(above.dataset.editRange ?? above.dataset.editAfter);
  return range ? { kind: 'insert', after: range, below: above.hasAttribute('data-edit-after') ? (above.querySelector('[data-edit-heading]') ?? above) : above } : null;
}

/** The last marked block of the page, for a double click under its body. */
export function lastBlock(root: HTMLElement): HTMLElement | null {
  const marks = topMarks(root).filter((m) => !m.hasAttribute('data-edit-barrier'));
  return marks.at(-1) ?? null;
}
