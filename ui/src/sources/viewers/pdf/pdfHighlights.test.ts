import { describe, expect, it, vi } from 'vitest';
import type { PdfAnnotation } from '../../annotations/highlights';
import { PdfHighlights, type PdfHighlightRows } from './pdfHighlights';

const row = (id: string, page: number, createdAt: string): PdfAnnotation => ({
  id, fingerprint: 'fp', page, rects: [[1, 2, 3, 4]], quote: id, color: 'sage', note: '', path: 'a.pdf', createdAt, updatedAt: createdAt,
});

function setup(rows: Partial<PdfHighlightRows> = {}) {
  const db: PdfHighlightRows = {
    listPdfAnnotations: vi.fn(async () => []),
    putPdfAnnotation: vi.fn(async () => {}),
    deletePdfAnnotation: vi.fn(async () => {}),
    ...rows,
  };
  let n = 0;
  const store = new PdfHighlights(db, { now: () => new Date(Date.UTC(2026, 0, 1, 0, 0, n)), uuid: () => `id${++n}` });
  return { db, store };
}

describe('the PDF highlight store', () => {
  it('loads a fingerprint once, sharing a load on its way, in page, time and id order', async () => {
    let answer!: (rows: PdfAnnotation[]) => void;
    const { db, store } = setup({ listPdfAnnotations: vi.fn(() => new Promise<PdfAnnotation[]>((ok) => (answer = ok))) });
    const a = store.load('fp');
    const b = store.load('fp');
    answer([row('z', 2, '2026-01-01T00:00:00Z'), row('b', 1, '2026-01-02T00:00:00Z'), row('a', 1, '2026-01-02T00:00:00Z'), row('c', 1, '2026-01-01T00:00:00Z')]);
    await Promise.all([a, b]);
    await store.load('fp');
    expect(db.listPdfAnnotations).toHaveBeenCalledTimes(1);
    expect(store.of('fp').map((x) => x.id)).toEqual(['c', 'a', 'b', 'z']);
  });

  it('adds one highlight per page piece at once, and takes back the one that could not be stored', async () => {
    const put = vi.fn(async (a: PdfAnnotation) => {
      if (a.page === 4) throw new Error('disk full');
    });
    const { store } = setup({ putPdfAnnotation: put });
    const seen: number[] = [];
    store.state.subscribe(() => seen.push(store.of('fp').length));
    const stored = await store.add('fp', 'a.pdf', 'blush', [
      { page: 3, rects: [[0, 0, 5, 5]], quote: 'end of three' },
      { page: 4, rects: [[0, 0, 5, 5]], quote: 'start of four' },
    ]);
    expect(stored.map((a) => [a.page, a.quote, a.color, a.note])).toEqual([[3, 'end of three', 'blush', '']]);
    expect(store.of('fp').map((a) => a.page)).toEqual([3]);
    // Shown before storing: the failed one appeared, then went again.
    expect(seen).toEqual([1, 2, 1]);
  });

  it('restores the note and the removed highlight when storing fails', async () => {
    const { store, db } = setup({ listPdfAnnotations: vi.fn(async () => [row('a', 1, '2026-01-01T00:00:00Z')]) });
    await store.load('fp');
    vi.mocked(db.putPdfAnnotation).mockRejectedValueOnce(new Error('locked'));
    expect(await store.update('fp', 'a', { note: 'mine' })).toBe(false);
    expect(store.of('fp')[0]!.note).toBe('');
    expect(await store.update('fp', 'a', { note: 'mine', color: 'sand' })).toBe(true);
    expect(store.of('fp')[0]).toMatchObject({ note: 'mine', color: 'sand', updatedAt: '2026-01-01T00:00:00.000Z' });
    vi.mocked(db.deletePdfAnnotation).mockRejectedValueOnce(new Error('locked'));
    expect(await store.remove('fp', 'a')).toBe(false);
    expect(store.of('fp').map((a) => a.note)).toEqual(['mine']);
    expect(await store.remove('fp', 'a')).toBe(true);
    expect(store.of('fp')).toEqual([]);
  });

  it('tries a failed load again on the next view', async () => {
    const list = vi.fn().mockRejectedValueOnce(new Error('no db')).mockResolvedValue([row('a', 1, '2026-01-01T00:00:00Z')]);
    const { store } = setup({ listPdfAnnotations: list });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await store.load('fp');
    expect(store.of('fp')).toEqual([]);
    await store.load('fp');
    expect(store.of('fp').map((a) => a.id)).toEqual(['a']);
    warn.mockRestore();
  });
});
