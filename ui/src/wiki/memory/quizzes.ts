// Quiz cards and grading, logic: option order, the card's
// source line, the common lead-in of multiple-choice options, quiz edits.

import type { Node, Quiz } from '../records';

export interface QuizView extends Omit<Quiz, 'answer'> {
  answer: string;
  source?: { categoryPath: string; title?: string };
}

/** The classic 31-multiplier string hash, 32 bits, unsigned. */
export function stringHash(seed: string): number {
  let h = 0;
  for (let i = 0; i < seed.length; i++) h = (Math.imul(h, 31) + seed.charCodeAt(i)) >>> 0;
  return h >>> 0;
}

/** Mulberry32 generator: numbers in [0, 1). */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Fisher–Yates driven by Mulberry32 seeded with the seed text's hash. */
export function seededShuffle<T>(list: readonly T[], seed: string): T[] {
  const out = list.slice();
  const next = mulberry32(stringHash(seed));
  for (let i = out.length - 1; i >= 1; i--) {
    const j = Math.floor(next() * (i + 1));
    const t = out[i]!;
    out[i] = out[j]!;
    out[j] = t;
  }
  return out;
}

/** Lower case without white space, punctuation and symbols (Unicode P and S). */
export function answerKey(text: string): string {
  return text.toLowerCase().replace(/[\s\p{P}\p{S}]/gu, '');
}

function answerText(a: unknown): string {
  return a === null || a === undefined ? '' : String(a);
}

/** One quiz as a card hands it out. */
export function toQuizView(quiz: Quiz, page: Pick<Node, 'categoryPath' | 'title'>): QuizView {
  const answer = answerText(quiz.answer);
  const view: QuizView = { ...quiz, answer };
  if (quiz.options) view.options = seededShuffle(quiz.options, quiz.id);
  const ak = answerKey(answer);
  const tk = answerKey(page.title ?? '');
  const givesAway = tk === ak || (quiz.options ?? []).some((o) => answerKey(String(o)) === tk);
  view.source = givesAway ? { categoryPath: page.categoryPath } : { categoryPath: page.categoryPath, title: page.title };
  return view;
}

/** The store's `quizzesForNode`, over the records. */
export function quizzesForPage(page: Node | undefined, quizzes: readonly Quiz[]): QuizView[] {
  if (!page) return [];
  return quizzes.filter((q) => q.nodeId === page.id).map((q) => toQuizView(q, page));
}

/** A page's own deck: no source, options reshuffled with the session's seed. */
export function deckViews(ordered: readonly QuizView[], nowMs: number): QuizView[] {
  return ordered.map((q) => {
    const { source: _drop, ...rest } = q;
    void _drop;
    return q.options ? { ...rest, options: seededShuffle(q.options, String(nowMs) + q.id) } : rest;
  });
}

/** Grading by exact comparison with the stored answer. */
export function isRightPick(value: string, quiz: Pick<QuizView, 'answer'>): boolean {
  return value === quiz.answer;
}

export interface LeadIn {
  lead: string;
  rests: string[];
}

const CJK = /[\u3400-\u9fff]/u;
// Letters and digits other than CJK ideographs (which would otherwise swallow every CJK lead-in).
const LETTER_OR_DIGIT = /(?![\u3400-\u9fff])[\p{L}\p{N}]/u;

/** A common lead-in of multiple-choice options, or null. */
export function commonLeadIn(options: readonly string[]): LeadIn | null {
  if (options.length < 2) return null;
  if (options.some((o) => /[$`*_[\]]/.test(o))) return null;
  const cps = options.map((o) => Array.from(o));
  let len = 0;
  const first = cps[0]!;
  while (len < first.length && cps.every((c) => c[len] === first[len])) len++;
  if (len === 0) return null;
  let prefix = first.slice(0, len);
  if (CJK.test(prefix.join(''))) {
    const last = prefix[prefix.length - 1]!;
    if (LETTER_OR_DIGIT.test(last) && cps.some((c) => c[len] !== undefined && LETTER_OR_DIGIT.test(c[len]!))) {
      let k = prefix.length;
      while (k > 0 && LETTER_OR_DIGIT.test(prefix[k - 1]!)) k--;
      prefix = prefix.slice(0, k);
    }
    const p = prefix.join('');
    const lead = p.replace(/[\s，、：:,;。；！？]+$/u, '');
    if (Array.from(lead).length < 4) return null;
    const rests = options.map((o) => o.slice(p.length));
    if (rests.some((r) => Array.from(r).length < 2)) return null;
    return { lead, rests };
  }
  const p = prefix.join('');
  // The last blank followed by non-blank characters up to the prefix's end.
  // The last blank: what follows it up to the prefix's end is non-blank (or nothing).
  let cut = -1;
  for (let i = p.length - 1; i >= 0; i--) {
    if (/\s/u.test(p[i]!)) {
      cut = i;
      break;
    }
  }
  if (cut < 0) return null;
  const part = p.slice(0, cut + 1);
  const lead = part.trim();
  if (lead.split(/\s+/u).filter(Boolean).length < 2) return null;
  const rests = options.map((o) => o.slice(part.length).replace(/^\s+/u, ''));
  if (rests.some((r) => r === '')) return null;
  return { lead, rests };
}

/** The quiz record an edit stores. */
export function editedQuiz(view: QuizView): Quiz {
  const { source: _s, ...rest } = view;
  void _s;
  const q: Quiz = { ...rest };
  if ((q.kind === 'mcq' || q.kind === 'cloze') && q.options) {
    const seen = new Set<string>();
    const opts: string[] = [];
    for (const o of q.options) {
      const t = String(o).trim();
      if (t && !seen.has(t)) {
        seen.add(t);
        opts.push(t);
      }
    }
    q.options = opts;
  }
  return q;
}

/** The blank of a cloze stem, or null when the stem renders as Markdown. */
export function clozeBlank(prompt: string): { before: string; after: string } | null {
  if (prompt.includes('$') || prompt.includes('`')) return null;
  const m = /_{2,}/.exec(prompt);
  if (!m) return null;
  return { before: prompt.slice(0, m.index), after: prompt.slice(m.index + m[0].length) };
}
