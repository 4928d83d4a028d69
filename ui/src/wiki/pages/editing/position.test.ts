// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import {
  editorAnchor,
  editorScrollBy,
  firstTextCaret,
  lineStartMarks,
  readingAnchor,
  scrollReadingTo,
  settleEditor,
  type EditorLines,
  type LineBlock,
} from './position';

/** A rendered page whose blocks stand at the given heights (top, bottom). */
function page(blocks: { src: number; end: number; top: number; bottom: number; inside?: boolean }[]) {
  const root = document.createElement('div');
  const section = document.createElement('section');
  section.dataset.src = '0';
  const last = blocks.at(-1)!;
  section.getBoundingClientRect = () => new DOMRect(0, blocks[0]!.top, 100, last.bottom - blocks[0]!.top);
  root.append(section);
  for (const b of blocks) {
    const p = document.createElement('p');
    p.dataset.src = String(b.src);
    p.dataset.srcEnd = String(b.end);
    p.getBoundingClientRect = () => new DOMRect(0, b.top, 100, b.bottom - b.top);
    (b.inside === false ? root : section).append(p);
  }
  return root;
}

describe('the reading position of the rendered page', () => {
  const blocks = [
    { src: 0, end: 20, top: 40, bottom: 90 },
    { src: 22, end: 50, top: 95, bottom: 135 },
    { src: 52, end: 80, top: 140, bottom: 200 },
  ];
  it.each([
    ['a block below the edge: its start and distance', 30, { offset: 0, dy: 10 }],
    ['the innermost block, not the section around it', 92, { offset: 22, dy: 3 }],
    ['a block cut by the edge: between its start and the next block by the hidden share', 105, { offset: 22 + Math.round((30 * 10) / 40), dy: 0 }],
    ['the last block cut by the edge: towards its own end', 170, { offset: 52 + Math.round((28 * 30) / 60), dy: 0 }],
  ])('%s', (_, edge, anchor) => {
    expect(readingAnchor(page(blocks), edge)).toEqual(anchor);
  });

  it('is none below the last block, and leaves out the summary, whose offsets are of another text', () => {
    expect(readingAnchor(page(blocks), 300)).toBeNull();
    const root = page(blocks);
    const summary = document.createElement('div');
    summary.className = 'vz-page-summary';
    const p = document.createElement('p');
    p.dataset.src = '3';
    p.getBoundingClientRect = () => new DOMRect(0, 10, 100, 20);
    summary.append(p);
    root.prepend(summary);
    expect(readingAnchor(root, 0)).toEqual({ offset: 0, dy: 40 });
  });

  it('scrolls the block holding an offset, at its share of it, to the distance', () => {
    const scroller = document.createElement('div');
    scroller.getBoundingClientRect = () => new DOMRect(0, 50, 100, 400);
    scroller.scrollTop = 0;
    let moved = 0;
    Object.defineProperty(scroller, 'scrollTop', { get: () => moved, set: (v: number) => void (moved = v) });
    expect(scrollReadingTo(page(blocks), scroller, { offset: 36, dy: 0 })).toBe(true);
    // block 22..50 at 95..135: offset 36 is half of it, at 115; the edge is at 50
    expect(moved).toBe(65);
    moved = 0;
    expect(scrollReadingTo(page(blocks), scroller, { offset: 52, dy: 12 })).toBe(true);
    expect(moved).toBe(140 - 50 - 12);
    // between two blocks (a heading without a source position): under the one before
    moved = 0;
    expect(scrollReadingTo(page(blocks), scroller, { offset: 51, dy: 0 })).toBe(true);
    expect(moved).toBe(135 - 50);
  });
});

/** A scroll area at the top of the screen (its edge at 0) whose position is `at.top`. */
function scrollArea(at: { top: number }) {
  const el = document.createElement('div');
  el.getBoundingClientRect = () => new DOMRect(0, 0, 100, 400);
  Object.defineProperty(el, 'scrollTop', { get: () => at.top, set: (v: number) => void (at.top = Math.max(0, v)) });
  return el;
}

