// Wiki search and page resolution: ranking the active volume's pages for a query, shelf
// matches, resolving a name to one page, listing and finding volumes.
import type { Node, Tree } from '../records';
import { collator } from '../memory/planner';
import { volumeOf } from '../store/volumes';
import {
  chapterKey, foldText, foldWithMap, markdownPlainText, ngramSimilarity, titleKey, unfoldSpan, bareTitleKey,
} from './textKeys';

export type SearchPage = Pick<Node, 'id' | 'title' | 'categoryPath' | 'summary' | 'treeId'> &
  Partial<Pick<Node, 'aliases' | 'bodyMd' | 'deletedAt'>>;

export interface Split {
  before: string;
  match: string;
  after: string;
}

export interface SearchHit<P extends SearchPage = SearchPage> {
  page: P;
  score: number;
  title?: Split;
  snippet?: Split;
}

interface Folded {
  /** `titleKey` of the title and of each alias. */
  keys: string[];
  title: string;
  aliases: string[];
  summary: string;
  plain: string;
  plainFolded: string;
}

// Plain and folded texts of a page record; records are replaced, never changed, on edits.
const foldedCache = new WeakMap<object, Folded>();

export function foldedPage(page: SearchPage): Folded {
  let f = foldedCache.get(page);
  if (!f) {
    const plain = markdownPlainText(page.bodyMd ?? '');
    f = {
      keys: [page.title, ...(page.aliases ?? [])].map(titleKey),
      title: foldText(page.title),
      aliases: (page.aliases ?? []).map(foldText),
      summary: foldText(page.summary ?? ''),
      plain,
      plainFolded: foldText(plain),
    };
    foldedCache.set(page, f);
  }
  return f;
}

const isLive = (p: SearchPage) => p.deletedAt == null || p.deletedAt === '';

/** `text` split around the first occurrence of `probe` in its folded form (`folded`). */
function splitAt(text: string, folded: string, probe: string): Split | null {
  const at = probe === '' ? -1 : folded.indexOf(probe);
  if (at < 0) return null;
  const [s, e] = unfoldSpan(text, at, at + probe.length);
  return { before: text.slice(0, s), match: text.slice(s, e), after: text.slice(e) };
}

function snippet(text: string, folded: string, probe: string): Split | null {
  const at = folded.indexOf(probe);
  if (at < 0) return null;
  const [s, e] = unfoldSpan(text, at, at + probe.length);
  const from = Math.max(0, s - 40);
  const to = Math.min(text.length, e + 80);
  let before = text.slice(from, s);
  let after = text.slice(e, to);
  if (from > 0) before = '…' + before.replace(/^\s+/u, '');
  if (to < text.length) after = after.replace(/\s+$/u, '') + '…';
  return { before, match: text.slice(s, e), after };
}

function snippetOf(page: SearchPage, f: Folded, probe: string): Split | undefined {
  if (f.plainFolded.includes(probe)) return snippet(f.plain, f.plainFolded, probe) ?? undefined;
  const summary = page.summary ?? '';
  const { folded } = foldWithMap(summary);
  return snippet(summary, folded, probe) ?? undefined;
}

function titleSplit(page: SearchPage, f: Folded, q: string, words: string[]): Split {
  return splitAt(page.title, f.title, q) ?? splitAt(page.title, f.title, words[0] ?? '') ?? { before: page.title, match: '', after: '' };
}

export function searchQuery(query: string): { folded: string; key: string; words: string[] } {
  const folded = foldText(query.trim()).replace(/\s+/gu, ' ');
  return { folded, key: titleKey(query), words: folded === '' ? [] : folded.split(' ') };
}

interface Scored<P> {
  page: P;
  score: number;
  /** What is marked: the title, a snippet around `probe`, or nothing. */
  show: 'title' | 'snippet' | 'none';
  probe: string;
}

/** Scores one page for a prepared query; null when it is no hit. */
function score<P extends SearchPage>(page: P, q: ReturnType<typeof searchQuery>): Scored<P> | null {
  const f = foldedPage(page);
  const { folded, key, words } = q;
  const many = words.length >= 2;
  const title = (n: number): Scored<P> => ({ page, score: n, show: 'title', probe: folded });
  if (f.keys.includes(key)) return title(100);
  if (f.title.startsWith(folded)) return title(90);
  if (f.title.includes(folded)) return title(80);
  if (many && words.every((w) => f.title.includes(w))) return title(70);
  if (f.aliases.some((a) => a.includes(folded))) return { page, score: 60, show: 'none', probe: folded };
  if (f.plainFolded.includes(folded) || f.summary.includes(folded)) return { page, score: 40, show: 'snippet', probe: folded };
  if (many) {
    const inAny = (w: string) =>
      f.title.includes(w) || f.summary.includes(w) || f.plainFolded.includes(w) || f.aliases.some((a) => a.includes(w));
    if (words.every(inAny)) {
      const probe = words.find((w) => f.plainFolded.includes(w) || f.summary.includes(w)) ?? words[0]!;
      return { page, score: 30, show: 'snippet', probe };
    }
  }
  return null;
}

