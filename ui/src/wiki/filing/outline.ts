// The before/after outline of a changeset's structural operations: the touched chapters of the
// active volume, each with its pages before and after the checked operations.
import type { Node, Tree } from '../records';
import { buildChapterTree, compareSortOrder, normalizeCategoryPath, type ChapterNode } from '../pages/chapters';
import { STRUCTURAL_KINDS, placeAmongSiblings, resolvePageRef } from './envelopes';

type Obj = Record<string, unknown>;

export type OutlineMark = 'added' | 'moved' | 'deleted' | 'same';

export interface OutlineEntry {
  /** the page's id; for an added page "+" and the operation's position */
  id: string;
  title: string;
  mark: OutlineMark;
  /** positions of the operations that rewrite the body or change the quizzes (after side) */
  rewrite?: number;
  quiz?: number;
}

export interface OutlineChapter {
  path: string;
  depth: number;
  before: OutlineEntry[];
  after: OutlineEntry[];
}

interface Placed {
  id: string;
  title: string;
  categoryPath: string;
  mark: OutlineMark;
  rewrite?: number;
  quiz?: number;
}

/** Whether any of the operations is structural, so the outline is shown. */
export const hasStructural = (ops: readonly { op: Obj }[]) => ops.some(({ op }) => typeof op.kind === 'string' && STRUCTURAL_KINDS.has(op.kind));

/** The outline of the checked operations (position and operation, in order) over the active pages. */
export function changesetOutline(ops: readonly { index: number; op: Obj }[], pages: readonly Node[], tree?: Pick<Tree, 'emptyCategories' | 'categoryOrder'>): OutlineChapter[] {
  const before = new Map<string, Placed[]>();
  for (const p of [...pages].sort(compareSortOrder)) {
    const list = before.get(p.categoryPath) ?? [];
    list.push({ id: p.id, title: p.title, categoryPath: p.categoryPath, mark: 'same' });
    before.set(p.categoryPath, list);
  }
  const after = new Map([...before].map(([k, v]) => [k, v.map((x) => ({ ...x }))]));
  const touched = new Set<string>();
  const live = () => [...after.values()].flat().filter((x) => x.mark !== 'deleted');
  const find = (ref: unknown) => {
    const id = resolvePageRef(live(), ref);
    return id ? live().find((x) => x.id === id) : undefined;
  };
  const take = (x: Placed) => {
    const list = after.get(x.categoryPath)!;
    list.splice(list.indexOf(x), 1);
  };
  const put = (x: Placed, path: string, position?: Obj) => {
    const list = after.get(path) ?? [];
    const siblings = list.filter((y) => y.mark !== 'deleted');
    const place = placeAmongSiblings(siblings, position);
    const anchor = siblings[place.index];
    list.splice(anchor ? list.indexOf(anchor) : list.length, 0, x);
    after.set(path, list);
    x.categoryPath = path;
    touched.add(path);
  };

  for (const { index, op } of ops) {
    switch (op.kind) {
      case 'move': {
        const page = find(op.target);
        if (!page) break;
        touched.add(page.categoryPath);
        const dest = typeof op.to_category_path === 'string' ? normalizeCategoryPath(op.to_category_path) : page.categoryPath;
        take(page);
        if (page.mark === 'same') page.mark = 'moved';
        put(page, dest, typeof op.position === 'object' && op.position ? (op.position as Obj) : undefined);
        break;
      }
      case 'rename': {
        const page = find(op.target);
        if (!page) break;
        touched.add(page.categoryPath);
        if (typeof op.new_title === 'string' && op.new_title.trim() !== '') page.title = op.new_title.trim();
        const path = typeof op.new_category_path === 'string' ? normalizeCategoryPath(op.new_category_path) : page.categoryPath;
        if (path !== page.categoryPath) {
          take(page);
          if (page.mark === 'same') page.mark = 'moved';
          put(page, path);
        }
        break;
      }
      case 'delete': {
        const page = find(op.target);
        if (!page) break;
        page.mark = 'deleted';
        touched.add(page.categoryPath);
        break;
      }
      case 'merge': {
        const from = find(op.from);
        const into = find(op.into);
        if (!from || !into || from === into) break;
        from.mark = 'deleted';
        into.rewrite = index;
        touched.add(from.categoryPath);
        touched.add(into.categoryPath);
        break;
      }
      case 'add_page': {
        const node = (op.node ?? {}) as Obj;
        const title = typeof node.title === 'string' ? node.title.trim() : '';
        if (!title) break;
        const path = normalizeCategoryPath(typeof node.category_path === 'string' ? node.category_path : '');
        put({ id: `+${index}`, title, categoryPath: path, mark: 'added' }, path);
        break;
      }
      case 'update_page': {
        const page = find(op.target);
        if (page && typeof op.body_md === 'string') {
          page.rewrite = index;
          touched.add(page.categoryPath);
        }
        break;
      }
      case 'edit_quizzes': {
        const page = find(op.target);
        if (page) {
          page.quiz = index;
          touched.add(page.categoryPath);
        }
        break;
      }
    }
  }

  // The touched chapters with their parents, in the volume's chapter order.
  const shown = new Set<string>();
  for (const path of touched) {
    const parts = path.split('/');
    for (let k = 1; k <= parts.length; k++) shown.add(parts.slice(0, k).join('/'));
  }
  type Slot = Pick<Node, 'id' | 'updatedAt' | 'categoryPath'>;
  const fresh: Slot[] = [...after.keys()].filter((path) => !before.has(path)).map((categoryPath) => ({ id: `+${categoryPath}`, updatedAt: '', categoryPath }));
  const tree0 = buildChapterTree<Slot>([...pages, ...fresh], tree?.emptyCategories ?? [], tree?.categoryOrder ?? {});
  const ordered: { path: string; depth: number }[] = [];
  const visit = (node: ChapterNode<Slot>, depth: number) => {
    for (const c of node.children.values()) {
      if (shown.has(c.path)) ordered.push({ path: c.path, depth });
      visit(c, depth + 1);
    }
  };
  visit(tree0, 0);
  if (shown.has('')) ordered.push({ path: '', depth: 0 });

  const entry = (x: Placed): OutlineEntry => ({
    id: x.id, title: x.title, mark: x.mark,
    ...(x.rewrite !== undefined ? { rewrite: x.rewrite } : {}),
    ...(x.quiz !== undefined ? { quiz: x.quiz } : {}),
  });
  return ordered.map(({ path, depth }) => ({
    path,
    depth,
    before: (before.get(path) ?? []).map((x) => {
      const now = [...after.values()].flat().find((y) => y.id === x.id);
      return { id: x.id, title: x.title, mark: now && now.mark !== 'same' ? now.mark : 'same' };
    }),
    after: (after.get(path) ?? []).map(entry),
  }));
}
