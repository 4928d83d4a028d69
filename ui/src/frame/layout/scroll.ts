// Scroll restoration of the main area: per history entry and per path.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import type { Location, NavigationType } from 'react-router';

export const REAPPLY_FRAMES = 8;

const byEntry = new Map<string, number>();
const byPath = new Map<string, number>();

export function restoredOffset(location: Location, how: NavigationType): number | null {
  const state = location.state as { focusCategory?: unknown } | null;
  if (location.hash !== '' || (state && state.focusCategory !== undefined)) return null;
  if (how === 'POP') return byEntry.get(location.key) ?? byPath.get(location.pathname) ?? 0;
  if (location.pathname.startsWith('/node/')) return 0;
  return byPath.get(location.pathname) ?? 0;
}

export function useScrollRestoration(ref: RefObject<HTMLElement | null>, location: Location, how: NavigationType): void {
  const loc = useRef(location);
  loc.current = location;

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const save = () => {
      byEntry.set(loc.current.key, el.scrollTop);
      byPath.set(loc.current.pathname, el.scrollTop);
    };
    el.addEventListener('scroll', save, { passive: true });
    return () => el.removeEventListener('scroll', save);
  }, [ref, location.pathname]);

  useLayoutEffect(() => {
    const el = ref.current;
    const offset = restoredOffset(location, how);
    if (!el || offset === null) return;
    // Content may still be growing: apply again on the next few frames.
    let frames = 0;
    let id = 0;
    const apply = () => {
      el.scrollTop = offset;
      if (++frames < REAPPLY_FRAMES && Math.abs(el.scrollTop - offset) > 1) id = requestAnimationFrame(apply);
    };
    apply();
    return () => cancelAnimationFrame(id);
  }, [location.key]); // once per history entry
}

export function clearScrollMemoryForTest(): void {
  byEntry.clear();
  byPath.clear();
}
