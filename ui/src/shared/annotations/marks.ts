// Drawing highlights into rendered text: each highlight is looked for in every text node on its
// own (code blocks, formulas, unsourced parts and other highlights skipped), the best-scoring
// node wins, and its matched part becomes a mark. A highlight therefore never spans formatting.
import { highlightColor } from './colors';
import { collapseWithOffsets, matchCollapsed, normalisedAnchor, quoteCore, type Anchor, type Collapsed } from './anchor';

export type DrawnHighlight = Anchor & { id: string; color?: string | null; note: string };

export const MARK_SELECTOR = 'mark.varzo-annot';
const SKIP = 'pre, .katex, .md-math, [data-varzo-nosource], script, style, mark.varzo-annot, .varzo-annot-pin';
const LABEL_QUOTE_MAX = 60;

/** The quote of a mark's label: cut to 60 characters followed by "...". */
export const labelQuote = (quote: string) => (quote.length > LABEL_QUOTE_MAX ? `${quote.slice(0, LABEL_QUOTE_MAX)}...` : quote);

/** Takes the highlight marks and pins out of a rendering again, leaving its text as it was. */
export function unwrapHighlights(root: Element): void {
  // Only the parents of what was taken out get their split text joined again: a long rendering
  // without highlights is not walked as a whole.
  const touched = new Set<Node>();
  for (const pin of root.querySelectorAll('.varzo-annot-pin')) {
    if (pin.parentNode) touched.add(pin.parentNode);
    pin.remove();
  }
  for (const mark of root.querySelectorAll(MARK_SELECTOR)) {
    if (mark.parentNode) touched.add(mark.parentNode);
    mark.replaceWith(...mark.childNodes);
  }
  for (const parent of touched) parent.normalize();
}

function textNodes(root: Element): Text[] {
  const out: Text[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (!(n as Text).data.trim() || n.parentElement?.closest(SKIP) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  for (let n = walker.nextNode(); n; n = walker.nextNode()) out.push(n as Text);
  return out;
}

export type DrawOptions = {
  /** Highlight id to the block that drew it, shared by the blocks of one rendering. */
  drawn: Map<string, number>;
  block: number;
  /** The accessible name of a mark ("Highlighted text, open its note: …"). */
  label: (quote: string) => string;
};

/** Draws the offered highlights that no other block has drawn; answers the ids drawn here. */
export function drawHighlights(root: Element, offered: readonly DrawnHighlight[], options: DrawOptions): string[] {
  const done: string[] = [];
  let nodes: Text[] | null = null;
  const collapsed = new WeakMap<Text, Collapsed>();
  const collapsedOf = (n: Text) => {
    let c = collapsed.get(n);
    if (!c) collapsed.set(n, (c = collapseWithOffsets(n.data)));
    return c;
  };
  for (const h of offered) {
    if (options.drawn.has(h.id)) continue;
    const { quote } = normalisedAnchor(h);
    if (!quote) continue;
    nodes ??= textNodes(root);
    let best: { node: Text; start: number; end: number; score: number } | null = null;
    const core = quoteCore(h);
    for (const node of nodes) {
      // Only a node holding the quote's longest word run is collapsed and searched.
      if (!node.data.includes(core)) continue;
      const c = collapsedOf(node);
      if (!c.text.includes(quote)) continue;
      const hit = matchCollapsed(c, h);
      if (hit && (!best || hit.score > best.score)) best = { node, ...hit };
    }
    if (!best) continue;
    let piece = best.node;
    if (best.start > 0) piece = piece.splitText(best.start);
    const rest = best.end - best.start < piece.data.length ? piece.splitText(best.end - best.start) : null;
    const mark = document.createElement('mark');
    mark.className = 'varzo-annot';
    mark.dataset.annotId = h.id;
    mark.dataset.annotColor = highlightColor(h.color);
    mark.setAttribute('role', 'button');
    mark.tabIndex = 0;
    mark.setAttribute('aria-label', options.label(labelQuote(quote)));
    piece.replaceWith(mark);
    mark.append(piece);
    if (h.note.trim()) {
      const pin = document.createElement('span');
      pin.className = 'varzo-annot-pin';
      pin.setAttribute('aria-hidden', 'true');
      pin.setAttribute('data-varzo-nosource', '');
      mark.after(pin);
    }
    // The node list changes only where the mark went in.
    const at = nodes.indexOf(best.node);
    const replaced: Text[] = [];
    collapsed.delete(best.node);
    if (best.node !== piece) replaced.push(best.node);
    if (rest) replaced.push(rest);
    nodes.splice(at, 1, ...replaced);
    options.drawn.set(h.id, options.block);
    done.push(h.id);
  }
  return done;
}
