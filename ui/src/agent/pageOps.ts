// The window operations "path" and "open" of every window: the route it shows, and showing a
// route for an agent unless the page is busy or the tour keeps the window on its own step.
import { currentPath, openRoute } from '../frame/window/navigator';
import { tourState } from '../frame/tour/tour';
import { pageBusy } from '../shared/pageBusy';
import type { WindowOps } from './windowOps';

export const TOUR_OPEN =
  "Varzo's first-run tour is open and keeps the window on its own step. Tell the user to finish or close the tour, then ask again.";
export const NOT_SHOWN = "The Varzo window did not show it (it may still be opening). Try again in a moment.";

export type OpenAnswer = { status: 'opened' } | { status: 'busy' } | { status: 'failed'; why: string };

export type PageSide = {
  path(): string;
  busy(): boolean;
  tourOpen(): boolean;
  /** Shows the route; answers whether the window now shows it. */
  show(route: string): Promise<boolean>;
};

export const windowPage: PageSide = {
  path: currentPath,
  busy: pageBusy,
  tourOpen: () => tourState.get().active,
  show: openRoute,
};

export async function openForAgent(args: unknown, page: PageSide): Promise<OpenAnswer> {
  const to = typeof (args as { to?: unknown } | null)?.to === 'string' ? (args as { to: string }).to : '';
  if (!to.startsWith('/')) return { status: 'failed', why: NOT_SHOWN };
  if (to !== page.path() && page.busy()) return { status: 'busy' };
  if (await page.show(to)) return { status: 'opened' };
  return { status: 'failed', why: page.tourOpen() ? TOUR_OPEN : NOT_SHOWN };
}

/** Registers "path" and "open" with the window's operations and listens for other windows' requests. */
export function installPageOps(ops: WindowOps, page: PageSide = windowPage): void {
  ops.register('path', () => page.path());
  ops.register('open', (args) => openForAgent(args, page));
  ops.install();
}
