import { describe, expect, it } from 'vitest';
import { MemoryRepository } from '../repository/memoryRepository';
import { sampleNode, T0 } from '../testing/repositorySuite';
import type { KnowledgeBaseExport } from '../records';
import type { Repository } from '../repository/repository';
import { createWiki } from '../store';
import { memoryStorage } from '../memory/storage';
import { exportBackup, exportText, importBackup, readBackup } from './export';

const lists = { nodes: [], sources: [], trees: [], quizzes: [], reviewLog: [] };

describe('importBackup checks', () => {
  it.each([
    ['a projection, before any other check', { _projection: 'x', version: 9 }, 'Invalid backup: this is an active-volume projection, not a restorable backup'],
    ['version given as a text', { ...lists, version: '2', tombstones: [] }, 'Unsupported backup version: 2'],
    ['no version', { ...lists }, 'Unsupported backup version: undefined'],
    ['not an object', [1, 2], 'Unsupported backup version: undefined'],
    ['nodes not a list', { ...lists, version: 2, tombstones: [], nodes: {} }, 'Invalid backup: "nodes" must be an array'],
    ['reviewLog missing', { version: 1, nodes: [], sources: [], trees: [], quizzes: [] }, 'Invalid backup: "reviewLog" must be an array'],
    ['version 2 without tombstones', { ...lists, version: 2 }, 'Invalid backup: "tombstones" must be an array'],
    ['translations null', { ...lists, version: 2, tombstones: [], translations: null }, 'Invalid backup: "translations" must be an array'],
    ['internalizedEvents an object', { ...lists, version: 1, internalizedEvents: {} }, 'Invalid backup: "internalizedEvents" must be an array'],
  ])('refuses %s', async (_name, doc, message) => {
    const repo = new MemoryRepository();
    const before = await exportBackup(repo);
    await expect(importBackup(repo, doc)).rejects.toThrow(message);
    expect(await exportBackup(repo)).toEqual(before);
  });

  it('version 1 ignores its tombstones; absent optional lists become empty; quizzes follow their page; defaults filled', () => {
    const q = (id: string, nodeId: string) => ({ id, nodeId, kind: 'cloze', prompt: id, answer: 'x' });
    const kb = readBackup({
      version: 1,
      nodes: [],
      sources: [{ id: 's1', importedAt: T0, summaryMd: '' }],
      trees: [{ id: 't_0001', name: '', status: 'active', createdAt: T0 }],
      quizzes: [q('q1', 'b'), q('q2', 'a'), q('q3', 'b'), q('q4', 'a')],
      reviewLog: [],
      tombstones: [{ id: 'n_1', kind: 'node', deletedAt: T0 }],
      extra: 'ignored',
    });
    expect(kb).toEqual({
      version: 2,
      nodes: [],
      sources: [{ id: 's1', importedAt: T0, summaryMd: '', updatedAt: T0 }],
      trees: [{ id: 't_0001', name: '', status: 'active', createdAt: T0, updatedAt: T0 }],
      quizzes: [q('q1', 'b'), q('q3', 'b'), q('q2', 'a'), q('q4', 'a')],
      reviewLog: [],
      tombstones: [],
      translations: [],
      annotations: [],
      dailyStats: [],
      internalizedEvents: [],
    });
  });
});

describe('exportBackup', () => {
  it('an empty knowledge base exports version 2 with all ten lists, in the document order', async () => {
    const text = exportText(await exportBackup(new MemoryRepository({ trees: [] })));
    expect(Object.keys(JSON.parse(text))).toEqual([
      'version', 'nodes', 'sources', 'trees', 'quizzes', 'reviewLog', 'tombstones', 'translations', 'annotations', 'dailyStats', 'internalizedEvents',
    ]);
    expect(JSON.parse(text)).toMatchObject({ version: 2, nodes: [], internalizedEvents: [] });
    expect(text).toContain('\n  "nodes": []');
  });

  it('a page file that cannot be read fails the export', async () => {
    const repo = new MemoryRepository();
    repo.loadNodes = async () => {
      throw Object.assign(new Error('Page n_1 could not be read from disk'), { name: 'PageUnreadableError' });
    };
    await expect(exportBackup(repo)).rejects.toMatchObject({ name: 'PageUnreadableError' });
  });
});

describe('the row-by-row replacement and the store actions', () => {
  const doc: KnowledgeBaseExport = {
    version: 2,
    nodes: [sampleNode('n_0002_bbbb', { bodyMd: 'restored', sortOrder: 1 })],
    sources: [{ id: 's_0001_aaaa', importedAt: T0, summaryMd: 'conv', updatedAt: T0 }],
    trees: [{ id: 't_0001', name: '', status: 'active', createdAt: T0, updatedAt: T0 }],
    quizzes: [{ id: 'q1', nodeId: 'n_0002_bbbb', kind: 'truefalse', prompt: 'p', answer: 'true' }],
    reviewLog: [{ nodeId: 'n_0002_bbbb', quizId: 'q1', reviewedAt: T0, correct: true }],
    tombstones: [{ id: 'n_0001_aaaa', kind: 'node', deletedAt: T0 }],
    translations: [],
    annotations: [],
    dailyStats: [{ id: '2026-07-14|t_0001', date: '2026-07-14', treeId: 't_0001', totalPages: 1, internalizedPages: 0, meanIntervalDays: 0, updatedAt: T0 }],
    internalizedEvents: [{ id: 'n_0002_bbbb|entered|' + T0, nodeId: 'n_0002_bbbb', treeId: 't_0001', at: T0, kind: 'entered' }],
  };

  it('a repository without a journaled replace is replaced record by record', async () => {
    const repo = new MemoryRepository();
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    await repo.putTombstone({ id: 'x', kind: 'tree', deletedAt: T0 });
    await importBackup(repo, JSON.parse(JSON.stringify(doc)));
    expect(await exportBackup(repo)).toEqual(doc);
  });

  it('importKnowledgeBase restores, reloads the store and counts the replacement; bad JSON changes nothing', async () => {
    const repo: Repository = new MemoryRepository();
    const wiki = createWiki({ repository: repo, storage: null });
    await wiki.hydrate();
    await expect(wiki.importKnowledgeBase('{not json')).rejects.toThrow(SyntaxError);
    expect(wiki.get().kbReplaced).toBe(0);
    await wiki.importKnowledgeBase(exportText(doc));
    expect(wiki.get().kbReplaced).toBe(1);
    expect(wiki.get().nodes.map((n) => n.id)).toEqual(['n_0002_bbbb']);
    expect(JSON.parse(await wiki.exportKnowledgeBase())).toEqual(doc);
  });

  it("importKnowledgeBase forgets the signed-in user's six sync keys and nothing else", async () => {
    const six = ['kbHead', 'kbRepush', 'lastSyncedAt', 'lastBackupHash', 'pushedMark', 'pullMark'];
    const kept = { 'varzo.autoSync.u1': '0', ...Object.fromEntries(six.map((k) => [`varzo.${k}.u2`, 'x'])) };
    const storage = memoryStorage({ ...Object.fromEntries(six.map((k) => [`varzo.${k}.u1`, 'x'])), ...kept });
    const wiki = createWiki({ repository: new MemoryRepository(), storage });
    await wiki.hydrate();
    wiki.set({ user: { id: 'u1' } });
    await wiki.importKnowledgeBase(exportText(doc));
    expect(Object.fromEntries(storage.data)).toEqual(expect.objectContaining(kept));
    expect([...storage.data.keys()].filter((k) => k.endsWith('.u1'))).toEqual(['varzo.autoSync.u1']);
  });
});
