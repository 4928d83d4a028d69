import { describe, expect, it, vi } from 'vitest';
import { createZoom, normaliseZoom, storedZoomValue, zoomCap, ZOOM_KEY, type ZoomHost } from './zoom';

function host(width: number, height: number, stored: string | null) {
  const s = { width, height, stored, minSizes: [] as [number, number][], factors: [] as number[] };
  const h: ZoomHost = {
    // The page's CSS size shrinks as the content zoom grows.
    innerSize: () => {
      const f = s.factors.at(-1) ?? 1;
      return { width: s.width / f, height: s.height / f };
    },
    readStored: () => s.stored,
    writeStored: (v) => {
      s.stored = v;
    },
    setMinSize: async (w, hh) => {
      s.minSizes.push([w, hh]);
    },
    setContentZoom: async (f) => {
      s.factors.push(f);
    },
  };
  return { s, h };
}

describe('zoom cap and normalising', () => {
  it.each([
    [880, 600, 100],
    [968, 660, 110],
    [967, 800, 100],
    [1320, 900, 150],
    [3000, 3000, 150],
    [400, 300, 100],
    [1232, 660, 110], // the height limits
  ])('cap of %i x %i is %i', (w, h, cap) => expect(zoomCap(w, h)).toBe(cap));

  it.each([
    ['95', 150, 100],
    ['abc', 150, 100],
    ['200', 150, 150],
    ['200', 120, 120],
    ['140', 110, 110],
    ['70', 150, 80],
    ['84', 150, 80],
    ['Infinity', 150, 100],
    [null, 150, 100],
    ['', 150, 100],
  ])('stored %j against cap %i gives %i', (stored, cap, z) => expect(normaliseZoom(storedZoomValue(stored), cap)).toBe(z));
});

describe('zoom store', () => {
  it('opens a small window at its cap and gives the stored zoom back when widened', () => {
    const { s, h } = host(968, 700, '140');
    const zoom = createZoom(h);
    zoom.start();
    expect(zoom.state.get().zoom).toBe(110);
    expect(s.minSizes.at(-1)).toEqual([968, 660]);
    expect(s.factors.at(-1)).toBeCloseTo(1.1);
    s.width = 1400;
    s.height = 900;
    zoom.resized();
    expect(zoom.state.get().zoom).toBe(140);
    expect(s.stored).toBe('140');
    // Shrinking again does not lower it.
    s.width = 968;
    zoom.resized();
    expect(zoom.state.get().zoom).toBe(140);
  });

  it('leaves a window at 100 alone when nothing is stored', () => {
    const { s, h } = host(1400, 900, null);
    const zoom = createZoom(h);
    zoom.start();
    expect(zoom.state.get()).toEqual({ zoom: 100, cap: 150 });
    expect(s.factors).toEqual([]);
  });

  it('stores a set value, removes the key at 100 and caps at the window', () => {
    const { s, h } = host(1100, 800, null);
    const zoom = createZoom(h);
    zoom.start();
    zoom.set(150);
    expect(zoom.state.get().zoom).toBe(120);
    expect(s.stored).toBe('120');
    zoom.set(100);
    expect(s.stored).toBeNull();
    expect(s.factors.at(-1)).toBe(1);
  });

  it('follows keys with Control and leaves keys that another handler took', () => {
    const { s, h } = host(1400, 900, '120');
    const zoom = createZoom(h);
    zoom.start();
    const key = (init: KeyboardEventInit) => new KeyboardEvent('keydown', { cancelable: true, ...init });
    const plus = key({ key: '=', ctrlKey: true });
    zoom.onKey(plus, false);
    expect(plus.defaultPrevented).toBe(true);
    expect(zoom.state.get().zoom).toBe(130);
    zoom.onKey(key({ code: 'NumpadSubtract', key: '-', ctrlKey: true }), false);
    expect(zoom.state.get().zoom).toBe(120);
    zoom.onKey(key({ key: '=', ctrlKey: true, altKey: true }), false);
    zoom.onKey(key({ key: '=', metaKey: true }), false);
    const taken = key({ key: '=', ctrlKey: true });
    taken.preventDefault();
    zoom.onKey(taken, false);
    expect(zoom.state.get().zoom).toBe(120);
    zoom.onKey(key({ key: '0', ctrlKey: true }), false);
    expect(zoom.state.get().zoom).toBe(100);
    expect(s.stored).toBeNull();
  });

  it('follows a change made by another window', () => {
    const { s, h } = host(1400, 900, null);
    const zoom = createZoom(h);
    zoom.start();
    const apply = vi.spyOn(h, 'setContentZoom');
    s.stored = '130';
    zoom.storageChanged();
    expect(zoom.state.get().zoom).toBe(130);
    s.stored = null;
    zoom.storageChanged();
    expect(zoom.state.get().zoom).toBe(100);
    expect(apply).toHaveBeenCalledTimes(2);
    expect(ZOOM_KEY).toBe('varzo.desktop.uiZoom');
  });
});
