// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { MemoryRepository } from '../repository/memoryRepository';
import { memoryStorage } from '../memory/storage';
import type { Annotation } from '../records';
import { sampleNode, T0 } from '../testing/repositorySuite';
import { createWiki } from '../store';
import { ANNOT_COLOR_KEY, rememberColor, rememberedColor } from './annotations';

const ID = 'n_0001_aaaa';
const annot = (id: string, over: Partial<Annotation> = {}): Annotation => ({
  id, nodeId: ID, quote: 'q', prefix: '', suffix: '', note: '', color: 'sage', createdAt: T0, updatedAt: T0, ...over,
});

describe('page highlights in the store', () => {
  it('writes with a normalised language, lists by creation then id, and deletes with a tombstone', async () => {
    const repo = new MemoryRepository({ nodes: [sampleNode(ID)] });
    const wiki = createWiki({ repository: repo, storage: memoryStorage(), log: { error() {}, warn() {} } });
    await wiki.hydrate();
    await wiki.putAnnotation(annot('b', { lang: 'Deutsch' }));
    await wiki.putAnnotation(annot('a'));
    await wiki.putAnnotation(annot('c', { createdAt: '2026-01-01T00:00:00.000Z' }));
    await wiki.putAnnotation(annot('a', { note: 'changed' }));
    expect(wiki.annotationsForNode(ID).map((a) => [a.id, a.lang ?? null, a.note])).toEqual([['c', null, ''], ['a', null, 'changed'], ['b', 'de', '']]);
    expect((await repo.loadAnnotations()).find((a) => a.id === 'b')!.lang).toBe('de');
    await wiki.deleteAnnotation('b');
    expect(wiki.annotationsForNode(ID).map((a) => a.id)).toEqual(['c', 'a']);
    expect((await repo.loadAnnotations()).map((a) => a.id).sort()).toEqual(['a', 'c']);
    expect(await repo.loadTombstones()).toMatchObject([{ kind: 'annotation', id: 'b' }]);
  });

  it('remembers the last colour; anything else reads as powder', () => {
    const storage = memoryStorage();
    expect(rememberedColor(storage)).toBe('powder');
    rememberColor(storage, 'blush');
    expect(rememberedColor(storage)).toBe('blush');
    expect(rememberedColor(memoryStorage({ [ANNOT_COLOR_KEY]: 'neon' }))).toBe('powder');
  });
});
