// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Quiz } from '../records';
import { createWiki } from '../store';
import { createDesktopHarness } from '../testing/desktopHarness';
import { sampleNode, T0 } from '../testing/repositorySuite';
import { memoryStorage } from './storage';

const quiz = (nodeId: string): Quiz => ({ id: `${nodeId}_q1`, nodeId, kind: 'truefalse', prompt: 'Is it?', answer: 'true' });
const NOW = Date.parse('2026-08-01T00:00:00.000Z');

describe('memory store operations', () => {
  it('install the answer and write it; a quiz of a shelved page is edited only after its records load', async () => {
    const h = await createDesktopHarness();
    try {
      const repo = h.window();
      await repo.upsertTree({ id: 't_0002', name: 'Shelf', status: 'archived', createdAt: T0, updatedAt: T0 });
      await repo.upsertNode(sampleNode('n_0001_aaaa', { sortOrder: 1, S: 2 }));
      await repo.upsertNode(sampleNode('n_0002_aaaa', { sortOrder: 1, treeId: 't_0002' }));
      await repo.replaceNodeQuizzes('n_0001_aaaa', [quiz('n_0001_aaaa')]);
      await repo.replaceNodeQuizzes('n_0002_aaaa', [quiz('n_0002_aaaa')]);
      const wiki = createWiki({ repository: repo, now: () => NOW, storage: memoryStorage(), log: { error() {}, warn() {} } });
      await wiki.hydrate();

      const before = wiki.get().nodes;
      await wiki.gradeReview('n_0001_aaaa', true, 'n_0001_aaaa_q1');
      expect(wiki.get().nodes).not.toBe(before);
      expect(wiki.getNode('n_0001_aaaa')?.lastReviewedAt).toBe(new Date(NOW).toISOString());
      expect(wiki.attemptsForNode('n_0001_aaaa').map((e) => e.correct)).toEqual([true]);
      expect(await repo.loadReviewLogFor(['n_0001_aaaa'])).toHaveLength(1);

      expect(wiki.quizzesForNode('n_0002_aaaa')).toEqual([]);
      await wiki.updateQuiz({ ...quiz('n_0002_aaaa'), prompt: 'Is it really?' });
      expect(wiki.get().recordVolumes).toContain('t_0002');
      expect(wiki.quizzesForNode('n_0002_aaaa').map((q) => q.prompt)).toEqual(['Is it really?']);
      const stored = await repo.loadNodeRecords(['n_0002_aaaa']);
      expect(stored.quizzes.map((q) => q.prompt)).toEqual(['Is it really?']);
    } finally {
      await h.dispose();
    }
  });
});
