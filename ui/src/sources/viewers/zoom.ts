// Zoom of images and PDFs: "fit" (follows the view) or a chosen scale from 0.1 to 25. Steps of
// 1.1 rounded to tenths; a step that crosses the fit scale, or starts within one step of it on
// the side it leaves, lands on "fit".

export type Zoom = 'fit' | { scale: number; wide: boolean };

export const MIN_SCALE = 0.1;
export const MAX_SCALE = 25;
const STEP = 1.1;
const TOLERANCE = 0.005;

const clamp = (s: number) => Math.min(MAX_SCALE, Math.max(MIN_SCALE, s));
const hundredths = (s: number) => Math.round(s * 100) / 100;

export function stepScale(scale: number, direction: 'in' | 'out'): number {
  if (direction === 'in') return clamp(Math.ceil(hundredths(scale * STEP) * 10 - 1e-9) / 10);
  return clamp(Math.floor(hundredths(scale / STEP) * 10 + 1e-9) / 10);
}

/** The next zoom; `fit` is the view's fit scale, null when the view has none. */
export function stepZoom(zoom: Zoom, direction: 'in' | 'out', fit: number | null): Zoom {
  const current = zoom === 'fit' ? (fit ?? 1) : zoom.scale;
  const next = stepScale(current, direction);
  if (fit === null) return { scale: next, wide: true };
  if (zoom !== 'fit') {
    const towardsFit =
      direction === 'in'
        ? current < fit - TOLERANCE && (next >= fit - TOLERANCE || current * STEP >= fit - TOLERANCE)
        : current > fit + TOLERANCE && (next <= fit + TOLERANCE || current / STEP <= fit + TOLERANCE);
    if (towardsFit) return 'fit';
  }
  return { scale: next, wide: next > fit + TOLERANCE };
}

/** The scale drawn: the fit scale for "fit"; a chosen scale that is not wide at most the fit scale. */
export function shownScale(zoom: Zoom, fit: number | null): number {
  if (zoom === 'fit') return fit ?? 1;
  return !zoom.wide && fit !== null ? Math.min(zoom.scale, fit) : zoom.scale;
}

/** The image's fit scale: never enlarged, with 40 px around it. */
export function imageFitScale(viewWidth: number, viewHeight: number, width: number, height: number): number {
  if (width <= 0 || height <= 0) return 1;
  return Math.max(0.01, Math.min(1, (viewWidth - 80) / width, (viewHeight - 80) / height));
}

/** The zoom a key asks for (with the command key, without Alt), or null. */
export function zoomKey(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey'>, mac: boolean): 'in' | 'out' | 'fit' | null {
  if (!(mac ? e.metaKey : e.ctrlKey) || e.altKey) return null;
  if (e.key === '=' || e.key === '+') return 'in';
  if (e.key === '-') return 'out';
  if (e.key === '0') return 'fit';
  return null;
}
