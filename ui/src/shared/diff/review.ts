// Review units of a proposed body against the old one, and the body a set of decisions gives.
import { blockDiff } from './blocks';
import { hasReferenceDefinitions, isPlainProse, keptWordShare, mergeLines, proseChangeRuns, type Range } from './words';

export type Span = { start: number; end: number };
export type PairEdit = { id: string; start: number; end: number; oldText: string; del: Range[]; ins: Range[] };

export type ReviewUnit =
  | { kind: 'equal'; text: string; newSpan: Span }
  | { kind: 'remove'; id: string; hunk: number; ord: number; text: string; anchor: number; moved: boolean }
  | { kind: 'add'; id: string; hunk: number; text: string; newSpan: Span; moved: boolean }
  | { kind: 'pair'; id: string; hunk: number; ord: number; old: string; new: string; inline: boolean; newSpan: Span; edits?: PairEdit[] };

export type Hunk = { index: number; span: Span | null; anchor: number; oldBlocks: string[] };

/** "accept" takes the proposed text; anything else keeps the current one. */
export type Decisions = Record<string, string | undefined>;

const normalise = (s: string) => s.replace(/\r\n?/g, '\n');

type Located = { type: 'equal' | 'remove' | 'add'; text: string; span: Span | null; pos: number };

export function reviewUnits(oldBody: string, proposedBody: string): { units: ReviewUnit[]; hunks: Hunk[] } {
  const proposed = normalise(proposedBody);
  const ops = blockDiff(normalise(oldBody), proposed);
  let cursor = 0;
  const located: Located[] = ops.map((op, pos) => {
    if (op.type === 'remove') return { ...op, span: null, pos };
    const start = proposed.indexOf(op.text, cursor);
    if (start < 0) throw new Error('hunkSplice: block not found in the proposed body: ' + JSON.stringify(op.text.slice(0, 60)));
    cursor = start + op.text.length;
    return { ...op, span: { start, end: cursor }, pos };
  });

  type Run = { index: number; blocks: Located[]; anchor: number; span: Span | null };
  const runs: Run[] = [];
  const unitsInOrder: (ReviewUnit | Run)[] = [];
  for (let k = 0; k < located.length; ) {
    const b = located[k]!;
    if (b.type === 'equal') {
      unitsInOrder.push({ kind: 'equal', text: b.text, newSpan: b.span! });
      k++;
      continue;
    }
    const from = k;
    while (k < located.length && located[k]!.type !== 'equal') k++;
    const blocks = located.slice(from, k);
    const added = blocks.filter((x) => x.type === 'add');
    const prev = from > 0 ? located[from - 1]! : null;
    const next = located[k];
    const anchor = added.length
      ? added[0]!.span!.start
      : prev
        ? prev.span!.end
        : next?.span
          ? next.span.start
          : 0;
    const span = added.length ? { start: added[0]!.span!.start, end: added[added.length - 1]!.span!.end } : null;
    const run: Run = { index: runs.length, blocks, anchor, span };
    runs.push(run);
    unitsInOrder.push(run);
  }

  // Moves: a removed block whose trimmed text is added in another hunk.
  const moveOf = new Map<Located, string>();
  for (const run of runs) {
    for (const r of run.blocks) {
      if (r.type !== 'remove') continue;
      for (const other of runs) {
        if (other === run) continue;
        const target = other.blocks.find((a) => a.type === 'add' && !moveOf.has(a) && a.text.trim() === r.text.trim());
        if (target) {
          const id = 'm' + r.pos;
          moveOf.set(r, id);
          moveOf.set(target, id);
          break;
        }
      }
    }
  }

  const units: ReviewUnit[] = [];
  const hunks: Hunk[] = [];
  for (const item of unitsInOrder) {
    if (!('blocks' in item)) {
      units.push(item);
      continue;
    }
    const h = item.index;
    const removed = item.blocks.filter((b) => b.type === 'remove');
    const added = item.blocks.filter((b) => b.type === 'add');
    hunks.push({ index: h, span: item.span, anchor: item.anchor, oldBlocks: removed.map((b) => b.text) });
    const hunkUnits: ReviewUnit[] = [];
    let counter = 0;
    const nextId = () => `h${h}u${counter++}`;
    const claimed = new Set<Located>();
    for (const [ord, r] of removed.entries()) {
      const moved = moveOf.get(r);
      if (moved) {
        hunkUnits.push({ kind: 'remove', id: moved, hunk: h, ord, text: r.text, anchor: item.anchor, moved: true });
        continue;
      }
      let best: Located | null = null;
      let bestShare = 0;
      for (const a of added) {
        if (claimed.has(a) || moveOf.has(a)) continue;
        const share = keptWordShare(r.text, a.text);
        if (share > bestShare) {
          bestShare = share;
          best = a;
        }
      }
      if (best) {
        claimed.add(best);
        hunkUnits.push({
          kind: 'pair',
          id: nextId(),
          hunk: h,
          ord,
          old: r.text,
          new: best.text,
          inline: isPlainProse(r.text) && isPlainProse(best.text),
          newSpan: best.span!,
        });
      } else hunkUnits.push({ kind: 'remove', id: nextId(), hunk: h, ord, text: r.text, anchor: item.anchor, moved: false });
    }
    for (const a of added) {
      if (claimed.has(a)) continue;
      const moved = moveOf.get(a);
      hunkUnits.push({ kind: 'add', id: moved ?? nextId(), hunk: h, text: a.text, newSpan: a.span!, moved: moved !== undefined });
    }
    // Runs of like units decided together.
    for (let k = 0; k < hunkUnits.length; ) {
      const u = hunkUnits[k]!;
      const groupable = (x: ReviewUnit | undefined): x is Extract<ReviewUnit, { kind: 'add' | 'remove' }> =>
        !!x && (x.kind === 'add' || x.kind === 'remove') && !x.moved && x.kind === u.kind;
      let e = k;
      while (groupable(hunkUnits[e])) e++;
      if (e - k >= 2) for (let x = k; x < e; x++) (hunkUnits[x] as { id: string }).id = `h${h}w${k}`;
      k = Math.max(e, k + 1);
    }
    // Pairs of prose blocks decided edit by edit.
    for (const u of hunkUnits) {
      if (u.kind !== 'pair' || !u.inline || hasReferenceDefinitions(u.old) || hasReferenceDefinitions(u.new)) continue;
      if (!proseChangeRuns(u.old, u.new)) continue;
      const m = mergeLines(u.old, u.new);
      if (!m || !m.perEdit || m.edits.length < 2) continue;
      u.edits = m.edits.map((e, x) => ({
        id: `${u.id}e${x}`,
        start: u.newSpan.start + e.newStart,
        end: u.newSpan.start + e.newEnd,
        oldText: e.oldText,
        del: e.del,
        ins: e.ins,
      }));
    }
    units.push(...hunkUnits);
  }
  return { units, hunks };
}

