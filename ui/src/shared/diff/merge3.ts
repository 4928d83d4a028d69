// Line-based three-way merge: the editor's own changes ("ours") always win; outside changes
// ("theirs") that collide with them are dropped and reported as conflicts.

/** Replace the characters from..to of the older text by `insert` (from = to inserts). */
export type Edit = { from: number; to: number; insert: string };
/** An outside change that was not applied: its inserted text and the base text it would have replaced. */
export type Conflict = { theirs: string; base: string };
export type MergeResult = { text: string; conflicts: Conflict[] };

/** Largest table the line matcher builds; beyond it the middles are one replacement. */
const MAX_TABLE = 4_000_000;

/** Lines with their breaks kept: every "\n" ends a line; a last line without one is a line too. */
export function splitLines(text: string): string[] {
  const lines: string[] = [];
  let start = 0;
  for (;;) {
    const nl = text.indexOf('\n', start);
    if (nl < 0) break;
    lines.push(text.slice(start, nl + 1));
    start = nl + 1;
  }
  if (start < text.length) lines.push(text.slice(start));
  return lines;
}

// Pairs [i, j] of a's and b's middle lines matched by their longest common subsequence.
function matchLines(a: readonly string[], b: readonly string[]): [number, number][] {
  const n = a.length;
  const m = b.length;
  if (n === 0 || m === 0 || n * m > MAX_TABLE) return [];
  const ids = new Map<string, number>();
  const id = (line: string) => {
    let v = ids.get(line);
    if (v === undefined) ids.set(line, (v = ids.size));
    return v;
  };
  const ai = Int32Array.from(a, id);
  const bi = Int32Array.from(b, id);
  // table[i * w + j]: length of the common subsequence of a[i..] and b[j..]
  const w = m + 1;
  const table = new Uint32Array((n + 1) * w);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      table[i * w + j] =
        ai[i] === bi[j] ? table[(i + 1) * w + j + 1]! + 1 : Math.max(table[(i + 1) * w + j]!, table[i * w + j + 1]!);
    }
  }
  const pairs: [number, number][] = [];
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (ai[i] === bi[j]) {
      pairs.push([i, j]);
      i++;
      j++;
    } else if (table[(i + 1) * w + j]! >= table[i * w + j + 1]!) i++;
    else j++;
  }
  return pairs;
}

/** The edits that turn a into b, in a's offsets, ordered. */
export function lineEdits(a: string, b: string): Edit[] {
  if (a === b) return [];
  const la = splitLines(a);
  const lb = splitLines(b);
  let head = 0;
  while (head < la.length && head < lb.length && la[head] === lb[head]) head++;
  let tail = 0;
  while (
    tail < la.length - head &&
    tail < lb.length - head &&
    la[la.length - 1 - tail] === lb[lb.length - 1 - tail]
  )
    tail++;
  const midA = la.slice(head, la.length - tail);
  const midB = lb.slice(head, lb.length - tail);

  // Character offset in a of each middle line's start, and of the middle's end.
  const offsets: number[] = [];
  let at = la.slice(0, head).reduce((sum, line) => sum + line.length, 0);
  for (const line of midA) {
    offsets.push(at);
    at += line.length;
  }
  offsets.push(at);

  const edits: Edit[] = [];
  const gap = (ia: number, ea: number, ib: number, eb: number) => {
    if (ia === ea && ib === eb) return;
    edits.push({ from: offsets[ia]!, to: offsets[ea]!, insert: midB.slice(ib, eb).join('') });
  };
  let pa = 0;
  let pb = 0;
  for (const [i, j] of matchLines(midA, midB)) {
    gap(pa, i, pb, j);
    pa = i + 1;
    pb = j + 1;
  }
  gap(pa, midA.length, pb, midB.length);
  return edits;
}

function overlaps(a: Edit, b: Edit): boolean {
  const aInsert = a.from === a.to;
  const bInsert = b.from === b.to;
  if (aInsert && bInsert) return a.from === b.from;
  if (aInsert) return b.from < a.from && a.from < b.to;
  if (bInsert) return a.from < b.from && b.from < a.to;
  return a.from < b.to && b.from < a.to;
}

const sameEdit = (a: Edit, b: Edit) => a.from === b.from && a.to === b.to && a.insert === b.insert;
const withoutBreak = (text: string) => (text.endsWith('\n') ? text.slice(0, -1) : text);

/** Applies ordered, non-overlapping edits to a text. */
export function applyEdits(text: string, edits: readonly Edit[]): string {
  let out = '';
  let at = 0;
  for (const e of edits) {
    out += text.slice(at, e.from) + e.insert;
    at = e.to;
  }
  return out + text.slice(at);
}

export function merge3(base: string, ours: string, theirs: string): MergeResult {
  if (ours === base) return { text: theirs, conflicts: [] };
  if (theirs === base || theirs === ours) return { text: ours, conflicts: [] };
  const own = lineEdits(base, ours);
  const kept: Edit[] = [];
  const conflicts: Conflict[] = [];
  for (const t of lineEdits(base, theirs)) {
    const hit = own.filter((o) => overlaps(o, t));
    if (hit.length === 0) kept.push(t);
    // The same change made on both sides is already in ours: nothing collides.
    else if (!hit.every((o) => sameEdit(o, t)))
      conflicts.push({ theirs: withoutBreak(t.insert), base: withoutBreak(base.slice(t.from, t.to)) });
  }
  const all = [...own, ...kept].sort((x, y) => x.from - y.from || x.to - y.to);
  return { text: applyEdits(base, all), conflicts };
}

export function mergeText(base: string, ours: string, theirs: string): string {
  return merge3(base, ours, theirs).text;
}

/** The one edit between the longest common prefix and suffix of a and b; null when equal. */
export function diffRange(a: string, b: string): Edit | null {
  if (a === b) return null;
  const limit = Math.min(a.length, b.length);
  let prefix = 0;
  while (prefix < limit && a.charCodeAt(prefix) === b.charCodeAt(prefix)) prefix++;
  let suffix = 0;
  while (
    suffix < limit - prefix &&
    a.charCodeAt(a.length - 1 - suffix) === b.charCodeAt(b.length - 1 - suffix)
  )
    suffix++;
  return { from: prefix, to: a.length - suffix, insert: b.slice(prefix, b.length - suffix) };
}
