// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { treeFromRow } from './rows';
import { T0 } from '../testing/repositorySuite';

const treeRow = (answeredDays: unknown) => ({
  id: 't_0002', name: 'Shelf', status: 'archived', created_at: T0, updated_at: T0,
  answered_days: typeof answeredDays === 'string' || answeredDays === null ? answeredDays : JSON.stringify(answeredDays),
});

describe('answeredDays read back from a volume row', () => {
  const good = { tz: 'Europe/Berlin', n: 3, h: -12, first: 1_700_000_000_000, days: { '2026-07-13': 1, '2026-07-14': 3 } };

  it.each([
    ['a full record', good, good],
    ['an empty count', { tz: 'UTC120', n: 0, h: 0, days: {} }, { tz: 'UTC120', n: 0, h: 0, days: {} }],
    ['first that is not a number is dropped, the rest kept', { ...good, first: '2026-07-13' }, { tz: good.tz, n: 3, h: -12, days: good.days }],
    ['members in stored order come back in normal order', { days: good.days, h: -12, n: 3, tz: good.tz }, { tz: good.tz, n: 3, h: -12, days: good.days }],
  ])('%s is kept', (_, stored, expected) => {
    const t = treeFromRow(treeRow(stored));
    expect(t.answeredDays).toEqual(expected);
    expect(Object.keys(t.answeredDays!)).toEqual(Object.keys(expected));
  });

  it.each([
    ['tz not a text', { ...good, tz: 5 }],
    ['n negative', { ...good, n: -1 }],
    ['n fractional', { ...good, n: 2.5 }],
    ['n as a text', { ...good, n: '3' }],
    ['h fractional', { ...good, h: 0.5 }],
    ['h missing', { tz: good.tz, n: 3, days: good.days }],
    ['days a list', { ...good, days: [1, 2] }],
    ['days null', { ...good, days: null }],
    ['a day count of 0', { ...good, days: { '2026-07-14': 0 } }],
    ['a day count above n', { ...good, days: { '2026-07-14': 4 } }],
    ['a fractional day count', { ...good, days: { '2026-07-14': 1.5 } }],
    ['a day count as a text', { ...good, days: { '2026-07-14': '1' } }],
    ['a list instead of an object', [good]],
    ['JSON that does not parse', '{"tz":'],
    ['NULL', null],
  ])('%s is left out', (_, stored) => {
    const t = treeFromRow(treeRow(stored));
    expect(t).not.toHaveProperty('answeredDays');
    expect(t.id).toBe('t_0002');
  });
});
