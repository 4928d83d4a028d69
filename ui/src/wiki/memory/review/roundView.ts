// What the review view shows of a round: the round card's mode, the reason line, the answer
// bar, the advance label and the summary, computed from the round state and today's figures.
import type { Quiz } from '../../records';
import type { Attempt } from '../knowledge';
import type { ActiveRound, RoundState } from '../planner';

export type CardMode = 'mid' | 'done' | 'ready' | 'calm' | 'empty';

export function roundCardMode(state: RoundState, nextCount: number, practiceCount: number): CardMode {
  if (state.active && state.active.phase !== 'summary') return 'mid';
  if (nextCount > 0) return state.roundsDone > 0 ? 'done' : 'ready';
  if (state.roundsDone > 0) return 'done';
  return practiceCount > 0 ? 'calm' : 'empty';
}

export type ReasonKey = 'oneAway' | 'fading' | 'wrong' | 'new' | 'due';

/** Why these questions: one answer from internalized, then fading, wrong last time, new, due. */
export function roundReason(
  questions: readonly Pick<Quiz, 'id' | 'nodeId'>[],
  oneAway: readonly { id: string; title: string }[],
  attemptsOf: (quizId: string) => readonly Attempt[],
): { key: ReasonKey; title?: string } {
  const pages = new Set(questions.map((q) => q.nodeId));
  const near = oneAway.find((p) => pages.has(p.id));
  if (near) return { key: 'oneAway', title: near.title };
  let fresh = 0;
  let fading = 0;
  let wrong = 0;
  for (const q of questions) {
    const list = attemptsOf(q.id);
    if (list.length === 0) {
      fresh++;
      continue;
    }
    let last = list[0]!;
    for (const a of list) if (a.reviewedAt >= last.reviewedAt) last = a;
    if (last.correct) fading++;
    else wrong++;
  }
  if (fading) return { key: 'fading' };
  if (wrong) return { key: 'wrong' };
  if (fresh) return { key: 'new' };
  return { key: 'due' };
}

export type SegmentState = 'right' | 'wrong' | 'open';

/** One segment per question: right (also when corrected on retry), wrong or open. */
export function segments(r: ActiveRound, quizById: ReadonlyMap<string, Pick<Quiz, 'answer'>>): SegmentState[] {
  return r.quizIds.map((id, i) => {
    const p = r.picks[i];
    if (p == null) return 'open';
    if (p === quizById.get(id)?.answer || r.fixed.includes(id)) return 'right';
    return 'wrong';
  });
}

/** The advance button: "Next", or on the last open question the way out of the main pass. */
export function advanceKey(r: ActiveRound, quizById: ReadonlyMap<string, Pick<Quiz, 'answer'>>): 'next' | 'retryWrong' | 'seeRound' {
  if (r.phase === 'retry') return r.retryQueue.length <= 1 ? 'seeRound' : 'next';
  const open = r.picks.filter((p) => p == null).length;
  if (open > 0) return 'next';
  const anyWrong = r.quizIds.some((id, i) => r.picks[i] !== quizById.get(id)?.answer);
  return anyWrong ? 'retryWrong' : 'seeRound';
}

/** The summary line's numbers: main-pass picks right out of all. */
export function remembered(r: ActiveRound, quizById: ReadonlyMap<string, Pick<Quiz, 'answer'>>): { right: number; total: number; all: boolean } {
  const right = r.quizIds.filter((id, i) => r.picks[i] === quizById.get(id)?.answer).length;
  return { right, total: r.quizIds.length, all: right === r.quizIds.length };
}

/** Position of page i of n in the summary's constellation, in percent. */
export function constellation(i: number, n: number): { x: number; y: number } {
  if (n <= 1) return { x: 50, y: 45 };
  return { x: 18 + (64 * i) / (n - 1), y: i % 2 === 0 ? 30 : 62 };
}

/** A stem without Markdown marks, white space collapsed (the round's question list). */
export function plainStem(prompt: string): string {
  return prompt.replace(/[$*_`#>]/g, '').replace(/\s+/gu, ' ').trim();
}
