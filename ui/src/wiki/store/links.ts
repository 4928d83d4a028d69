// Page links of a volume, resolved from the pages' `links` by title key.
import type { Edge, Node } from '../records';
import { FIRST_VOLUME, volumeOf } from './volumes';

/** Lower case without whitespace, punctuation and symbols; when that leaves nothing, the trimmed lower-case text. */
export function titleKey(text: string): string {
  const key = text.toLowerCase().replace(/[\s\p{P}\p{S}]/gu, '');
  return key === '' ? text.trim().toLowerCase() : key;
}

/** Title key to page id over one volume's pages; a title beats an alias with the same key. */
export function titleIndex(pages: readonly Node[]): Map<string, string> {
  const aliases = new Map<string, string>();
  const titles = new Map<string, string>();
  for (const p of pages) {
    for (const a of p.aliases ?? []) {
      const k = titleKey(a);
      if (k && !aliases.has(k)) aliases.set(k, p.id);
    }
    const k = titleKey(p.title);
    if (k && !titles.has(k)) titles.set(k, p.id);
  }
  for (const [k, id] of titles) aliases.set(k, id);
  return aliases;
}

export function computeEdges(pages: readonly Node[]): Edge[] {
  const index = titleIndex(pages);
  const seen = new Set<string>();
  const out: Edge[] = [];
  for (const p of pages) {
    for (const link of p.links ?? []) {
      const dst = index.get(titleKey(link));
      if (!dst || dst === p.id) continue;
      const pair = [p.id, dst].sort().join('|');
      if (seen.has(pair)) continue;
      seen.add(pair);
      out.push({ srcId: p.id, dstId: dst, type: 'related' });
    }
  }
  return out;
}

const cache = new WeakMap<readonly Node[], Map<string, Edge[]>>();

/** The links of one volume, cached per page list and volume. */
export function volumeEdges(nodes: readonly Node[], volume: string = FIRST_VOLUME): Edge[] {
  let perVolume = cache.get(nodes);
  if (!perVolume) cache.set(nodes, (perVolume = new Map()));
  let edges = perVolume.get(volume);
  if (!edges) perVolume.set(volume, (edges = computeEdges(nodes.filter((n) => volumeOf(n) === volume))));
  return edges;
}

/** The links `volumeEdges` holds for this list and volume, if it worked them out. */
export function cachedVolumeEdges(nodes: readonly Node[], volume: string): Edge[] | undefined {
  return cache.get(nodes)?.get(volume);
}

/** Records `edges` as the links of this list's volume (known to be those of a list with the same pages there). */
export function keepVolumeEdges(nodes: readonly Node[], volume: string, edges: Edge[]): Edge[] {
  let perVolume = cache.get(nodes);
  if (!perVolume) cache.set(nodes, (perVolume = new Map()));
  perVolume.set(volume, edges);
  return edges;
}
