// Reading places of HTML pages, kept per path for as long as the program runs: a document page's
// share of its tab's scroll height, a window page's place as its frame reports it. `holdPlace`
// sets a scroll place again while the page is still growing.

export type WindowPlace = { path: number[]; x: number; y: number };

const shares = new Map<string, number>();
const windowPlaces = new Map<string, WindowPlace>();

export const readingPlaces = {
  share: (path: string) => shares.get(path),
  keepShare: (path: string, share: number) => void shares.set(path, Math.min(1, Math.max(0, share))),
  windowPlace: (path: string) => windowPlaces.get(path),
  keepWindowPlace: (path: string, place: WindowPlace) => void windowPlaces.set(path, place),
};

/** A window page's report, or null when it is not one. */
export function windowPlaceOf(m: { path?: unknown; x?: unknown; y?: unknown }): WindowPlace | null {
  const { path, x, y } = m;
  if (!Array.isArray(path) || path.length > 64 || !path.every((i) => Number.isInteger(i) && i >= 0)) return null;
  if (typeof x !== 'number' || typeof y !== 'number' || !Number.isFinite(x) || !Number.isFinite(y)) return null;
  return { path: path as number[], x, y };
}

export type HoldOptions = {
  /** Tries at most (every 100 ms). */
  tries?: number;
  /** Stops once the height stayed the same this many tries after it changed (Infinity: never). */
  steady?: number;
  done?: () => void;
};

const USER_EVENTS = ['wheel', 'pointerdown', 'keydown', 'touchstart'] as const;

/**
 * Sets `el`'s scroll offset to `target(scrollHeight)` now and every 100 ms while the content is
 * growing. Stops once the height stayed the same for 3 tries after it changed, after 50 tries,
 * or as soon as the user scrolls more than 1 px away, turns the wheel, presses or touches.
 * Answers the stop.
 */
export function holdPlace(el: HTMLElement, target: (scrollHeight: number) => number, o: HoldOptions = {}): () => void {
  const maxTries = o.tries ?? 50;
  const steady = o.steady ?? 3;
  let tries = 0;
  let changed = false;
  let same = 0;
  let last = el.scrollHeight;
  let setAt = 0;
  let stopped = false;
  const set = () => {
    el.scrollTop = Math.max(0, Math.round(target(el.scrollHeight)));
    setAt = el.scrollTop;
  };
  const onScroll = () => {
    if (Math.abs(el.scrollTop - setAt) > 1) stop();
  };
  const timer = setInterval(() => {
    tries++;
    const h = el.scrollHeight;
    if (h !== last) {
      changed = true;
      same = 0;
      last = h;
    } else if (changed) same++;
    set();
    if ((changed && same >= steady) || tries >= maxTries) stop();
  }, 100);
  function stop() {
    if (stopped) return;
    stopped = true;
    clearInterval(timer);
    el.removeEventListener('scroll', onScroll);
    for (const k of USER_EVENTS) el.removeEventListener(k, stop, true);
    o.done?.();
  }
  set();
  el.addEventListener('scroll', onScroll);
  for (const k of USER_EVENTS) el.addEventListener(k, stop, true);
  return stop;
}
