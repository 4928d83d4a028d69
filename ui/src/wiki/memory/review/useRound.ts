// The review view's round controller: today's plan and practice, the stored round state, and
// the actions that start, answer, advance, finish and reconcile a round.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Quiz } from '../../records';
import type { Wiki } from '../../store';
import { startOfDay } from '../calendar';
import { isInternalized } from '../knowledge';
import {
  ROUND_EVENT, advanceRound, answerMain, answerRetry, dropQuizFromRound, finishRound, loadRoundState, planPractice, planRound,
  practiceCandidates, reconcileRound, roundsEqual, saveRoundState, startRound, type ActiveRound, type RoundPlan, type RoundState,
} from '../planner';
import type { TodayBase } from '../today';

export interface RoundController {
  state: RoundState;
  next: RoundPlan<Quiz>;
  practice: Quiz[];
  open: boolean;
  setOpen(open: boolean): void;
  start(): void;
  pick(value: string): void;
  advance(): void;
  jump(index: number): void;
  finish(another: boolean): void;
  remove(quizId: string): Promise<void>;
  /** The question on screen. */
  current: Quiz | null;
  canAnother: boolean;
}

export function plansFor(base: TodayBase, exclude: ReadonlySet<string>, now: number) {
  const byId = new Map(base.nodes.map((n) => [n.id, n]));
  const answered = (id: string) => base.items.some((i) => i.quiz.id === id && i.attempts.length > 0);
  const pageAnswered = (id: string) => Object.values(base.attemptsByNode.get(id) ?? {}).some((l) => l.length > 0);
  const next = planRound<Quiz>({
    dueQueue: base.dueQueue.map((i) => base.quizById.get(i.quiz.id)!).filter(Boolean),
    isAnswered: answered,
    pageOf: (id) => byId.get(id) ?? null,
    pageHasAnswers: pageAnswered,
    startOfToday: startOfDay(now),
    size: base.roundSize,
    exclude,
  });
  const practice = planPractice(
    practiceCandidates(base.items, now, base.params).map((c) => ({ quiz: base.quizById.get(c.quiz.id)!, retention: c.retention })).filter((c) => c.quiz),
    base.roundSize,
    exclude,
  );
  return { next, practice };
}

export function useRound(wiki: Wiki, base: TodayBase): RoundController {
  const storage = wiki.storage;
  const [state, setState] = useState<RoundState>(() => loadRoundState(storage, base.day, base.treeId));
  const [open, setOpen] = useState(false);
  const pendingAnother = useRef(false);
  const now = wiki.now();

  // Another day or volume: that day's state.
  useEffect(() => {
    if (state.day !== base.day || state.treeId !== base.treeId) setState(loadRoundState(storage, base.day, base.treeId));
  }, [base.day, base.treeId, state.day, state.treeId, storage]);

  const save = useCallback(
    (next: RoundState) => {
      saveRoundState(storage, next);
      setState(next);
    },
    [storage],
  );

  const shown = useMemo(() => new Set(state.shown), [state.shown]);
  const { next, practice } = useMemo(() => plansFor(base, shown, now), [base, shown]);

  // Quizzes or answers changed under a running round.
  useEffect(() => {
    const a = state.active;
    if (!a) return;
    const s = wiki.get();
    const ids = new Set(s.quizzes.map((q) => q.id));
    const answered = new Set(s.reviewLog.map((e) => e.quizId));
    const fitted = reconcileRound(a, (id) => ids.has(id), (id) => answered.has(id));
    if (!roundsEqual(fitted, a)) {
      save({ ...state, active: fitted });
      if (!fitted) setOpen(false);
    }
  }, [base, state, wiki, save]);

  const begin = useCallback(
    (questions: readonly Quiz[], newCount: number, from: RoundState) => {
      const standing = (id: string) => {
        const row = base.snapshot.find((x) => x.n.id === id);
        return { internalized: isInternalized(row?.st), S: row?.n.S ?? base.params.S0 };
      };
      save({ ...from, active: startRound(questions, newCount, standing, base.params) });
      setOpen(true);
    },
    [base, save],
  );

  const start = useCallback(() => {
    if (state.active) return setOpen(true);
    if (next.quizzes.length) return begin(next.quizzes, next.newCount, state);
    if (practice.length) return begin(practice, 0, state);
  }, [state, next, practice, begin]);

  const active = state.active;
  const currentId = active ? (active.phase === 'retry' ? active.retryQueue[0] : active.quizIds[active.cur]) : undefined;
  const current = (currentId && wiki.get().quizzes.find((q) => q.id === currentId)) || null;

  const pick = useCallback(
    (value: string) => {
      if (!active || !current) return;
      if (active.phase === 'main') {
        const r = answerMain(active, value, current);
        if (r.correct === null) return;
        save({ ...state, active: r.round });
        void wiki.gradeReview(current.nodeId, r.correct, current.id);
      } else if (active.phase === 'retry') save({ ...state, active: answerRetry(active, value, current) });
    },
    [active, current, state, save, wiki],
  );

  const update = (f: (r: ActiveRound) => ActiveRound | null) => active && save({ ...state, active: f(active) });

  const finish = useCallback(
    (another: boolean) => {
      const done = finishRound(state);
      save(done);
      window.dispatchEvent(new Event(ROUND_EVENT));
      if (another) pendingAnother.current = true;
      else setOpen(false);
    },
    [state, save],
  );

  // "Another round" starts once the figures reflect the finished one.
  useEffect(() => {
    if (!pendingAnother.current || state.active) return;
    pendingAnother.current = false;
    if (next.quizzes.length) begin(next.quizzes, next.newCount, state);
    else if (practice.length) begin(practice, 0, state);
    else setOpen(false);
  }, [state, next, practice, begin]);

  const remove = async (quizId: string) => {
    if (active) save({ ...state, active: dropQuizFromRound(active, quizId) });
    await wiki.deleteQuiz(quizId);
  };

  const exclude = new Set([...state.shown, ...(active?.quizIds ?? [])]);
  const after = active ? plansFor(base, exclude, now) : { next, practice };
  return {
    state,
    next,
    practice,
    open: open && !!active,
    setOpen,
    start,
    pick,
    advance: () => update(advanceRound),
    jump: (i) => update((r) => (r.phase === 'main' ? { ...r, cur: i } : r)),
    finish,
    remove,
    current,
    canAnother: after.next.quizzes.length > 0 || after.practice.length > 0,
  };
}
