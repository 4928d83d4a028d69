// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Annotation, Node, Source, Tree } from '../records';
import {
  canonicalDocument, contentTime, documentSize, emptyDocument, normaliseAnnotation, normaliseNode, normaliseSource,
  normaliseTree, readWholeCopy,
} from './normalForm';
import { T, doc, page, quiz, volume } from '../testing/syncFixtures';

describe('normal forms', () => {
  it('answers a record already in normal form itself', () => {
    const n = normaliseNode(page('n_0001_aaaa', { moved: { at: T('09:00'), prev: T('08:30') }, sortOrder: 0 }));
    expect(normaliseNode(n)).toBe(n);
    const t = normaliseTree(volume('t_0001', { categoryOrder: { A: 1 }, answeredDays: { tz: 'UTC', n: 1, h: 3, days: { '2026-07-14': 1 } } }));
    expect(normaliseTree(t)).toBe(t);
    expect(normaliseTree(t).answeredDays).toBe(t.answeredDays);
  });

  it.each<[string, Partial<Node> & Record<string, unknown>, Partial<Node> & Record<string, unknown>]>([
    ['a move whose updatedAt moved on keeps an empty prev', { moved: { at: T('09:00'), prev: T('08:00') }, updatedAt: T('09:30') }, { moved: { at: T('09:00'), prev: '' } }],
    ['a move at updatedAt keeps its prev', { moved: { at: T('09:00'), prev: T('08:00') } }, { moved: { at: T('09:00'), prev: T('08:00') } }],
    ['a move with an empty time is dropped', { moved: { at: '', prev: 'x' } }, { moved: undefined }],
    ['non-list tags become []', { tags: 'x' as never, links: null as never }, { tags: [], links: [] }],
    ['a null sourceRef is left out, an empty one kept', { sourceRef: null as never, sortOrder: null as never }, { sourceRef: undefined, sortOrder: undefined }],
    ['an empty sourceRef and sortOrder 0 are kept', { sourceRef: '', sortOrder: 0 }, { sourceRef: '', sortOrder: 0 }],
    ['absent times become null, empty first views are left out', { lastReviewedAt: undefined, firstViewedAt: '', lastImportedAt: null }, { lastReviewedAt: null, firstViewedAt: undefined, lastImportedAt: undefined }],
    ['locked and viewCount get their defaults', { locked: undefined as never, viewCount: undefined as never }, { locked: false, viewCount: 0 }],
  ])('page: %s', (_, input, expected) => {
    const out = normaliseNode(page('n_0001_aaaa', input as Partial<Node>)) as unknown as Record<string, unknown>;
    for (const [k, v] of Object.entries(expected)) {
      if (v === undefined) expect(out).not.toHaveProperty(k);
      else expect(out[k]).toEqual(v);
    }
  });

  it('writes page fields in their order whatever the input order', () => {
    const scrambled = Object.fromEntries(Object.entries(page('n_0001_aaaa', { sortOrder: 2 })).reverse()) as unknown as Node;
    expect(Object.keys(normaliseNode(scrambled))).toEqual([
      'id', 'title', 'categoryPath', 'summary', 'tags', 'links', 'aliases', 'sourceIds', 'treeId', 'provenance', 'locked',
      'flag', 'R', 'S', 'D', 'viewCount', 'lastReviewedAt', 'lastViewedAt', 'lastVerifiedAt', 'prevBodyMd', 'sortOrder',
      'createdAt', 'updatedAt', 'bodyMd',
    ]);
  });

  it('normalises sources, volumes and highlights', () => {
    const s = normaliseSource({ id: 's_0001_aaaa', importedAt: T('08:00'), title: '', summaryMd: 'x', trace: { workspaceKey: 'w', files: [] } } as unknown as Source);
    expect(s).toEqual({ id: 's_0001_aaaa', importedAt: T('08:00'), summaryMd: 'x', updatedAt: T('08:00') });
    const t = normaliseTree({
      id: 't_0002', name: 'Old', status: 'archived', createdAt: T('07:00'), emptyCategories: [],
      categoryOrder: { A: 1, B: Number.NaN, C: 'x' as never }, answeredDays: { tz: 'UTC', n: 1, h: 0, days: { d: 2 } }, publishedVolumeId: '',
    } as unknown as Tree);
    expect(t).toEqual({ id: 't_0002', name: 'Old', status: 'archived', createdAt: T('07:00'), archivedAt: null, updatedAt: T('07:00'), categoryOrder: { A: 1 } });
    const a = normaliseAnnotation({ id: 'a1', nodeId: 'n', lang: '', quote: 'q', color: '', createdAt: T('08:00'), updatedAt: T('08:00') } as unknown as Annotation);
    expect(a).toMatchObject({ lang: null, color: null, prefix: '', suffix: '', note: '' });
  });

  it('gives the content time of a moved page as the time before the move', () => {
    expect(contentTime(page('n', { moved: { at: T('09:00'), prev: T('08:00') } }))).toBe(T('08:00'));
    expect(contentTime(page('n', { moved: { at: T('08:30'), prev: T('08:00') } }))).toBe(T('09:00'));
    expect(contentTime({ ...page('n'), updatedAt: undefined } as unknown as Node)).toBe('');
  });
});

