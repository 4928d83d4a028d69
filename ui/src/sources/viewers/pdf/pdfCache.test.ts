import { describe, expect, it, vi } from 'vitest';
import { createPdfCache } from './pdfCache';

function setup() {
  const stamps = new Map<string, { size: number; modified: number }>();
  const opened: { path: string; closed: boolean; close: () => void }[] = [];
  const cache = createPdfCache({
    stamp: async (path) => stamps.get(path) ?? { size: 1, modified: 1 },
    open: async (path) => {
      const d = { path, closed: false, close: () => void (d.closed = true) };
      opened.push(d);
      return d;
    },
  });
  return { cache, stamps, opened };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('the PDF document cache', () => {
  it('lets two views of one unchanged file share a document, and opens it again once the file changed', async () => {
    const { cache, stamps, opened } = setup();
    const a = await cache.acquire('a.pdf');
    const b = await cache.acquire('a.pdf');
    expect(a.doc).toBe(b.doc);
    expect(opened).toHaveLength(1);
    stamps.set('a.pdf', { size: 2, modified: 5 });
    const c = await cache.acquire('a.pdf');
    expect(c.doc).not.toBe(a.doc);
    // The changed-away document stays open while used, and closes with its last user.
    a.release();
    await settle();
    expect(opened[0]!.closed).toBe(false);
    b.release();
    await settle();
    expect(opened[0]!.closed).toBe(true);
    expect(opened[1]!.closed).toBe(false);
  });

  it('keeps at most two documents without users, closing the oldest unused first', async () => {
    const { cache, opened } = setup();
    for (const p of ['1.pdf', '2.pdf', '3.pdf']) (await cache.acquire(p)).release();
    await settle();
    expect(opened.map((d) => d.closed)).toEqual([true, false, false]);
    // Used again, the second becomes the newest idle one.
    (await cache.acquire('2.pdf')).release();
    (await cache.acquire('4.pdf')).release();
    await settle();
    expect(opened.map((d) => [d.path, d.closed])).toEqual([
      ['1.pdf', true],
      ['2.pdf', false],
      ['3.pdf', true],
      ['4.pdf', false],
    ]);
    expect(cache.size()).toBe(2);
  });

  it('forgets a document that failed to open, so the next view tries again', async () => {
    const open = vi.fn().mockRejectedValueOnce('tooLarge').mockResolvedValue({ close() {} });
    const cache = createPdfCache({ stamp: async () => ({ size: 1, modified: 1 }), open });
    await expect(cache.acquire('x.pdf')).rejects.toBe('tooLarge');
    await settle();
    expect(cache.size()).toBe(0);
    await cache.acquire('x.pdf');
    expect(open).toHaveBeenCalledTimes(2);
  });

  it('counts a double release once', async () => {
    const { cache, opened } = setup();
    const a = await cache.acquire('a.pdf');
    const b = await cache.acquire('a.pdf');
    a.release();
    a.release();
    for (const p of ['1.pdf', '2.pdf', '3.pdf']) (await cache.acquire(p)).release();
    await settle();
    expect(opened[0]!.closed).toBe(false);
    b.release();
  });
});
