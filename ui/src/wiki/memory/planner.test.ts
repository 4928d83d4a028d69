process.env.TZ = 'America/New_York';
import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import {
  type ActiveRound,
  type QuizItem,
  ROUND_SIZE_KEY,
  ROUND_STATE_KEY,
  advanceRound,
  answerMain,
  answerRetry,
  assistantQueue,
  buildDueQueue,
  dropQuizFromRound,
  finishRound,
  loadRoundState,
  orderPageQuizzes,
  planPractice,
  planRound,
  practiceCandidates,
  reconcileRound,
  roundMinutes,
  roundSize,
  saveRoundState,
  startRound,
} from './planner';
import { DAY_MS, defaultAlgorithmParams as P } from './model';
import { memoryStorage } from './storage';
import { dayKey, startOfDay } from './calendar';

const NOW = Date.parse('2026-05-18T15:00:00.000Z'); // 11:00 in New York
const iso = (ms: number) => new Date(ms).toISOString();
const q = (page: string, i: number) => ({ id: `${page}_q${i}`, nodeId: page, answer: 'true' });

function item(page: string, i: number, answers: [number, boolean][] = [], S = 1.5): QuizItem {
  return { quiz: q(page, i), nodeS: S, attempts: answers.map(([at, correct]) => ({ quizId: `${page}_q${i}`, reviewedAt: iso(at), correct })) };
}

describe('due queue', () => {
  it('wrong before never answered before decayed right; fresh right is not due', () => {
    const items = [
      item('n_b', 0, [[NOW - 10 * DAY_MS, true]]), // decayed
      item('n_a', 1), // never
      item('n_a', 0), // never
      item('n_c', 0, [[NOW - DAY_MS, false]]), // wrong yesterday
      item('n_d', 0, [[NOW - 3600_000, true]]), // fresh
      item('n_e', 0, [[NOW - 20 * DAY_MS, true]]), // decayed, older
    ];
    expect(buildDueQueue(items, NOW, P).map((i) => i.quiz.id)).toEqual(['n_c_q0', 'n_a_q0', 'n_a_q1', 'n_e_q0', 'n_b_q0']);
  });

  it('page order keeps fresh answers last (rank 3)', () => {
    const qs = [q('n_a', 0), q('n_a', 1), q('n_a', 2)];
    const att = {
      n_a_q0: [{ quizId: 'n_a_q0', reviewedAt: iso(NOW - 3600_000), correct: true }],
      n_a_q2: [{ quizId: 'n_a_q2', reviewedAt: iso(NOW - DAY_MS), correct: false }],
    };
    expect(orderPageQuizzes(qs, att, 1.5, NOW, P).map((x) => x.id)).toEqual(['n_a_q2', 'n_a_q1', 'n_a_q0']);
    const pages = [
      { id: 'n_a', quizzes: qs, attempts: att, S: 1.5 },
      { id: 'n_z', quizzes: [q('n_z', 0)], attempts: { n_z_q0: [{ quizId: 'n_z_q0', reviewedAt: iso(NOW - 3600_000), correct: true }] }, S: 10 },
    ];
    expect(assistantQueue(pages, NOW, P).map((x) => x.id)).toEqual(['n_a_q2', 'n_a_q1', 'n_z_q0']);
  });
});

// A fixed volume: page -> viewing history.
const todayStart = startOfDay(NOW);
const pages: Record<string, { viewCount: number; firstViewedAt?: string; lastViewedAt?: string }> = {
  n_read: { viewCount: 2, firstViewedAt: iso(NOW - 7 * DAY_MS), lastViewedAt: iso(NOW - 7 * DAY_MS) },
  n_read2: { viewCount: 1, firstViewedAt: iso(NOW - 2 * DAY_MS) },
  n_today: { viewCount: 1, firstViewedAt: iso(todayStart + 3600_000) },
  n_notime: { viewCount: 1 },
  n_partial: { viewCount: 1, firstViewedAt: iso(todayStart + 60_000) },
  n_unread: { viewCount: 0 },
  n_rev1: { viewCount: 3, firstViewedAt: iso(NOW - 30 * DAY_MS) },
  n_rev2: { viewCount: 3, firstViewedAt: iso(NOW - 30 * DAY_MS) },
};
const answered = new Set(['n_rev1_q0', 'n_rev2_q0', 'n_partial_q0']);

function plan(due: { id: string; nodeId: string }[], size: number, exclude: string[] = []) {
  return planRound({
    dueQueue: due,
    isAnswered: (id) => answered.has(id),
    pageOf: (id) => (pages[id] ? { id, ...pages[id] } : undefined),
    pageHasAnswers: (id) => [...answered].some((a) => a.startsWith(id + '_')),
    startOfToday: todayStart,
    size,
    exclude: new Set(exclude),
  });
}

