/** Small records for the sync tests. */
import type { DailyStat, Node, Quiz, Tree } from '../records';
import { emptyDocument, type KnowledgeBaseExport } from '../sync/normalForm';

export const T = (hhmm: string, day = '2026-07-14') => `${day}T${hhmm}:00.000Z`;

export function page(id: string, over: Partial<Node> = {}): Node {
  return {
    id, title: `Title ${id}`, categoryPath: 'Ch', summary: '', tags: [], links: [], aliases: [], sourceIds: [],
    treeId: 't_0001', provenance: 'llm_unverified', locked: false, flag: 'none', R: 0, S: 1, D: 5, viewCount: 0,
    lastReviewedAt: null, lastViewedAt: null, lastVerifiedAt: null, prevBodyMd: null, sortOrder: 1,
    createdAt: T('08:00'), updatedAt: T('09:00'), bodyMd: `Body of ${id}`, ...over,
  };
}

export function volume(id: string, over: Partial<Tree> = {}): Tree {
  return { id, name: '', status: 'active', createdAt: T('07:00'), updatedAt: T('07:00'), ...over };
}

export function quiz(id: string, nodeId: string, over: Partial<Quiz> = {}): Quiz {
  return { id, nodeId, kind: 'truefalse', prompt: `Is ${id} true?`, answer: 'true', ...over };
}

export function day(date: string, treeId: string, over: Partial<DailyStat> = {}): DailyStat {
  return { id: `${date}|${treeId}`, date, treeId, totalPages: 1, internalizedPages: 0, meanIntervalDays: 1, updatedAt: T('20:00', date), ...over };
}

export function doc(over: Partial<KnowledgeBaseExport> = {}): KnowledgeBaseExport {
  return { ...emptyDocument(), trees: [volume('t_0001')], ...over };
}