/** The hit as shown: its title or snippet split around the match (computed only for kept hits). */
function shown<P extends SearchPage>(s: Scored<P>, q: ReturnType<typeof searchQuery>): SearchHit<P> {
  const hit: SearchHit<P> = { page: s.page, score: s.score };
  if (s.show === 'title') hit.title = titleSplit(s.page, foldedPage(s.page), q.folded, q.words);
  else if (s.show === 'snippet') {
    const sn = snippetOf(s.page, foldedPage(s.page), s.probe);
    if (sn) hit.snippet = sn;
  }
  return hit;
}

/** Scores and marks one page for a prepared query; null when it is no hit. */
export function scorePage<P extends SearchPage>(page: P, q: ReturnType<typeof searchQuery>): SearchHit<P> | null {
  const s = score(page, q);
  return s ? shown(s, q) : null;
}

export function compareHits(a: Pick<SearchHit, 'page' | 'score'>, b: Pick<SearchHit, 'page' | 'score'>): number {
  return b.score - a.score || a.page.title.length - b.page.title.length || collator.compare(a.page.title, b.page.title);
}

export interface SearchLimits {
  active: number;
  shelf: number;
}

/** Ranked hits of the active volume and the best shelf matches. */
export function searchWiki<P extends SearchPage>(
  pages: readonly P[],
  activeTreeId: string,
  query: string,
  limits: SearchLimits = { active: 30, shelf: 5 },
): { active: SearchHit<P>[]; shelf: P[] } {
  const q = searchQuery(query);
  if (q.folded === '') return { active: [], shelf: [] };
  const hits: Scored<P>[] = [];
  for (const p of pages) {
    if (!isLive(p) || volumeOf(p) !== activeTreeId) continue;
    const h = score(p, q);
    if (h) hits.push(h);
  }
  hits.sort(compareHits);
  return {
    active: hits.slice(0, limits.active).map((h) => shown(h, q)),
    shelf: searchShelf(pages, activeTreeId, query, [], limits.shelf).map((h) => h.page),
  };
}

/** Pages of shelved volumes that match a name or one of its other names. */
export function searchShelf<P extends SearchPage>(
  pages: readonly P[],
  activeTreeId: string,
  query: string,
  aka: readonly string[] = [],
  limit = 10,
): { page: P; score: number }[] {
  const names = [query, ...aka].map((n) => n.trim()).filter((n) => n !== '');
  if (names.length === 0) return [];
  const keys = names.map(titleKey);
  const words = [
    ...new Set(
      names.flatMap((n) => n.toLowerCase().split(/[\s,;/]+/u)).filter((w) => w.length >= 2),
    ),
  ];
  const out: { page: P; score: number }[] = [];
  for (const p of pages) {
    if (!isLive(p) || volumeOf(p) === activeTreeId) continue;
    const own = [p.title, ...(p.aliases ?? [])].map(titleKey);
    let score: number;
    if (own.some((k) => keys.includes(k))) score = 1;
    else if (own.some((k) => keys.some((n) => n.length >= 2 && k.includes(n)))) score = 0.8;
    else {
      const hay = [p.title, p.categoryPath, p.summary ?? '', ...(p.aliases ?? [])].join(' ').toLowerCase();
      const share = words.length === 0 ? 0 : words.filter((w) => hay.includes(w)).length / words.length;
      const best = Math.max(...names.map((n) => ngramSimilarity(n, p.title)));
      score = Math.max(0.6 * share, best >= 0.3 ? 0.6 * best : 0);
    }
    if (score >= 0.3) out.push({ page: p, score });
  }
  out.sort((a, b) => b.score - a.score);
  return out.slice(0, limit);
}

export type Resolution<P> =
  | { kind: 'found'; page: P; shelved: boolean; alsoOnShelf: P[] }
  | { kind: 'ambiguous'; candidates: P[]; shelved: boolean }
  | { kind: 'none'; near: P[] };

