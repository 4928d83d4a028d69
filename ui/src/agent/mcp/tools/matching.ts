// Concept matching of a query against page titles, other names, summaries and chapters, shared by
// the wiki reading tools, the save check and the translation lookup.
import { foldText, looseText } from '../../../wiki/contents/textKeys';

export type ConceptEntry = { title: string; aliases?: readonly string[]; summary?: string; categoryPath: string };
export type ConceptHit<E> = { entry: E; score: number; nameHit: boolean };

const CJK = /[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff66-\uff9f]+/gu;

/** The normalised form of a text for matching: case, accents and punctuation folded. */
export const matchText = (text: string): string => foldText(looseText(text));

type Tokens = { latin: string[]; cjk: string[] };

/** CJK runs as single characters or overlapping pairs; the rest split at white space. */
export function tokenise(text: string): Tokens {
  const norm = matchText(text);
  const cjk = new Set<string>();
  for (const run of norm.match(CJK) ?? []) {
    const chars = [...run];
    if (chars.length === 1) cjk.add(chars[0]!);
    else for (let i = 0; i + 1 < chars.length; i++) cjk.add(chars[i]! + chars[i + 1]!);
  }
  const latin = new Set(norm.replace(CJK, ' ').split(/\s+/u).filter((t) => t !== ''));
  return { latin: [...latin], cjk: [...cjk] };
}

type Prepared = { text: string; tokens: Tokens };
const prepare = (text: string): Prepared => ({ text: matchText(text), tokens: tokenise(text) });

/** How much of `target` the query covers, 0 to 1, and the raw sum of matched tokens. */
function coverage(query: Tokens, target: Prepared, common: ReadonlySet<string>): { cover: number; matched: number } {
  const count = query.latin.length + query.cjk.length;
  if (count === 0 || target.text === '') return { cover: 0, matched: 0 };
  let sum = 0;
  for (const q of query.latin) {
    if (q.length >= 3) {
      if (target.text.includes(q)) sum += 1;
      else if (target.tokens.latin.some((t) => t.length >= 4 && !common.has(t) && q.includes(t) && q.length - t.length >= 2)) sum += 0.5;
    } else if (target.tokens.latin.includes(q)) sum += 1;
  }
  for (const q of query.cjk) if (target.text.includes(q)) sum += 1;
  return { cover: Math.min(1, sum / count), matched: sum };
}

function nameScore(name: Prepared, query: Prepared, common: ReadonlySet<string>): number {
  const { cover } = coverage(query.tokens, name, common);
  if (cover <= 0) return 0;
  let score = 3 * cover + 0.5 * coverage(name.tokens, query, common).cover;
  if ([...query.text].length > 1 && (name.text.includes(query.text) || query.text.includes(name.text))) score += 1.5;
  if (name.text === query.text) score += 4;
  return score;
}

const topCategory = (path: string) => path.split('/')[0]!.trim();

/** Entries matching the query, best first. */
export function matchConcepts<E extends ConceptEntry>(
  query: string,
  entries: readonly E[],
  options: { category?: string | null; limit?: number } = {},
): ConceptHit<E>[] {
  const q = prepare(query);
  if (q.tokens.latin.length + q.tokens.cjk.length === 0) return [];
  const category = options.category?.trim() ? matchText(options.category) : null;
  const scoped = category === null
    ? entries
    : entries.filter((e) => matchText(topCategory(e.categoryPath)) === category || matchText(e.categoryPath).includes(category));

  // Tokens found in most entries are common words: they give no half credit.
  const seen = new Map<string, number>();
  for (const e of scoped) {
    const all = tokenise([e.title, ...(e.aliases ?? []), e.summary ?? '', e.categoryPath].join(' ')).latin;
    for (const t of all) seen.set(t, (seen.get(t) ?? 0) + 1);
  }
  const bound = Math.max(2, scoped.length / 2);
  const common = new Set([...seen].filter(([, n]) => n > bound).map(([t]) => t));

  const hits: ConceptHit<E>[] = [];
  for (const e of scoped) {
    const names = [e.title, ...(e.aliases ?? [])].map((n) => nameScore(prepare(n), q, common));
    const best = Math.max(0, ...names);
    const summary = coverage(q.tokens, prepare(e.summary ?? ''), common);
    const chapter = coverage(q.tokens, prepare(e.categoryPath), common);
    const total = best + 1.5 * summary.cover + chapter.cover;
    const nameHit = best > 0;
    const counts = nameHit || summary.cover >= 0.25 || chapter.cover >= 0.25 || summary.matched >= 2 || chapter.matched >= 2;
    if (total > 0 && counts) hits.push({ entry: e, score: total, nameHit });
  }
  hits.sort((a, b) => b.score - a.score);
  return hits.slice(0, options.limit ?? 15);
}
