// Draws the Mermaid figures of rendered Markdown as images. While the renderer loads the figure
// says so; a diagram that cannot be drawn shows what went wrong above its source.
import i18next from 'i18next';
import { attachViewer } from './diagramViewer';
import { renderDiagram } from './engines/mermaid';

const FONT_WAIT_MS = 2000;
let counter = 0;

function utf8Base64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

/** Settles just after the next frame was painted. */
function afterFrame(): Promise<void> {
  return new Promise((resolve) => {
    const later = () => setTimeout(resolve, 0);
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(later);
    else later();
  });
}

function fontsSettled(): Promise<unknown> {
  const ready = typeof document !== 'undefined' ? document.fonts?.ready : undefined;
  return Promise.race([ready ?? Promise.resolve(), new Promise((r) => setTimeout(r, FONT_WAIT_MS))]);
}

/** The diagrams' font size: the host's × 0.9, rounded to two decimals (16 without one). */
export function diagramFontSize(hostPx: number): number {
  return Number.isFinite(hostPx) && hostPx > 0 ? Math.round(hostPx * 0.9 * 100) / 100 : 16;
}

/**
 * Calls `redraw` whenever the theme changes between light and dark, with a signal that the next
 * change (or the answered stop) aborts.
 */
export function onThemeChange(redraw: (signal: AbortSignal) => void): () => void {
  if (typeof MutationObserver === 'undefined') return () => {};
  let dark = document.documentElement.classList.contains('dark');
  let abort = new AbortController();
  const observer = new MutationObserver(() => {
    const now = document.documentElement.classList.contains('dark');
    if (now === dark) return;
    dark = now;
    abort.abort();
    abort = new AbortController();
    redraw(abort.signal);
  });
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
  return () => {
    observer.disconnect();
    abort.abort();
  };
}

const FIGURES = 'figure.md-diagram[data-diagram="mermaid"]';

/** Shows "Rendering diagram…" in every diagram under `root` in place of its source. */
export function markDiagramsPending(root: HTMLElement): void {
  for (const figure of root.querySelectorAll<HTMLElement>(FIGURES)) {
    if (figure.classList.contains('md-diagram-pending')) continue;
    // Drawn again (for another theme): the earlier drawing goes first.
    figure.querySelector(':scope > .md-diagram-view')?.remove();
    figure.classList.remove('md-diagram-drawn', 'md-diagram-failed');
    const view = document.createElement('div');
    view.className = 'md-diagram-view';
    view.setAttribute('data-varzo-nosource', '');
    view.textContent = 'Rendering diagram…';
    figure.prepend(view);
    figure.classList.add('md-diagram-pending');
  }
}

/** Renders every diagram under `root`; a later call for the same root makes this one stop. */
export async function renderDiagrams(root: HTMLElement, signal: AbortSignal): Promise<void> {
  const figures = [...root.querySelectorAll<HTMLElement>(FIGURES)];
  if (!figures.length) return;
  markDiagramsPending(root);
  await fontsSettled();
  const style = getComputedStyle(root);
  const fontSize = diagramFontSize(parseFloat(style.fontSize));
  const fontFamily = style.fontFamily || 'sans-serif';
  const dark = document.documentElement.classList.contains('dark');
  for (const [i, figure] of figures.entries()) {
    // Each drawing is a long task: the first starts once the page has painted a frame, the
    // others give the page a turn.
    await (i === 0 ? afterFrame() : new Promise((r) => setTimeout(r, 0)));
    if (signal.aborted) return;
    const source = figure.querySelector('.md-figure-source code')?.textContent ?? '';
    const view = figure.querySelector<HTMLElement>('.md-diagram-view')!;
    const result = await renderDiagram(source, { id: `vz-diagram-${++counter}`, fontSize, fontFamily, dark });
    if (signal.aborted) return;
    figure.classList.remove('md-diagram-pending');
    if (result.ok) {
      const img = document.createElement('img');
      img.src = `data:image/svg+xml;base64,${utf8Base64(result.svg)}`;
      img.alt = '';
      view.replaceChildren(img);
      attachViewer(view, img, result);
      figure.classList.add('md-diagram-drawn');
    } else {
      view.className = 'md-diagram-view md-figure-error';
      view.textContent =
        result.line !== null ? i18next.t('diagram.errorLine', { line: result.line }) : i18next.t('diagram.error');
      figure.classList.add('md-diagram-failed');
    }
  }
}
