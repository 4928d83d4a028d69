import { describe, expect, it } from 'vitest';
import { placeCard } from './placement';

const view = { width: 1200, height: 800 };
const card = { width: 320, height: 200 };

describe('card placement', () => {
  it.each([
    ['below a hole near the top', { left: 100, top: 50, width: 200, height: 100 }, 'below', { left: 40, top: 162 }],
    ['above a hole near the bottom', { left: 500, top: 600, width: 200, height: 100 }, 'above', { left: 440, top: 388 }],
    ['right of a tall hole at the left', { left: 0, top: 0, width: 100, height: 800 }, 'right', { left: 112, top: 300 }],
    ['left of a tall hole at the right', { left: 1100, top: 0, width: 100, height: 800 }, 'left', { left: 768, top: 300 }],
    ['over a hole that fills the window', { left: 0, top: 0, width: 1200, height: 800 }, 'over', { left: 440, top: 588 }],
  ])('%s', (_name, hole, side, at) => {
    const p = placeCard(hole, card, view, false);
    expect(p.side).toBe(side);
    expect({ left: p.left, top: p.top }).toEqual(at);
  });

  it('keeps the arrow 18 px from the corners and points at the hole centre', () => {
    expect(placeCard({ left: 0, top: 40, width: 20, height: 20 }, card, view, false).arrow).toBe(18);
    expect(placeCard({ left: 100, top: 50, width: 200, height: 100 }, card, view, false).arrow).toBe(160);
  });

  it('puts the card at the top or bottom on a narrow screen', () => {
    const narrow = { width: 600, height: 800 };
    expect(placeCard({ left: 0, top: 600, width: 10, height: 10 }, card, narrow, true).side).toBe('top');
    expect(placeCard({ left: 0, top: 100, width: 10, height: 10 }, card, narrow, true)).toMatchObject({ side: 'bottom', top: 588 });
  });
});