describe('round plan: tiers and order', () => {
  it('worked example: three on a page read last week, two reviews, two of four unread', () => {
    const due = [
      q('n_rev1', 0), q('n_unread', 0), q('n_read', 0), q('n_unread', 1), q('n_read', 1),
      q('n_rev2', 0), q('n_unread', 2), q('n_read', 2), q('n_unread', 3),
    ];
    const p = plan(due, 7);
    expect(p.quizzes.map((x) => x.id)).toEqual([
      'n_read_q0', 'n_read_q1', 'n_read_q2', 'n_rev1_q0', 'n_rev2_q0', 'n_unread_q0', 'n_unread_q1',
    ]);
    expect(p.tiers).toEqual([0, 0, 0, 3, 3, 4, 4]);
    expect([p.newCount, p.reviewCount, p.reviewsLeft, p.newLeft, p.unreadNewCount]).toEqual([5, 2, 0, 2, 2]);
  });

  it.each([
    {
      name: 'every tier, interleaved by page within each tier',
      due: [q('n_unread', 0), q('n_today', 0), q('n_read', 0), q('n_read', 1), q('n_read2', 0), q('n_partial', 1),
        q('n_notime', 0), q('n_rev1', 0), q('n_today', 1)],
      size: 10,
      want: ['n_read_q0', 'n_read2_q0', 'n_read_q1', 'n_notime_q0', 'n_today_q0', 'n_today_q1', 'n_partial_q1', 'n_rev1_q0', 'n_unread_q0'],
      tiers: [0, 0, 0, 0, 1, 1, 2, 3, 4],
      counts: [8, 1, 0, 0, 1],
    },
    {
      name: 'size 5 cuts the later tiers',
      due: [q('n_unread', 0), q('n_rev1', 0), q('n_today', 0), q('n_read', 0), q('n_read', 1), q('n_partial', 1), q('n_rev2', 0)],
      size: 5,
      want: ['n_read_q0', 'n_read_q1', 'n_today_q0', 'n_partial_q1', 'n_rev1_q0'],
      tiers: [0, 0, 1, 2, 3],
      counts: [4, 1, 1, 1, 0],
    },
    {
      name: 'excluded (shown) ids are left out; size is floored',
      due: [q('n_read', 0), q('n_read', 1), q('n_read2', 0), q('n_unread', 0)],
      size: 2.9,
      exclude: ['n_read_q0'],
      want: ['n_read_q1', 'n_read2_q0'],
      tiers: [0, 0],
      counts: [2, 0, 0, 1, 0],
    },
  ])('$name', ({ due, size, exclude, want, tiers, counts }) => {
    const p = plan(due, size, exclude);
    expect(p.quizzes.map((x) => x.id)).toEqual(want);
    expect(p.tiers).toEqual(tiers);
    expect([p.newCount, p.reviewCount, p.reviewsLeft, p.newLeft, p.unreadNewCount]).toEqual(counts);
  });

  it('never plans a quiz twice, keeps tiers ascending and separates pages when possible (property, fixed seeds)', () => {
    const pageIds = Object.keys(pages).concat(['n_gone']);
    const arb = fc.record({
      due: fc.array(fc.tuple(fc.constantFrom(...pageIds), fc.integer({ min: 0, max: 4 })), { maxLength: 40 }),
      size: fc.constantFrom(5, 7, 10),
      exclude: fc.array(fc.tuple(fc.constantFrom(...pageIds), fc.integer({ min: 0, max: 4 })), { maxLength: 5 }),
    });
    for (const seed of [1, 2, 3, 2026]) {
      fc.assert(
        fc.property(arb, ({ due, size, exclude }) => {
          const p = plan(due.map(([pg, i]) => q(pg, i)), size, exclude.map(([pg, i]) => `${pg}_q${i}`));
          const ids = p.quizzes.map((x) => x.id);
          if (new Set(ids).size !== ids.length) return false;
          if (ids.length > size) return false;
          if (ids.some((id) => exclude.some(([pg, i]) => id === `${pg}_q${i}`))) return false;
          for (let i = 1; i < ids.length; i++) {
            if (p.tiers[i]! < p.tiers[i - 1]!) return false;
            if (p.quizzes[i]!.nodeId === p.quizzes[i - 1]!.nodeId && p.tiers[i] === p.tiers[i - 1]) {
              // allowed only when every remaining question of that tier is on that page
              const rest = p.quizzes.slice(i).filter((_, k) => p.tiers[i + k] === p.tiers[i]);
              if (rest.some((x) => x.nodeId !== p.quizzes[i - 1]!.nodeId)) return false;
            }
          }
          return p.newCount + p.reviewCount === ids.length;
        }),
        { seed, numRuns: 200 },
      );
    }
  });
});

describe('practice', () => {
  it('not-due answered quizzes, weakest first, spread over pages', () => {
    const items = [
      item('n_a', 0, [[NOW - 0.5 * DAY_MS, true]], 3),
      item('n_a', 1, [[NOW - 0.4 * DAY_MS, true]], 3),
      item('n_b', 0, [[NOW - 0.3 * DAY_MS, true]], 3),
      item('n_c', 0, [[NOW - 0.1 * DAY_MS, true]], 3),
      item('n_d', 0, [[NOW - DAY_MS, false]], 3), // due
      item('n_e', 0), // never answered
    ];
    const cands = practiceCandidates(items, NOW, P);
    expect(cands.map((c) => c.quiz.id)).toEqual(['n_a_q0', 'n_a_q1', 'n_b_q0', 'n_c_q0']);
    expect(planPractice(cands, 3).map((x) => x.id)).toEqual(['n_a_q0', 'n_b_q0', 'n_a_q1']);
    expect(planPractice(cands, 3, new Set(['n_a_q0'])).map((x) => x.id)).toEqual(['n_a_q1', 'n_b_q0', 'n_c_q0']);
  });
});

