// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { holdPlace, windowPlaceOf } from './readingPlace';

/** A scroll container whose height the test grows; scrollTop is clamped as a browser would. */
function scroller(height: number) {
  const el = document.createElement('div');
  let h = height;
  let top = 0;
  Object.defineProperty(el, 'scrollHeight', { get: () => h });
  Object.defineProperty(el, 'scrollTop', { get: () => top, set: (v: number) => (top = Math.min(Math.max(0, v), h - 500)) });
  return { el, grow: (to: number) => (h = to), userScroll: (to: number) => ((top = to), el.dispatchEvent(new Event('scroll'))) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('holding a reading place', () => {
  it('follows a growing page, then stops once the height stayed the same for 3 tries', () => {
    const s = scroller(1000);
    const done = vi.fn();
    holdPlace(s.el, (h) => h * 0.5, { done });
    expect(s.el.scrollTop).toBe(500);
    s.grow(4000);
    vi.advanceTimersByTime(100);
    expect(s.el.scrollTop).toBe(2000);
    vi.advanceTimersByTime(200);
    expect(done).not.toHaveBeenCalled();
    vi.advanceTimersByTime(100);
    expect(done).toHaveBeenCalledOnce();
    s.grow(8000);
    vi.advanceTimersByTime(500);
    expect(s.el.scrollTop).toBe(2000);
  });

  it('gives up after 50 tries when the height never settles after a change', () => {
    const s = scroller(1000);
    const done = vi.fn();
    holdPlace(s.el, (h) => h / 2, { done });
    for (let i = 1; i <= 49; i++) {
      s.grow(1000 + i * 100);
      vi.advanceTimersByTime(100);
    }
    expect(done).not.toHaveBeenCalled();
    s.grow(9000);
    vi.advanceTimersByTime(100);
    expect(done).toHaveBeenCalledOnce();
  });

  it.each(['wheel', 'pointerdown', 'keydown', 'touchstart'])('stops at a %s of the user', (type) => {
    const s = scroller(1000);
    const done = vi.fn();
    holdPlace(s.el, (h) => h / 2, { done });
    s.el.dispatchEvent(new Event(type));
    expect(done).toHaveBeenCalledOnce();
    s.grow(3000);
    vi.advanceTimersByTime(300);
    expect(s.el.scrollTop).toBe(500);
  });

  it('stops when the user scrolls more than 1 px away, not at its own scrolling', () => {
    const s = scroller(1000);
    const done = vi.fn();
    holdPlace(s.el, (h) => h / 2, { done });
    s.el.dispatchEvent(new Event('scroll'));
    s.userScroll(501);
    expect(done).not.toHaveBeenCalled();
    s.userScroll(520);
    expect(done).toHaveBeenCalledOnce();
  });
});

describe('window-page places from the frame', () => {
  it.each<[string, unknown, boolean]>([
    ['a path and a scroll position', { path: [1, 0, 3], x: 0, y: 120 }, true],
    ['65 indexes', { path: Array(65).fill(0), x: 0, y: 0 }, false],
    ['a negative index', { path: [1, -1], x: 0, y: 0 }, false],
    ['no position', { path: [1] }, false],
    ['a path of text', { path: '1/2', x: 0, y: 0 }, false],
  ])('%s', (_, m, ok) => {
    expect(windowPlaceOf(m as Record<string, unknown>) !== null).toBe(ok);
  });
});
