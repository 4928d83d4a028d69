// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { filingStore, page } from '../filing/fixtures';
import { shelfTitleMatches } from './shelve';

describe('archiveActiveTree', () => {
  it('shelves the active volume, starts an empty one and stamps reviewed pages', async () => {
    const { wiki, repo } = await filingStore({
      nodes: [page('n_0001_aaaa', 'A'), page('n_0002_bbbb', 'B')],
      reviewLog: [{ nodeId: 'n_0001_aaaa', quizId: '', reviewedAt: '2026-06-01T00:00:00.000Z', correct: true }],
    });
    const id = await wiki.archiveActiveTree(' Spring ');
    expect(id).toMatch(/^t_0002_/);
    const s = wiki.get();
    expect(s.activeTreeId).toBe(id);
    expect(s.trees.map((t) => [t.id === id ? 'new' : t.id, t.status, t.name])).toEqual([['t_0001', 'archived', 'Spring'], ['new', 'active', '']]);
    expect((await repo.loadTrees()).length).toBe(2);
    expect(s.nodes.find((n) => n.id === 'n_0001_aaaa')!.lastReviewedAt).toBeTruthy();
    expect(s.nodes.find((n) => n.id === 'n_0002_bbbb')!.lastReviewedAt ?? null).toBeNull();
    expect(await wiki.archiveActiveTree()).toBeNull();
  });

  it('lists shelved pages sharing a title or alias', () => {
    const pages = [page('n_1', 'Heap', { treeId: 't_0001' }), page('n_2', 'Stack', { treeId: 't_0002', aliases: ['LIFO'] }), page('n_3', 'heap!', { treeId: 't_0003' })];
    const m = shelfTitleMatches(pages, 't_0001', ['Heap', 'lifo', '', 'None']);
    expect([...m.entries()].map(([k, v]) => [k, v.map((p) => p.id)])).toEqual([['Heap', ['n_3']], ['lifo', ['n_2']]]);
  });
});