describe('round state', () => {
  it('size key, minutes', () => {
    expect(roundSize(memoryStorage())).toBe(7);
    expect(roundSize(memoryStorage({ [ROUND_SIZE_KEY]: '6' }))).toBe(7);
    expect(roundSize(memoryStorage({ [ROUND_SIZE_KEY]: '10' }))).toBe(10);
    expect([5, 7, 10].map(roundMinutes)).toEqual([2, 3, 4]);
  });

  it('an unfinished round survives midnight; counts start again', () => {
    const st = memoryStorage();
    const late = Date.parse('2026-05-19T03:50:00.000Z'); // 23:50 in New York on the 18th
    const day = dayKey(late);
    expect(day).toBe('2026-05-18');
    const active = startRound([q('n_a', 0), q('n_b', 0)], 2, () => ({ internalized: false, S: 1.5 }));
    const picked = answerMain(active, 'true', q('n_a', 0)).round;
    saveRoundState(st, { day, treeId: 't_0001', roundsDone: 2, shown: ['x'], active: picked });
    const next = loadRoundState(st, dayKey(late + 8 * 3600_000), 't_0001');
    expect(next).toEqual({ day: '2026-05-19', treeId: 't_0001', roundsDone: 0, shown: [], active: picked });
    expect(loadRoundState(st, '2026-05-18', 't_0002').active).toBeNull();
    st.setItem(ROUND_STATE_KEY, '{bad');
    expect(loadRoundState(st, day, 't_0001').roundsDone).toBe(0);
  });

  it('main pass, retry and summary', () => {
    const qs = [q('n_a', 0), q('n_b', 0), q('n_c', 0)];
    let r: ActiveRound = startRound(qs, 3, (id) => ({ internalized: id === 'n_a', S: 1.5 }));
    expect(r.start.n_a!.internalized).toBe(true);
    expect(r.start.n_a!.intervalDays).toBeCloseTo(1.5 * 1.000289, 5);
    r = answerMain(r, 'false', qs[0]!).round;
    expect(answerMain(r, 'true', qs[0]!).correct).toBeNull(); // already picked
    r = advanceRound(r);
    expect(r.cur).toBe(1);
    r = advanceRound(answerMain(r, 'true', qs[1]!).round);
    r = advanceRound(answerMain(r, 'true', qs[2]!).round);
    expect(r.phase).toBe('retry');
    expect(r.retryQueue).toEqual(['n_a_q0']);
    r = answerRetry(r, 'true', qs[0]!);
    expect(r.fixed).toEqual(['n_a_q0']);
    r = advanceRound(r);
    expect(r.phase).toBe('summary');
    const done = finishRound({ day: 'd', treeId: 't', roundsDone: 0, shown: [], active: r });
    expect([done.roundsDone, done.shown, done.active]).toEqual([1, ['n_a_q0', 'n_b_q0', 'n_c_q0'], null]);
  });

  it('all right skips the retry phase; deleting the only question removes the round', () => {
    let r = startRound([q('n_a', 0)], 1, () => ({ internalized: false, S: 1 }));
    expect(dropQuizFromRound(r, 'n_a_q0')).toBeNull();
    r = advanceRound(answerMain(r, 'true', q('n_a', 0)).round);
    expect(r.phase).toBe('summary');
  });

  it('dropping a quiz moves cur and skips picked questions', () => {
    const qs = [q('n_a', 0), q('n_b', 0), q('n_c', 0)];
    let r = startRound(qs, 3, () => ({ internalized: false, S: 1 }));
    r = advanceRound(answerMain(r, 'true', qs[0]!).round); // cur 1
    r = { ...r, picks: ['true', null, 'true'], cur: 2 };
    const d = dropQuizFromRound(r, 'n_b_q0')!;
    expect(d.quizIds).toEqual(['n_a_q0', 'n_c_q0']);
    expect(d.phase).toBe('summary');
  });

  it('a memory reset clears the picks and sends the round back to the main pass', () => {
    const qs = [q('n_a', 0), q('n_b', 0)];
    let r = startRound(qs, 2, () => ({ internalized: false, S: 1 }));
    r = advanceRound(answerMain(r, 'false', qs[0]!).round);
    r = advanceRound(answerMain(r, 'true', qs[1]!).round);
    expect(r.phase).toBe('retry');
    const rec = reconcileRound(r, () => true, () => false)!;
    expect([rec.phase, rec.picks, rec.retryQueue, rec.cur, rec.retryPicked]).toEqual(['main', [null, null], [], 0, null]);
    expect(reconcileRound(r, () => false, () => true)).toBeNull();
  });
});
