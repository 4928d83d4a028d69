// Display size (zoom) of the window's content: capped by the window's size, stored per
// installation and followed by every window through the storage notice.
import { createStore, type Store } from '../../shared/store';

export const ZOOM_KEY = 'varzo.desktop.uiZoom';
export const ZOOM_MIN = 80;
export const ZOOM_MAX = 150;
export const ZOOM_STEP = 10;
export const BASE_WIDTH = 880;
export const BASE_HEIGHT = 600;

/** The largest zoom a window of this size (in unzoomed pixels) can hold, 100..150. */
export function zoomCap(width: number, height: number): number {
  const fit = (size: number, base: number) => Math.floor((size / base) * 100 / 10 + 1e-9) * 10;
  const cap = Math.min(fit(width, BASE_WIDTH), fit(height, BASE_HEIGHT));
  if (!Number.isFinite(cap)) return 100;
  return Math.min(ZOOM_MAX, Math.max(100, cap));
}

export function normaliseZoom(v: unknown, cap: number): number {
  const n = typeof v === 'number' ? v : Number.NaN;
  if (!Number.isFinite(n)) return 100;
  const stepped = Math.round(n / ZOOM_STEP) * ZOOM_STEP;
  return Math.min(Math.min(cap, ZOOM_MAX), Math.max(ZOOM_MIN, stepped));
}

/** The stored text as a number; an absent or blank value means 100, anything unparsable NaN. */
export function storedZoomValue(text: string | null): number {
  if (text === null || text.trim() === '') return 100;
  return Number(text);
}

export type ZoomHost = {
  /** The page's inner size in CSS pixels. */
  innerSize(): { width: number; height: number };
  readStored(): string | null;
  writeStored(value: string | null): void;
  setMinSize(width: number, height: number): Promise<unknown>;
  setContentZoom(factor: number): Promise<unknown>;
};

export type ZoomState = { zoom: number; cap: number };

export type Zoom = {
  state: Store<ZoomState>;
  start(): void;
  resized(): void;
  storageChanged(): void;
  set(value: number): void;
  onKey(e: KeyboardEvent, apple: boolean): void;
};

export function createZoom(host: ZoomHost): Zoom {
  const state = createStore<ZoomState>({ zoom: 100, cap: 150 });

  const unzoomed = (zoom: number) => {
    const { width, height } = host.innerSize();
    return zoomCap((width * zoom) / 100, (height * zoom) / 100);
  };
  const stored = () => storedZoomValue(host.readStored());

  function apply(z: number): void {
    state.set((s) => ({ ...s, zoom: z }));
    // The minimum size first, so the window can hold the zoomed content before it grows.
    host.setMinSize(Math.round((BASE_WIDTH * z) / 100), Math.round((BASE_HEIGHT * z) / 100)).catch(() => {});
    host.setContentZoom(z / 100).catch(() => {});
  }

  function resized(): void {
    const current = state.get().zoom;
    const cap = unzoomed(current);
    state.set((s) => (s.cap === cap ? s : { ...s, cap }));
    const n = normaliseZoom(stored(), cap);
    // A larger window gets the stored zoom back; a smaller one keeps its zoom (its minimum size holds it).
    if (n > current) apply(n);
  }

  function set(value: number): void {
    const n = normaliseZoom(value, state.get().cap);
    if (n === state.get().zoom) return;
    host.writeStored(n === 100 ? null : String(n));
    apply(n);
  }

  return {
    state,
    start() {
      const cap = unzoomed(100);
      state.set({ zoom: 100, cap });
      const z = normaliseZoom(stored(), cap);
      if (z !== 100) {
        apply(z);
        resized();
      }
    },
    resized,
    storageChanged() {
      const n = normaliseZoom(stored(), state.get().cap);
      if (n !== state.get().zoom) {
        apply(n);
        resized();
      }
    },
    set,
    onKey(e, apple) {
      if (e.defaultPrevented || e.altKey) return;
      if (!(apple ? e.metaKey : e.ctrlKey)) return;
      const z = state.get().zoom;
      let next: number | null = null;
      if (e.key === '=' || e.key === '+' || e.code === 'NumpadAdd') next = z + ZOOM_STEP;
      else if (e.key === '-' || e.code === 'NumpadSubtract') next = z - ZOOM_STEP;
      else if (e.key === '0' || e.code === 'Numpad0') next = 100;
      if (next === null) return;
      e.preventDefault();
      set(next);
    },
  };
}
