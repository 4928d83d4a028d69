// The PDF view's panel: the contents (when the document has an outline), thumbnails drawn as
// they come near, and the highlights with their notes.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { PdfAnnotation } from '../../annotations/highlights';
import type { OutlineEntry, PdfDocument } from './engine';
import { countIn, currentEntry, flattenOutline } from './outline';

export type PanelTab = 'outline' | 'thumbs' | 'annotations';

type Props = {
  doc: PdfDocument;
  outline: readonly OutlineEntry[];
  page: number;
  marks: readonly PdfAnnotation[];
  tab: PanelTab;
  width: number;
  floating: boolean;
  onTab: (tab: PanelTab) => void;
  onWidth: (width: number) => void;
  onHide: () => void;
  onGo: (page: number) => void;
  onMark: (mark: PdfAnnotation) => void;
};

export function PdfPanel(p: Props) {
  const { t } = useTranslation();
  const tab = p.tab === 'outline' && !p.outline.length ? 'thumbs' : p.tab;
  const tabs: PanelTab[] = p.outline.length ? ['outline', 'thumbs', 'annotations'] : ['thumbs', 'annotations'];
  const label = { outline: 'contents', thumbs: 'thumbnails', annotations: 'highlights' } as const;

  const onResize = (e: React.PointerEvent) => {
    e.preventDefault();
    const from = e.clientX;
    const start = p.width;
    const el = e.currentTarget as HTMLElement;
    el.setPointerCapture(e.pointerId);
    const move = (m: PointerEvent) => p.onWidth(start + (from - m.clientX));
    const up = () => {
      el.removeEventListener('pointermove', move);
      el.removeEventListener('pointerup', up);
    };
    el.addEventListener('pointermove', move);
    el.addEventListener('pointerup', up);
  };

  return (
    <aside className="vz-pdf-panel" data-floating={p.floating ? '' : undefined} style={{ width: p.width }}>
      <div className="vz-pdf-panel-resize" role="separator" aria-orientation="vertical" aria-label={t('desktop.sources.pdf.resizePanel')} onPointerDown={onResize} />
      <div className="vz-pdf-panel-tabs" role="tablist">
        {tabs.map((x) => (
          <button key={x} type="button" role="tab" aria-selected={tab === x} className="vz-pdf-panel-tab" onClick={() => p.onTab(x)}>
            {t(`desktop.sources.pdf.${label[x]}`)}
          </button>
        ))}
        <button type="button" className="vz-icon-button vz-pdf-panel-hide" aria-label={t('desktop.sources.pdf.hidePanel')} title={t('desktop.sources.pdf.hidePanel')} onClick={p.onHide}>
          ×
        </button>
      </div>
      <div className="vz-pdf-panel-body" role="tabpanel">
        {tab === 'outline' && <Contents {...p} />}
        {tab === 'thumbs' && <Thumbnails {...p} />}
        {tab === 'annotations' && <Highlights {...p} />}
      </div>
    </aside>
  );
}

function Contents({ outline, page, marks, doc, onGo }: Props) {
  const { t } = useTranslation();
  const flat = useMemo(() => flattenOutline(outline, doc.pageCount), [outline, doc]);
  const current = currentEntry(flat, page);
  const pages = useMemo(() => marks.map((m) => m.page), [marks]);
  const [closed, setClosed] = useState<ReadonlySet<string>>(new Set());
  const shown = flat.filter((f) => ![...closed].some((c) => f.path.startsWith(`${c}.`)));
  return (
    <ul className="vz-pdf-outline">
      {shown.map((f) => {
        const count = countIn(f, pages);
        const open = !closed.has(f.path);
        return (
          <li key={f.path} style={{ paddingLeft: f.depth * 14 }} aria-current={f.path === current ? 'true' : undefined}>
            {f.entry.items.length > 0 ? (
              <button
                type="button"
                className="vz-pdf-outline-toggle"
                aria-expanded={open}
                aria-label={t(open ? 'desktop.sources.pdf.hideSub' : 'desktop.sources.pdf.showSub')}
                onClick={() =>
                  setClosed((s) => {
                    const n = new Set(s);
                    if (open) n.add(f.path);
                    else n.delete(f.path);
                    return n;
                  })
                }
              >
                {open ? '▾' : '▸'}
              </button>
            ) : (
              <span className="vz-pdf-outline-toggle" />
            )}
            <button type="button" className="vz-pdf-outline-title" disabled={f.from === null} onClick={() => f.from !== null && onGo(f.from)}>
              {f.entry.title}
            </button>
            {count > 0 && <span className="vz-pdf-count">{t('desktop.sources.pdf.notes', { count })}</span>}
          </li>
        );
      })}
    </ul>
  );
}

