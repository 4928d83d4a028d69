// Highlight colours, shared by page, PDF and file highlights.
export const HIGHLIGHT_COLORS = ['powder', 'sage', 'sand', 'blush'] as const;
export type HighlightColor = (typeof HIGHLIGHT_COLORS)[number];

/** An unknown colour reads as the first one. */
export function highlightColor(v: unknown): HighlightColor {
  return (HIGHLIGHT_COLORS as readonly unknown[]).includes(v) ? (v as HighlightColor) : 'powder';
}

/** Where the colour last chosen for a highlight is kept; pages, PDFs and files share it. */
export const ANNOT_COLOR_KEY = 'varzo.annotColor';

/** The colour a new highlight takes: the one last chosen. */
export function rememberedHighlightColor(): HighlightColor {
  try {
    return highlightColor(localStorage.getItem(ANNOT_COLOR_KEY));
  } catch {
    return 'powder';
  }
}

export function rememberHighlightColor(color: HighlightColor): void {
  try {
    localStorage.setItem(ANNOT_COLOR_KEY, color);
  } catch {
    // the choice holds until the page is left
  }
}
