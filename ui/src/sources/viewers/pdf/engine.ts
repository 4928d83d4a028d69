// The PDF library (pdfjs-dist 5.6), imported with the first PDF. Its worker starts then, as a
// module worker from the app's own assets; character maps, standard fonts and decoders come from
// "/pdfjs/" of the same assets, so nothing is fetched from outside. Only the operations below are
// used: open from bytes, pages with a canvas and a text layer, the outline, the text of a page,
// the fingerprint and the page coordinates.
type PdfJs = typeof import('pdfjs-dist');
type PdfDocumentProxy = import('pdfjs-dist').PDFDocumentProxy;
type PdfPageProxy = import('pdfjs-dist').PDFPageProxy;

const ASSETS = '/pdfjs/';

let loading: Promise<PdfJs> | null = null;

function load(): Promise<PdfJs> {
  loading ??= Promise.all([import('pdfjs-dist'), import('pdfjs-dist/build/pdf.worker.min.mjs?url')]).then(([pdfjs, worker]) => {
    pdfjs.GlobalWorkerOptions.workerPort = new Worker(worker.default, { type: 'module' });
    return pdfjs;
  });
  return loading;
}

export type Rect = [number, number, number, number];

export type OutlineEntry = { title: string; page: number | null; items: OutlineEntry[] };

export type Drawing = { promise: Promise<void>; cancel(): void };

export interface PdfPage {
  readonly number: number;
  /** Size at scale 1 (one unit per PDF point), rotation applied. */
  readonly width: number;
  readonly height: number;
  /** Draws the page into a canvas at a scale (device pixels as given). */
  draw(canvas: HTMLCanvasElement, scale: number, pixelRatio: number): Drawing;
  /** Fills a container with the page's selectable text at a scale. */
  drawText(container: HTMLElement, scale: number): Drawing;
  /** The page's text, pieces joined with blanks. */
  text(): Promise<string>;
  /** A rectangle of the drawn page at a scale (CSS pixels, from its top left) in PDF coordinates. */
  toPdf(rect: Rect, scale: number): Rect;
  /** A rectangle in PDF coordinates on the drawn page at a scale. */
  toView(rect: Rect, scale: number): Rect;
}

export interface PdfDocument {
  readonly fingerprint: string;
  readonly pageCount: number;
  page(number: number): Promise<PdfPage>;
  outline(): Promise<OutlineEntry[]>;
  close(): Promise<void>;
}

const ordered = ([a, b, c, d]: number[]): Rect => [Math.min(a!, c!), Math.min(b!, d!), Math.max(a!, c!), Math.max(b!, d!)];

function wrapPage(pdfjs: PdfJs, page: PdfPageProxy): PdfPage {
  const base = page.getViewport({ scale: 1 });
  const at = (scale: number) => page.getViewport({ scale });
  return {
    number: page.pageNumber,
    width: base.width,
    height: base.height,
    draw(canvas, scale, pixelRatio) {
      const viewport = at(scale * pixelRatio);
      canvas.width = Math.max(1, Math.floor(viewport.width));
      canvas.height = Math.max(1, Math.floor(viewport.height));
      const task = page.render({ canvas, viewport, annotationMode: pdfjs.AnnotationMode.DISABLE });
      return {
        promise: task.promise.catch((e: unknown) => {
          if (!(e instanceof pdfjs.RenderingCancelledException)) throw e;
        }),
        cancel: () => task.cancel(),
      };
    },
    drawText(container, scale) {
      container.replaceChildren();
      const layer = new pdfjs.TextLayer({ textContentSource: page.streamTextContent(), container, viewport: at(scale) });
      return {
        promise: layer.render().then(
          () => undefined,
          (e: unknown) => {
            if (!(e instanceof pdfjs.AbortException)) throw e;
          },
        ),
        cancel: () => layer.cancel(),
      };
    },
    async text() {
      // Read from the stream by hand: the web view's streams cannot be iterated with "for await",
      // which the library's getTextContent relies on.
      const reader = (page.streamTextContent() as ReadableStream<{ items: { str?: string }[] }>).getReader();
      const parts: string[] = [];
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        for (const item of value.items) if (item.str) parts.push(item.str);
      }
      return parts.join(' ');
    },
    toPdf([x1, y1, x2, y2], scale) {
      const v = at(scale);
      return ordered([...v.convertToPdfPoint(x1, y1), ...v.convertToPdfPoint(x2, y2)] as number[]);
    },
    toView(rect, scale) {
      return ordered(at(scale).convertToViewportRectangle(rect) as number[]);
    },
  };
}

type RawOutline = { title: string; dest: string | unknown[] | null; items: RawOutline[] };

async function outlineOf(doc: PdfDocumentProxy): Promise<OutlineEntry[]> {
  const raw = (await doc.getOutline()) as RawOutline[] | null;
  if (!raw?.length) return [];
  const pageOf = async (dest: RawOutline['dest']): Promise<number | null> => {
    try {
      const explicit = typeof dest === 'string' ? await doc.getDestination(dest) : dest;
      const target = explicit?.[0];
      if (typeof target === 'number') return target + 1;
      if (target && typeof target === 'object') return (await doc.getPageIndex(target as Parameters<PdfDocumentProxy['getPageIndex']>[0])) + 1;
    } catch {
      // a broken destination leads nowhere
    }
    return null;
  };
  const walk = (items: RawOutline[]): Promise<OutlineEntry[]> =>
    Promise.all(items.map(async (item) => ({ title: item.title, page: await pageOf(item.dest), items: await walk(item.items ?? []) })));
  return walk(raw);
}

/** Opens a document from its bytes (the buffer is handed to the worker). */
export async function openPdf(data: ArrayBuffer): Promise<PdfDocument> {
  const pdfjs = await load();
  const task = pdfjs.getDocument({
    data: new Uint8Array(data),
    isEvalSupported: false,
    enableXfa: false,
    useWorkerFetch: false,
    cMapUrl: `${ASSETS}cmaps/`,
    cMapPacked: true,
    standardFontDataUrl: `${ASSETS}standard_fonts/`,
    wasmUrl: `${ASSETS}wasm/`,
    iccUrl: `${ASSETS}iccs/`,
  });
  const doc = await task.promise;
  const pages = new Map<number, Promise<PdfPage>>();
  return {
    fingerprint: doc.fingerprints[0] ?? '',
    pageCount: doc.numPages,
    page(number) {
      let p = pages.get(number);
      if (!p) {
        p = doc.getPage(number).then((page) => wrapPage(pdfjs, page));
        pages.set(number, p);
        p.catch(() => pages.delete(number));
      }
      return p;
    },
    outline: () => outlineOf(doc).catch(() => []),
    close: () => task.destroy(),
  };
}
