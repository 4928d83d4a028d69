// Merging one page into another: the survivor takes the new body, both pages' sources, links,
// quizzes and answers; the absorbed page leaves with a tombstone and a merge redirect.
import type { Node, Quiz, ReviewEntry } from '../records';
import { backdateReview } from '../memory/model';
import type { WikiCore } from '../store/wikiStore';
import { volumeEdges } from '../store/links';
import { normalizeCategoryPath } from './chapters';

export interface MergeOptions {
  newTitle?: string;
  newPath?: string;
  /** Pages the user edited may be merged; locked ones never. */
  allowUserEdited?: boolean;
}

const union = (a: readonly string[], b: readonly string[]) => [...new Set([...a, ...b])];

function nextNumber(pageId: string, quizzes: readonly Quiz[]): number {
  const prefix = pageId + '_q';
  return quizzes.reduce((m, q) => {
    const rest = q.id.startsWith(prefix) ? q.id.slice(prefix.length) : '';
    return /^\d+$/.test(rest) ? Math.max(m, Number(rest) + 1) : m;
  }, 0);
}

export function mergeActions(core: WikiCore, hooks: { captureVersion?(page: Node): void | Promise<void> } = {}) {
  const { get, set } = core;
  const repo = () => core.currentRepository();

  async function mergeNodes(survivorId: string, absorbedId: string, newBody: string, opts: MergeOptions = {}): Promise<void> {
    await core.ensureBodies([survivorId, absorbedId]);
    const S0 = core.getNode(survivorId);
    const A0 = core.getNode(absorbedId);
    if (!S0 || !A0) throw new Error(`mergeNodes: node not found (${survivorId} / ${absorbedId})`);
    const refused = (n: Node) => (opts.allowUserEdited ? n.locked : n.locked || n.provenance === 'user_edited');
    if (refused(S0) || refused(A0)) throw new Error(`mergeNodes: node is protected (${opts.allowUserEdited ? 'locked' : 'locked / user_edited'})`);
    await core.ensurePageRecords([survivorId, absorbedId]);
    const s = get();
    const S = core.getNode(survivorId)!;
    const A = core.getNode(absorbedId)!;
    const sQuizzes = s.quizzes.filter((q) => q.nodeId === S.id);
    const aQuizzes = s.quizzes.filter((q) => q.nodeId === A.id);
    let n = nextNumber(S.id, sQuizzes);
    const renamed = new Map<string, string>();
    const moved: Quiz[] = aQuizzes.map((q) => {
      const id = `${S.id}_q${n++}`;
      renamed.set(q.id, id);
      return { ...q, id, nodeId: S.id };
    });
    const answers: ReviewEntry[] = [];
    for (const e of s.reviewLog) {
      if (e.nodeId !== A.id) continue;
      if (!e.quizId || e.quizId.startsWith('__node_')) answers.push({ ...e, nodeId: S.id, quizId: `__node_${S.id}` });
      else if (renamed.has(e.quizId)) answers.push({ ...e, nodeId: S.id, quizId: renamed.get(e.quizId)! });
    }
    const now = core.now();
    const next: Node = {
      ...S,
      bodyMd: newBody,
      ...(opts.newTitle?.trim() ? { title: opts.newTitle.trim() } : {}),
      ...(opts.newPath !== undefined ? { categoryPath: normalizeCategoryPath(opts.newPath) } : {}),
      sourceIds: union(S.sourceIds, A.sourceIds),
      links: union(S.links, A.links),
      flag: 'none',
      provenance: 'llm_unverified',
      updatedAt: core.stampNow(),
      lastReviewedAt: backdateReview(S, now),
    };
    await hooks.captureVersion?.(S);
    const quizzes = [...sQuizzes, ...moved];
    set((cur) => {
      const nodes = cur.nodes.filter((x) => x.id !== A.id).map((x) => (x.id === S.id ? next : x));
      return {
        nodes,
        edges: volumeEdges(nodes, cur.activeTreeId),
        quizzes: [...cur.quizzes.filter((q) => q.nodeId !== S.id && q.nodeId !== A.id), ...quizzes],
        reviewLog: [...cur.reviewLog.filter((e) => e.nodeId !== A.id), ...answers],
        translations: cur.translations.filter((t) => t.nodeId !== A.id),
        annotations: cur.annotations.filter((t) => t.nodeId !== A.id),
        mergeRedirects: { ...cur.mergeRedirects, [A.id]: S.id },
      };
    });
    await repo().replaceNodeQuizzes(S.id, quizzes);
    for (const e of answers) await repo().appendReviewLog(e);
    await repo().upsertNode(next);
    await repo().deleteNode(A.id);
    await repo().putTombstone({ id: A.id, kind: 'node', deletedAt: core.stampNow() });
  }

  return { mergeNodes };
}
