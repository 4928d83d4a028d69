// Longest-common-subsequence diff over sequences of texts, bounded in table size.

export type DiffOp = { type: 'equal' | 'remove' | 'add'; text: string };

/** Largest table the diff fills; beyond it everything old is removed and everything new added. */
export const DIFF_CELL_LIMIT = 1_500_000;

/** One step of the walk: an index of a, of b, or both. */
export type DiffStep = { type: 'equal'; a: number; b: number } | { type: 'remove'; a: number } | { type: 'add'; b: number };

/** The walk over a and b; equal elements compare as exact texts, removals come before additions. */
export function diffSteps(a: readonly string[], b: readonly string[]): DiffStep[] {
  const n = a.length;
  const m = b.length;
  const steps: DiffStep[] = [];
  if ((n + 1) * (m + 1) > DIFF_CELL_LIMIT) {
    for (let i = 0; i < n; i++) steps.push({ type: 'remove', a: i });
    for (let j = 0; j < m; j++) steps.push({ type: 'add', b: j });
    return steps;
  }
  const w = m + 1;
  // t[i * w + j]: length of the common subsequence of a[i..] and b[j..]
  const t = new Int32Array((n + 1) * w);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      t[i * w + j] = a[i] === b[j] ? t[(i + 1) * w + j + 1]! + 1 : Math.max(t[(i + 1) * w + j]!, t[i * w + j + 1]!);
    }
  }
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[i] === b[j]) steps.push({ type: 'equal', a: i++, b: j++ });
    else if (t[(i + 1) * w + j]! >= t[i * w + j + 1]!) steps.push({ type: 'remove', a: i++ });
    else steps.push({ type: 'add', b: j++ });
  }
  while (i < n) steps.push({ type: 'remove', a: i++ });
  while (j < m) steps.push({ type: 'add', b: j++ });
  return steps;
}

export function lineDiff(a: readonly string[], b: readonly string[]): DiffOp[] {
  return diffSteps(a, b).map((s) =>
    s.type === 'add' ? { type: 'add', text: b[s.b]! } : s.type === 'remove' ? { type: 'remove', text: a[s.a]! } : { type: 'equal', text: b[s.b]! },
  );
}

/** A side-by-side row: the left and right line with their own numbers, either side possibly empty. */
export type SideRow = {
  kind: 'equal' | 'change';
  left: { no: number; text: string } | null;
  right: { no: number; text: string } | null;
};

/**
 * Side-by-side rows of two texts split at line breaks: a run of removed lines and the run of
 * added lines after it share rows, as many as the longer run.
 */
export function sideBySide(left: string, right: string): SideRow[] {
  const ops = lineDiff(left.split(/\r?\n/), right.split(/\r?\n/));
  const rows: SideRow[] = [];
  let ln = 0;
  let rn = 0;
  for (let k = 0; k < ops.length; ) {
    const op = ops[k]!;
    if (op.type === 'equal') {
      rows.push({ kind: 'equal', left: { no: ++ln, text: op.text }, right: { no: ++rn, text: op.text } });
      k++;
      continue;
    }
    const removed: string[] = [];
    const added: string[] = [];
    while (k < ops.length && ops[k]!.type === 'remove') removed.push(ops[k++]!.text);
    while (k < ops.length && ops[k]!.type === 'add') added.push(ops[k++]!.text);
    for (let r = 0; r < Math.max(removed.length, added.length); r++) {
      rows.push({
        kind: 'change',
        left: r < removed.length ? { no: ++ln, text: removed[r]! } : null,
        right: r < added.length ? { no: ++rn, text: added[r]! } : null,
      });
    }
  }
  return rows;
}
