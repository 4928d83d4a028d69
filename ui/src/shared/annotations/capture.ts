// Turning a selection in rendered text into a highlight anchor, or the reason it cannot be one.
// Pages, PDFs and workspace files share these rules; each passes its root and what marks its
// existing highlights.
import { CONTEXT_CHARS, QUOTE_MAX, normaliseAnchorText, type Anchor } from './anchor';

export type CaptureReason = 'outside' | 'empty' | 'tooLong' | 'overlap' | 'opaque' | 'crossFormat' | 'crossBlock';
export type Capture = { ok: true; anchor: Anchor } | { ok: false; reason: CaptureReason };

export type CaptureOptions = {
  /** Selector of the existing highlights' marks. */
  marks: string;
  /** Selector of what has no text of its own to anchor to; formulas, code blocks and unsourced parts by default. */
  opaque?: string;
};

export const OPAQUE_SELECTOR = '.katex, .katex-display, pre, [data-varzo-nosource], figure';
const BLOCK_SELECTOR = 'p, li, blockquote, h1, h2, h3, h4, h5, h6, td, th, pre, figcaption, caption, dd, dt, section, article';

const elementOf = (n: Node): Element | null => (n.nodeType === 1 ? (n as Element) : n.parentElement);

/** The text node a range boundary lies in, looking into the element it points at. */
function textAt(container: Node, offset: number, side: 'start' | 'end'): { node: Text; offset: number } | null {
  if (container.nodeType === 3) return { node: container as Text, offset };
  const pick = side === 'start' ? container.childNodes[offset] : container.childNodes[offset - 1];
  if (!pick) return null;
  if (pick.nodeType === 3) return { node: pick as Text, offset: side === 'start' ? 0 : (pick as Text).data.length };
  const walker = document.createTreeWalker(pick, NodeFilter.SHOW_TEXT);
  let found: Text | null = null;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!(n as Text).data) continue;
    found = n as Text;
    if (side === 'start') break;
  }
  if (!found) return null;
  return { node: found, offset: side === 'start' ? 0 : found.data.length };
}

/** The anchor of `range` inside `root`, or why there is none. */
export function captureAnchor(range: Range, root: Element, options: CaptureOptions): Capture {
  const refuse = (reason: CaptureReason): Capture => ({ ok: false, reason });
  if (!root.contains(range.startContainer) || !root.contains(range.endContainer)) return refuse('outside');
  const quote = normaliseAnchorText(range.toString());
  if (quote === '') return refuse('empty');
  if (quote.length > QUOTE_MAX) return refuse('tooLong');
  let start = textAt(range.startContainer, range.startOffset, 'start');
  let end = textAt(range.endContainer, range.endOffset, 'end');
  // A drag that stops at the very start of the next node (or starts at the very end of the
  // previous one) selects the text of one node.
  if (start && end && start.node !== end.node) {
    if (end.offset === 0 && normaliseAnchorText(start.node.data.slice(start.offset)) === quote) end = { node: start.node, offset: start.node.data.length };
    else if (start.offset === start.node.data.length && normaliseAnchorText(end.node.data.slice(0, end.offset)) === quote) start = { node: end.node, offset: 0 };
  }
  const startEl = elementOf(start?.node ?? range.startContainer);
  const endEl = elementOf(end?.node ?? range.endContainer);
  if (startEl?.closest(options.marks) || endEl?.closest(options.marks)) return refuse('overlap');
  for (const mark of root.querySelectorAll(options.marks)) if (range.intersectsNode(mark)) return refuse('overlap');
  const opaque = options.opaque ?? OPAQUE_SELECTOR;
  if (startEl?.closest(opaque) || endEl?.closest(opaque)) return refuse('opaque');
  if (!start || !end || start.node !== end.node) {
    const a = startEl?.closest(BLOCK_SELECTOR);
    const b = endEl?.closest(BLOCK_SELECTOR);
    return refuse(a && a === b ? 'crossFormat' : 'crossBlock');
  }
  const data = start.node.data;
  const own = normaliseAnchorText(data.slice(start.offset, end.offset));
  if (own === '') return refuse('empty');
  if (own.length > QUOTE_MAX) return refuse('tooLong');
  return {
    ok: true,
    anchor: {
      quote: own,
      prefix: normaliseAnchorText(data.slice(0, start.offset)).slice(-CONTEXT_CHARS),
      suffix: normaliseAnchorText(data.slice(end.offset)).slice(0, CONTEXT_CHARS),
    },
  };
}

/** The selection's single range when it is a non-empty one inside `root`, else null. */
export function selectionRangeIn(root: Element | null, selection: Selection | null = globalThis.getSelection?.() ?? null): Range | null {
  if (!root || !selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  return root.contains(range.commonAncestorContainer) || root.contains(range.startContainer) || root.contains(range.endContainer) ? range : null;
}
