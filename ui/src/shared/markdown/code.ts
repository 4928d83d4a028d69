// Source code as highlighted HTML, with the grammar loaded first when it is not at hand.
import { highlight } from './engines/highlight';

const esc = (s: string) => s.replace(/[&<>]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' })[c]!);

/** The code's HTML: highlighted in its language, else escaped plain text. */
export async function highlightCode(code: string, language: string): Promise<string> {
  for (let round = 0; round < 3; round++) {
    const h = highlight(code, language);
    if (h.kind === 'html') return h.html;
    if (h.kind === 'plain') break;
    await h.load().catch(() => {});
  }
  return esc(code);
}
