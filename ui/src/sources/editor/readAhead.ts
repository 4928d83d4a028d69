// Reads of text files started as their tab is asked for, before the pane that shows them has
// mounted; the pane's first read takes the one of its file. One not taken soon is dropped.
import { sourcesRuntime } from '../runtime';
import { readConsistent } from '../saves/textSave';

type Read = Promise<{ text: string; written: number }>;

export const READ_AHEAD_MS = 1000;

const started = new Map<string, { read: Read; timer: ReturnType<typeof setTimeout> }>();

/** Starts reading a file whose pane is about to mount. */
export function readAhead(path: string): void {
  if (started.has(path)) return;
  const { saves, textFiles } = sourcesRuntime();
  const read = readConsistent(saves, textFiles.read, path);
  // A failure is the taker's to report; one nobody takes is dropped unseen.
  read.catch(() => {});
  started.set(path, { read, timer: setTimeout(() => started.delete(path), READ_AHEAD_MS) });
}

/** The read started for a file, once; null when none was. */
export function takeReadAhead(path: string): Read | null {
  const got = started.get(path);
  if (!got) return null;
  clearTimeout(got.timer);
  started.delete(path);
  return got.read;
}
