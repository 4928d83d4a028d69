// The active volume and the active set.
import type { Node, Tree } from '../records';

export const FIRST_VOLUME = 't_0001';

export const volumeOf = (n: Pick<Node, 'treeId'>): string => n.treeId || FIRST_VOLUME;

/** The first active volume with live pages, else the first active one, else the first volume. */
export function chooseActiveVolume(trees: readonly Tree[], live: readonly Node[]): string {
  return activeVolumeAmong(trees, new Set(live.map(volumeOf)));
}

/** `chooseActiveVolume` given the volumes that hold live pages. */
export function activeVolumeAmong(trees: readonly Tree[], withPages: ReadonlySet<string>): string {
  const active = trees.filter((t) => t.status === 'active');
  return (active.find((t) => withPages.has(t.id)) ?? active[0])?.id ?? FIRST_VOLUME;
}

/** The active volume and every volume whose status is "active". */
export function activeSet(trees: readonly Tree[], activeId: string): Set<string> {
  return new Set([activeId, ...trees.filter((t) => t.status === 'active').map((t) => t.id)]);
}
