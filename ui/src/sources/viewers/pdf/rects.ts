// Rectangles of a text selection on PDF pages: the selected pieces of each page's text layer
// (blank pieces ignored), clipped to the page and merged per line.
import type { Rect } from './engine';

/** Clipped to a page of a width and height; null when nothing is left. */
export function clipRect([x1, y1, x2, y2]: Rect, width: number, height: number): Rect | null {
  const r: Rect = [Math.max(0, x1), Math.max(0, y1), Math.min(width, x2), Math.min(height, y2)];
  return r[2] > r[0] && r[3] > r[1] ? r : null;
}

/** Two rectangles of one line: overlapping vertically by more than half the smaller height, less than 2 px apart sideways. */
function sameLine(a: Rect, b: Rect): boolean {
  const overlap = Math.min(a[3], b[3]) - Math.max(a[1], b[1]);
  const smaller = Math.min(a[3] - a[1], b[3] - b[1]);
  const gap = Math.max(a[0], b[0]) - Math.min(a[2], b[2]);
  return overlap > smaller / 2 && gap < 2;
}

/** Rectangles merged per line until no two of them merge, top to bottom, left to right. */
export function mergeLineRects(rects: readonly Rect[]): Rect[] {
  const out: Rect[] = [];
  for (const rect of rects) {
    let r: Rect = [...rect];
    for (let i = 0; i < out.length; ) {
      if (sameLine(out[i]!, r)) {
        const o = out.splice(i, 1)[0]!;
        r = [Math.min(o[0], r[0]), Math.min(o[1], r[1]), Math.max(o[2], r[2]), Math.max(o[3], r[3])];
        i = 0;
      } else i++;
    }
    out.push(r);
  }
  return out.sort((a, b) => a[1] - b[1] || a[0] - b[0]);
}

export type PagePiece = { page: number; rects: Rect[]; quote: string };

/**
 * The selection's pieces per page: for each page element (data-page, holding a ".textLayer"),
 * the rectangles (CSS pixels from the page's top left) and text of the selected text.
 */
export function selectionPieces(range: Range, pages: readonly HTMLElement[]): PagePiece[] {
  const out: PagePiece[] = [];
  for (const el of pages) {
    if (!range.intersectsNode(el)) continue;
    const layer = el.querySelector('.textLayer');
    if (!layer) continue;
    const box = el.getBoundingClientRect();
    const rects: Rect[] = [];
    let quote = '';
    // Line ends of the layer are <br> elements: they count as a blank between the pieces.
    const walker = document.createTreeWalker(layer, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!range.intersectsNode(node)) continue;
      if (node.nodeType === Node.ELEMENT_NODE) {
        if ((node as Element).tagName === 'BR') quote += ' ';
        continue;
      }
      const text = node as Text;
      const start = text === range.startContainer ? range.startOffset : 0;
      const end = text === range.endContainer ? range.endOffset : text.data.length;
      const piece = text.data.slice(start, end);
      if (!piece.trim()) continue;
      quote += piece;
      const part = document.createRange();
      part.setStart(text, start);
      part.setEnd(text, end);
      for (const c of part.getClientRects()) {
        const r = clipRect([c.left - box.left, c.top - box.top, c.right - box.left, c.bottom - box.top], box.width, box.height);
        if (r) rects.push(r);
      }
    }
    if (rects.length) out.push({ page: Number(el.dataset.page), rects: mergeLineRects(rects), quote: quote.replace(/\s+/g, ' ').trim() });
  }
  return out;
}
