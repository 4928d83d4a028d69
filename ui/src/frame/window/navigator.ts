// The window's own navigation as other features use it: the current path, a navigate function,
// and opening a route with the window brought forward.
import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { windowApi, windows } from '../../desktop/windows';
import { windowLabel } from './label';

type Navigate = (path: string) => void;

let navigate: Navigate | null = null;
let path = typeof location === 'undefined' ? '/' : location.pathname;
const waiters = new Set<() => void>();

export function currentPath(): string {
  return path;
}

/** Called once by the layout with the path it shows (the page behind an overlay, if one is open). */
export function useAppNavigator(shownPath: string): void {
  const nav = useNavigate();
  useEffect(() => {
    navigate = (p) => void nav(p);
    return () => {
      navigate = null;
    };
  }, [nav]);
  useEffect(() => {
    path = shownPath;
    windows.setRoute(shownPath).catch(() => {});
    for (const w of [...waiters]) w();
  }, [shownPath]);
}

export async function bringWindowForward(): Promise<void> {
  const label = windowLabel();
  const found = await windows.focus(label).catch(() => false);
  if (found) return;
  await windowApi.unminimize(label).catch(() => {});
  await windowApi.setFocus(label).catch(() => {});
}

export const ROUTE_WAIT_MS = 2000;
export const ROUTE_SETTLE_MS = 300;

/** Shows `target` in this window; answers whether the window now shows it. */
export async function openRoute(target: string): Promise<boolean> {
  const nav = navigate;
  if (!nav) return false;
  await bringWindowForward();
  if (path === target) return true;
  const before = path;
  const changed = new Promise<void>((resolve) => {
    const done = () => {
      if (path === before) return;
      waiters.delete(done);
      resolve();
    };
    waiters.add(done);
    setTimeout(() => {
      waiters.delete(done);
      resolve();
    }, ROUTE_WAIT_MS);
  });
  nav(target);
  await changed;
  await new Promise((r) => setTimeout(r, ROUTE_SETTLE_MS));
  return path === target;
}
