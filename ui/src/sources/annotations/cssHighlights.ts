// The named CSS highlights of file highlights in plain text and code: "varzo-file-" and the
// colour (one per colour) and "varzo-file-note" (those with a note). The names belong to the
// whole page, so every open pane hands in its own ranges and the page's highlights are their union.
import { HIGHLIGHT_COLORS } from '../../shared/annotations/colors';

type Registry = { set(name: string, h: unknown): void; delete(name: string): void };
const registry = (): Registry | null => (globalThis.CSS as unknown as { highlights?: Registry } | undefined)?.highlights ?? null;
const HighlightClass = () => (globalThis as unknown as { Highlight?: new (...r: Range[]) => unknown }).Highlight;

export const FILE_HIGHLIGHT_NAMES = [...HIGHLIGHT_COLORS.map((c) => `varzo-file-${c}`), 'varzo-file-note'] as const;

const panes = new Map<object, ReadonlyMap<string, readonly Range[]>>();

function sync(): void {
  const h = registry();
  const H = HighlightClass();
  if (!h || !H) return;
  for (const name of FILE_HIGHLIGHT_NAMES) {
    const ranges = [...panes.values()].flatMap((p) => p.get(name) ?? []);
    if (ranges.length) h.set(name, new H(...ranges));
    else h.delete(name);
  }
}

/** Shows a pane's ranges by highlight name, in place of what it showed before. */
export function showPaneHighlights(pane: object, byName: ReadonlyMap<string, readonly Range[]>): void {
  panes.set(pane, byName);
  sync();
}

export function clearPaneHighlights(pane: object): void {
  if (panes.delete(pane)) sync();
}
