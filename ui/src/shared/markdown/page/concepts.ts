// Automatic concept links: the titles of a volume's pages, folded, in one Aho-Corasick
// automaton; a text is walked once and every mention of another page becomes a candidate.
// Mentions stop at word borders in alphabetic scripts, never inside CJK text.

export type ConceptPage = { id: string; title: string; summary?: string; aliases?: readonly string[] };
export type ConceptTarget = { id: string; title: string; summary: string };
export type Match = { start: number; end: number; target: ConceptTarget };

type State = { next: Map<string, number>; fail: number; out: { length: number; target: ConceptTarget }[] };

export type ConceptTable = { states: State[]; size: number };

/** Folds one code point: ASCII letters lowered, whitespace to a blank, else its one-point lower case. */
export function foldChar(ch: string): string {
  const c = ch.codePointAt(0)!;
  if (c < 128) {
    if (c >= 65 && c <= 90) return String.fromCharCode(c + 32);
    return c === 9 || c === 10 || c === 11 || c === 12 || c === 13 ? ' ' : ch;
  }
  if (/\s/u.test(ch)) return ' ';
  const lower = ch.toLowerCase();
  return [...lower].length === 1 ? lower : ch;
}

const fold = (text: string) => [...text].map(foldChar);
const titleKeyOf = (t: string) => t.toLowerCase().replace(/[\s\p{P}\p{S}]/gu, '');

export function buildConceptTable(pages: readonly ConceptPage[]): ConceptTable {
  const states: State[] = [{ next: new Map(), fail: 0, out: [] }];
  const seen = new Set<string>();
  let size = 0;
  for (const p of pages) {
    const title = p.title.trim();
    if (titleKeyOf(title) === '' || [...title].length < 2) continue;
    const chars = fold(title);
    const key = chars.join('');
    if (seen.has(key)) continue;
    seen.add(key);
    size++;
    let s = 0;
    for (const ch of chars) {
      let t = states[s]!.next.get(ch);
      if (t === undefined) {
        t = states.length;
        states.push({ next: new Map(), fail: 0, out: [] });
        states[s]!.next.set(ch, t);
      }
      s = t;
    }
    states[s]!.out.push({ length: chars.length, target: { id: p.id, title: p.title, summary: p.summary ?? '' } });
  }
  // failure links, breadth first; outputs merged along them
  const queue: number[] = [...states[0]!.next.values()];
  for (let i = 0; i < queue.length; i++) {
    const s = queue[i]!;
    for (const [ch, t] of states[s]!.next) {
      let f = states[s]!.fail;
      while (f !== 0 && !states[f]!.next.has(ch)) f = states[f]!.fail;
      const to = states[f]!.next.get(ch);
      states[t]!.fail = to !== undefined && to !== t ? to : 0;
      states[t]!.out = [...states[t]!.out, ...states[states[t]!.fail]!.out];
      queue.push(t);
    }
  }
  return { states, size };
}

const tables = new Map<string, { key: string; table: ConceptTable }>();

/** The table of one volume, rebuilt only when its pages' ids, titles or aliases change. */
export function conceptTableFor(volume: string, pages: readonly ConceptPage[]): ConceptTable {
  const key = JSON.stringify(pages.map((p) => [p.id, p.title, p.aliases ?? [], p.summary ?? '']));
  const hit = tables.get(volume);
  if (hit && hit.key === key) return hit.table;
  const table = buildConceptTable(pages);
  tables.set(volume, { key, table });
  return table;
}

const HAN_KANA = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u;
const WORDISH = /[\p{L}\p{N}_]/u;
const isWord = (ch: string | undefined) => ch !== undefined && WORDISH.test(ch) && !HAN_KANA.test(ch);

/** Every mention in `text` of a page other than `self`, at word borders; offsets in UTF-16 units. */
export function conceptCandidates(table: ConceptTable, text: string, self: string): Match[] {
  const points = [...text];
  const offsets: number[] = [];
  let o = 0;
  for (const p of points) {
    offsets.push(o);
    o += p.length;
  }
  offsets.push(o);
  const out: Match[] = [];
  let s = 0;
  const { states } = table;
  for (let i = 0; i < points.length; i++) {
    const ch = foldChar(points[i]!);
    while (s !== 0 && !states[s]!.next.has(ch)) s = states[s]!.fail;
    s = states[s]!.next.get(ch) ?? 0;
    for (const hit of states[s]!.out) {
      if (hit.target.id === self) continue;
      const first = i - hit.length + 1;
      if (isWord(points[first]) && isWord(points[first - 1])) continue;
      if (isWord(points[i]) && isWord(points[i + 1])) continue;
      out.push({ start: offsets[first]!, end: offsets[i + 1]!, target: hit.target });
    }
  }
  return out;
}

export const CONCEPT_LIMIT = 15;

/**
 * Picks the links of one text: by start, longer first; no overlaps; each target once per page
 * (`linked`, shared by the page's blocks, maps a target to the block that linked it), and no
 * new target once 15 are linked.
 */
export function pickConcepts(
  candidates: Match[],
  linked: Map<string, number>,
  owner: number,
  done: Set<string> = new Set(),
): Match[] {
  const sorted = [...candidates].sort((a, b) => a.start - b.start || b.end - a.end);
  const taken: Match[] = [];
  let lastEnd = -1;
  for (const c of sorted) {
    if (c.start < lastEnd) continue;
    const by = linked.get(c.target.id);
    if (done.has(c.target.id) || (by !== undefined && by !== owner)) continue;
    if (by === undefined && linked.size >= CONCEPT_LIMIT) continue;
    linked.set(c.target.id, owner);
    done.add(c.target.id);
    taken.push(c);
    lastEnd = c.end;
  }
  return taken;
}

/** `text` cut at the picked mentions: plain pieces and the matches between them. */
export function conceptPieces(
  text: string,
  table: ConceptTable,
  self: string,
  linked: Map<string, number>,
  owner: number,
  done: Set<string>,
): (string | Match)[] | null {
  if (table.size === 0) return null;
  const picked = pickConcepts(conceptCandidates(table, text, self), linked, owner, done);
  if (!picked.length) return null;
  const out: (string | Match)[] = [];
  let at = 0;
  for (const m of picked) {
    if (m.start > at) out.push(text.slice(at, m.start));
    out.push(m);
    at = m.end;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}
