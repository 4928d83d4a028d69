// Small page and volume records for the filing tests.
import type { Node, Tree } from '../records';
import type { FilingCandidate } from './reader';

export function page(id: string, title: string, over: Partial<Node> = {}): Node {
  return {
    id, title, categoryPath: 'A', summary: '', tags: [], links: [], aliases: [], sourceIds: [], treeId: 't_0001',
    provenance: 'llm_unverified', locked: false, flag: 'none', R: 0.05, S: 1.5, D: 5, viewCount: 0,
    createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z', bodyMd: `Body of ${title}.`, ...over,
  };
}

export function candidate(title: string, over: Partial<FilingCandidate> = {}): FilingCandidate {
  return {
    title, category_path: 'A', summary: '', body_md: `New text about ${title}.`, links: [], tags: [], disposition: 'new',
    target_id: null, quizzes: [], ...over,
  };
}

export function volume(id: string, over: Partial<Tree> = {}): Tree {
  return { id, name: id, status: 'active', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z', ...over };
}

/** Deterministic "random" bytes: each draw counts up. */
export function countingBytes(): (n: number) => Uint8Array {
  let i = 0;
  return (n) => Uint8Array.from({ length: n }, () => i++ % 36);
}
