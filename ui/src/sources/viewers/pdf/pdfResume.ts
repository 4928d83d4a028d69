// Where a PDF was left: by the document's fingerprint, so a moved or renamed file resumes too.
export type PdfPlace = { page: number; offset: number };

const key = (fingerprint: string) => `varzo.desktop.pdfResume.${fingerprint}`;

export function readPdfResume(storage: Storage, fingerprint: string, pageCount: number): PdfPlace | null {
  if (!fingerprint) return null;
  try {
    const v = JSON.parse(storage.getItem(key(fingerprint)) ?? 'null') as Partial<PdfPlace> | null;
    if (!v || !Number.isInteger(v.page) || typeof v.offset !== 'number') return null;
    return { page: Math.min(Math.max(1, v.page!), pageCount), offset: Math.min(1, Math.max(0, v.offset)) };
  } catch {
    return null;
  }
}

export function storePdfResume(storage: Storage, fingerprint: string, place: PdfPlace): void {
  if (!fingerprint) return;
  try {
    storage.setItem(key(fingerprint), JSON.stringify({ page: place.page, offset: Math.round(place.offset * 1000) / 1000 }));
  } catch {
    // storage full or blocked: the place is not kept
  }
}

/**
 * The page at a line of the scrolled content and the share of it above that line, from the pages'
 * tops and heights; a page whose top lies within 1 px below the line counts (scroll positions are
 * whole pixels).
 */
export function placeAt(y: number, tops: readonly number[], heights: readonly number[]): PdfPlace {
  let lo = 0;
  let hi = tops.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (tops[mid]! <= y + 1) lo = mid;
    else hi = mid - 1;
  }
  const h = heights[lo] ?? 1;
  return { page: lo + 1, offset: Math.min(1, Math.max(0, (y - (tops[lo] ?? 0)) / h)) };
}

/** The panel's width: default 256 px, within 200 to 520 and at most 40 % of the window. */
export function panelWidth(stored: string | null, windowWidth: number): number {
  const n = stored === null ? NaN : Number(stored);
  const w = Number.isFinite(n) ? n : 256;
  return Math.round(Math.max(200, Math.min(520, w, windowWidth * 0.4)));
}
