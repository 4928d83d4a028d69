// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { at, sharedDatabase } from '../../wiki/testing/desktopHarness';
import { HighlightStore, type FileAnnotation, type PdfAnnotation } from './highlights';

const db = sharedDatabase();
const highlights = new HighlightStore(db.open);

const WS = '/home/u/ws';

describe('highlights', () => {
  const pdf = (id: string, page: number, s: number, over: Partial<PdfAnnotation> = {}): PdfAnnotation => ({
    id, fingerprint: 'fp1', page, rects: [{ x: 1, y: 2, w: 3, h: 4 }], quote: 'q', color: 'sage', note: '', path: 'doc.pdf', createdAt: at(s), updatedAt: at(s), ...over,
  });

  it('PDF highlights by page, created_at, id; bad rects read empty; unknown colour reads powder', async () => {
    await highlights.putPdfAnnotation(pdf('p3', 2, 0));
    await highlights.putPdfAnnotation(pdf('p2', 1, 5));
    await highlights.putPdfAnnotation(pdf('p1', 1, 5, { note: 'n' }));
    await highlights.putPdfAnnotation(pdf('p0', 1, 1));
    await highlights.putPdfAnnotation(pdf('other', 1, 0, { fingerprint: 'fp2' }));
    await highlights.putPdfAnnotation(pdf('p0', 1, 1, { note: 'replaced' }));
    await (await db.repo.db()).execute("UPDATE pdf_annotation SET rects = '[', color = 'neon' WHERE id = 'p3'");
    const list = await highlights.listPdfAnnotations('fp1');
    expect(list.map((a) => a.id)).toEqual(['p0', 'p1', 'p2', 'p3']);
    expect(list[0]).toEqual(pdf('p0', 1, 1, { note: 'replaced' }));
    expect(list[3]).toMatchObject({ rects: [], color: 'powder' });
    await highlights.deletePdfAnnotation('p0');
    expect((await highlights.listPdfAnnotations('fp1')).map((a) => a.id)).toEqual(['p1', 'p2', 'p3']);
  });

  const fa = (id: string, path: string, s: number, over: Partial<FileAnnotation> = {}): FileAnnotation => ({
    id, workspace: WS, path, quote: 'q', prefix: 'p', suffix: 's', color: 'blush', note: '', createdAt: at(s), updatedAt: at(s), ...over,
  });

  it('file highlights: order, offset only when stored, distinct files, moves and deletes below a path', async () => {
    await highlights.putFileAnnotation(fa('b', 'notes/a.md', 1, { offset: 0 }));
    await highlights.putFileAnnotation(fa('a', 'notes/a.md', 1));
    await highlights.putFileAnnotation(fa('c', 'notes/a.md', 0));
    await highlights.putFileAnnotation(fa('d', 'notes/deep/b.md', 0));
    await highlights.putFileAnnotation(fa('e', 'notes2.md', 0));
    await highlights.putFileAnnotation(fa('f', 'notes/a.md', 0, { workspace: '/other' }));
    const list = await highlights.listFileAnnotations(WS, 'notes/a.md');
    expect(list.map((a) => a.id)).toEqual(['c', 'a', 'b']);
    expect(list[1]).toEqual(fa('a', 'notes/a.md', 1));
    expect(list[2]!.offset).toBe(0);
    expect(await highlights.annotatedFiles(WS)).toEqual(['notes/a.md', 'notes/deep/b.md', 'notes2.md']);

    await highlights.moveFileAnnotations(WS, 'notes', 'archive/notes');
    expect(await highlights.annotatedFiles(WS)).toEqual(['archive/notes/a.md', 'archive/notes/deep/b.md', 'notes2.md']);
    expect(await highlights.annotatedFiles('/other')).toEqual(['notes/a.md']);
    await highlights.moveFileAnnotations(WS, 'notes2.md', 'renamed.md');
    expect((await highlights.listFileAnnotations(WS, 'renamed.md')).map((a) => a.id)).toEqual(['e']);

    await highlights.deleteFileAnnotations(WS, 'archive/notes/deep');
    expect(await highlights.annotatedFiles(WS)).toEqual(['archive/notes/a.md', 'renamed.md']);
    await highlights.deleteFileAnnotation('e');
    expect(await highlights.annotatedFiles(WS)).toEqual(['archive/notes/a.md']);
  });
});
