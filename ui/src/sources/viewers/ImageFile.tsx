// The image view: the whole image in view (never enlarged) or a chosen zoom, dragging to pan,
// Ctrl with the wheel zooming around the pointer, and the over-limit text.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { workspace } from '../../desktop/workspace';
import { desktopOs } from '../../shared/platform';
import { useStore } from '../../shared/store';
import { imageMediaType } from '../files/kind';
import { isOutsideKey, outsidePath } from '../opened/takeOpened';
import type { PaneProps } from '../panes/registry';
import { ReadError, readErrorCode } from '../panes/ReadError';
import { ViewerBar } from './ViewerBar';
import { imageTooLargeText } from './imageLimit';
import { useElementSize } from './useElementSize';
import { ZoomBar } from './ZoomBar';
import { imageFitScale, shownScale, stepZoom, zoomKey, type Zoom } from './zoom';
import './viewers.css';

type Shown =
  | { status: 'loading' }
  | { status: 'error'; error: unknown }
  | { status: 'tooLarge'; size: number | null; limit: number | null }
  | { status: 'ready'; url: string; width: number; height: number };

const mac = () => /Mac/.test(navigator.platform);
const orNull = <T,>(p: Promise<T>) => p.catch(() => null);

export default function ImageFile({ tabKey }: PaneProps) {
  const { t, i18n } = useTranslation();
  const os = useStore(desktopOs);
  const path = outsidePath(tabKey);
  const [shown, setShown] = useState<Shown>({ status: 'loading' });
  const [zoom, setZoom] = useState<Zoom>('fit');
  const scroller = useRef<HTMLDivElement>(null);
  const anchor = useRef<{ x: number; y: number; px: number; py: number; from: number } | null>(null);
  const view = useElementSize(scroller, shown.status);

  useEffect(() => {
    let live = true;
    let url: string | null = null;
    setShown({ status: 'loading' });
    setZoom('fit');
    workspace.readImage(tabKey).then(
      (bytes) => {
        if (!live) return;
        url = URL.createObjectURL(new Blob([bytes], { type: imageMediaType(path) }));
        const img = new Image();
        img.onload = () => live && setShown({ status: 'ready', url: url!, width: img.naturalWidth, height: img.naturalHeight });
        img.onerror = () => live && setShown({ status: 'error', error: 'notImage' });
        img.src = url;
      },
      async (error: unknown) => {
        if (readErrorCode(error) !== 'tooLarge') return live && setShown({ status: 'error', error });
        const [stamp, limit] = await Promise.all([orNull(workspace.stamp(tabKey)), orNull(workspace.imageLimit())]);
        if (live) setShown({ status: 'tooLarge', size: stamp?.size ?? null, limit });
      },
    );
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [tabKey, path]);


  const ready = shown.status === 'ready' ? shown : null;
  const fit = ready ? imageFitScale(view.width, view.height, ready.width, ready.height) : 1;
  const scale = shownScale(zoom, fit);

  // After a zoom around a point, scroll so that the point stays under the pointer.
  useLayoutEffect(() => {
    const a = anchor.current;
    const el = scroller.current;
    anchor.current = null;
    if (!a || !el || a.from === scale) return;
    const ratio = scale / a.from;
    el.scrollLeft = a.x * ratio - a.px;
    el.scrollTop = a.y * ratio - a.py;
  }, [scale]);

  const step = useCallback(
    (direction: 'in' | 'out', around?: { clientX: number; clientY: number }) => {
      const el = scroller.current;
      if (el && around) {
        const box = el.getBoundingClientRect();
        const px = around.clientX - box.left;
        const py = around.clientY - box.top;
        anchor.current = { x: el.scrollLeft + px, y: el.scrollTop + py, px, py, from: scale };
      }
      setZoom((z) => stepZoom(z, direction, fit));
    },
    [fit, scale],
  );

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey || e.deltaY === 0) return;
      e.preventDefault();
      step(e.deltaY < 0 ? 'in' : 'out', e);
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [step, shown.status]);

  const onKey = (e: React.KeyboardEvent) => {
    const asked = zoomKey(e.nativeEvent, mac());
    if (!asked) return;
    e.preventDefault();
    if (asked === 'fit') setZoom('fit');
    else step(asked);
  };

  // Dragging pans when the image is larger than the view.
  const onPointerDown = (e: React.PointerEvent) => {
    const el = scroller.current;
    if (!el || e.button !== 0 || (el.scrollWidth <= el.clientWidth && el.scrollHeight <= el.clientHeight)) return;
    e.preventDefault();
    const start = { x: e.clientX, y: e.clientY, left: el.scrollLeft, top: el.scrollTop };
    el.setPointerCapture(e.pointerId);
    el.dataset.panning = '';
    const move = (m: PointerEvent) => {
      el.scrollLeft = start.left - (m.clientX - start.x);
      el.scrollTop = start.top - (m.clientY - start.y);
    };
    const up = () => {
      delete el.dataset.panning;
      el.removeEventListener('pointermove', move);
      el.removeEventListener('pointerup', up);
      el.removeEventListener('pointercancel', up);
    };
    el.addEventListener('pointermove', move);
    el.addEventListener('pointerup', up);
    el.addEventListener('pointercancel', up);
  };

  let body: React.ReactNode;
  if (shown.status === 'error') body = <ReadError path={tabKey} error={shown.error} />;
  else if (shown.status === 'tooLarge')
    body = (
      <div className="vz-pane-message" role="alert">
        <p>{imageTooLargeText(t, i18n.language, shown.size, shown.limit)}</p>
        {!isOutsideKey(tabKey) && (
          <button type="button" className="vz-button" onClick={() => void workspace.revealEntry(tabKey).catch(() => {})}>
            {t(`desktop.sources.reveal.${os}`)}
          </button>
        )}
      </div>
    );
  else
    body = (
      <div className="vz-image-scroll" ref={scroller} tabIndex={0} onPointerDown={onPointerDown} aria-busy={ready ? undefined : true}>
        {ready && (
          <div className="vz-image-stage">
            <img
              className="vz-image"
              src={ready.url}
              alt={path}
              draggable={false}
              data-scale={scale.toFixed(3)}
              style={{ width: ready.width * scale, height: ready.height * scale }}
            />
          </div>
        )}
      </div>
    );

  return (
    <div className="vz-text-pane vz-viewer-pane vz-image-pane" onKeyDown={onKey}>
      <ViewerBar tabKey={tabKey} path={path}>
        {ready && <ZoomBar zoom={zoom} scale={scale} fitLabel="desktop.sources.zoom.fitImage" onStep={(d) => step(d)} onFit={() => setZoom('fit')} />}
      </ViewerBar>
      {body}
    </div>
  );
}
