/**
 * Canonical texts and id order of the sync: RFC 8785 text of a JSON value, the set-like text of
 * a part that names it, its SHA-256 name, and the order in which records are listed.
 */

/** RFC 8785 text: members sorted by UTF-16 code units at every depth, lists in their order. */
export function canonicalText(value: unknown): string {
  // The engine's own JSON writer over a copy whose members were added in sorted order; it writes
  // numbers and strings as RFC 8785 does. An object with an array-index member lists those first
  // whatever the order of adding, so such values take the written-out way.
  const sorted = sortedCopy(value);
  if (sorted !== UNSORTABLE) return JSON.stringify(sorted) ?? 'null';
  return writtenOut(value);
}

const UNSORTABLE = Symbol('unsortable');
const INDEX_KEY = /^(?:0|[1-9][0-9]*)$/;

function sortedCopy(value: unknown): unknown {
  if (value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) {
    const out = new Array<unknown>(value.length);
    for (let i = 0; i < value.length; i++) {
      const v = sortedCopy(value[i]);
      if (v === UNSORTABLE) return UNSORTABLE;
      out[i] = v;
    }
    return out;
  }
  const obj = value as Record<string, unknown>;
  const keys = Object.keys(obj);
  // Index members come first in the engine's own order, so the first one tells.
  if (keys.length > 0 && INDEX_KEY.test(keys[0]!)) return UNSORTABLE;
  keys.sort();
  const out: Record<string, unknown> = {};
  for (const key of keys) {
    const v = sortedCopy(obj[key]);
    if (v === UNSORTABLE) return UNSORTABLE;
    // A member named "__proto__" is defined, not assigned (which would set the prototype).
    if (key === '__proto__') Object.defineProperty(out, key, { value: v, enumerable: true, writable: true, configurable: true });
    else out[key] = v;
  }
  return out;
}

function writtenOut(value: unknown): string {
  if (value === null || typeof value !== 'object') {
    // Numbers as ECMAScript writes them (non-finite ones as JSON does, null); strings as JSON.
    return value === undefined ? 'null' : JSON.stringify(value);
  }
  if (Array.isArray(value)) {
    return '[' + value.map((v) => (v === undefined || typeof v === 'function' ? 'null' : writtenOut(v))).join(',') + ']';
  }
  const obj = value as Record<string, unknown>;
  const parts: string[] = [];
  for (const key of Object.keys(obj).sort()) {
    const v = obj[key];
    if (v === undefined || typeof v === 'function') continue;
    parts.push(JSON.stringify(key) + ':' + writtenOut(v));
  }
  return '{' + parts.join(',') + '}';
}

/**
 * The member names of plain objects anywhere in a value, or false when the value holds anything
 * else an object can be (a class instance, a member named "__proto__").
 */
function plainKeys(value: unknown, into: Set<string>): boolean {
  if (value === null || typeof value !== 'object') return true;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) if (!plainKeys(value[i], into)) return false;
    return true;
  }
  const proto = Object.getPrototypeOf(value) as unknown;
  if (proto !== Object.prototype && proto !== null) return false;
  for (const key of Object.keys(value)) {
    if (key === '__proto__') return false;
    into.add(key);
    if (!plainKeys((value as Record<string, unknown>)[key], into)) return false;
  }
  return true;
}

/**
 * The canonical texts of many values at once: the engine's JSON writer given every member name
 * they use in sorted order writes each object's members in that order, at every depth, with no
 * copy of the values. A value whose objects are not all plain takes `canonicalText`.
 */
function canonicalTexts(values: readonly unknown[]): string[] {
  const keys = new Set<string>();
  if (!values.every((v) => plainKeys(v, keys))) return values.map(canonicalText);
  // A name that only some objects have reads as absent on the others: inherited members of plain
  // objects are functions (left out like absent ones), "__proto__" was refused above.
  const order = [...keys].sort();
  return values.map((v) => JSON.stringify(v, order) ?? 'null');
}

/**
 * The text a part is named by: its members sorted by name, each top-level list written as the
 * sorted set of its elements' canonical texts, so reordering records keeps the name.
 */
export function partCanonicalText(part: object): string {
  const obj = part as Record<string, unknown>;
  const entries: string[] = [];
  for (const key of Object.keys(obj).sort()) {
    const v = obj[key];
    if (v === undefined) continue;
    const text = Array.isArray(v) ? '[' + canonicalTexts(v).sort().join(',') + ']' : canonicalText(v);
    entries.push(JSON.stringify(key) + ':' + text);
  }
  return '{' + entries.join(',') + '}';
}

/** First 16 lower-case hex digits of the SHA-256 of the text's UTF-8 bytes. */
export async function sha256Hex16(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  let hex = '';
  for (const b of new Uint8Array(digest, 0, 8)) hex += b.toString(16).padStart(2, '0');
  return hex;
}

const collator = new Intl.Collator('en', { sensitivity: 'variant' });

/** Id order: English collation (tertiary, punctuation significant), ties by UTF-16 code units. */
export function compareIds(a: string, b: string): number {
  const c = collator.compare(a, b);
  if (c !== 0) return c;
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Times compare as fixed-width texts; an absent time is the empty text. */
export function laterTime(a: string | null | undefined, b: string | null | undefined): string {
  const x = a ?? '';
  const y = b ?? '';
  return x >= y ? x : y;
}