/** The identifiers to decide, in order, each once; a pair with edits gives its edits'. */
export function decisionIds(units: readonly ReviewUnit[]): string[] {
  const ids = new Set<string>();
  for (const u of units) {
    if (u.kind === 'equal') continue;
    if (u.kind === 'pair' && u.edits) for (const e of u.edits) ids.add(e.id);
    else ids.add(u.id);
  }
  return [...ids];
}

type Replacement = { start: number; end: number; text: string };

/** The span of a block widened over the blank lines after it, or before it when it is the last block. */
function cutSpan(body: string, span: Span): Span {
  let end = span.end;
  while (end < body.length && (body[end] === '\n' || body[end] === ' ' || body[end] === '\t')) end++;
  if (end < body.length) return { start: span.start, end };
  let start = span.start;
  while (start > 0 && /\s/.test(body[start - 1]!)) start--;
  return { start, end: span.end };
}

/** The new block of a pair with its rejected edits put back. */
function pairText(u: Extract<ReviewUnit, { kind: 'pair' }>, accepted: (id: string) => boolean): string {
  if (!u.edits) return accepted(u.id) ? u.new : u.old;
  let text = u.new;
  for (const e of [...u.edits].reverse()) {
    if (accepted(e.id)) continue;
    text = text.slice(0, e.start - u.newSpan.start) + e.oldText + text.slice(e.end - u.newSpan.start);
  }
  return text;
}