// One page in both forms: rendered, its blocks at page heights; in the editor, one line block per
// source line, 20 px high, the long paragraph wrapped over 80 px.
const SOURCE = [
  'The lead of the page.',
  '',
  '## A heading',
  '',
  `A long paragraph ${'of many words '.repeat(8)}that wraps.`,
  '',
  '- an item',
  '- another item',
  '',
  'The last paragraph.',
].join('\n');
const LINES = SOURCE.split('\n');
const lineStarts = LINES.map((_, i) => LINES.slice(0, i).join('\n').length + (i ? 1 : 0));
const lineOf = (text: string) => LINES.findIndex((l) => l.startsWith(text));
const range = (n: number) => ({ src: lineStarts[n]!, end: lineStarts[n]! + LINES[n]!.length });

/** The rendered page: its blocks at page heights (from the top of the page, 40 px below the edge at rest), nested as rendered. */
function renderedPage(scroll: { top: number }) {
  const root = document.createElement('div');
  const add = (parent: Element, tag: string, r: { src: number; end: number }, top: number, bottom: number) => {
    const el = document.createElement(tag);
    el.dataset.src = String(r.src);
    el.dataset.srcEnd = String(r.end);
    el.getBoundingClientRect = () => new DOMRect(0, 40 + top - scroll.top, 100, bottom - top);
    parent.append(el);
    return el;
  };
  add(root, 'p', range(0), 0, 60);
  add(root, 'h2', range(lineOf('## ')), 100, 130);
  add(root, 'p', range(lineOf('A long')), 150, 270);
  const list = add(root, 'ul', { src: range(lineOf('- an')).src, end: range(lineOf('- another')).end }, 300, 350);
  add(list, 'li', range(lineOf('- an')), 300, 325);
  add(list, 'li', range(lineOf('- another')), 325, 350);
  add(root, 'p', range(lineOf('The last')), 380, 440);
  return root;
}

/** The editor's lines, its document 40 px below the edge at rest. */
function editor(scroll: { top: number }): EditorLines {
  const blocks: LineBlock[] = [];
  let top = 0;
  LINES.forEach((line, i) => {
    const height = line.startsWith('A long') ? 80 : 20;
    blocks.push({ from: lineStarts[i]!, to: lineStarts[i]! + line.length, top, height });
    top += height;
  });
  return {
    length: SOURCE.length,
    slice: (from, to) => SOURCE.slice(from, to),
    blockAt: (offset) => blocks.find((b) => offset <= b.to) ?? blocks.at(-1)!,
    blockAtHeight: (h) => blocks.find((b) => h < b.top + b.height) ?? blocks.at(-1)!,
    documentTop: 40 - scroll.top,
  };
}

/** The text of the editor's first line standing in view (below the edge by more than a pixel). */
function editorTopLine(lines: EditorLines): string {
  for (let b = lines.blockAt(0); ; b = lines.blockAt(b.to + 1)) {
    if (lines.documentTop + b.top + b.height > 1 || b.to >= lines.length) return lines.slice(b.from, b.to);
  }
}

