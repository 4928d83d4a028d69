import { describe, expect, it } from 'vitest';
import { pdfGotoChanges, requestPdfPage, takePdfPage } from './pdfGoto';

describe('PDF page jumps', () => {
  it('keeps the latest request per path until the view takes it', () => {
    const before = pdfGotoChanges.get();
    requestPdfPage('a.pdf', 3);
    requestPdfPage('a.pdf', 5);
    requestPdfPage('b.pdf', 2);
    expect(pdfGotoChanges.get()).toBe(before + 3);
    expect(takePdfPage('a.pdf')).toBe(5);
    expect(takePdfPage('a.pdf')).toBeNull();
    expect(takePdfPage('b.pdf')).toBe(2);
  });

  it('cancels a request only while it is still the same', () => {
    const cancelFirst = requestPdfPage('a.pdf', 3);
    const cancelSecond = requestPdfPage('a.pdf', 4);
    cancelFirst();
    expect(takePdfPage('a.pdf')).toBe(4);
    cancelSecond();
    const cancel = requestPdfPage('a.pdf', 9);
    cancel();
    expect(takePdfPage('a.pdf')).toBeNull();
  });
});
