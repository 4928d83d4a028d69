import { describe, expect, it } from 'vitest';
import { MemoryRepository } from '../../repository/memoryRepository';
import { sampleNode } from '../../testing/repositorySuite';
import { createWiki } from '../../store';
import { memoryStorage } from '../storage';
import { seededShuffle } from '../quizzes';
import { pageDeck } from './PageQuizSection';

describe('a page deck', () => {
  it('puts the weakest quiz first, drops the source and reshuffles options per session', async () => {
    const page = sampleNode('n_0001_aaaa');
    const options = ['a', 'b', 'c', 'd', 'e'];
    const repo = new MemoryRepository({
      nodes: [page],
      quizzes: [
        { id: 'n_0001_aaaa_q0', nodeId: page.id, kind: 'mcq', prompt: 'p0', answer: 'a', options },
        { id: 'n_0001_aaaa_q1', nodeId: page.id, kind: 'mcq', prompt: 'p1', answer: 'a', options },
      ],
      reviewLog: [{ nodeId: page.id, quizId: 'n_0001_aaaa_q1', reviewedAt: '2026-07-13T00:00:00.000Z', correct: false }],
    });
    const wiki = createWiki({ repository: repo, now: () => Date.parse('2026-07-14T10:00:00.000Z'), storage: memoryStorage() });
    await wiki.hydrate();
    const one = pageDeck(wiki.getNode(page.id)!, wiki, 1000);
    const two = pageDeck(wiki.getNode(page.id)!, wiki, 2000);
    expect(one.map((q) => q.id)).toEqual(['n_0001_aaaa_q1', 'n_0001_aaaa_q0']);
    expect(one[0]!.source).toBeUndefined();
    expect(one[0]!.options).toEqual(seededShuffle(seededShuffle(options, 'n_0001_aaaa_q1'), '1000n_0001_aaaa_q1'));
    expect(two[0]!.options).not.toEqual(one[0]!.options);
    expect(pageDeck(wiki.getNode(page.id)!, wiki, 1000)).toEqual(one);
  });
});
