// Matching filing candidates against the pages of the active volume.
import type { Node } from '../records';
import { titleKey } from '../store/links';
import type { FilingCandidate } from './reader';

export { titleKey };

/** Chapters trimmed, lower-cased, empty ones dropped, joined with "/". */
export function chapterKey(path: string | null | undefined): string {
  return (path ?? '').split('/').map((p) => p.trim().toLowerCase()).filter((p) => p !== '').join('/');
}

/** `chapterKey`, with "(uncategorized)" and "uncategorized" read as no chapter. */
export function chapterMatchKey(path: string | null | undefined): string {
  const key = chapterKey(path);
  return key === '(uncategorized)' || key === 'uncategorized' ? '' : key;
}

const words = (text: string) => new Set(text.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? []);

/** Jaccard similarity of the two texts' word sets; two empty sets give 1. */
export function wordSimilarity(a: string, b: string): number {
  const wa = words(a);
  const wb = words(b);
  if (wa.size === 0 && wb.size === 0) return 1;
  let shared = 0;
  for (const w of wa) if (wb.has(w)) shared++;
  return shared / (wa.size + wb.size - shared);
}

export const SKIP_SIMILARITY = 0.95;

export type PlanAction = 'new' | 'flag-new' | 'update' | 'skip';

export interface CandidatePlan {
  action: PlanAction;
  candidate: FilingCandidate;
  targetId?: string;
  targetProtected?: boolean;
  flag?: 'unclassified';
}

type MatchPage = Pick<Node, 'id' | 'title' | 'categoryPath' | 'bodyMd' | 'locked' | 'provenance'> & { aliases?: string[] };

export const isProtected = (p: Pick<Node, 'locked' | 'provenance'>): boolean =>
  p.locked || p.provenance === 'user_edited' || p.provenance === 'user_locked';

export function matchCandidate(candidate: FilingCandidate, pages: readonly MatchPage[]): CandidatePlan {
  const compare = (page: MatchPage): CandidatePlan => ({
    action: candidate.body_md.trim() !== '' && wordSimilarity(candidate.body_md, page.bodyMd) >= SKIP_SIMILARITY ? 'skip' : 'update',
    candidate,
    targetId: page.id,
    targetProtected: isProtected(page),
  });
  if (candidate.force_new) return { action: 'new', candidate };
  if (candidate.disposition === 'update' && candidate.target_id) {
    const target = pages.find((p) => p.id === candidate.target_id);
    if (target) return compare(target);
  }
  const chapter = chapterKey(candidate.category_path);
  if (chapter === '') return { action: 'flag-new', candidate, flag: 'unclassified' };
  const key = titleKey(candidate.title);
  const found = pages.find(
    (p) => chapterKey(p.categoryPath) === chapter && (titleKey(p.title) === key || (p.aliases ?? []).some((a) => titleKey(a) === key)),
  );
  return found ? compare(found) : { action: 'new', candidate };
}

export const STUB_PREFIX = 'stub_';

/** Plans in order; each new candidate joins the pool as a placeholder, so a repeat in one batch updates it. */
export function planFiling(candidates: readonly FilingCandidate[], pages: readonly MatchPage[]): CandidatePlan[] {
  const pool: MatchPage[] = [...pages];
  return candidates.map((c) => {
    const plan = matchCandidate(c, pool);
    if (plan.action === 'new' || plan.action === 'flag-new') {
      pool.push({
        id: STUB_PREFIX + c.title.toLowerCase().replace(/[\s\p{P}\p{S}]/gu, ''),
        title: c.title, categoryPath: c.category_path, bodyMd: c.body_md, locked: false, provenance: 'llm_unverified',
      });
    }
    return plan;
  });
}
