process.env.TZ = 'Europe/Berlin';
import { describe, expect, it } from 'vitest';
import type { DailyStat, ReviewEntry, Tree } from '../records';
import { dayKey, namedZone, startOfDay, weekStart, zoneFromName } from './calendar';
import {
  answerHash,
  buildDailyStat,
  checkInCalendar,
  checkInCounts,
  checkInStatus,
  countAnsweredDays,
  dailyGoal,
  dailyStatToRecord,
  growthSeries,
  historyStart,
  internalizedEventsFor,
  isCheckedIn,
  readingMinutes,
  todayPercent,
} from './stats';
import { DAY_MS, defaultAlgorithmParams as P, nextReviewAt } from './model';
import type { KnowledgeState } from './knowledge';

const berlin = namedZone('Europe/Berlin');
const ny = namedZone('America/New_York');
const iso = (ms: number) => new Date(ms).toISOString();
const e = (quizId: string, at: string, nodeId = 'n_1'): ReviewEntry => ({ nodeId, quizId, reviewedAt: at, correct: true });

describe('calendar helpers under a pinned TZ', () => {
  it('day keys and week starts', () => {
    const t = Date.parse('2026-05-17T22:30:00.000Z'); // Monday 00:30 in Berlin, Sunday 18:30 in New York
    expect(dayKey(t)).toBe('2026-05-18');
    expect(dayKey(t, berlin)).toBe('2026-05-18');
    expect(dayKey(t, ny)).toBe('2026-05-17');
    expect(iso(startOfDay(t, berlin))).toBe('2026-05-17T22:00:00.000Z');
    expect(iso(weekStart(t, ny))).toBe('2026-05-11T04:00:00.000Z');
    expect(iso(weekStart(t))).toBe('2026-05-17T22:00:00.000Z');
    expect(dayKey(t, zoneFromName('UTC-300'))).toBe('2026-05-17');
  });
});

describe('daily goal', () => {
  it.each([
    // prev, due left, answered, size, goal, checked in
    [0, 10, 0, 7, 7, false],
    [7, 10, 7, 7, 7, true],
    [7, 3, 7, 7, 7, true],
    [0, 0, 0, 7, 0, false],
    [7, 0, 3, 7, 3, true],
    [0, 2, 1, 5, 3, false],
    [5, 0, 0, 5, 0, false],
  ])('prev %s due %s answered %s size %s -> %s', (prev, due, ans, size, goal, ok) => {
    const g = dailyGoal(prev, due, ans, size);
    expect(g).toBe(goal);
    expect(isCheckedIn(g, ans)).toBe(ok);
  });

  it('check-in status leaves out today\'s answers and shown quizzes', () => {
    const now = Date.parse('2026-05-18T10:00:00.000Z');
    const s = checkInStatus({
      dueQueueIds: ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'],
      shownToday: ['c'],
      answers: [e('a', iso(now - 3600_000)), e('b', iso(now - 2 * 3600_000)), e('a', iso(now - 1000)), e('z', iso(now - 2 * DAY_MS))],
      todayKey: dayKey(now),
      dayKey: (ms) => dayKey(ms),
      prevGoal: 0,
      roundSize: 7,
    });
    expect(s).toEqual({ goal: 7, answered: 2, checkedIn: false });
    expect(todayPercent(s, 7)).toBe(29);
    expect(todayPercent({ goal: 0, answered: 0 }, 7)).toBe(0);
    expect(todayPercent({ goal: 3, answered: 5 }, 7)).toBe(100);
  });
});

