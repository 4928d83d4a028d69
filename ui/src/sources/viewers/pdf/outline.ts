// The outline in the panel: each entry's pages (from its page up to the next entry at its level
// or above), the entry that holds the current page, and the heading over a page.
import type { OutlineEntry } from './engine';

export type FlatEntry = { entry: OutlineEntry; depth: number; path: string; from: number | null; to: number | null };

/** Entries in document order with the pages each holds (last page inclusive). */
export function flattenOutline(entries: readonly OutlineEntry[], pageCount: number): FlatEntry[] {
  const out: FlatEntry[] = [];
  const walk = (items: readonly OutlineEntry[], depth: number, prefix: string, end: number) => {
    items.forEach((entry, i) => {
      const next = items.slice(i + 1).find((x) => x.page !== null)?.page;
      const to = next !== undefined && next !== null ? Math.max(entry.page ?? next, next - 1) : end;
      const path = `${prefix}${i}`;
      out.push({ entry, depth, path, from: entry.page, to: entry.page === null ? null : to });
      walk(entry.items, depth + 1, `${path}.`, to);
    });
  };
  walk(entries, 0, '', pageCount);
  return out;
}

/** The deepest entry that holds `page`: the last one in document order starting at or before it. */
export function currentEntry(flat: readonly FlatEntry[], page: number): string | null {
  let found: FlatEntry | null = null;
  for (const f of flat) if (f.from !== null && f.from <= page && (f.to ?? f.from) >= page && (!found || f.from >= found.from!)) found = f;
  return found?.path ?? null;
}

/** How many of the pages' highlights fall within an entry's pages. */
export function countIn(f: FlatEntry, pages: readonly number[]): number {
  if (f.from === null) return 0;
  return pages.filter((p) => p >= f.from! && p <= (f.to ?? f.from!)).length;
}
