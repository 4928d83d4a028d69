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

import { createWiki } from '../store';
import { MemoryRepository, type MemorySeed } from '../repository/memoryRepository';
import { memoryStorage } from '../memory/storage';
import type { InboxItem, LocalInbox, ResolveStatus } from './inboxCore';
import type { FilingDeps } from './context';

/** An agent inbox over rows in memory, as the `agent_inbox` table keeps them. */
export class FakeLocalInbox implements LocalInbox {
  rows: (InboxItem & { status: string })[] = [];
  reopened = new Set<string>();
  add(item: Omit<InboxItem, 'source' | 'createdAt'> & Partial<InboxItem>): InboxItem {
    const full = { source: 'claude', createdAt: '2026-06-01T00:00:00.000Z', ...item };
    this.rows.push({ ...full, status: 'pending' });
    return full;
  }
  async items(): Promise<InboxItem[]> {
    return this.rows
      .filter((r) => r.status === 'pending')
      .map(({ status: _s, ...r }) => ({ ...r, ...(this.reopened.has(r.id) ? { handledBefore: true } : {}) }));
  }
  async resolve(id: string, status: ResolveStatus) {
    const r = this.rows.find((x) => x.id === id);
    if (r) r.status = status;
  }
  async reopen(id: string) {
    const r = this.rows.find((x) => x.id === id);
    if (r) r.status = 'pending';
    this.reopened.add(id);
  }
  async rewrite(id: string, payload: unknown) {
    const r = this.rows.find((x) => x.id === id);
    if (r && r.status === 'pending') r.payload = payload;
  }
  status(id: string) {
    return this.rows.find((x) => x.id === id)?.status;
  }
}

let uuidCounter = 0;

/** A hydrated store on a memory repository with a fake agent inbox. */
export async function filingStore(seed: MemorySeed = {}, deps: FilingDeps = {}) {
  const repo = new MemoryRepository({ trees: [volume('t_0001')], ...seed });
  const local = new FakeLocalInbox();
  const storage = memoryStorage();
  let clock = Date.parse('2026-06-10T12:00:00.000Z');
  const errors: string[] = [];
  const wiki = createWiki(
    { repository: repo, storage, now: () => (clock += 1000), log: { error: (m) => errors.push(m), warn: (m) => errors.push(m) } },
    {},
    { localInbox: () => local, uuid: () => `uuid-${++uuidCounter}`, mainWindow: true, ...deps },
  );
  await wiki.hydrate();
  return { wiki, repo, local, storage, errors };
}
