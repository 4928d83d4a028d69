// Where the tour's card goes next to the highlighted hole.
export type Rect = { left: number; top: number; width: number; height: number };
export type Side = 'below' | 'above' | 'right' | 'left' | 'over';
export type CardPlace = { left: number; top: number; side: Side | 'top' | 'bottom'; arrow: number | null };

export const GAP = 12;
export const EDGE = 12;
export const ARROW_CORNER = 18;

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));

export function placeCard(hole: Rect, card: { width: number; height: number }, view: { width: number; height: number }, narrow: boolean): CardPlace {
  const cx = hole.left + hole.width / 2;
  const cy = hole.top + hole.height / 2;
  const { width: w, height: h } = card;
  const centredLeft = clamp(cx - w / 2, EDGE, Math.max(EDGE, view.width - EDGE - w));
  const centredTop = clamp(cy - h / 2, EDGE, Math.max(EDGE, view.height - EDGE - h));
  if (narrow) {
    const left = Math.max(0, (view.width - w) / 2);
    return cy > view.height / 2 ? { left, top: EDGE, side: 'top', arrow: null } : { left, top: view.height - EDGE - h, side: 'bottom', arrow: null };
  }
  const arrowX = (left: number) => clamp(cx - left, ARROW_CORNER, w - ARROW_CORNER);
  const arrowY = (top: number) => clamp(cy - top, ARROW_CORNER, h - ARROW_CORNER);
  const below = hole.top + hole.height + GAP;
  if (below + h <= view.height - EDGE) return { left: centredLeft, top: below, side: 'below', arrow: arrowX(centredLeft) };
  const above = hole.top - GAP - h;
  if (above >= EDGE) return { left: centredLeft, top: above, side: 'above', arrow: arrowX(centredLeft) };
  const right = hole.left + hole.width + GAP;
  if (right + w <= view.width - EDGE) return { left: right, top: centredTop, side: 'right', arrow: arrowY(centredTop) };
  const left = hole.left - GAP - w;
  if (left >= EDGE) return { left, top: centredTop, side: 'left', arrow: arrowY(centredTop) };
  const over = clamp(hole.top + hole.height - GAP - h, EDGE, Math.max(EDGE, view.height - EDGE - h));
  return { left: centredLeft, top: over, side: 'over', arrow: null };
}
