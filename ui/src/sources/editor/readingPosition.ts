// Where a file was being read: local storage "varzo.desktop.noteResume", a JSON object from
// "<workspace>|<path>" to {offset, dy, caret?}; at most 300 entries, the oldest dropped first.

export const NOTE_RESUME_KEY = 'varzo.desktop.noteResume';
export const RESUME_LIMIT = 300;

export type ReadingPosition = { offset: number; dy: number; caret?: number };

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem'>;

function read(storage: Storage): Record<string, ReadingPosition> {
  try {
    const v = JSON.parse(storage.getItem(NOTE_RESUME_KEY) ?? '{}') as unknown;
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, ReadingPosition>) : {};
  } catch {
    return {};
  }
}

export const resumeKey = (workspace: string | null, path: string) => `${workspace ?? ''}|${path}`;

export function readPosition(key: string, storage: Storage = localStorage): ReadingPosition | null {
  const p = read(storage)[key];
  return p && typeof p.offset === 'number' && typeof p.dy === 'number' ? p : null;
}

/** Stores a position (null, or the view at the very top, removes the entry). */
export function writePosition(key: string, position: ReadingPosition | null, storage: Storage = localStorage): void {
  const all = read(storage);
  delete all[key];
  if (position && !(position.offset === 0 && position.dy >= 0)) all[key] = position;
  const keys = Object.keys(all);
  for (const k of keys.slice(0, Math.max(0, keys.length - RESUME_LIMIT))) delete all[k];
  try {
    storage.setItem(NOTE_RESUME_KEY, JSON.stringify(all));
  } catch {
    // The position is only lost.
  }
}
