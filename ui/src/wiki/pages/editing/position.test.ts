// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { firstTextCaret, lineStartMarks, readingAnchor, scrollReadingTo } from './position';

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
