// Chapter paths, the order of pages in a chapter and the chapter tree of a volume.
import type { Node } from '../records';

export const MAX_CATEGORY_DEPTH = 2;
/** The gap between neighbouring sort keys of new and renumbered pages. */
export const SORT_STEP = 1_000_000;

/** Trims every part, drops empty parts and keeps at most two. */
export function normalizeCategoryPath(path: string | null | undefined): string {
  return (path ?? '')
    .split('/')
    .map((p) => p.trim())
    .filter((p) => p !== '')
    .slice(0, MAX_CATEGORY_DEPTH)
    .join('/');
}

/** Whether `path` is `chapter` or lies below it. */
export function isUnderPath(path: string, chapter: string): boolean {
  return path === chapter || path.startsWith(chapter + '/');
}

type Sortable = Pick<Node, 'id' | 'updatedAt'> & { sortOrder?: number };

/** `sortOrder` when finite, else the time of `updatedAt`, else 0. */
export function effectiveSortOrder(page: Omit<Sortable, 'id'>): number {
  if (typeof page.sortOrder === 'number' && Number.isFinite(page.sortOrder)) return page.sortOrder;
  const t = Date.parse(page.updatedAt);
  return Number.isFinite(t) ? t : 0;
}

export function compareSortOrder(a: Sortable, b: Sortable): number {
  const d = effectiveSortOrder(a) - effectiveSortOrder(b);
  if (d !== 0) return d < 0 ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

export interface ChapterNode<P extends Sortable = Node> {
  /** The last part of the path; "" for the root. */
  name: string;
  /** "" for the root. */
  path: string;
  children: Map<string, ChapterNode<P>>;
  /** Pages whose path is exactly this one, in chapter order. */
  pages: P[];
}

function chapter<P extends Sortable>(name: string, path: string): ChapterNode<P> {
  return { name, path, children: new Map(), pages: [] };
}

function walk<P extends Sortable>(root: ChapterNode<P>, path: string): ChapterNode<P> {
  let node = root;
  if (path === '') return node;
  for (const part of path.split('/')) {
    let next = node.children.get(part);
    if (!next) {
      next = chapter(part, node.path === '' ? part : node.path + '/' + part);
      node.children.set(part, next);
    }
    node = next;
  }
  return node;
}

function orderChildren<P extends Sortable>(node: ChapterNode<P>, order: Readonly<Record<string, number>>): void {
  const kids = [...node.children.values()];
  const key = (c: ChapterNode<P>) => (Object.hasOwn(order, c.path) && Number.isFinite(order[c.path]) ? order[c.path]! : undefined);
  kids.sort((a, b) => {
    const ka = key(a);
    const kb = key(b);
    if (ka !== undefined && kb !== undefined) return ka - kb;
    if (ka !== undefined) return -1;
    if (kb !== undefined) return 1;
    return 0;
  });
  node.children = new Map(kids.map((c) => [c.name, c]));
  for (const c of kids) orderChildren(c, order);
}

/** The chapter tree of `pages`; empty chapters come after those with pages, then `categoryOrder` applies. */
export function buildChapterTree<P extends Sortable & { categoryPath: string }>(
  pages: readonly P[],
  emptyCategories: readonly string[] = [],
  categoryOrder: Readonly<Record<string, number>> = {},
): ChapterNode<P> {
  const root = chapter<P>('', '');
  const touched = new Set<ChapterNode<P>>();
  for (const p of pages) {
    const node = walk(root, p.categoryPath);
    node.pages.push(p);
    touched.add(node);
  }
  for (const node of touched) node.pages.sort(compareSortOrder);
  for (const path of emptyCategories) walk(root, path);
  orderChildren(root, categoryOrder);
  return root;
}

/** Every chapter's pages before its sub-chapters', chapters in order, the uncategorized pages last. */
export function contentsOrder<P extends Sortable>(root: ChapterNode<P>): P[] {
  const out: P[] = [];
  const visit = (node: ChapterNode<P>) => {
    out.push(...node.pages);
    for (const c of node.children.values()) visit(c);
  };
  for (const c of root.children.values()) visit(c);
  out.push(...root.pages);
  return out;
}

/** The first live page a chain of merges leads to from `id`; null when `id` is a page or none is. */
export function resolveMergeRedirect(id: string, pages: readonly { id: string }[], redirects: Readonly<Record<string, string>>): string | null {
  const ids = new Set(pages.map((p) => p.id));
  if (ids.has(id)) return null;
  const seen = new Set([id]);
  for (let at = redirects[id]; at !== undefined && !seen.has(at); at = redirects[at]) {
    if (ids.has(at)) return at;
    seen.add(at);
  }
  return null;
}
