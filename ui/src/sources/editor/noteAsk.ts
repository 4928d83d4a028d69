// "Chat" at a selection in a note, text or code file: the passage goes to the agent panel's quote
// tray with the number of its first line; in a note, the workspace images inside it go along as
// mentions.
import type { FileQuote } from '../../shared/quoteTray';
import { resolveFromNote } from './noteMedia';

const IMAGE = /!\[[^\]]*\]\(\s*<?([^)>\s]+)>?(?:\s+"[^"]*")?\s*\)/g;

export function selectionQuote(path: string, text: string, line: number, isNote: boolean): { quote: FileQuote; images: string[] } {
  const images: string[] = [];
  if (isNote) for (const m of text.matchAll(IMAGE)) {
    const target = resolveFromNote(path, m[1]!);
    if (target.kind === 'workspace' && !images.includes(target.path)) images.push(target.path);
  }
  return { quote: { source: 'file', path, text, locator: { line } }, images };
}
