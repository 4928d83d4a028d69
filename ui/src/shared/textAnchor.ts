// Finding a quoted passage again in a text that may have changed: every occurrence of the quote
// is scored by how much of the prefix (backwards) and the suffix (forwards) still matches; the
// best wins, ties go to the occurrence nearest the stored offset. Bookmarks in text files and
// annotation marks both anchor this way.

export type TextAnchor = { quote: string; prefix: string; suffix: string; offset?: number };
export type AnchorMatch = { from: number; to: number; exact: boolean };

/** How many characters `a` and `b` share at their ends. */
export function commonSuffix(a: string, b: string): number {
  let n = 0;
  while (n < a.length && n < b.length && a[a.length - 1 - n] === b[b.length - 1 - n]) n++;
  return n;
}

/** How many characters `a` and `b` share at their starts. */
export function commonPrefix(a: string, b: string): number {
  let n = 0;
  while (n < a.length && n < b.length && a[n] === b[n]) n++;
  return n;
}

export function findAnchor(text: string, anchor: TextAnchor, limit = 10_000): AnchorMatch | null {
  const { quote, prefix, suffix } = anchor;
  if (!quote) return null;
  const target = anchor.offset ?? 0;
  let best: { at: number; score: number; exact: boolean } | null = null;
  let count = 0;
  for (let at = text.indexOf(quote); at >= 0 && count < limit; at = text.indexOf(quote, at + 1), count++) {
    const before = text.slice(Math.max(0, at - prefix.length), at);
    const after = text.slice(at + quote.length, at + quote.length + suffix.length);
    const p = commonSuffix(before, prefix);
    const s = commonPrefix(after, suffix);
    const score = p + s;
    const exact = p === prefix.length && s === suffix.length;
    if (!best || score > best.score || (score === best.score && Math.abs(at - target) < Math.abs(best.at - target))) {
      best = { at, score, exact };
    }
  }
  return best ? { from: best.at, to: best.at + quote.length, exact: best.exact } : null;
}