/** One page for a title and its other names, in the active volume first, then on the shelf. */
export function resolvePage<P extends SearchPage>(
  pages: readonly P[],
  activeTreeId: string,
  want: { title: string; aka?: readonly string[]; categoryPath?: string | null },
): Resolution<P> {
  const names = [want.title, ...(want.aka ?? [])].filter((n) => typeof n === 'string' && n.trim() !== '');
  const keys = new Set(names.map(titleKey).filter((k) => k !== ''));
  if (keys.size === 0) return { kind: 'none', near: [] };
  const chapter = want.categoryPath != null && want.categoryPath.trim() !== '' ? chapterKey(want.categoryPath) : null;
  const live = pages.filter(isLive);
  const matches = (p: P) =>
    [p.title, ...(p.aliases ?? [])].some((t) => keys.has(titleKey(t))) && (chapter === null || chapterKey(p.categoryPath) === chapter);
  const active = live.filter((p) => volumeOf(p) === activeTreeId && matches(p));
  const shelf = live.filter((p) => volumeOf(p) !== activeTreeId && matches(p));
  if (active.length === 1) return { kind: 'found', page: active[0]!, shelved: false, alsoOnShelf: shelf };
  if (active.length > 1) return { kind: 'ambiguous', candidates: active, shelved: false };
  if (shelf.length === 1) return { kind: 'found', page: shelf[0]!, shelved: true, alsoOnShelf: [] };
  if (shelf.length > 1) return { kind: 'ambiguous', candidates: shelf, shelved: true };
  const near = live
    .map((p) => ({ p, sim: Math.max(...names.map((n) => ngramSimilarity(n, p.title))), active: volumeOf(p) === activeTreeId }))
    .filter((x) => x.sim >= 0.3)
    .sort((a, b) => Number(b.active) - Number(a.active) || b.sim - a.sim)
    .slice(0, 5)
    .map((x) => x.p);
  return { kind: 'none', near };
}

export interface VolumeSummary {
  id: string;
  name: string;
  active: boolean;
  pageCount: number;
  topChapters: { chapter: string; pages: number }[];
  createdAt: string;
  archivedAt: string | null;
}

export const UNCATEGORIZED_CHAPTER = '(uncategorized)';

export function summarizeVolumes(
  volumes: readonly Tree[],
  pages: readonly SearchPage[],
  activeTreeId: string,
  top = 5,
): VolumeSummary[] {
  const byVolume = new Map<string, SearchPage[]>();
  for (const p of pages) {
    if (!isLive(p)) continue;
    const v = volumeOf(p);
    const list = byVolume.get(v);
    if (list) list.push(p);
    else byVolume.set(v, [p]);
  }
  const out = volumes.map((t): VolumeSummary => {
    const own = byVolume.get(t.id) ?? [];
    const counts = new Map<string, number>();
    for (const p of own) {
      const first = (p.categoryPath ?? '').split('/')[0]!.trim() || UNCATEGORIZED_CHAPTER;
      counts.set(first, (counts.get(first) ?? 0) + 1);
    }
    const topChapters = [...counts]
      .map(([chapter, n], i) => ({ chapter, pages: n, i }))
      .sort((a, b) => b.pages - a.pages || a.i - b.i)
      .slice(0, top)
      .map(({ chapter, pages: n }) => ({ chapter, pages: n }));
    return {
      id: t.id, name: t.name, active: t.id === activeTreeId, pageCount: own.length, topChapters,
      createdAt: t.createdAt, archivedAt: t.archivedAt ?? null,
    };
  });
  return out.sort((a, b) => {
    if (a.active !== b.active) return a.active ? -1 : 1;
    const x = a.archivedAt ?? '';
    const y = b.archivedAt ?? '';
    return x < y ? 1 : x > y ? -1 : 0;
  });
}

/** Volumes by id, else by name key, else by a name key containing the text's. */
export function findVolumes<T extends Pick<Tree, 'id' | 'name'>>(volumes: readonly T[], text: string): T[] {
  const t = text.trim();
  if (t === '') return [];
  const byId = volumes.filter((v) => v.id === t);
  if (byId.length) return byId;
  const key = bareTitleKey(t);
  if (key === '') return [];
  const exact = volumes.filter((v) => bareTitleKey(v.name ?? '') === key);
  if (exact.length) return exact;
  return volumes.filter((v) => bareTitleKey(v.name ?? '').includes(key));
}
