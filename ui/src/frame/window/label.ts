import { nativeWindowLabel } from '../../desktop/transport';

let label: string | null = null;

/** This window's label, read once; "main" when it cannot be read. */
export function windowLabel(): string {
  if (label === null) label = nativeWindowLabel() ?? 'main';
  return label;
}

export function isMainWindow(): boolean {
  return windowLabel() === 'main';
}

/** Writes a layout preference only in the main window; other windows keep theirs in memory. */
export function saveFromMain(key: string, value: string | null): void {
  if (!isMainWindow()) return;
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // a failed write keeps the preference for this page only
  }
}
