// What the wiki tools read of the current volume: its outline in chapter order, the chapters
// line, the read limit, and the pages waiting in pending saves of the agent inbox.
import type { Node } from '../../../wiki/records';
import type { WikiState } from '../../../wiki/store';
import { volumeOf } from '../../../wiki/store/volumes';
import { buildChapterTree, contentsOrder } from '../../../wiki/pages/chapters';
import { normaliseCandidate, type FilingCandidate } from '../../../wiki/filing/reader';
import { chapterKey, titleKey } from '../../../wiki/filing/match';
import { UNCATEGORIZED_CHAPTER } from '../../../wiki/contents/search';
import { isBodyUnloaded } from '../../../wiki/repository/repository';

export const READ_LIMIT = 150_000;
export const READ_LIMIT_NOTE =
  '\n\n[Cut here: this answer is longer than 150,000 characters, so what is shown is an excerpt. Do not use it to rewrite the page; read a single page or a smaller chapter instead.]';
export const WAITING_MARK = '(waiting for review, not accepted yet)';

/** A tool text cut at the read limit, with the excerpt note; pairs of surrogates are never split. */
export function readLimit(text: string, limit = READ_LIMIT): string {
  if (text.length <= limit) return text;
  let end = limit;
  const code = text.charCodeAt(end - 1);
  if (code >= 0xd800 && code <= 0xdbff) end--;
  return text.slice(0, end) + READ_LIMIT_NOTE;
}

/** The live pages of the current volume in its chapter order. */
export function activePages(s: Pick<WikiState, 'nodes' | 'trees' | 'activeTreeId'>): Node[] {
  const tree = s.trees.find((t) => t.id === s.activeTreeId);
  const own = s.nodes.filter((n) => volumeOf(n) === s.activeTreeId && !n.deletedAt);
  return contentsOrder(buildChapterTree(own, tree?.emptyCategories ?? [], tree?.categoryOrder ?? {}));
}

/** The current volume as the tools read it, with what they derive from it computed once. */
export type VolumeView = {
  pages: readonly Node[];
  /** Whether every page's body is in memory. */
  bodiesLoaded: boolean;
  /** The chapters line of the volume's pages. */
  chaptersLine(): string;
  /** The volume's distinct chapters in order. */
  chapters(): readonly string[];
  /** The pages whose title or an alias has the key, in chapter order. */
  titled(key: string): readonly Node[];
};

type Source = Pick<WikiState, 'nodes' | 'trees' | 'activeTreeId'>;
const views = new WeakMap<readonly Node[], { trees: Source['trees']; activeTreeId: Source['activeTreeId']; view: VolumeView }>();

const once = <T>(make: () => T): (() => T) => {
  let value: { v: T } | null = null;
  return () => (value ??= { v: make() }).v;
};

/**
 * The view of the store state `s`. The store replaces its page list, volume list or active
 * volume on every change, so a view is reused exactly while all three are the same objects.
 */
export function volumeView(s: Source): VolumeView {
  const known = views.get(s.nodes);
  if (known && known.trees === s.trees && known.activeTreeId === s.activeTreeId) return known.view;
  const pages = activePages(s);
  const chapters = once(() => distinctChapters(pages.map((p) => p.categoryPath)));
  const byTitle = once(() => {
    const index = new Map<string, Node[]>();
    for (const p of pages) {
      for (const key of new Set([p.title, ...(p.aliases ?? [])].map(titleKey))) {
        const list = index.get(key);
        if (list) list.push(p);
        else index.set(key, [p]);
      }
    }
    return index;
  });
  const view: VolumeView = {
    pages,
    bodiesLoaded: pages.every((p) => !isBodyUnloaded(p)),
    chapters,
    chaptersLine: once(() => chaptersLine(chapters())),
    titled: (key) => byTitle().get(key) ?? [],
  };
  views.set(s.nodes, { trees: s.trees, activeTreeId: s.activeTreeId, view });
  return view;
}

export const chapterOf = (path: string) => path.trim() || UNCATEGORIZED_CHAPTER;
export const topCategory = (path: string) => path.split('/')[0]!.trim() || UNCATEGORIZED_CHAPTER;
export const quoted = (s: string) => `"${s}"`;
export const plural = (n: number, one: string, many = one + 's') => (n === 1 ? one : many);

/** Distinct chapter paths (first spelling of each, compared without case), in the given order. */
export function distinctChapters(paths: Iterable<string>): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const p of paths) {
    const key = chapterKey(p);
    if (key === '' || seen.has(key)) continue;
    seen.add(key);
    out.push(p);
  }
  return out;
}

/** "Chapters in this wiki: …" with up to 40 chapters; empty when there are none. */
export function chaptersLine(paths: readonly string[]): string {
  const all = distinctChapters(paths);
  if (all.length === 0) return '';
  const shown = all.slice(0, 40).map(quoted).join(', ');
  const more = all.length > 40 ? `, and ${all.length - 40} more` : '';
  return `Chapters in this wiki: ${shown}${more}. File a new page under one of these when it fits.`;
}

export type Waiting = FilingCandidate & { inboxId: string; newerVersion: boolean };

/** Pages inside pending saves, newest first, each once by title and chapter. */
export function waitingPages(saves: readonly { id: string; payload: unknown }[], accepted: readonly Pick<Node, 'title' | 'categoryPath'>[]): Waiting[] {
  if (saves.length === 0) return [];
  const acceptedKeys = new Set(accepted.map((p) => pageKey(p.title, p.categoryPath)));
  const seen = new Set<string>();
  const out: Waiting[] = [];
  for (const save of saves) {
    const nodes = (save.payload as { nodes?: unknown }).nodes;
    if (!Array.isArray(nodes)) continue;
    for (const raw of nodes) {
      const c = normaliseCandidate(raw);
      if (!c) continue;
      const key = pageKey(c.title, c.category_path);
      if (seen.has(key)) continue;
      seen.add(key);
      out.push({ ...c, inboxId: save.id, newerVersion: acceptedKeys.has(key) });
    }
  }
  return out;
}

/** The key of a page: its normalised title, a zero character and its normalised chapter. */
export const pageKey = (title: string, chapter: string) => `${titleKey(title)}\u0000${chapterKey(chapter)}`;
