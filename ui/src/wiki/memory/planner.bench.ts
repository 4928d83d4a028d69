// Benchmark: planning a round over 500 pages with 5,000 quizzes and a year
// of review log. Run with bench/memory/run.sh.
import { bench, describe } from 'vitest';
import type { ReviewEntry } from '../records';
import { type Attempt, latestAttempt } from './knowledge';
import { DAY_MS } from './model';
import { type QuizItem, buildDueQueue, planRound } from './planner';
import { paramsForSettings, defaultMemorySettings } from './settings';
import { mulberry32 } from './quizzes';

const NOW = Date.parse('2026-05-18T09:00:00.000Z');
const rand = mulberry32(2026);
const pages = Array.from({ length: 500 }, (_, i) => {
  const viewed = rand() < 0.8;
  return {
    id: `n_${String(i + 1).padStart(4, '0')}_abcd`,
    S: 1 + rand() * 30,
    viewCount: viewed ? 1 + Math.floor(rand() * 5) : 0,
    firstViewedAt: viewed ? new Date(NOW - rand() * 365 * DAY_MS).toISOString() : null,
  };
});
const quizzes = pages.flatMap((p) => Array.from({ length: 10 }, (_, k) => ({ id: `${p.id}_q${k}`, nodeId: p.id, answer: 'true' })));
// A year of answers: about 20,000 entries, in time order.
const log: ReviewEntry[] = [];
for (let d = 365; d > 0; d--) {
  const n = 40 + Math.floor(rand() * 30);
  for (let k = 0; k < n; k++) {
    const q = quizzes[Math.floor(rand() * quizzes.length * 0.7)]!;
    log.push({ nodeId: q.nodeId, quizId: q.id, reviewedAt: new Date(NOW - d * DAY_MS + k * 60_000).toISOString(), correct: rand() < 0.8 });
  }
}
const params = paramsForSettings(defaultMemorySettings);

function planOnce() {
  const byQuiz = new Map<string, Attempt[]>();
  const pagesAnswered = new Set<string>();
  for (const e of log) {
    let l = byQuiz.get(e.quizId);
    if (!l) byQuiz.set(e.quizId, (l = []));
    l.push({ quizId: e.quizId, reviewedAt: e.reviewedAt, correct: e.correct });
    pagesAnswered.add(e.nodeId);
  }
  const pageById = new Map(pages.map((p) => [p.id, p]));
  const items: QuizItem[] = quizzes.map((quiz) => ({ quiz, attempts: byQuiz.get(quiz.id) ?? [], nodeS: pageById.get(quiz.nodeId)!.S }));
  const due = buildDueQueue(items, NOW, params);
  return planRound({
    dueQueue: due.map((d) => d.quiz),
    isAnswered: (id) => latestAttempt(byQuiz.get(id)) !== undefined,
    pageOf: (id) => pageById.get(id),
    pageHasAnswers: (id) => pagesAnswered.has(id),
    startOfToday: NOW - 9 * 3600_000,
    size: 10,
  });
}

describe(`plan a round: ${pages.length} pages, ${quizzes.length} quizzes, ${log.length} review entries`, () => {
  bench('attempts index + due queue + planRound', () => {
    planOnce();
  });
});
