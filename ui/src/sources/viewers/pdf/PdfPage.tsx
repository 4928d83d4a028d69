// One page of the PDF view: the drawn canvas, the highlights under the text layer, the text
// layer. Drawn while near the view and again when the scale changes; freed when far away.
import { memo, useEffect, useRef, useState } from 'react';
import type { PdfAnnotation } from '../../annotations/highlights';
import type { PdfDocument, PdfPage, Rect } from './engine';

type Props = {
  doc: PdfDocument;
  number: number;
  /** Size at scale 1 as known so far (the first page's until this one is read). */
  width: number;
  height: number;
  scale: number;
  near: boolean;
  marks: readonly PdfAnnotation[];
  onPage?: (page: PdfPage) => void;
};

export const PdfPageView = memo(function PdfPageView({ doc, number, width, height, scale, near, marks, onPage }: Props) {
  const [page, setPage] = useState<PdfPage | null>(null);
  const canvasBox = useRef<HTMLDivElement>(null);
  const textBox = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const onPageRef = useRef(onPage);
  onPageRef.current = onPage;

  useEffect(() => {
    if (!near || page) return;
    let live = true;
    doc.page(number).then(
      (p) => {
        if (!live) return;
        setPage(p);
        onPageRef.current?.(p);
      },
      (e: unknown) => console.warn('[sources] PDF page not read', number, e),
    );
    return () => {
      live = false;
    };
  }, [doc, number, near, page]);

  useEffect(() => {
    const canvasEl = canvasBox.current;
    const textEl = textBox.current;
    const el = box.current;
    if (!canvasEl || !textEl || !el) return;
    if (!near || !page) {
      canvasEl.replaceChildren();
      textEl.replaceChildren();
      delete el.dataset.drawn;
      return;
    }
    delete el.dataset.drawn;
    const canvas = document.createElement('canvas');
    const drawing = page.draw(canvas, scale, window.devicePixelRatio || 1);
    const text = page.drawText(textEl, scale);
    let live = true;
    drawing.promise.then(
      () => {
        if (!live) return;
        canvasEl.replaceChildren(canvas);
        void text.promise.then(() => live && (el.dataset.drawn = String(scale)));
      },
      (e: unknown) => console.warn('[sources] PDF page not drawn', number, e),
    );
    return () => {
      live = false;
      drawing.cancel();
      text.cancel();
    };
  }, [near, number, page, scale]);

  const w = (page?.width ?? width) * scale;
  const h = (page?.height ?? height) * scale;
  return (
    <div
      ref={box}
      className="vz-pdf-page"
      data-page={number}
      style={{ width: w, height: h, ['--total-scale-factor' as string]: scale, ['--scale-round-x' as string]: '1px', ['--scale-round-y' as string]: '1px' }}
    >
      <div ref={canvasBox} className="vz-pdf-canvas" />
      {page && (
        <div className="vz-pdf-marks" aria-hidden="true">
          {marks.map((m) =>
            (m.rects as Rect[]).map((r, i) => {
              const [x1, y1, x2, y2] = page.toView(r, scale);
              return (
                <div
                  key={`${m.id}:${i}`}
                  className="vz-pdf-mark"
                  data-id={m.id}
                  data-color={m.color}
                  data-note={m.note ? '' : undefined}
                  style={{ left: x1, top: y1, width: x2 - x1, height: y2 - y1 }}
                />
              );
            }),
          )}
        </div>
      )}
      <div ref={textBox} className="textLayer" />
    </div>
  );
});
