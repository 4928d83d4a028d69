// Emphasis flanking that treats Chinese, Japanese and Korean characters (and full-width forms)
// like punctuation, so that "*" and "_" open and close between CJK characters without blanks.
// The reader's markdown-it rule and the editor's grammar both use it.

/** Whether a code point is a CJK ideograph, kana, hangul, CJK punctuation or a full-width form. */
export function isCjk(cp: number): boolean {
  return (
    (cp >= 0x1100 && cp <= 0x11ff) || // hangul jamo
    (cp >= 0x2e80 && cp <= 0x2fdf) || // radicals
    (cp >= 0x2ff0 && cp <= 0x303f) || // ideographic description, CJK symbols and punctuation
    (cp >= 0x3040 && cp <= 0x30ff) || // kana
    (cp >= 0x3100 && cp <= 0x31ff) || // bopomofo, hangul compatibility jamo, kanbun, katakana ext
    (cp >= 0x3200 && cp <= 0x4dbf) || // enclosed, compatibility, extension A
    (cp >= 0x4e00 && cp <= 0x9fff) || // unified ideographs
    (cp >= 0xa960 && cp <= 0xa97f) ||
    (cp >= 0xac00 && cp <= 0xd7ff) || // hangul syllables and jamo ext B
    (cp >= 0xf900 && cp <= 0xfaff) || // compatibility ideographs
    (cp >= 0xfe30 && cp <= 0xfe4f) || // compatibility forms
    (cp >= 0xff00 && cp <= 0xffef) || // half-width and full-width forms
    (cp >= 0x20000 && cp <= 0x3ffff) // supplementary ideographic planes
  );
}

const WHITE = /^[\s\u00a0\u1680\u2000-\u200a\u202f\u205f\u3000]$/u;
const PUNCT = /^[\p{P}\p{S}]$/u;

export function isWhite(cp: number): boolean {
  return WHITE.test(String.fromCodePoint(cp));
}

/** Punctuation in CommonMark's sense (Unicode P and S), plus every CJK character. */
export function isPunctLike(cp: number): boolean {
  return isCjk(cp) || PUNCT.test(String.fromCodePoint(cp));
}

/** The code point that ends at `pos` (exclusive), or a blank at the start. */
export function codePointBefore(text: string, pos: number): number {
  if (pos <= 0) return 0x20;
  const low = text.charCodeAt(pos - 1);
  if (low >= 0xdc00 && low <= 0xdfff && pos >= 2) {
    const high = text.charCodeAt(pos - 2);
    if (high >= 0xd800 && high <= 0xdbff) return 0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00);
  }
  return low;
}

/** The code point that starts at `pos`, or a blank at the end. */
export function codePointAt(text: string, pos: number, end = text.length): number {
  if (pos >= end) return 0x20;
  return text.codePointAt(pos) ?? 0x20;
}

export type Flanking = { canOpen: boolean; canClose: boolean };

/**
 * Whether a run of emphasis markers between the characters `before` and `after` can open or
 * close emphasis. `intraword` allows opening and closing inside words ("*" does, "_" does not).
 */
export function flanking(before: number, after: number, intraword: boolean): Flanking {
  const lastWhite = isWhite(before);
  const nextWhite = isWhite(after);
  const lastPunct = isPunctLike(before);
  const nextPunct = isPunctLike(after);
  const left = !nextWhite && (!nextPunct || lastWhite || lastPunct);
  const right = !lastWhite && (!lastPunct || nextWhite || nextPunct);
  return {
    canOpen: left && (intraword || !right || lastPunct),
    canClose: right && (intraword || !left || nextPunct),
  };
}
