// The viewer around a drawn diagram or an SVG figure: inline it fits the host (never below 80 %)
// and scrolls sideways beyond that; zoom steps, fit to width and a full-screen dialog where the
// wheel with Control zooms and a drag pans.
import i18next from 'i18next';

export const ZOOM_STEPS = [0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4];
const MIN_INLINE = 0.8;

/** The next step strictly above (dir 1) or below (dir -1) the scale; the scale itself at the end. */
export function nextZoomStep(scale: number, dir: 1 | -1): number {
  const eps = 1e-6;
  if (dir > 0) return ZOOM_STEPS.find((s) => s > scale + eps) ?? scale;
  return [...ZOOM_STEPS].reverse().find((s) => s < scale - eps) ?? scale;
}

/** The inline scale of a figure `natural` wide in a host `host` wide. */
export function fittedScale(natural: number, host: number): number {
  return natural > host && host > 0 ? Math.max(MIN_INLINE, host / natural) : 1;
}

/** The full-screen scale: the whole figure in the window, never enlarged. */
export function fullScreenScale(w: number, h: number, winW: number, winH: number): number {
  return Math.min(1, (winW - 2) / w, (winH - 2) / h);
}

const clampScale = (s: number) => Math.min(4, Math.max(0.25, s));

const FULL_SCREEN_PATH = 'M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5';

function icon(path: string): SVGSVGElement {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', '14');
  svg.setAttribute('height', '14');
  svg.setAttribute('aria-hidden', 'true');
  const p = document.createElementNS(ns, 'path');
  p.setAttribute('d', path);
  p.setAttribute('fill', 'none');
  p.setAttribute('stroke', 'currentColor');
  p.setAttribute('stroke-width', '2');
  svg.append(p);
  return svg;
}

function button(label: string, content: string | Node, onClick: () => void): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'md-viewer-button';
  b.setAttribute('aria-label', label);
  b.title = label;
  b.append(content);
  b.addEventListener('click', onClick);
  return b;
}

/** Wraps `img` (inside `view`) in the viewer; `natural` is its width and height in CSS pixels. */
export function attachViewer(view: HTMLElement, img: HTMLImageElement, natural: { width: number; height: number }): void {
  if (!natural.width || !natural.height) return;
  const scroller = document.createElement('div');
  scroller.className = 'md-viewer-scroll';
  const bar = document.createElement('div');
  bar.className = 'md-viewer-bar';
  bar.setAttribute('data-varzo-nosource', '');
  img.replaceWith(scroller);
  scroller.append(img);
  img.style.maxWidth = 'none';
  img.style.minWidth = '0';
  let zoomed: number | null = null;
  const hostWidth = () => view.clientWidth || natural.width;
  const scale = () => zoomed ?? fittedScale(natural.width, hostWidth());
  const percent = document.createElement('span');
  percent.className = 'md-viewer-percent';
  const fit = button(i18next.t('diagram.fit'), '↔', () => setScale(null));
  const apply = () => {
    const s = scale();
    img.style.width = `${natural.width * s}px`;
    img.style.height = `${natural.height * s}px`;
    fit.hidden = zoomed === null;
    percent.hidden = zoomed === null;
    percent.textContent = `${Math.round(s * 100)}%`;
    fade();
  };
  const fade = () => {
    const more = scroller.scrollLeft + scroller.clientWidth < scroller.scrollWidth - 1;
    scroller.classList.toggle('md-viewer-fade', more);
  };
  const setScale = (next: number | null) => {
    const before = scale();
    const centre = scroller.scrollLeft + scroller.clientWidth / 2;
    zoomed = next;
    apply();
    scroller.scrollLeft = centre * (scale() / before) - scroller.clientWidth / 2;
  };
  bar.append(
    button(i18next.t('diagram.zoomOut'), '−', () => setScale(nextZoomStep(scale(), -1))),
    button(i18next.t('diagram.zoomIn'), '+', () => setScale(nextZoomStep(scale(), 1))),
    fit,
    percent,
    button(i18next.t('diagram.fullScreen'), icon(FULL_SCREEN_PATH), () => openFullScreen(img.src, img.alt, natural)),
  );
  view.append(bar);
  scroller.addEventListener('scroll', fade, { passive: true });
  if (typeof ResizeObserver !== 'undefined') new ResizeObserver(() => zoomed === null && apply()).observe(view);
  apply();
}