const THUMB_MARGIN = '300px';
// One thumbnail is drawn at a time for the whole window.
let thumbQueue: Promise<void> = Promise.resolve();

function Thumbnail({ doc, number, width, current, count, root, onGo }: {
  doc: PdfDocument;
  number: number;
  width: number;
  current: boolean;
  count: number;
  root: HTMLElement | null;
  onGo: (page: number) => void;
}) {
  const { t } = useTranslation();
  const ref = useRef<HTMLButtonElement>(null);
  const [src, setSrc] = useState<string | null>(null);
  const [ratio, setRatio] = useState(1.3);
  useEffect(() => {
    const el = ref.current;
    if (!el || src) return;
    let live = true;
    const observer = new IntersectionObserver(
      (seen) => {
        if (!seen.some((s) => s.isIntersecting)) return;
        observer.disconnect();
        thumbQueue = thumbQueue.then(async () => {
          if (!live) return;
          try {
            const page = await doc.page(number);
            const canvas = document.createElement('canvas');
            await page.draw(canvas, width / page.width, window.devicePixelRatio || 1).promise;
            if (!live) return;
            setRatio(page.height / page.width);
            setSrc(canvas.toDataURL('image/png'));
            canvas.width = canvas.height = 0;
          } catch (e) {
            console.warn('[sources] PDF thumbnail not drawn', e);
          }
        });
      },
      { root, rootMargin: THUMB_MARGIN },
    );
    observer.observe(el);
    return () => {
      live = false;
      observer.disconnect();
    };
  }, [doc, number, root, src, width]);
  useEffect(() => {
    if (current) ref.current?.scrollIntoView({ block: 'nearest' });
  }, [current]);
  return (
    <li>
      <button ref={ref} type="button" className="vz-pdf-thumb" aria-current={current ? 'page' : undefined} aria-label={t('desktop.sources.pdf.pageN', { page: number })} onClick={() => onGo(number)}>
        <span className="vz-pdf-thumb-image" style={{ width, height: Math.round(width * ratio) }}>
          {src && <img src={src} alt="" />}
        </span>
        <span className="vz-pdf-thumb-label">
          {number}
          {count > 0 && <span className="vz-pdf-count">{count}</span>}
        </span>
      </button>
    </li>
  );
}

function Thumbnails({ doc, page, marks, width, onGo }: Props) {
  const [root, setRoot] = useState<HTMLUListElement | null>(null);
  const counts = useMemo(() => {
    const m = new Map<number, number>();
    for (const a of marks) m.set(a.page, (m.get(a.page) ?? 0) + 1);
    return m;
  }, [marks]);
  const thumbWidth = Math.max(80, Math.min(168, width - 64));
  return (
    <ul className="vz-pdf-thumbs" ref={setRoot}>
      {Array.from({ length: doc.pageCount }, (_, i) => (
        <Thumbnail key={i} doc={doc} number={i + 1} width={thumbWidth} current={page === i + 1} count={counts.get(i + 1) ?? 0} root={root} onGo={onGo} />
      ))}
    </ul>
  );
}

function Highlights({ marks, onMark }: Props) {
  const { t } = useTranslation();
  if (!marks.length) return <p className="vz-pdf-panel-empty">{t('desktop.sources.pdf.noHighlights')}</p>;
  return (
    <ul className="vz-pdf-highlights">
      {marks.map((m) => (
        <li key={m.id}>
          <button type="button" className="vz-pdf-highlight-row" data-color={m.color} onClick={() => onMark(m)}>
            <span className="vz-pdf-highlight-page">{t('desktop.sources.pdf.pageN', { page: m.page })}</span>
            <span className="vz-pdf-highlight-quote">{m.quote}</span>
            {m.note && <span className="vz-pdf-highlight-note">{m.note}</span>}
          </button>
        </li>
      ))}
    </ul>
  );
}
