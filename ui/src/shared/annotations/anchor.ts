// Anchors of highlights: a quote with a little context, found again in a text each time it is
// drawn. Whitespace runs count as one blank, so the same words match across reflowed text.

export const QUOTE_MAX = 400;
export const CONTEXT_CHARS = 30;

/** `offset`: where the quote started when it was made, for texts matched without collapsing. */
export type Anchor = { quote: string; prefix: string; suffix: string; offset?: number };
export type AnchorHit = { start: number; end: number; score: number };

/** Whitespace runs collapsed to one blank, trimmed. */
export const normaliseAnchorText = (text: string) => text.replace(/\s+/g, ' ').trim();

// An anchor is matched against many texts (every block of a page): normalised once per anchor object.
const normalised = new WeakMap<Anchor, Anchor>();
export function normalisedAnchor(anchor: Anchor): Anchor {
  let n = normalised.get(anchor);
  if (!n) normalised.set(anchor, (n = { quote: normaliseAnchorText(anchor.quote), prefix: normaliseAnchorText(anchor.prefix), suffix: normaliseAnchorText(anchor.suffix) }));
  return n;
}

// Blank, tab, line feed, vertical tab, form feed, carriage return; other code units are asked of \s.
const isSpace = (code: number, ch: string) => (code <= 32 ? code === 32 || (code >= 9 && code <= 13) : code > 127 && /\s/.test(ch));

/**
 * `text` collapsed like `normaliseAnchorText`, with the start and end offset in `text` of each
 * kept character (leading and trailing whitespace dropped).
 */
export function collapseWithOffsets(text: string): { text: string; starts: number[]; ends: number[] } {
  let out = '';
  const starts: number[] = [];
  const ends: number[] = [];
  const space = (k: number) => isSpace(text.charCodeAt(k), text[k]!);
  let i = 0;
  while (i < text.length && space(i)) i++;
  while (i < text.length) {
    if (space(i)) {
      let j = i;
      while (j < text.length && space(j)) j++;
      if (j === text.length) break;
      out += ' ';
      starts.push(i);
      ends.push(j);
      i = j;
    } else {
      out += text[i];
      starts.push(i);
      ends.push(i + 1);
      i++;
    }
  }
  return { text: out, starts, ends };
}

/** The best occurrence of the anchor's quote in `text` by agreement with its context; first on ties. */
export function matchAnchor(text: string, anchor: Anchor): AnchorHit | null {
  return matchCollapsed(collapseWithOffsets(text), anchor);
}

export type Collapsed = ReturnType<typeof collapseWithOffsets>;

// The context is compared in place: a page's long blocks are not copied for every occurrence.
// A collapsed text holds single blanks only, so those are the blanks skipped at its edges.

/** How many characters before `at` (blanks there skipped) agree, counted backwards, with the end of `prefix`. */
function agreeBefore(text: string, at: number, prefix: string): number {
  let i = at - 1;
  while (i >= 0 && text[i] === ' ') i--;
  let n = 0;
  while (n < prefix.length && i - n >= 0 && text[i - n] === prefix[prefix.length - 1 - n]) n++;
  return n;
}

/** How many characters from `at` (blanks there skipped) agree with the start of `suffix`. */
function agreeAfter(text: string, at: number, suffix: string): number {
  let i = at;
  while (i < text.length && text[i] === ' ') i++;
  let n = 0;
  while (n < suffix.length && i + n < text.length && text[i + n] === suffix[n]) n++;
  return n;
}

/** The best occurrence of the normalised anchor in a collapsed text: its place and score, first on ties. */
function bestOccurrence(text: string, anchor: Anchor): { at: number; score: number } | null {
  const { quote, prefix, suffix } = normalisedAnchor(anchor);
  if (quote === '') return null;
  let best: { at: number; score: number } | null = null;
  for (let at = text.indexOf(quote); at >= 0; at = text.indexOf(quote, at + 1)) {
    const score = agreeBefore(text, at, prefix) + agreeAfter(text, at + quote.length, suffix);
    if (!best || score > best.score) best = { at, score };
  }
  return best;
}

/** `matchAnchor` over a text collapsed once for several anchors. */
export function matchCollapsed(c: Collapsed, anchor: Anchor): AnchorHit | null {
  const best = bestOccurrence(c.text, anchor);
  if (!best) return null;
  const quote = normalisedAnchor(anchor).quote;
  return { start: c.starts[best.at]!, end: c.ends[best.at + quote.length - 1]!, score: best.score };
}

/** The score of the anchor's best occurrence in a text already normalised (`normaliseAnchorText`), or null where it does not occur. */
export function scoreIn(normalisedText: string, anchor: Anchor): number | null {
  return bestOccurrence(normalisedText, anchor)?.score ?? null;
}

/** The longest run of the quote without blanks: a text that lacks it cannot hold the quote, however its whitespace runs. */
export function quoteCore(anchor: Anchor): string {
  let core = '';
  for (const piece of normalisedAnchor(anchor).quote.split(' ')) if (piece.length > core.length) core = piece;
  return core;
}