describe('the reading position from the rendered page into the editor and back', () => {
  // scroll: the rendered page's; block: the line of the block followed; back: where that block stands after the round trip
  it.each([
    ['a heading at the top, 12 px below the edge: its line goes to the edge, no blank line above it', 128, '## ', '## A heading', 0],
    ['a paragraph in the middle starting at the edge', 190, 'A long', 'A long paragraph', 0],
    ['a paragraph partly above the edge: the same share of it hidden', 250, 'A long', 'A long paragraph', -60],
    ['the first block below the page top: its distance kept, nothing before it', 0, 'The lead', 'The lead of the page.', 40],
    ['the last block partly above the edge', 450, 'The last', 'The last paragraph.', -30],
  ])('%s', (_, readingScroll, block, top, back) => {
    const page = { top: readingScroll };
    const root = renderedPage(page);
    const anchor = readingAnchor(root, 0)!;
    expect(anchor.offset).toBeGreaterThanOrEqual(range(lineOf(block)).src);

    const ed = { top: 0 };
    const area = scrollArea(ed);
    area.scrollTop += editorScrollBy(editor(ed), 0, anchor);
    expect(editorTopLine(editor(ed))).toMatch(new RegExp(`^${top.replace(/[.()]/g, '\\$&')}`));

    page.top = 0;
    expect(scrollReadingTo(root, scrollArea(page), editorAnchor(editor(ed), 0))).toBe(true);
    const followed = [...root.querySelectorAll<HTMLElement>('[data-src]')].find((el) => Number(el.dataset.src) === range(lineOf(block)).src)!;
    expect(Math.abs(followed.getBoundingClientRect().top - back)).toBeLessThanOrEqual(2);
  });

  it('takes the line with text below a blank line at the editor\'s edge, at its distance', () => {
    // the blank line after the heading stands at the edge: 8 px of it are still in view
    const ed = { top: 40 + 3 * 20 + 12 };
    expect(editorAnchor(editor(ed), 0)).toEqual({ offset: range(lineOf('A long')).src, dy: 8 });
    // a line with text at the edge is interpolated inside it
    ed.top = 40 + 4 * 20 + 40;
    const p = range(lineOf('A long'));
    expect(editorAnchor(editor(ed), 0)).toEqual({ offset: Math.round(p.src + (p.end - p.src) / 2), dy: 0 });
  });
});

describe('the editor brought to the reading position', () => {
  const views: EditorView[] = [];
  afterEach(() => views.splice(0).forEach((v) => v.destroy()));
  const anchor = { offset: 23, dy: 12 };

  it.each([
    ['nothing', () => {}, true],
    ['a modifier pressed alone, as before a shortcut', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Control', ctrlKey: true })), true],
    ['a wheel', () => window.dispatchEvent(new WheelEvent('wheel', { deltaY: 40 })), false],
    ['a page key', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'PageDown' })), false],
    ['a press', () => window.dispatchEvent(new Event('pointerdown')), false],
    ['a caret moved in the editor', (v: EditorView) => v.dispatch({ selection: { anchor: 5 } }), false],
    ['a change of the text', (v: EditorView) => v.dispatch({ changes: { from: 0, insert: 'x' } }), false],
  ])('after %s: answers the anchor it was brought to: %s', (_, act, kept) => {
    const view = new EditorView({ parent: document.body, state: EditorState.create({ doc: SOURCE }) });
    views.push(view);
    const settle = settleEditor(view, anchor, null);
    act(view);
    // without a layout the editor measures its first line at the edge
    expect(settle.anchor()).toEqual(kept ? anchor : { offset: 0, dy: expect.any(Number) });
    settle.stop();
  });
});

describe('the caret after entering edit mode', () => {
  it.each([
    ['## Heading', 3],
    ['> - [ ] task in a quote', 8],
    ['12. item', 4],
    ['  * [x] done', 8],
    ['plain', 0],
    ['#hashtag', 0],
  ])('%s: the text starts at %i', (line, n) => {
    expect(lineStartMarks(line)).toBe(n);
  });

  it('goes to the first visible line of text, past code, tables, HTML and blank lines', () => {
    const lines = ['Above the view.', '', '```', 'code', '```', '| a | b |', '<div>', '- ', '> Quoted text', 'Later.'];
    expect(firstTextCaret(lines, 2, 10)).toEqual({ line: 9, column: 2 });
    expect(firstTextCaret(lines, 1, 10)).toEqual({ line: 1, column: 0 });
    // a fence opened above the view still hides its lines
    expect(firstTextCaret(['```', 'inside', 'still', '```', 'out'], 2, 5)).toEqual({ line: 5, column: 0 });
    expect(firstTextCaret(['```', 'inside'], 2, 2)).toBeNull();
  });
});
