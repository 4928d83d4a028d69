// "Chat" at a selection in a note: the passage goes to the agent panel's quote tray with the
// number of its first line; the workspace images inside it go along as mentions.
import type { FileQuote } from '../../shared/quoteTray';
import { resolveFromNote } from './noteMedia';

const IMAGE = /!\[[^\]]*\]\(\s*<?([^)>\s]+)>?(?:\s+"[^"]*")?\s*\)/g;

export function noteQuote(notePath: string, text: string, line: number): { quote: FileQuote; images: string[] } {
  const images: string[] = [];
  for (const m of text.matchAll(IMAGE)) {
    const target = resolveFromNote(notePath, m[1]!);
    if (target.kind === 'workspace' && !images.includes(target.path)) images.push(target.path);
  }
  return { quote: { source: 'file', path: notePath, text, locator: { line } }, images };
}
