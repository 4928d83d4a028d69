// Highlights in plain text and code: a selection becomes character offsets of the displayed
// text and then an anchor (or the reason it cannot be one), and every highlight is found again
// in the text by its quote and context, ties going to the occurrence nearer where it was made.
import { CONTEXT_CHARS, QUOTE_MAX, type Anchor } from '../../shared/annotations/anchor';
import type { Capture, CaptureReason } from '../../shared/annotations/capture';
import type { CaptureRule } from '../../shared/annotations/SelectionToolbar';
import { rangeOf, textMap } from '../../shared/markdown/domText';
import { findAnchor } from '../../shared/textAnchor';

export type Span = { from: number; to: number };

const refuse = (reason: CaptureReason): Capture => ({ ok: false, reason });

/** The anchor of [from, to) of `text`, refused when blank, longer than 400 characters or overlapping a found highlight. */
export function capturePlain(text: string, from: number, to: number, found: readonly Span[]): Capture {
  const quote = text.slice(from, to);
  if (quote.trim() === '') return refuse('empty');
  if (quote.length > QUOTE_MAX) return refuse('tooLong');
  if (found.some((f) => f.from < to && from < f.to)) return refuse('overlap');
  return {
    ok: true,
    anchor: { quote, prefix: text.slice(Math.max(0, from - CONTEXT_CHARS), from), suffix: text.slice(to, to + CONTEXT_CHARS), offset: from },
  };
}

/** Where each highlight is in `text` now; those not found are left out. */
export function anchorPlain(text: string, items: readonly (Anchor & { id: string })[]): Map<string, Span> {
  const out = new Map<string, Span>();
  for (const a of items) {
    const hit = findAnchor(text, a);
    if (hit) out.set(a.id, { from: hit.from, to: hit.to });
  }
  return out;
}

/** The line (from 1) that an offset of `text` lies on. */
export function lineAt(text: string, offset: number): number {
  let line = 1;
  for (let i = text.indexOf('\n'); i >= 0 && i < offset; i = text.indexOf('\n', i + 1)) line++;
  return line;
}

/** The element holding a read pane's displayed text: its preformatted block. */
export const textBox = (root: Element): Element => root.querySelector('pre') ?? root;

/** The offset in `box`'s text of a boundary point (0 before it, its length after it). */
export function offsetIn(box: Node, container: Node, offset: number): number {
  const r = document.createRange();
  r.setStart(box, 0);
  r.setEnd(container, offset);
  return r.toString().length;
}

/** The selection's offsets in the displayed text of `root`. */
export function selectionSpan(range: Range, root: Element): Span {
  const box = textBox(root);
  return { from: offsetIn(box, range.startContainer, range.startOffset), to: offsetIn(box, range.endContainer, range.endOffset) };
}

/** A DOM range over [from, to) of the displayed text of `root`. */
export function rangeIn(root: Element, span: Span): Range | null {
  return rangeOf(textMap(textBox(root)), span.from, span.to);
}

/** The capture rule of a plain text or code pane; `found` answers the highlights found now. */
export function plainCapture(found: () => readonly Span[]): CaptureRule {
  return (range, root) => {
    if (!root.contains(range.startContainer) || !root.contains(range.endContainer)) return refuse('outside');
    const span = selectionSpan(range, root);
    return capturePlain(textBox(root).textContent ?? '', span.from, span.to, found());
  };
}
