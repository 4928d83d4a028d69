// The Sources file tree's stored width, read by the top bar to line up with the tree.
export const TREE_WIDTH_KEY = 'varzo.desktop.fileTreeWidth';
export const TREE_HIDDEN_KEY = 'varzo.desktop.fileTreeHidden';

export function fileTreeWidth(stored: string | null, windowWidth: number): number {
  const n = stored === null ? Number.NaN : Number(stored);
  const w = Number.isFinite(n) ? n : 252;
  return Math.max(180, Math.min(480, Math.min(w, windowWidth / 2)));
}

export function readFileTreeWidth(): number {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(TREE_WIDTH_KEY);
  } catch {
    // default width
  }
  return fileTreeWidth(stored, window.innerWidth);
}