/** The modal full-screen view of one figure. */
export function openFullScreen(src: string, alt: string, natural: { width: number; height: number }): () => void {
  const back = document.createElement('div');
  back.className = 'md-viewer-full';
  back.setAttribute('role', 'dialog');
  back.setAttribute('aria-modal', 'true');
  back.setAttribute('aria-label', i18next.t('diagram.title'));
  const head = document.createElement('div');
  head.className = 'md-viewer-full-head';
  const title = document.createElement('h2');
  title.textContent = i18next.t('diagram.title');
  const stage = document.createElement('div');
  stage.className = 'md-viewer-full-stage';
  const img = document.createElement('img');
  img.src = src;
  img.alt = alt;
  img.draggable = false;
  stage.append(img);
  let s = fullScreenScale(natural.width, natural.height, window.innerWidth - 32, window.innerHeight - 80);
  let x = 0;
  let y = 0;
  const percent = document.createElement('span');
  percent.className = 'md-viewer-percent';
  const apply = () => {
    img.style.width = `${natural.width * s}px`;
    img.style.height = `${natural.height * s}px`;
    img.style.transform = `translate(${x}px, ${y}px)`;
    percent.textContent = `${Math.round(s * 100)}%`;
  };
  const zoomTo = (next: number) => {
    s = clampScale(next);
    apply();
  };
  const close = () => {
    back.remove();
    document.documentElement.style.overflow = overflow;
    document.removeEventListener('keydown', onKey, true);
    opener?.focus();
  };
  const closeButton = button(i18next.t('diagram.close'), '×', close);
  head.append(
    title,
    button(i18next.t('diagram.zoomOut'), '−', () => zoomTo(nextZoomStep(s, -1))),
    button(i18next.t('diagram.zoomIn'), '+', () => zoomTo(nextZoomStep(s, 1))),
    percent,
    closeButton,
  );
  back.append(head, stage);
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if (e.key === 'Tab') {
      const focusable = [...back.querySelectorAll<HTMLElement>('button')];
      const i = focusable.indexOf(document.activeElement as HTMLElement);
      const to = e.shiftKey ? (i <= 0 ? focusable.length - 1 : i - 1) : (i + 1) % focusable.length;
      e.preventDefault();
      focusable[to]?.focus();
    }
  };
  stage.addEventListener('wheel', (e) => {
    if (!e.ctrlKey && !e.metaKey) return;
    e.preventDefault();
    zoomTo(s * Math.exp(-e.deltaY / 300));
  }, { passive: false });
  let drag: { px: number; py: number; x: number; y: number } | null = null;
  stage.addEventListener('pointerdown', (e) => {
    drag = { px: e.clientX, py: e.clientY, x, y };
    stage.setPointerCapture?.(e.pointerId);
  });
  stage.addEventListener('pointermove', (e) => {
    if (!drag) return;
    x = drag.x + e.clientX - drag.px;
    y = drag.y + e.clientY - drag.py;
    apply();
  });
  const endDrag = () => void (drag = null);
  stage.addEventListener('pointerup', endDrag);
  stage.addEventListener('pointercancel', endDrag);
  const opener = document.activeElement as HTMLElement | null;
  const overflow = document.documentElement.style.overflow;
  document.documentElement.style.overflow = 'hidden';
  document.addEventListener('keydown', onKey, true);
  document.body.append(back);
  apply();
  closeButton.focus();
  return close;
}
