import { describe, expect, it, vi } from 'vitest';
import { FileAnnotations, type FileAnnotationRows } from './fileAnnotations';
import type { FileAnnotation } from './highlights';

const row = (id: string, path: string, createdAt: string, workspace = '/ws'): FileAnnotation => ({
  id, workspace, path, quote: id, prefix: '', suffix: '', color: 'sage', note: '', createdAt, updatedAt: createdAt,
});

function setup(rows: Partial<FileAnnotationRows> = {}) {
  const db: FileAnnotationRows = {
    listFileAnnotations: vi.fn(async () => []),
    putFileAnnotation: vi.fn(async () => {}),
    deleteFileAnnotation: vi.fn(async () => {}),
    deleteFileAnnotations: vi.fn(async () => {}),
    moveFileAnnotations: vi.fn(async () => {}),
    annotatedFiles: vi.fn(async () => []),
    ...rows,
  };
  let n = 0;
  const store = new FileAnnotations(db, { now: () => new Date(Date.UTC(2026, 0, 1, 0, 0, ++n)), uuid: () => `id${n}` });
  return { db, store };
}

describe('the file annotation store', () => {
  it('loads a file once, sharing a read on its way, merging with what was added meanwhile, oldest first', async () => {
    let answer!: (rows: FileAnnotation[]) => void;
    const { db, store } = setup({ listFileAnnotations: vi.fn(() => new Promise<FileAnnotation[]>((ok) => (answer = ok))) });
    const a = store.load('/ws', 'n.md');
    const b = store.load('/ws', 'n.md');
    const mine = await store.add({ workspace: '/ws', path: 'n.md', quote: 'mine', prefix: 'a', suffix: 'b', color: 'blush', offset: 4 });
    answer([row('late', 'n.md', '2026-01-03T00:00:00Z'), row('early', 'n.md', '2025-12-01T00:00:00Z')]);
    await Promise.all([a, b]);
    await store.load('/ws', 'n.md');
    expect(db.listFileAnnotations).toHaveBeenCalledTimes(1);
    expect(store.of('/ws', 'n.md').map((x) => x.id)).toEqual(['early', mine.id, 'late']);
    expect(mine).toMatchObject({ note: '', offset: 4, createdAt: mine.updatedAt });
  });

  it('undoes a change that could not be stored, and fails', async () => {
    const { store, db } = setup({ listFileAnnotations: vi.fn(async () => [row('a', 'n.md', '2026-01-01T00:00:00Z')]) });
    await store.load('/ws', 'n.md');
    vi.mocked(db.putFileAnnotation).mockRejectedValueOnce(new Error('locked'));
    await expect(store.update('a', { note: 'mine' })).rejects.toThrow('locked');
    expect(store.of('/ws', 'n.md')[0]!.note).toBe('');
    vi.mocked(db.deleteFileAnnotation).mockRejectedValueOnce(new Error('locked'));
    await expect(store.remove('a')).rejects.toThrow('locked');
    expect(store.of('/ws', 'n.md')).toHaveLength(1);
    vi.mocked(db.putFileAnnotation).mockRejectedValueOnce(new Error('locked'));
    await expect(store.add({ workspace: '/ws', path: 'n.md', quote: 'x', prefix: '', suffix: '', color: 'sand' })).rejects.toThrow('locked');
    expect(store.of('/ws', 'n.md').map((x) => x.id)).toEqual(['a']);
  });

  it('follows a renamed folder with every file under it, and forgets a deleted one', async () => {
    const all = [row('1', 'docs/a.md', '2026-01-01T00:00:00Z'), row('2', 'docs/sub/b.txt', '2026-01-01T00:00:00Z'), row('3', 'docs2/c.md', '2026-01-01T00:00:00Z'), row('4', 'docs/a.md', '2026-01-01T00:00:00Z', '/other')];
    const { store, db } = setup({ listFileAnnotations: vi.fn(async (ws: string, p: string) => all.filter((a) => a.workspace === ws && a.path === p)) });
    for (const a of all) await store.load(a.workspace, a.path);
    await store.moved('/ws', 'docs', 'papers');
    expect(db.moveFileAnnotations).toHaveBeenCalledWith('/ws', 'docs', 'papers');
    expect(store.of('/ws', 'papers/a.md').map((a) => a.id)).toEqual(['1']);
    expect(store.of('/ws', 'papers/sub/b.txt').map((a) => a.id)).toEqual(['2']);
    expect(store.of('/ws', 'docs2/c.md').map((a) => a.id)).toEqual(['3']);
    expect(store.of('/other', 'docs/a.md').map((a) => a.id)).toEqual(['4']);
    await store.deleted('/ws', 'papers');
    expect(store.of('/ws', 'papers/a.md')).toEqual([]);
    expect(store.of('/ws', 'docs2/c.md')).toHaveLength(1);
  });

  it('prunes the files the check says are gone', async () => {
    const { store, db } = setup({ annotatedFiles: vi.fn(async () => ['gone.md', 'here.md']) });
    await store.prune('/ws', async (p) => p === 'gone.md');
    expect(db.deleteFileAnnotations).toHaveBeenCalledTimes(1);
    expect(db.deleteFileAnnotations).toHaveBeenCalledWith('/ws', 'gone.md');
  });
});
