// One window's PDF pieces: the open documents and the highlights, connected to the shared
// database at start-up.
import { workspace } from '../../../desktop/workspace';
import { openPdf, type PdfDocument } from './engine';
import { createPdfCache, type PdfCache } from './pdfCache';
import { PdfHighlights, type PdfHighlightRows } from './pdfHighlights';

const notConnected = () => Promise.reject(new Error('PDF highlights are not connected'));

type PdfRuntime = { cache: PdfCache<PdfDocument>; highlights: PdfHighlights };

let runtime: PdfRuntime | null = null;

export function pdfRuntime(): PdfRuntime {
  runtime ??= {
    cache: createPdfCache<PdfDocument>({
      stamp: (path) => workspace.stamp(path),
      open: async (path) => openPdf(await workspace.readPdf(path)),
    }),
    highlights: new PdfHighlights({ listPdfAnnotations: notConnected, putPdfAnnotation: notConnected, deletePdfAnnotation: notConnected }),
  };
  return runtime;
}

export function connectPdfHighlights(rows: PdfHighlightRows): void {
  pdfRuntime().highlights.connect(rows);
}
