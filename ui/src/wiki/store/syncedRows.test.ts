// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MemoryRepository } from '../repository/memoryRepository';
import { isBodyUnloaded } from '../repository/repository';
import type { DesktopRepository } from '../repository/desktopRepository';
import { memoryStorage } from '../memory/storage';
import type { Quiz, Tree } from '../records';
import { createDesktopHarness, type DesktopHarness } from '../testing/desktopHarness';
import { sampleNode, T0 } from '../testing/repositorySuite';
import { createWiki } from '.';

const tree = (id: string, status: Tree['status'] = 'active'): Tree => ({ id, name: id, status, createdAt: T0, updatedAt: T0 });
const quiz = (nodeId: string, n = 1): Quiz => ({ id: `${nodeId}_q${n}`, nodeId, kind: 'truefalse', prompt: `p${n}`, answer: 'true' });
const NOW = Date.parse('2026-08-01T00:00:00.000Z');

function recordingLog() {
  const lines: string[] = [];
  return { lines, error: (m: string) => void lines.push(m), warn: (m: string) => void lines.push(m) };
}

describe('applySyncedRows', () => {
  let h: DesktopHarness;
  let mine: DesktopRepository;
  let other: DesktopRepository;
  beforeEach(async () => {
    h = await createDesktopHarness();
    mine = h.window('main');
    other = h.window('win-1');
    await mine.upsertTree(tree('t_0001'));
    await mine.upsertTree(tree('t_0002', 'archived'));
    for (const id of ['n_0001_aaaa', 'n_0002_aaaa', 'n_0003_aaaa']) await mine.upsertNode(sampleNode(id, { sortOrder: 1 }));
    await mine.upsertNode(sampleNode('n_0004_aaaa', { treeId: 't_0002', sortOrder: 1 }));
    await mine.replaceNodeQuizzes('n_0001_aaaa', [quiz('n_0001_aaaa')]);
    await mine.appendReviewLog({ nodeId: 'n_0002_aaaa', quizId: 'n_0002_aaaa_q1', reviewedAt: T0, correct: true });
  });
  afterEach(async () => h.dispose());

  const wikiOn = (repository: DesktopRepository | MemoryRepository, log = recordingLog()) =>
    createWiki({ repository, now: () => NOW, storage: memoryStorage(), log });

  it('reads back only the changed rows: edited, new, deleted pages, their records and answers', async () => {
    const wiki = wikiOn(mine);
    await wiki.hydrate();
    const generation = wiki.loadGeneration();
    await other.upsertNode(sampleNode('n_0001_aaaa', { title: 'Renamed', bodyMd: 'New body', sortOrder: 1 }));
    await other.upsertNode(sampleNode('n_0005_aaaa', { links: ['Renamed'] })); // no sort order: seeded
    await other.deleteNode('n_0003_aaaa');
    await other.replaceNodeQuizzes('n_0002_aaaa', [quiz('n_0002_aaaa'), quiz('n_0002_aaaa', 2)]);
    await other.appendReviewLog({ nodeId: 'n_0002_aaaa', quizId: 'n_0002_aaaa_q2', reviewedAt: '2026-07-20T00:00:00.000Z', correct: false });
    const listed: string[] = [];
    const read = mine.loadRowsById.bind(mine);
    mine.loadRowsById = async (req) => (listed.push(...(req.nodes ?? [])), read(req));

    await wiki.applySyncedRows({
      nodes: ['n_0001_aaaa', 'n_0005_aaaa', 'n_0003_aaaa'], records: ['n_0002_aaaa'], reviewLog: ['n_0002_aaaa'], sources: false, stats: false,
    });

    const s = wiki.get();
    expect(listed.sort()).toEqual(['n_0001_aaaa', 'n_0003_aaaa', 'n_0005_aaaa']);
    expect(wiki.loadGeneration()).toBe(generation + 1);
    expect(s.nodes.map((n) => n.id)).toEqual(['n_0001_aaaa', 'n_0002_aaaa', 'n_0004_aaaa', 'n_0005_aaaa']);
    expect(wiki.getNode('n_0001_aaaa')).toMatchObject({ title: 'Renamed', bodyMd: 'New body' });
    expect(wiki.getNode('n_0005_aaaa')?.bodyMd).toBe('Body of n_0005_aaaa');
    expect(isBodyUnloaded(wiki.getNode('n_0004_aaaa')!)).toBe(true);
    expect(s.edges).toEqual([{ srcId: 'n_0005_aaaa', dstId: 'n_0001_aaaa', type: 'related' }]);
    expect(s.quizzes.map((q) => q.id).sort()).toEqual(['n_0001_aaaa_q1', 'n_0002_aaaa_q1', 'n_0002_aaaa_q2']);
    expect(s.reviewLog.map((e) => e.quizId).sort()).toEqual(['n_0002_aaaa_q1', 'n_0002_aaaa_q2']);
    expect(s.recordVolumes).toEqual(['t_0001']);
    // the seeded order of the new page is written back
    await mine.idle();
    const stored = (await mine.loadNodeIndex()).find((n) => n.id === 'n_0005_aaaa');
    expect(stored?.sortOrder).toBe(Date.parse(T0));
  });

  it('follows a volume switch: the new active volume gets bodies and records, the old one is stripped', async () => {
    const wiki = wikiOn(mine);
    await wiki.hydrate();
    await other.replaceNodeQuizzes('n_0004_aaaa', [quiz('n_0004_aaaa')]);
    await other.upsertTree({ ...tree('t_0001', 'archived'), archivedAt: T0 });
    await other.upsertTree(tree('t_0002'));

    await wiki.applySyncedRows({ nodes: [], records: [], reviewLog: [], sources: false, stats: false });

    const s = wiki.get();
    expect(s.activeTreeId).toBe('t_0002');
    expect(s.recordVolumes).toEqual(['t_0002']);
    expect(wiki.getNode('n_0004_aaaa')?.bodyMd).toBe('Body of n_0004_aaaa');
    expect(isBodyUnloaded(wiki.getNode('n_0001_aaaa')!)).toBe(true);
    expect(s.quizzes.map((q) => q.id)).toEqual(['n_0004_aaaa_q1']);
  });

  it('takes a whole load without by-id reads, before hydration, or after a failed read-back', async () => {
    const memory = new MemoryRepository({ nodes: [sampleNode('n_0001_aaaa', { sortOrder: 1 })] });
    const plain = wikiOn(memory);
    await plain.hydrate();
    await memory.upsertNode(sampleNode('n_0002_aaaa', { sortOrder: 1 }));
    await plain.applySyncedRows({ nodes: [], records: [], reviewLog: [], sources: false, stats: false });
    expect(plain.get().nodes.map((n) => n.id)).toEqual(['n_0001_aaaa', 'n_0002_aaaa']);

    const early = wikiOn(mine);
    await early.applySyncedRows({ nodes: ['n_0001_aaaa'], records: [], reviewLog: [], sources: false, stats: false });
    expect(early.get()).toMatchObject({ hydrated: true, hydrateError: null });
    expect(early.get().nodes).toHaveLength(4);

    const log = recordingLog();
    const wiki = wikiOn(mine, log);
    await wiki.hydrate();
    await other.upsertNode(sampleNode('n_0002_aaaa', { title: 'From the sync', sortOrder: 1 }));
    const read = mine.loadRowsById.bind(mine);
    mine.loadRowsById = async () => {
      mine.loadRowsById = read;
      throw new Error('database is locked');
    };
    await wiki.applySyncedRows({ nodes: ['n_0002_aaaa'], records: [], reviewLog: [], sources: false, stats: false });
    expect(log.lines).toContain('[sync] reading back the applied rows failed; reloading the wiki');
    expect(wiki.getNode('n_0002_aaaa')?.title).toBe('From the sync');
    expect(wiki.get().hydrateError).toBeNull();
  });
});
