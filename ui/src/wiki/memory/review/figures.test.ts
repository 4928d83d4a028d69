import { describe, expect, it } from 'vitest';
import type { KnowledgeState } from '../knowledge';
import type { CalendarDay } from '../stats';
import { memoryStorage } from '../storage';
import { dayLine, domainFamiliarity, growthPaths, historyGrid, takeHintHover, tierShares } from './figures';

const day = (key: string, state: CalendarDay['state'], answered = 0, goal?: number): CalendarDay => ({ key, at: Date.parse(key + 'T12:00:00Z'), state, answered, ...(goal !== undefined ? { goal } : {}) });
const st = (over: Partial<KnowledgeState>): KnowledgeState =>
  ({ stage: 'familiar', K: 0.5, percent: 50, brightness: 0, mastery: 0, flashing: false, everTested: false, due: false, needsTesting: false, reviewReason: 'none', color: '', percentLabel: '', stateScore: 0.5, ...over }) as KnowledgeState;

describe('historyGrid', () => {
  // Wednesday 1 July to Tuesday 14 July 2026.
  const days = Array.from({ length: 14 }, (_, i) => day(`2026-07-${String(i + 1).padStart(2, '0')}`, i % 2 ? 'on' : 'miss'));
  const cal = { firstMonday: '2026-06-29', days };

  it('lays weeks out Monday first, fades days before the start and leaves the rest of this week empty', () => {
    const { weeks, months } = historyGrid(cal, 0);
    expect(weeks).toHaveLength(3);
    expect(weeks[0]!.map((c) => c.state)).toEqual(['before', 'before', 'miss', 'on', 'miss', 'on', 'miss']);
    expect(weeks[2]!.map((c) => c.key)).toEqual(['2026-07-13', '2026-07-14', '2026-07-15', '2026-07-16', '2026-07-17', '2026-07-18', '2026-07-19']);
    expect(weeks[2]!.slice(2).every((c) => c.state === 'future')).toBe(true);
    expect(months).toEqual([{ col: 0, month: '2026-07' }]);
  });

  it('widens back with empty weeks to fill the width, newest week last', () => {
    const { weeks, months } = historyGrid(cal, 8);
    expect(weeks).toHaveLength(8);
    expect(weeks[0]![0]!.key).toBe('2026-05-25');
    expect(weeks.slice(0, 5).flat().every((c) => c.state === 'before')).toBe(true);
    expect(weeks[7]![1]!.state).toBe('on');
    expect(months.map((m) => m.month)).toEqual(['2026-06', '2026-07']);
    expect(months[0]!.col).toBe(1);
  });
});

describe('dayLine', () => {
  it.each([
    [day('2026-07-01', 'on', 6, 5), 'onGoal', { answered: 6, goal: 5 }],
    [day('2026-07-01', 'on', 3), 'on', { answered: 3 }],
    [day('2026-07-01', 'part', 2, 7), 'part', { answered: 2, goal: 7 }],
    [day('2026-07-01', 'miss', 0, 7), 'missGoal', { answered: 0, goal: 7 }],
    [day('2026-07-01', 'miss', 0), 'miss', { answered: 0 }],
    [day('2026-07-01', 'rest', 0, 0), 'rest', { answered: 0, goal: 0 }],
  ])('%#: %o gives %s', (d, key, values) => {
    expect(dayLine(d)).toEqual({ key, values });
  });
});

describe('growthPaths', () => {
  it('draws the total over every day and the internalized line only where it was recorded', () => {
    const p = growthPaths(
      [
        { date: '2026-07-01', total: 4, internalized: null },
        { date: '2026-07-02', total: 4, internalized: 1 },
        { date: '2026-07-03', total: 8, internalized: 2 },
      ],
      100,
      80,
    );
    expect(p.total).toBe('M0,40 L50,40 L100,0');
    expect(p.line).toBe('M50,70 L100,60');
    expect(p.area).toBe('M50,70 L100,60 L100,80 L50,80 Z');
    expect(p.last).toEqual({ x: 100, y: 60 });
  });
});

describe('memory figures', () => {
  it('groups pages by their first chapter part, weakest first, with a bar of at least 2%', () => {
    const rows = domainFamiliarity([
      { n: { categoryPath: 'ML/Transformers' }, st: st({ stateScore: 0.9 }) },
      { n: { categoryPath: ' ML ' }, st: st({ stateScore: 0.5 }) },
      { n: { categoryPath: '' }, st: st({ stateScore: 0.001 }) },
      { n: { categoryPath: 'Cooking' }, st: st({ stateScore: 0.4 }) },
    ]);
    expect(rows).toEqual([
      { domain: 'Other', percent: 0, width: 2, pages: 1 },
      { domain: 'Cooking', percent: 40, width: 40, pages: 1 },
      { domain: 'ML', percent: 70, width: 70, pages: 2 },
    ]);
  });

  it('shares the tiers New, Learning and Internalized', () => {
    const s = tierShares([st({ stage: 'cold' }), st({}), st({ stage: 'mastered' }), st({ stage: 'mastered', due: true })]);
    expect(s.counts).toEqual({ fresh: 1, learning: 2, mastered: 1 });
    expect(s.fresh + s.learning + s.mastered).toBe(100);
    expect(tierShares([]).counts).toEqual({ fresh: 0, learning: 0, mastered: 0 });
  });

  it('shows a tile tip on its first three hovers only, counted per tile', () => {
    const storage = memoryStorage();
    const seen = Array.from({ length: 5 }, () => takeHintHover(storage, 'toRead'));
    expect(seen).toEqual([true, true, true, false, false]);
    expect(takeHintHover(storage, 'learning')).toBe(true);
    expect(JSON.parse(storage.getItem('varzo.hintHovers')!)).toEqual({ toRead: 3, learning: 1 });
    expect(takeHintHover(memoryStorage({ 'varzo.hintHovers': 'not json' }), 'toRead')).toBe(true);
  });
});