describe('daily statistics and events', () => {
  const st = (stage: KnowledgeState['stage'], due: boolean, reason: KnowledgeState['reviewReason'] = 'none') =>
    ({ stage, due, reviewReason: reason }) as KnowledgeState;
  const now = Date.parse('2026-05-18T10:00:00.000Z');

  it('buildDailyStat and the recorder decision', () => {
    const snap = [
      { n: { S: 2 }, st: st('mastered', false) },
      { n: { S: 5 }, st: st('mastered', false) },
      { n: { S: 9 }, st: st('mastered', true) },
      { n: { S: 1 }, st: st('familiar', true) },
    ];
    const row = buildDailyStat(now, 't_0001', snap, P, 7, false, berlin);
    expect(row).toEqual({
      id: '2026-05-18|t_0001', date: '2026-05-18', treeId: 't_0001', totalPages: 4, internalizedPages: 2,
      meanIntervalDays: 3.5, goal: 7, checkedIn: false, updatedAt: iso(now),
    });
    expect(dailyStatToRecord(row, { ...row, updatedAt: 'old' })).toBeNull();
    expect(dailyStatToRecord(row, { ...row, checkedIn: true })).toBeNull(); // never taken back: same as stored
    expect(dailyStatToRecord(row, undefined)).toBe(row);
  });

  it('entered and left events; a decayed page leaves when its recall crossed the target', () => {
    const reviewed = iso(now - 5 * DAY_MS);
    const page = { id: 'n_1', treeId: '', S: 1.5, lastReviewedAt: reviewed, lastViewedAt: iso(now - 6 * DAY_MS) };
    const entered = internalizedEventsFor([{ n: page, st: st('mastered', false) }], [], now, P);
    expect(entered).toEqual([{ id: `n_1|entered|${reviewed}`, nodeId: 'n_1', treeId: 't_0001', at: reviewed, kind: 'entered' }]);
    const left = internalizedEventsFor([{ n: page, st: st('mastered', true, 'decayed') }], entered, now, P);
    expect(left[0]!.kind).toBe('left');
    expect(left[0]!.at).toBe(iso(nextReviewAt(reviewed, 1.5, P)));
    expect(internalizedEventsFor([{ n: page, st: st('mastered', false) }], entered, now, P)).toEqual([]);
    // Re-entering after a left event at the same time as the review: dated now.
    const again = internalizedEventsFor([{ n: page, st: st('mastered', false) }], [...entered, { ...entered[0]!, kind: 'left', at: reviewed, id: 'x' }], now, P);
    expect(again[0]!.at).toBe(iso(now));
  });
});

