// What the page view decides without drawing: where its back control goes, the trail passed on
// along concept links, the chapter list, the pager's neighbours and when a view counts.
import type { Node, Tree } from '../records';
import { buildChapterTree, compareSortOrder, contentsOrder } from '../pages/chapters';
import { volumeOf } from '../store/volumes';

export type TrailEntry = { id: string; title: string };
export type From = 'graph' | 'report' | 'toc' | 'internalize' | 'ingest' | 'node';
export type NodeRouteState = { from?: From; viaTrail?: TrailEntry[]; edit?: boolean };
export type BackTarget = { route: string; labelKey: string; tooltip?: { key: string; title: string }; state?: NodeRouteState };

const TRAIL_LIMIT = 5;

const BY_FROM: Record<string, { route: string; labelKey: string }> = {
  graph: { route: '/', labelKey: 'nav.memoryState' },
  report: { route: '/?assistant=report', labelKey: 'nav.memoryReport' },
  toc: { route: '/toc', labelKey: 'nav.toc' },
  internalize: { route: '/internalize', labelKey: 'nav.internalize' },
  ingest: { route: '/ingest', labelKey: 'nav.ingest' },
};

/** The trail without pages that are gone or this one, cut to its last five entries. */
export function liveTrail(trail: readonly TrailEntry[] | undefined, isLive: (id: string) => boolean, self: string): TrailEntry[] {
  return (trail ?? []).filter((e) => e && e.id !== self && isLive(e.id)).slice(-TRAIL_LIMIT);
}

export function backTarget(state: NodeRouteState | null | undefined, isLive: (id: string) => boolean, self: string): BackTarget {
  const trail = liveTrail(state?.viaTrail, isLive, self);
  const last = trail[trail.length - 1];
  if (last) {
    return {
      route: `/node/${last.id}`,
      labelKey: 'node.back',
      tooltip: { key: 'node.backTo', title: last.title },
      state: { from: state?.from ?? 'node', viaTrail: trail.slice(0, -1) },
    };
  }
  return BY_FROM[state?.from ?? ''] ?? BY_FROM.toc!;
}

/** The state a concept link passes on: this page added to the trail, at most five kept. */
export function conceptState(state: NodeRouteState | null | undefined, page: Pick<Node, 'id' | 'title'>, isLive: (id: string) => boolean): NodeRouteState {
  const trail = [...liveTrail(state?.viaTrail, isLive, page.id), { id: page.id, title: page.title }].slice(-TRAIL_LIMIT);
  return { from: state?.from ?? 'node', viaTrail: trail };
}

/** The pages of the page's volume and chapter in chapter order. */
export function chapterPages(nodes: readonly Node[], page: Node): Node[] {
  return nodes.filter((n) => volumeOf(n) === volumeOf(page) && n.categoryPath === page.categoryPath).sort(compareSortOrder);
}

/** The previous and next page in contents order of the active volume; nothing outside it. */
export function pagerNeighbours(nodes: readonly Node[], tree: Tree | undefined, activeId: string, page: Node): { prev?: Node; next?: Node } {
  if (volumeOf(page) !== activeId) return {};
  const live = nodes.filter((n) => volumeOf(n) === activeId);
  const order = contentsOrder(buildChapterTree(live, [], tree?.categoryOrder ?? {}));
  const i = order.findIndex((n) => n.id === page.id);
  if (i < 0) return {};
  return { prev: order[i - 1], next: order[i + 1] };
}

export const DWELL_MS = 5000;

/**
 * The reading time of one page: it runs while the page is shown and not covered, and a view
 * counts when the page is left after 5 s in total.
 */
export class Dwell {
  private total = 0;
  private since: number | null = null;
  constructor(private readonly now: () => number) {}
  start(): void {
    if (this.since === null) this.since = this.now();
  }
  pause(): void {
    if (this.since !== null) this.total += this.now() - this.since;
    this.since = null;
  }
  elapsed(): number {
    return this.total + (this.since === null ? 0 : this.now() - this.since);
  }
  counts(): boolean {
    return this.elapsed() >= DWELL_MS;
  }
  restart(): void {
    this.total = 0;
    this.since = this.since === null ? null : this.now();
  }
}
