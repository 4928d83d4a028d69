// Text keys and similarities for matching titles, chapters and drafts.

const PUNCT_OR_SYMBOL = /[\p{P}\p{S}]/gu;

/** Lower case without white space, punctuation and symbols. */
export function bareTitleKey(text: string): string {
  return text.toLowerCase().replace(/[\s\p{P}\p{S}]/gu, '');
}

/** `bareTitleKey`, or the trimmed lower-case text when that is empty. */
export function titleKey(text: string): string {
  return bareTitleKey(text) || text.trim().toLowerCase();
}

/** Parts trimmed and lower-cased, empty parts dropped. */
export function chapterKey(path: string | null | undefined): string {
  return (path ?? '')
    .split('/')
    .map((p) => p.trim().toLowerCase())
    .filter((p) => p !== '')
    .join('/');
}

/** Lower case, punctuation and symbols as blanks, white space collapsed. */
export function looseText(text: string): string {
  return text.toLowerCase().replace(PUNCT_OR_SYMBOL, ' ').replace(/\s+/gu, ' ').trim();
}

const foldedChars = new Map<string, string>();

/** One character (code point) folded: decomposed, without combining marks, lower case. */
export function foldChar(ch: string): string {
  let f = foldedChars.get(ch);
  if (f === undefined) {
    f = ch.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
    foldedChars.set(ch, f);
  }
  return f;
}

// eslint-disable-next-line no-control-regex
const NON_ASCII = /[^\u0000-\u007f]/;

/** Case- and accent-insensitive form of a text. */
export function foldText(text: string): string {
  if (!NON_ASCII.test(text)) return text.toLowerCase();
  let out = '';
  for (const ch of text) out += foldChar(ch);
  return out;
}

/**
 * The folded form of `text` and, for each of its code units, the index in `text` of the
 * character it came from (one entry past the end holds `text.length`).
 */
export function foldWithMap(text: string): { folded: string; origin: number[] } {
  let folded = '';
  const origin: number[] = [];
  let i = 0;
  for (const ch of text) {
    const f = foldChar(ch);
    for (let k = 0; k < f.length; k++) origin.push(i);
    folded += f;
    i += ch.length;
  }
  origin.push(text.length);
  return { folded, origin };
}

/** The span of `text` that a span [start, end) of its folded form covers. */
export function unfoldSpan(text: string, start: number, end: number): [number, number] {
  const { origin } = foldWithMap(text);
  const from = origin[start] ?? text.length;
  if (end <= start) return [from, from];
  const lastChar = origin[end - 1] ?? text.length;
  const cp = text.codePointAt(lastChar);
  let to = cp === undefined ? text.length : lastChar + (cp > 0xffff ? 2 : 1);
  // Marks that fold to nothing stay with the letter before them.
  for (let c = text.codePointAt(to); c !== undefined; c = text.codePointAt(to)) {
    const ch = String.fromCodePoint(c);
    if (foldChar(ch) !== '') break;
    to += ch.length;
  }
  return [from, to];
}

function grams(form: string, n: number): Set<string> {
  const out = new Set<string>();
  if (form === '') return out;
  if (form.length < n) {
    out.add(form);
    return out;
  }
  for (let i = 0; i + n <= form.length; i++) out.add(form.slice(i, i + n));
  return out;
}

/** Dice coefficient over the n-grams of the loose forms. */
export function ngramSimilarity(a: string, b: string, n = 3): number {
  const A = grams(looseText(a), n);
  const B = grams(looseText(b), n);
  if (A.size === 0 && B.size === 0) return 1;
  if (A.size === 0 || B.size === 0) return 0;
  let common = 0;
  for (const g of A) if (B.has(g)) common++;
  return (2 * common) / (A.size + B.size);
}

export function levenshtein(a: string, b: string): number {
  if (a === b) return 0;
  if (a.length === 0) return b.length;
  if (b.length === 0) return a.length;
  let prev = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const cur = [i];
    for (let j = 1; j <= b.length; j++) {
      cur[j] = Math.min(prev[j]! + 1, cur[j - 1]! + 1, prev[j - 1]! + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    prev = cur;
  }
  return prev[b.length]!;
}

/** 1 − edit distance / the longer length, over the loose forms. */
export function editSimilarity(a: string, b: string): number {
  const x = looseText(a);
  const y = looseText(b);
  if (x === '' && y === '') return 1;
  if (x === '' || y === '') return 0;
  return 1 - levenshtein(x, y) / Math.max(x.length, y.length);
}

export function isNearTitle(a: string, b: string): boolean {
  const ka = bareTitleKey(a);
  const kb = bareTitleKey(b);
  if (ka !== '' && ka === kb) return true;
  if (ka === '' || kb === '') return false;
  return editSimilarity(a, b) >= 0.85;
}

function wordSet(text: string): Set<string> {
  const t = looseText(text);
  return new Set(t === '' ? [] : t.split(' '));
}

/** Titles that name the same thing, for comparing drafts with queued drafts. */
export function isSameTitle(a: string, b: string): boolean {
  const ka = bareTitleKey(a);
  if (ka !== '' && ka === bareTitleKey(b)) return true;
  const la = looseText(a);
  const lb = looseText(b);
  if (la !== '' && lb !== '' && (la.includes(lb) || lb.includes(la))) return true;
  const A = wordSet(a);
  const B = wordSet(b);
  const union = new Set([...A, ...B]).size;
  if (union === 0) return false;
  let common = 0;
  for (const w of A) if (B.has(w)) common++;
  return common / union >= 0.8;
}

const CJK_OR_KANA = /[\u3040-\u30ff\u3400-\u9fff\uf900-\ufaff\uff66-\uff9f]/u;

/** Bigrams for Chinese and Japanese text, trigrams otherwise. */
export function bodySimilarity(a: string, b: string): number {
  return ngramSimilarity(a, b, CJK_OR_KANA.test(a) || CJK_OR_KANA.test(b) ? 2 : 3);
}

/** The readable text of a Markdown body. */
export function markdownPlainText(md: string): string {
  return md
    .replace(/^```.*$/gm, ' ')
    .replace(/!\[[^\]]*\]\([^)]*\)/g, '')
    .replace(/\[\[([^\]]*)\]\]/g, (_m, inner: string) => {
      const bar = inner.indexOf('|');
      return bar >= 0 ? inner.slice(bar + 1) : inner;
    })
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[\^[^\]]*\]:?/g, ' ')
    .replace(/<\/?[A-Za-z][^>]*>/g, ' ')
    .replace(/[#>*_~`$|]+/g, ' ')
    .replace(/\s+/gu, ' ')
    .trim();
}