describe('answered days and counts across a time-zone change', () => {
  // Answers at 23:30 Berlin time = 17:30 New York time on the same date, and at 01:30 Berlin = 19:30 NY the day before.
  const entries = [
    e('q1', '2026-05-10T21:30:00.000Z', 'n_a'), // Berlin 05-10 23:30, NY 05-10
    e('q2', '2026-05-10T23:30:00.000Z', 'n_a'), // Berlin 05-11 01:30, NY 05-10
    e('q3', '2026-05-11T08:00:00.000Z', 'n_a'), // both 05-11
    e('q1', '2026-05-11T09:00:00.000Z', 'n_a'),
  ];
  const inBerlin = countAnsweredDays(entries, berlin);
  const inNY = countAnsweredDays(entries, ny);

  it('counts per local day', () => {
    expect(inBerlin.days).toEqual({ '2026-05-10': 1, '2026-05-11': 3 });
    expect(inNY.days).toEqual({ '2026-05-10': 2, '2026-05-11': 2 });
    expect([inBerlin.tz, inNY.tz, inBerlin.n, inBerlin.h === inNY.h]).toEqual(['Europe/Berlin', 'America/New_York', 4, true]);
    expect(inBerlin.first).toBe(Date.parse('2026-05-10T21:30:00.000Z'));
    expect(answerHash({ quizId: '', reviewedAt: '' })).toBe(2166136261);
    expect(countAnsweredDays([], ny)).toEqual({ tz: 'America/New_York', n: 0, h: 0, days: {} });
  });

  const trees: Tree[] = [
    { id: 't_0001', name: 'active', status: 'active', createdAt: '', updatedAt: '' },
    { id: 't_0002', name: 'shelved', status: 'archived', createdAt: '', updatedAt: '', archivedAt: '2026-05-12T00:00:00.000Z', answeredDays: inBerlin },
  ];
  const base = {
    answers: [...entries, e('qa', '2026-05-11T12:00:00.000Z', 'n_x'), e('qz', '2026-05-11T12:00:00.000Z', 'n_gone')],
    pages: [{ id: 'n_a', treeId: 't_0002' }, { id: 'n_x', treeId: '' }],
    trees,
    activeTreeId: 't_0001',
    answersIn: () => true,
  };

  it('in the zone of the stored record its days are used', () => {
    const c = checkInCounts({ ...base, localCount: {}, tz: berlin });
    expect(c.counts.perTree).toEqual({ t_0002: inBerlin.days, t_0001: { '2026-05-11': 1 } });
    expect(c.counts.perDay).toEqual({ '2026-05-10': 1, '2026-05-11': 5 });
    expect([c.stale, c.local, c.needAnswers]).toEqual([[], [], []]);
  });

  it('after moving to New York the shelved volume is recounted and kept locally, not rewritten', () => {
    const c = checkInCounts({ ...base, localCount: {}, tz: ny });
    expect(c.counts.perTree.t_0002).toEqual(inNY.days);
    expect(c.local).toEqual([{ treeId: 't_0002', record: inNY }]);
    expect(c.stale).toEqual([]);
    const cached = checkInCounts({ ...base, localCount: { t_0002: inNY }, tz: ny });
    expect(cached.local).toEqual([]);
    expect(cached.counts.perTree.t_0002).toEqual(inNY.days);
  });

  it('without its answers loaded: the stored record fits only its own zone; else the cache, else needAnswers', () => {
    const noAnswers = { ...base, answers: base.answers.filter((x) => x.nodeId !== 'n_a'), answersIn: (t: string) => t !== 't_0002' };
    expect(checkInCounts({ ...noAnswers, localCount: {}, tz: berlin }).counts.perTree.t_0002).toEqual(inBerlin.days);
    expect(checkInCounts({ ...noAnswers, localCount: {}, tz: ny }).needAnswers).toEqual(['t_0002']);
    expect(checkInCounts({ ...noAnswers, localCount: { t_0002: inNY }, tz: ny }).counts.perTree.t_0002).toEqual(inNY.days);
  });

  it('a stored record that no longer fits the answers is stale', () => {
    const more = { ...base, answers: [...base.answers, e('q9', '2026-05-11T10:00:00.000Z', 'n_a')] };
    const c = checkInCounts({ ...more, localCount: {}, tz: berlin });
    expect(c.stale.map((s) => [s.treeId, s.record.n])).toEqual([['t_0002', 5]]);
  });

  it('the calendar of the same answers differs by zone', () => {
    const now = Date.parse('2026-05-11T18:00:00.000Z');
    const today = { treeId: 't_0002', goal: 1, answered: 0, checkedIn: false };
    const run = (zone: typeof ny) =>
      checkInCalendar({ start: Date.parse('2026-05-10T12:00:00.000Z'), now, stats: [], answers: entries, treeOfNode: () => 't_0002', today, zone })
        .days.map((d) => [d.key, d.state, d.answered]);
    expect(run(berlin)).toEqual([['2026-05-10', 'on', 1], ['2026-05-11', 'on', 3]]);
    expect(run(ny)).toEqual([['2026-05-10', 'on', 2], ['2026-05-11', 'on', 2]]);
  });
});

