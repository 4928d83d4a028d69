import { describe, expect, it } from 'vitest';
import { panelWidth, placeAt, readPdfResume, storePdfResume } from './pdfResume';

describe('the PDF resume place', () => {
  it('is kept by fingerprint and read back within the document', () => {
    localStorage.clear();
    storePdfResume(localStorage, 'fp1', { page: 7, offset: 0.33333 });
    expect(localStorage.getItem('varzo.desktop.pdfResume.fp1')).toBe('{"page":7,"offset":0.333}');
    expect(readPdfResume(localStorage, 'fp1', 10)).toEqual({ page: 7, offset: 0.333 });
    // A document that shrank, or a broken value.
    expect(readPdfResume(localStorage, 'fp1', 5)).toEqual({ page: 5, offset: 0.333 });
    localStorage.setItem('varzo.desktop.pdfResume.fp2', '{"page":"3"}');
    expect(readPdfResume(localStorage, 'fp2', 5)).toBeNull();
    localStorage.setItem('varzo.desktop.pdfResume.fp3', 'not json');
    expect(readPdfResume(localStorage, 'fp3', 5)).toBeNull();
  });

  it('names the page at the top of the view and the share of it scrolled past', () => {
    const tops = [20, 132, 244];
    const heights = [100, 100, 100];
    expect(placeAt(0, tops, heights)).toEqual({ page: 1, offset: 0 });
    expect(placeAt(70, tops, heights)).toEqual({ page: 1, offset: 0.5 });
    expect(placeAt(125, tops, heights)).toEqual({ page: 1, offset: 1 });
    expect(placeAt(157, tops, heights)).toEqual({ page: 2, offset: 0.25 });
    // A whole-pixel scroll just short of a page's top is that page.
    expect(placeAt(243.4, tops, heights)).toEqual({ page: 3, offset: 0 });
    expect(placeAt(5000, tops, heights)).toEqual({ page: 3, offset: 1 });
  });

  it.each([
    [null, 1600, 256],
    ['100', 1600, 200],
    ['900', 1600, 520],
    ['480', 1000, 400],
    ['abc', 1600, 256],
  ])('keeps the panel width %s within its bounds in a %i px window', (stored, window, width) => {
    expect(panelWidth(stored, window)).toBe(width);
  });
});
