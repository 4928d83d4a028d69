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

function fontsSettled(): Promise<unknown> {
  const ready = typeof document !== 'undefined' ? document.fonts?.ready : undefined;
  return Promise.race([ready ?? Promise.resolve(), new Promise((r) => setTimeout(r, FONT_WAIT_MS))]);
}

/** The diagrams' font size: the host's × 0.9, rounded to two decimals (16 without one). */
export function diagramFontSize(hostPx: number): number {
  return Number.isFinite(hostPx) && hostPx > 0 ? Math.round(hostPx * 0.9 * 100) / 100 : 16;
}

/** Renders every diagram under `root`; a later call for the same root makes this one stop. */
export async function renderDiagrams(root: HTMLElement, signal: AbortSignal): Promise<void> {
  const figures = [...root.querySelectorAll<HTMLElement>('figure.md-diagram[data-diagram="mermaid"]')];
  if (!figures.length) return;
  for (const figure of figures) {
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
  await fontsSettled();
  const style = getComputedStyle(root);
  const fontSize = diagramFontSize(parseFloat(style.fontSize));
  const fontFamily = style.fontFamily || 'sans-serif';
  const dark = document.documentElement.classList.contains('dark');
  for (const [i, figure] of figures.entries()) {
    // Each drawing is a long task: the page gets its turn between them.
    if (i > 0) await new Promise((r) => setTimeout(r, 0));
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