describe('check-in calendar states', () => {
  const zone = berlin;
  const now = Date.parse('2026-05-20T10:00:00.000Z');
  const day = (d: number) => `2026-05-${String(d).padStart(2, '0')}`;
  const at = (d: number) => `${day(d)}T10:00:00.000Z`;
  const stat = (d: number, treeId: string, goal?: number, checkedIn?: boolean): DailyStat => ({
    id: `${day(d)}|${treeId}`, date: day(d), treeId, totalPages: 1, internalizedPages: 0, meanIntervalDays: 0, goal, checkedIn, updatedAt: '',
  });
  const answers = [
    e('a', at(14)), // 14: answers, no row -> on
    e('a', at(15), 'n_v1'), e('b', at(15), 'n_v1'), e('c', at(15), 'n_v1'), e('d', at(15), 'n_v1'), e('e', at(15), 'n_v1'),
    e('a', at(15), 'n_v2'), e('b', at(15), 'n_v2'), // 15: v1 5/5, v2 2/7 -> on
    e('a', at(17), 'n_v2'), // 17: v2 1/7 -> part
  ];
  const stats = [stat(15, 't_v1', 5), stat(15, 't_v2', 7), stat(16, 't_v1', 0), stat(17, 't_v2', 7), stat(18, 't_v1', 5, true), stat(19, 't_v1', 4)];
  const treeOfNode = (n: string) => (n === 'n_v2' ? 't_v2' : 't_v1');

  it.each([
    [{ goal: 0, answered: 0, checkedIn: false }, 'rest'],
    [{ goal: 3, answered: 0, checkedIn: false }, 'miss'],
  ])('today %o -> %s', (today, todayState) => {
    const cal = checkInCalendar({ start: Date.parse(at(13)), now, stats, answers, treeOfNode, today: { treeId: 't_v1', ...today }, zone });
    expect(cal.days.map((d) => [d.key, d.state, d.answered, d.goal])).toEqual([
      [day(13), 'miss', 0, undefined],
      [day(14), 'on', 1, undefined],
      [day(15), 'on', 5, 5],
      [day(16), 'rest', 0, 0],
      [day(17), 'part', 1, 7],
      [day(18), 'on', 0, 5], // stored check-in stays on although its answers are gone
      [day(19), 'miss', 0, 4],
      [day(20), todayState, 0, today.goal],
    ]);
    expect(cal.checkedIn).toBe(3);
    expect(cal.firstMonday).toBe('2026-05-11');
    expect(cal.days[0]!.at).toBe(Date.parse('2026-05-13T10:00:00.000Z')); // local noon in Berlin
  });

  it('history start', () => {
    expect(historyStart('2019-01-01T00:00:00.000Z', [at(14), Date.parse(at(12))], now)).toBe(Date.parse(at(12)));
    expect(historyStart(null, [], now)).toBe(now);
  });
});

describe('growth series and reading minutes', () => {
  it('growth series fills days without rows from page creation', () => {
    const now = Date.parse('2026-05-20T10:00:00.000Z');
    const pages = [{ createdAt: '2026-05-16T08:00:00.000Z' }, { createdAt: '2026-05-18T08:00:00.000Z' }, { createdAt: '2026-05-18T23:00:00.000Z' }];
    const stats = [{ date: '2026-05-17', totalPages: 1, internalizedPages: 1 }];
    expect(growthSeries(stats, pages, now, 90, berlin)).toEqual([
      { date: '2026-05-16', total: 1, internalized: null },
      { date: '2026-05-17', total: 1, internalized: 1 },
      { date: '2026-05-18', total: 2, internalized: null },
      { date: '2026-05-19', total: 3, internalized: null },
    ]);
    expect(growthSeries(stats, pages, now, 2, berlin).map((d) => d.date)).toEqual(['2026-05-18', '2026-05-19']);
  });

  it.each([
    ['', 1],
    [Array.from({ length: 450 }, () => 'word').join(' ') + '\n\n|---|---|\n', 4],
    ['漢'.repeat(400), 2],
    ['```\ncode\n```\n$$x$$', 1],
    ['```\na\n```\n```\nb\n```\n$$x$$ $$y$$', 2],
    [Array.from({ length: 300 }, () => 'w').join(' '), 2],
  ])('readingMinutes #%#', (body, want) => {
    expect(readingMinutes(body)).toBe(want);
  });
});
