// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createWiki } from '../store';
import { MemoryRepository } from '../repository/memoryRepository';
import { memoryStorage } from '../memory/storage';
import { page, volume } from '../filing/fixtures';
import { computeEdges } from '../store/links';
import { demoSeed, demoVolume } from './demo';
import { DEMO_CHAPTERS } from './content';

describe('demoVolume', () => {
  const v = demoVolume();
  it('has every count of the sample wiki', () => {
    const ids = v.nodes.map((n) => n.id);
    expect(ids).toEqual(Array.from({ length: 88 }, (_, i) => `n_${String(i + 1).padStart(4, '0')}`));
    const chapters = new Set(v.nodes.map((n) => n.categoryPath));
    expect(chapters.size).toBe(22);
    expect(new Set([...chapters].map((c) => c.split('/')[0]))).toEqual(new Set(['Cloud', 'Platform', 'MLOps', 'LLMOps', 'CICD']));
    expect(v.nodes.every((n) => n.provenance === 'llm_unverified' && n.createdAt === '2026-06-12T09:00:00.000Z')).toBe(true);
    expect(v.sources.map((s) => s.id)).toEqual(Array.from({ length: 15 }, (_, i) => `s_${String(i + 1).padStart(4, '0')}`));
    expect(v.sources.every((s) => s.importedAt >= '2026-02-10' && s.importedAt <= '2026-06-12T23')).toBe(true);
    expect([v.nodes.filter((n) => n.sourceIds.length === 1).length, v.nodes.filter((n) => n.sourceIds.length === 2).length]).toEqual([84, 4]);
    const sourceIds = new Set(v.sources.map((s) => s.id));
    expect(v.nodes.every((n) => n.sourceIds.every((id) => sourceIds.has(id)))).toBe(true);
    expect(v.edges).toHaveLength(155);
    expect(new Set(v.edges.map((e) => `${e.srcId}>${e.dstId}`)).size).toBe(155);
    expect(v.edges.every((e) => e.type === 'related' && e.srcId !== e.dstId)).toBe(true);
    // The pages' own links name the same 155 pairs.
    expect(computeEdges(v.nodes).map((e) => `${e.srcId}>${e.dstId}`).sort()).toEqual(v.edges.map((e) => `${e.srcId}>${e.dstId}`).sort());
    expect(v.quizzes).toHaveLength(273);
    expect(['mcq', 'truefalse', 'cloze'].map((k) => v.quizzes.filter((q) => q.kind === k).length)).toEqual([91, 91, 91]);
    const perPage = ids.map((id) => v.quizzes.filter((q) => q.nodeId === id).length);
    expect([perPage.filter((c) => c === 3).length, perPage.filter((c) => c === 6).length, perPage[87]]).toEqual([83, 4, 0]);
    expect(v.quizzes.every((q) => q.id.startsWith(q.nodeId + '_q'))).toBe(true);
    expect(v.nodes.filter((n) => n.lastReviewedAt).length).toBe(52);
    expect(v.reviewLog).toHaveLength(159);
    expect(v.reviewLog.every((e) => e.correct && v.nodes.find((n) => n.id === e.nodeId)!.lastReviewedAt === e.reviewedAt)).toBe(true);
    expect(v.nodes.filter((n) => n.flag === 'mergeable')).toHaveLength(2);
    expect(v.tree).toMatchObject({ id: 't_0001', name: '', status: 'active', createdAt: '2026-06-12T09:00:00.000Z' });
  });

  it('asks only quizzes that can be answered: the answer among the options and the blank in the prompt', () => {
    for (const q of v.quizzes) {
      if (q.kind === 'truefalse') expect(['true', 'false']).toContain(q.answer);
      else expect(q.options).toContain(q.answer);
      if (q.kind === 'cloze') expect(q.prompt).toContain('____');
      if (q.options) expect(new Set(q.options).size).toBe(q.options.length);
    }
    for (const c of DEMO_CHAPTERS) for (const [, idea, word] of c.pages) expect(idea).toMatch(new RegExp(`\\b${word}\\b`));
  });

  it('fills a memory repository with its links, quizzes and answers', async () => {
    const repo = new MemoryRepository(demoSeed());
    expect([(await repo.loadNodes()).length, (await repo.loadEdges()).length, (await repo.loadQuizzes()).length, (await repo.loadReviewLog()).length]).toEqual([88, 155, 273, 159]);
  });
});

describe('importDemoSeed', () => {
  async function store() {
    const repo = new MemoryRepository({
      trees: [volume('t_0001'), volume('t_0002', { status: 'archived' })],
      nodes: [page('n_0003_abcd', 'Mine'), page('n_0009_trsh', 'Gone', { deletedAt: '2026-12-09T00:00:00.000Z' })],
      sources: [{ id: 's_0002_xyzw', importedAt: '2026-01-01T00:00:00.000Z', summaryMd: '', updatedAt: '2026-01-01T00:00:00.000Z' }],
    });
    const wiki = createWiki({ repository: repo, storage: memoryStorage(), now: () => Date.parse('2026-12-10T00:00:00.000Z'), log: { error() {}, warn() {} } });
    await wiki.hydrate();
    return { wiki, repo };
  }

  it('numbers the copies after the wiki\'s pages and sources, twice one after the other', async () => {
    const { wiki, repo } = await store();
    await wiki.importDemoSeed();
    await wiki.importDemoSeed();
    const pages = (await repo.loadNodes()).filter((n) => n.title !== 'Mine' && n.title !== 'Gone');
    expect(pages).toHaveLength(176);
    const numbers = pages.map((n) => Number(/^n_(\d{4})_[0-9a-z]{4}$/.exec(n.id)![1])).sort((a, b) => a - b);
    expect(numbers).toEqual(Array.from({ length: 176 }, (_, i) => 10 + i));
    const sources = (await repo.loadSources()).map((s) => s.id).filter((id) => id !== 's_0002_xyzw');
    expect(sources.map((id) => Number(id.slice(2, 6))).sort((a, b) => a - b)).toEqual(Array.from({ length: 30 }, (_, i) => 3 + i));
    const first = pages.find((n) => n.id.startsWith('n_0010_'))!;
    expect(first).toMatchObject({ title: 'Well-architected reviews', treeId: 't_0001', links: [], createdAt: '2026-06-12T09:00:00.000Z', sourceIds: [expect.stringMatching(/^s_0003_/)] });
    const quizzes = await repo.loadQuizzes();
    expect(quizzes).toHaveLength(546);
    expect(quizzes.filter((q) => q.nodeId === first.id).map((q) => q.id)).toEqual([0, 1, 2].map((i) => `${first.id}_q${i}`));
    expect(await repo.loadReviewLog()).toEqual([]);
    expect(wiki.get().nodes).toHaveLength(177);
  });

  it('keeps a full active volume under its limit', async () => {
    const pages = Array.from({ length: 413 }, (_, i) => page(`n_${String(i + 1).padStart(4, '0')}_aaaa`, `P${i}`));
    const repo = new MemoryRepository({ trees: [volume('t_0001')], nodes: pages });
    const wiki = createWiki({ repository: repo, storage: memoryStorage(), log: { error() {}, warn() {} } });
    await wiki.hydrate();
    await expect(wiki.importDemoSeed()).rejects.toThrow('active_volume_cap_exceeded');
    expect(await repo.loadNodes()).toHaveLength(413);
  });
});
