// The memory model's WikiStore operations: each runs its function of ./operations over the
// store's state, installs the result in one step and writes through the installed Repository.
import type { DailyStat, InternalizedEvent, Quiz, ReviewEntry } from '../records';
import type { WikiState } from '../store/state';
import type { WikiCore } from '../store/wikiStore';
import type { MemorySettings } from './settings';
import type { QuizView } from './quizzes';
import {
  algorithmParams, deleteQuiz, gradeReview, recordDailyStat, recordInternalizedEvents, resetActiveVolumeState,
  updateMemorySettings, updateQuiz, type OpEnv, type OpResult,
} from './operations';

/** Entries by page id over one list, built once per list identity. */
function byPageIndex<T extends { nodeId: string }>() {
  const cache = new WeakMap<readonly T[], Map<string, T[]>>();
  return (list: readonly T[], id: string): readonly T[] => {
    let m = cache.get(list);
    if (!m) {
      m = new Map();
      for (const x of list) {
        const l = m.get(x.nodeId);
        if (l) l.push(x);
        else m.set(x.nodeId, [x]);
      }
      cache.set(list, m);
    }
    return m.get(id) ?? [];
  };
}

export function memoryActions(core: WikiCore) {
  const env = (): OpEnv => ({ now: core.now, storage: core.storage, log: (m, e) => core.log.error(m, e) });
  const run = (op: (s: WikiState) => OpResult<WikiState>): Promise<void> => {
    const r = op(core.get());
    if (r.state !== core.get()) core.set(r.state);
    return r.persisted;
  };
  const quizIndex = byPageIndex<Quiz>();
  const entryIndex = byPageIndex<ReviewEntry>();

  return {
    algorithmParams: () => algorithmParams(core.get()),
    quizzesForNode: (id: string) => quizIndex(core.get().quizzes, id),
    attemptsForNode: (id: string) => entryIndex(core.get().reviewLog, id),
    updateMemorySettings(partial: Partial<MemorySettings>): void {
      core.set(updateMemorySettings(core.get(), partial, env()));
    },
    /** Records one answer; the page's stability and the settings' tuning follow it. */
    gradeReview(nodeId: string, correct: boolean, quizId?: string): Promise<void> {
      return run((s) => gradeReview(s, core.currentRepository(), nodeId, correct, quizId, env()));
    },
    async updateQuiz(view: QuizView): Promise<void> {
      await core.ensurePageRecords([view.nodeId]);
      await run((s) => updateQuiz(s, core.currentRepository(), view, env()));
    },
    async deleteQuiz(quizId: string): Promise<void> {
      const quiz = core.get().quizzes.find((q) => q.id === quizId);
      if (quiz) await core.ensurePageRecords([quiz.nodeId]);
      await run((s) => deleteQuiz(s, core.currentRepository(), quizId, env()));
    },
    resetActiveVolumeState(): Promise<void> {
      return run((s) => resetActiveVolumeState(s, core.currentRepository(), env()));
    },
    recordDailyStat(stat: DailyStat): Promise<void> {
      return run((s) => recordDailyStat(s, core.currentRepository(), stat, env()));
    },
    recordInternalizedEvents(events: readonly InternalizedEvent[]): Promise<void> {
      return run((s) => recordInternalizedEvents(s, core.currentRepository(), events, env()));
    },
  };
}
