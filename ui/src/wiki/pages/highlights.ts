// Where a page's highlights are drawn: each block's source splits into prose text and code text;
// a highlight whose words live in code is not drawn, otherwise its home is the block whose prose
// matches best, and it is offered to that block and the later ones.
import { normaliseAnchorText, scoreIn, type Anchor } from '../../shared/annotations/anchor';
import { splitFences } from './heal';

const blankOut = (text: string) => text.replace(/[^\n]/g, ' ');

/** The source with fenced code blanked (prose) and the reverse (code); line breaks kept. */
export function proseAndCode(source: string): { prose: string; code: string } {
  let prose = '';
  let code = '';
  for (const piece of splitFences(source)) {
    prose += piece.code ? blankOut(piece.text) : piece.text;
    code += piece.code ? piece.text : blankOut(piece.text);
  }
  return { prose, code };
}

/** The prose and code texts of a source, whitespace collapsed (only scores are wanted here, not places); a source without fenced code has no code text. */
function collapsedSides(source: string): { prose: string; code: string } {
  if (!splitFences(source).some((piece) => piece.code)) return { prose: normaliseAnchorText(source), code: '' };
  const { prose, code } = proseAndCode(source);
  return { prose: normaliseAnchorText(prose), code: normaliseAnchorText(code) };
}

type Scored = { block: number; score: number } | null;
function best(texts: readonly string[], anchor: Anchor): Scored {
  let top: Scored = null;
  texts.forEach((t, block) => {
    const score = scoreIn(t, anchor);
    if (score !== null && (!top || score > top.score)) top = { block, score };
  });
  return top;
}

/** Whether the anchor's words belong to fenced code rather than prose. */
function inCode(prose: Scored, code: Scored): boolean {
  if (!code) return false;
  return !prose || code.score > prose.score || (code.score === prose.score && code.score > 0);
}

/**
 * For each highlight, the first block it is offered to (it is offered to every later block too),
 * or null when it is not drawn because its words are code.
 */
export function highlightHomes<T extends Anchor & { id: string }>(blockSources: readonly string[], highlights: readonly T[]): Map<string, number | null> {
  // Each text is collapsed once for all the highlights.
  const sides = blockSources.map(collapsedSides);
  const prose = sides.map((s) => s.prose);
  const code = sides.map((s) => s.code);
  const homes = new Map<string, number | null>();
  for (const h of highlights) {
    const p = best(prose, h);
    homes.set(h.id, inCode(p, best(code, h)) ? null : (p?.block ?? 0));
  }
  return homes;
}

/** Whether a highlight that no block drew is an orphan: its words are gone from the body, or are code. */
let lastBody: { body: string; prose: string; code: string } | null = null;
export function isOrphanIn(body: string, anchor: Anchor): boolean {
  if (lastBody?.body !== body) lastBody = { body, ...collapsedSides(body) };
  const p = scoreIn(lastBody.prose, anchor);
  const c = scoreIn(lastBody.code, anchor);
  return p === null || inCode({ block: 0, score: p }, c === null ? null : { block: 0, score: c });
}