export function applyDecisions(oldBody: string, proposedBody: string, decisions: Decisions): string {
  const body = normalise(proposedBody);
  const { units, hunks } = reviewUnits(oldBody, body);
  const accepted = (id: string) => decisions[id] === 'accept';
  const replacements: Replacement[] = [];
  for (const h of hunks) {
    const hu = units.filter((u): u is Exclude<ReviewUnit, { kind: 'equal' }> => u.kind !== 'equal' && u.hunk === h.index);
    const unitAccepted = (u: (typeof hu)[number]) => (u.kind === 'pair' && u.edits ? u.edits.every((e) => accepted(e.id)) : accepted(u.id));
    if (hu.every(unitAccepted)) continue;
    const rejectedPairs = hu.filter((u): u is Extract<ReviewUnit, { kind: 'pair' }> => u.kind === 'pair' && !unitAccepted(u));
    const inOrder = rejectedPairs.every((p, x) => x === 0 || (p.ord > rejectedPairs[x - 1]!.ord && p.newSpan.start > rejectedPairs[x - 1]!.newSpan.start));
    const removeRejected = hu.some((u) => u.kind === 'remove' && !accepted(u.id));
    if (!removeRejected && inOrder) {
      for (const u of hu) {
        if (u.kind === 'pair') {
          if (u.edits) {
            for (const e of u.edits) if (!accepted(e.id)) replacements.push({ start: e.start, end: e.end, text: e.oldText });
          } else if (!accepted(u.id)) replacements.push({ ...u.newSpan, text: u.old });
        } else if (u.kind === 'add' && !accepted(u.id)) replacements.push({ ...cutSpan(body, u.newSpan), text: '' });
      }
      continue;
    }
    const parts: string[] = [];
    for (const u of hu) {
      if (u.kind === 'pair') parts.push(pairText(u, accepted));
      else if (u.kind === 'add' && accepted(u.id)) parts.push(u.text);
      else if (u.kind === 'remove' && !accepted(u.id)) parts.push(u.text);
    }
    const text = parts.join('\n\n');
    if (h.span) {
      replacements.push(text === '' ? { ...cutSpan(body, h.span), text: '' } : { ...h.span, text });
    } else if (text !== '') {
      if (body === '') replacements.push({ start: 0, end: 0, text });
      else {
        const at = h.anchor;
        const before = at === 0 || body.slice(0, at).endsWith('\n\n') ? '' : body.slice(0, at).endsWith('\n') ? '\n' : '\n\n';
        const after = at >= body.length || body.slice(at).startsWith('\n\n') ? '' : body.slice(at).startsWith('\n') ? '\n' : '\n\n';
        replacements.push({ start: at, end: at, text: before + text + after });
      }
    }
  }
  trimTail(body, replacements);
  return applyReplacements(body, replacements);
}

/** Cuts that together reach the end of the body also take the blank lines before the first of them. */
function trimTail(body: string, replacements: Replacement[]): void {
  let tail = body.length;
  let first: Replacement | null = null;
  for (const c of replacements.filter((r) => r.text === '' && r.end > r.start).sort((a, b) => b.end - a.end)) {
    if (body.slice(c.end, tail).trim() !== '') break;
    if (c.start < tail) {
      tail = c.start;
      first = c;
    }
  }
  if (first) while (first.start > 0 && /\s/.test(body[first.start - 1]!)) first.start--;
}

/** Applies replacements together: overlapping ranges merged, insertions at a range's start before its text. */
export function applyReplacements(body: string, replacements: readonly Replacement[]): string {
  const ranges = replacements.filter((r) => r.end > r.start).sort((a, b) => a.start - b.start || a.end - b.end);
  const merged: Replacement[] = [];
  for (const r of ranges) {
    const last = merged[merged.length - 1];
    if (last && r.start < last.end) {
      last.end = Math.max(last.end, r.end);
      last.text += r.text;
    } else merged.push({ ...r });
  }
  for (const ins of replacements.filter((r) => r.end === r.start)) {
    const host = merged.find((m) => ins.start >= m.start && ins.start < m.end);
    if (host) host.text = ins.start === host.start ? ins.text + host.text : host.text + ins.text;
    else merged.push({ ...ins });
  }
  merged.sort((a, b) => b.start - a.start || b.end - a.end);
  let out = body;
  for (const r of merged) out = out.slice(0, r.start) + r.text + out.slice(r.end);
  return out;
}