describe('canonical document', () => {
  it('has one text for the same records in any list order', () => {
    const a = doc({
      nodes: [page('n_0002_bbbb'), page('n_0001_aaaa')],
      quizzes: [quiz('q2', 'n_0001_aaaa'), quiz('q1', 'n_0002_bbbb')],
      reviewLog: [
        { nodeId: 'n_0001_aaaa', quizId: 'q2', reviewedAt: T('10:00'), correct: true },
        { nodeId: 'n_0001_aaaa', quizId: 'q2', reviewedAt: T('10:00'), correct: false },
      ],
      tombstones: [{ id: 'x', kind: 'tree', deletedAt: T('01:00') }, { id: 'x', kind: 'node', deletedAt: T('01:00') }],
    });
    const b: typeof a = { ...a };
    for (const k of ['nodes', 'quizzes', 'reviewLog', 'tombstones'] as const) (b as unknown as Record<string, unknown>)[k] = [...a[k]].reverse();
    expect(JSON.stringify(canonicalDocument(b))).toBe(JSON.stringify(canonicalDocument(a)));
    expect(canonicalDocument(a).tombstones.map((t) => t.kind)).toEqual(['node', 'tree']);
    expect(canonicalDocument(a).reviewLog.map((e) => e.correct)).toEqual([false, true]);
  });

  it('has all ten lists for an empty knowledge base', () => {
    expect(canonicalDocument(emptyDocument())).toEqual({
      version: 2, nodes: [], sources: [], trees: [], quizzes: [], reviewLog: [], tombstones: [], translations: [],
      annotations: [], dailyStats: [], internalizedEvents: [],
    });
  });
});

describe('whole-copy reading and size', () => {
  const main = { nodes: [], sources: [], trees: [], quizzes: [], reviewLog: [] };
  it.each<[string, unknown, boolean]>([
    ['a projection', { ...main, _projection: 'mcp-active-v1' }, false],
    ['a list', [], false],
    ['a copy without reviewLog', { ...main, reviewLog: undefined }, false],
    ['a copy with a null quiz list', { ...main, quizzes: null }, false],
    ['a copy of the five main lists', main, true],
  ])('%s reads as a copy: %s', (_, input, ok) => {
    expect(readWholeCopy(input) !== null).toBe(ok);
  });

  it('fills the optional lists and drops other members', () => {
    const got = readWholeCopy({ ...main, version: 7, tombstones: 'x', translations: [{ id: 't' }], extra: 1 });
    expect(got).toEqual({ ...emptyDocument(), translations: [{ id: 't' }] });
  });

  it('counts UTF-8 bytes of the compact text', () => {
    expect(documentSize({ a: 'é' })).toBe(10);
  });
});
