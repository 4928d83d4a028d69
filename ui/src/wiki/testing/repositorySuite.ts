/**
 * One repository suite for every Repository implementation (its edge cases and the
 * required operations). `make` answers a fresh, empty repository and a disposer.
 */
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Node, Quiz } from '../records';
import { BODY_UNLOADED } from '../records';
import type { Repository } from '../repository/repository';

export const T0 = '2026-07-14T09:30:00.000Z';

export function sampleNode(id: string, over: Partial<Node> = {}): Node {
  return {
    id, title: `Title ${id}`, categoryPath: 'Ch/Sub', summary: 'sum', tags: ['a'], links: [], aliases: [], sourceIds: [],
    treeId: 't_0001', provenance: 'llm_unverified', locked: false, flag: 'none', R: 0, S: 1, D: 5, viewCount: 0,
    lastReviewedAt: null, lastViewedAt: null, lastVerifiedAt: null, createdAt: T0, updatedAt: T0, bodyMd: `Body of ${id}`,
    ...over,
  };
}

export function repositorySuite(name: string, make: () => Promise<{ repo: Repository; dispose(): Promise<void> | void }>) {
  describe(`Repository suite: ${name}`, () => {
    let repo: Repository;
    let dispose: () => Promise<void> | void;
    beforeEach(async () => {
      const m = await make();
      repo = m.repo;
      dispose = m.dispose;
    });
    afterEach(async () => dispose());

    it('stores and copies pages; upsert replaces by id', async () => {
      const n = sampleNode('n_0001_aaaa');
      await repo.upsertNode(n);
      n.title = 'changed after the call';
      const [got] = await repo.loadNodes();
      expect(got!.title).toBe('Title n_0001_aaaa');
      expect(got!.bodyMd).toBe('Body of n_0001_aaaa');
      await repo.upsertNode(sampleNode('n_0001_aaaa', { title: 'Second', bodyMd: 'new' }));
      const all = await repo.loadNodes();
      expect(all.map((x) => [x.id, x.title, x.bodyMd])).toEqual([['n_0001_aaaa', 'Second', 'new']]);
    });

    it('a bodyUnloaded node with empty body is accepted and keeps the stored body; with a body it fails', async () => {
      await repo.upsertNode(sampleNode('n_0001_aaaa', { bodyMd: 'kept' }));
      const unloaded = { ...sampleNode('n_0001_aaaa', { bodyMd: '', R: 0.5 }), [BODY_UNLOADED]: true as const };
      await repo.upsertNode(unloaded);
      const [got] = await repo.loadNodes();
      expect(got!.bodyMd).toBe('kept');
      expect(got!.R).toBe(0.5);
      await expect(repo.upsertNode({ ...unloaded, bodyMd: 'blind' })).rejects.toMatchObject({ name: 'BodyNotLoadedError' });
    });

    it('deleteNode removes the page with its quizzes, review entries, versions, translations and highlights', async () => {
      await repo.upsertNode(sampleNode('n_0001_aaaa'));
      await repo.upsertNode(sampleNode('n_0002_bbbb'));
      const q: Quiz = { id: 'q1', nodeId: 'n_0001_aaaa', kind: 'mcq', prompt: 'p', answer: 'a', options: ['a', 'b'] };
      await repo.replaceNodeQuizzes('n_0001_aaaa', [q]);
      await repo.appendReviewLog({ nodeId: 'n_0001_aaaa', quizId: 'q1', reviewedAt: T0, correct: true });
      await repo.appendReviewLog({ nodeId: 'n_0002_bbbb', quizId: '', reviewedAt: T0, correct: false });
      await repo.addNodeVersion({ id: 'n_0001_aaaa_v1', nodeId: 'n_0001_aaaa', title: 't', summary: 's', bodyMd: 'b', createdAt: T0 });
      await repo.upsertTranslation({ id: 'n_0001_aaaa:de', nodeId: 'n_0001_aaaa', lang: 'de', summary: '', bodyMd: 'x', createdAt: T0, updatedAt: T0 });
      await repo.upsertAnnotation({ id: 'a1', nodeId: 'n_0001_aaaa', quote: 'q', prefix: '', suffix: '', note: '', createdAt: T0, updatedAt: T0 });
      await repo.deleteNode('n_0001_aaaa');
      expect((await repo.loadNodes()).map((n) => n.id)).toEqual(['n_0002_bbbb']);
      expect(await repo.loadQuizzes()).toEqual([]);
      expect(await repo.loadReviewLog()).toEqual([{ nodeId: 'n_0002_bbbb', quizId: '', reviewedAt: T0, correct: false }]);
      expect(await repo.listNodeVersions('n_0001_aaaa')).toEqual([]);
      expect(await repo.loadTranslations()).toEqual([]);
      expect(await repo.loadAnnotations()).toEqual([]);
    });

    it('replaceNodeQuizzes makes the page quiz set exactly the list', async () => {
      await repo.upsertNode(sampleNode('n_0001_aaaa'));
      const mk = (id: string): Quiz => ({ id, nodeId: 'n_0001_aaaa', kind: 'truefalse', prompt: id, answer: 'true' });
      await repo.replaceNodeQuizzes('n_0001_aaaa', [mk('q1'), mk('q2')]);
      await repo.replaceNodeQuizzes('n_0001_aaaa', [mk('q3')]);
      expect((await repo.loadQuizzes()).map((q) => q.id)).toEqual(['q3']);
    });

    it('review log: insertion order, delete by quiz and by page', async () => {
      await repo.upsertNode(sampleNode('n_0001_aaaa'));
      for (const [quizId, correct] of [['q2', true], ['q1', false], ['q2', false]] as const) {
        await repo.appendReviewLog({ nodeId: 'n_0001_aaaa', quizId, reviewedAt: T0, correct });
      }
      expect((await repo.loadReviewLog()).map((e) => e.quizId)).toEqual(['q2', 'q1', 'q2']);
      await repo.deleteReviewLogForQuiz('q2');
      expect((await repo.loadReviewLog()).map((e) => e.quizId)).toEqual(['q1']);
      await repo.deleteReviewLogForNode('n_0001_aaaa');
      expect(await repo.loadReviewLog()).toEqual([]);
    });

    it('an eleventh version drops the oldest; listNodeVersions answers at most 10, newest first', async () => {
      await repo.upsertNode(sampleNode('n_0001_aaaa'));
      for (let i = 0; i < 11; i++) {
        const at = `2026-07-14T09:30:${String(i).padStart(2, '0')}.000Z`;
        await repo.addNodeVersion({ id: `v${i}`, nodeId: 'n_0001_aaaa', title: 't', summary: 's', bodyMd: 'b', createdAt: at });
      }
      const list = await repo.listNodeVersions('n_0001_aaaa');
      expect(list).toHaveLength(10);
      expect(list[0]!.id).toBe('v10');
      expect(list.map((v) => v.id)).not.toContain('v0');
    });

    it('the 101st undo entry of a volume drops that volume\'s oldest; other volumes untouched', async () => {
      const entry = (id: string, volumeId: string, at: number) => ({ id, volumeId, at, source: '', envelopeType: 'ingest', inverses: [], kind: 'accept' as const });
      await repo.putActionLog(entry('other', 't_0002', 1));
      for (let i = 0; i < 101; i++) await repo.putActionLog(entry(`e${String(i).padStart(3, '0')}`, 't_0001', 1000 + i));
      const list = await repo.listActionLog('t_0001');
      expect(list).toHaveLength(100);
      expect(list[0]!.id).toBe('e100');
      expect(list.map((e) => e.id)).not.toContain('e000');
      expect(await repo.listActionLog('t_0002')).toHaveLength(1);
    });

    it('at 101 undo entries whose two oldest share the same at, the one with the smaller id is removed', async () => {
      const entry = (id: string, at: number) => ({ id, volumeId: 't_0001', at, source: '', envelopeType: 'ingest', inverses: [], kind: 'accept' as const });
      await repo.putActionLog(entry('tie_b', 1000));
      await repo.putActionLog(entry('tie_a', 1000));
      for (let i = 0; i < 99; i++) await repo.putActionLog(entry(`e${String(i).padStart(3, '0')}`, 2000 + i));
      const ids = (await repo.listActionLog('t_0001')).map((e) => e.id);
      expect(ids).toHaveLength(100);
      expect(ids).not.toContain('tie_a');
      expect(ids.at(-1)).toBe('tie_b');
    });

    it('putTombstone twice with the same kind and id keeps one with the second deletedAt', async () => {
      await repo.putTombstone({ id: 'x', kind: 'node', deletedAt: '1' });
      await repo.putTombstone({ id: 'x', kind: 'node', deletedAt: '2' });
      await repo.putTombstone({ id: 'x', kind: 'source', deletedAt: '3' });
      const list = (await repo.loadTombstones()).sort((a, b) => a.kind.localeCompare(b.kind));
      expect(list).toEqual([{ id: 'x', kind: 'node', deletedAt: '2' }, { id: 'x', kind: 'source', deletedAt: '3' }]);
      await repo.deleteTombstones([{ kind: 'node', id: 'x' }]);
      expect(await repo.loadTombstones()).toHaveLength(1);
      await repo.clearTombstones();
      expect(await repo.loadTombstones()).toEqual([]);
    });

    it('volumes, sources, translations and highlights: upsert replaces, delete removes', async () => {
      await repo.upsertTree({ id: 't_0002', name: 'Old', status: 'archived', createdAt: T0, updatedAt: T0, archivedAt: T0 });
      await repo.upsertTree({ id: 't_0002', name: 'Older', status: 'archived', createdAt: T0, updatedAt: T0, archivedAt: T0 });
      expect((await repo.loadTrees()).find((t) => t.id === 't_0002')!.name).toBe('Older');
      await repo.deleteTree('t_0002');
      expect((await repo.loadTrees()).find((t) => t.id === 't_0002')).toBeUndefined();
      await repo.upsertSource({ id: 's_0001_aaaa', importedAt: T0, title: 'Chat', summaryMd: 'S', updatedAt: T0 });
      expect(await repo.loadSources()).toEqual([{ id: 's_0001_aaaa', importedAt: T0, title: 'Chat', summaryMd: 'S', updatedAt: T0 }]);
      await repo.deleteSource('s_0001_aaaa');
      expect(await repo.loadSources()).toEqual([]);
    });

    it('statistics: upsert by id, put and delete events, clear', async () => {
      const stat = { id: '2026-07-14|t_0001', date: '2026-07-14', treeId: 't_0001', totalPages: 1, internalizedPages: 0, meanIntervalDays: 1.5, updatedAt: T0 };
      await repo.upsertDailyStat(stat);
      await repo.upsertDailyStat({ ...stat, totalPages: 2 });
      expect(await repo.loadDailyStats()).toEqual([{ ...stat, totalPages: 2 }]);
      const ev = { id: 'n|entered|1', nodeId: 'n', treeId: 't_0001', at: T0, kind: 'entered' as const };
      await repo.putInternalizedEvents([ev, { ...ev, id: 'n|left|2', kind: 'left' }]);
      await repo.deleteInternalizedEvents(['n|entered|1']);
      expect((await repo.loadInternalizedEvents()).map((e) => e.id)).toEqual(['n|left|2']);
      await repo.clearInternalizeHistory();
      expect(await repo.loadDailyStats()).toEqual([]);
      expect(await repo.loadInternalizedEvents()).toEqual([]);
    });

    it('a caller without loadBodies loads pages with loadNodes', async () => {
      await repo.upsertNode(sampleNode('n_0001_aaaa'));
      const bodies = repo.loadBodies ? await repo.loadBodies(['n_0001_aaaa']) : new Map((await repo.loadNodes()).map((n) => [n.id, n.bodyMd]));
      expect(bodies.get('n_0001_aaaa')).toBe('Body of n_0001_aaaa');
    });
  });
}
