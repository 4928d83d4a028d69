import { describe, expect, it } from 'vitest';
import type { Quiz } from '../../records';
import type { KnowledgeState } from '../knowledge';
import { startRound, answerMain, advanceRound, freshRoundState } from '../planner';
import { memoFacts, memoNarrative, mixHash, standingKey, type MemoFacts } from './memo';
import { PHRASES } from './phrases';
import { advanceKey, remembered, roundCardMode, roundReason, segments } from './roundView';

const quiz = (i: number, nodeId = 'n' + i): Quiz => ({ id: `${nodeId}_q${i}`, nodeId, kind: 'truefalse', prompt: 'p', answer: 'true' });

describe('rounds', () => {
  it('all seven right skips the retry pass and is all remembered', () => {
    const qs = Array.from({ length: 7 }, (_, i) => quiz(i));
    const byId = new Map(qs.map((q) => [q.id, q]));
    let r = startRound(qs, 7, () => ({ internalized: false, S: 1.5 }));
    for (const q of qs) {
      r = answerMain(r, 'true', q).round;
      expect(advanceKey(r, byId)).toBe(q === qs[6] ? 'seeRound' : 'next');
      r = advanceRound(r);
    }
    expect(r.phase).toBe('summary');
    expect(remembered(r, byId)).toEqual({ right: 7, total: 7, all: true });
  });

  it('a wrong pick leads to the retry pass; a fix there counts as right in the bar but not in the score', () => {
    const qs = [quiz(0), quiz(1)];
    const byId = new Map(qs.map((q) => [q.id, q]));
    let r = startRound(qs, 2, () => ({ internalized: false, S: 1.5 }));
    r = advanceRound(answerMain(r, 'false', qs[0]!).round);
    r = answerMain(r, 'true', qs[1]!).round;
    expect(advanceKey(r, byId)).toBe('retryWrong');
    r = advanceRound(r);
    expect(r.phase).toBe('retry');
    expect(segments(r, byId)).toEqual(['wrong', 'right']);
    r = { ...r, fixed: [qs[0]!.id] };
    expect(segments(r, byId)).toEqual(['right', 'right']);
    expect(remembered(r, byId)).toMatchObject({ right: 1, all: false });
  });

  it('card modes', () => {
    const fresh = freshRoundState('2026-07-14', 't');
    const r = startRound([quiz(0)], 1, () => ({ internalized: false, S: 1 }));
    const cases: [Parameters<typeof roundCardMode>, string][] = [
      [[{ ...fresh, active: r }, 3, 0], 'mid'],
      [[{ ...fresh, active: { ...r, phase: 'summary' } }, 3, 0], 'ready'],
      [[fresh, 3, 0], 'ready'],
      [[{ ...fresh, roundsDone: 1 }, 3, 0], 'done'],
      [[{ ...fresh, roundsDone: 1 }, 0, 0], 'done'],
      [[fresh, 0, 2], 'calm'],
      [[fresh, 0, 0], 'empty'],
    ];
    for (const [args, want] of cases) expect(roundCardMode(...args)).toBe(want);
  });

  it('the reason line prefers one answer away, then fading over wrong, then new', () => {
    const qs = [quiz(0, 'a'), quiz(1, 'b'), quiz(2, 'c')];
    const at = (correct: boolean) => [{ quizId: 'x', reviewedAt: '2026-07-01T00:00:00.000Z', correct }];
    const attempts: Record<string, ReturnType<typeof at>> = { a_q0: at(false), b_q1: at(true) };
    const of = (id: string) => attempts[id] ?? [];
    expect(roundReason(qs, [{ id: 'c', title: 'C' }], of)).toEqual({ key: 'oneAway', title: 'C' });
    expect(roundReason(qs, [{ id: 'z', title: 'Z' }], of)).toEqual({ key: 'fading' });
    expect(roundReason([qs[0]!, qs[2]!], [], of)).toEqual({ key: 'wrong' });
    expect(roundReason([qs[2]!], [], of)).toEqual({ key: 'new' });
    expect(roundReason([], [], of)).toEqual({ key: 'due' });
  });
});

describe('memory report', () => {
  const facts = (over: Partial<MemoFacts> = {}): MemoFacts => ({
    lang: 'en', tree: 'Physics', total: 12, masteryPct: 10, goldCount: 0,
    counts: { toRead: 0, toTest: 0, fading: 0 }, fresh: [], toTest: [], fading: [], backlog: false, ...over,
  });

  it('mixHash mixes in unsigned 32 bits', () => {
    expect([mixHash(0, 0), mixHash(123, 11), mixHash(0xffffffff, 7)]).toEqual([3238580773, 533430111, 459979896]);
  });

  it('keeps the fixed variant counts of every table', () => {
    const en: Record<string, number> = {
      'standing-empty': 1, 'standing-all': 5, 'standing-strong': 6, 'standing-solid': 5, 'standing-earlymid': 5, 'standing-early': 4,
      'fade-failed-1': 4, 'fade-failed-n': 3, 'fade-1': 4, 'fade-n': 4, 'test-1': 3, 'test-n': 4, 'read-backlog': 3, 'read-1': 3, 'read-n': 3,
      secondary: 5, 'caught-up': 4,
    };
    for (const [k, n] of Object.entries(en)) {
      expect(PHRASES.en[k as keyof typeof PHRASES.en], k).toHaveLength(n);
      const other = k === 'standing-all' ? 4 : k === 'standing-strong' ? 5 : k === 'secondary' ? 4 : n;
      expect(PHRASES.de[k as keyof typeof PHRASES.de], k).toHaveLength(other);
      expect(PHRASES.zh[k as keyof typeof PHRASES.zh], k).toHaveLength(other);
    }
  });

  it('the same facts and variant give the same text; another variant may change it', () => {
    const f = facts({ counts: { toRead: 2, toTest: 1, fading: 1 }, toTest: ['Ohm'], fading: [{ title: 'Lenz', reason: 'failed', days: 3, summary: '' }], fresh: [] });
    const texts = new Set(Array.from({ length: 12 }, (_, v) => memoNarrative(f, { variant: v })));
    expect(memoNarrative(f, { variant: 3 })).toBe(memoNarrative(f, { variant: 3 }));
    expect(texts.size).toBeGreaterThan(1);
    for (const t of texts) {
      expect(t).toContain('“Lenz”');
      expect(t).toMatch(/“Ohm” ready to quiz and two new pages to read/);
      expect(t).toMatch(/^[A-Z“]/);
    }
  });

  it('twelve pages to read get the backlog focus; nothing to do gets the caught-up ending', () => {
    const f = facts({ counts: { toRead: 12, toTest: 0, fading: 0 }, fresh: [{ title: 'A', days: 0, summary: '' }, { title: 'B', days: 1, summary: '' }], backlog: true });
    const text = memoNarrative(f, { variant: 0 });
    const backlog = PHRASES.en['read-backlog'].map((p) => p.replace('{n}', '12').replace('{names}', '“A” and “B”'));
    expect(backlog.some((p) => text.includes(p.replace(/^t/, 'T')))).toBe(true);
    expect(text).toContain('“A” and “B”');
    const calm = memoNarrative(facts({ masteryPct: 80, goldCount: 5 }), { variant: 1 });
    expect(calm).toMatch(/\.$/);
    expect(calm).not.toMatch(/\s,/);
    expect(memoNarrative(facts({ total: 0, tree: '' }))).toBe('This volume is empty for now.');
  });

  it('spells numbers, quotes and joins per language', () => {
    const f = facts({ tree: '', total: 3, goldCount: 1, masteryPct: 50 });
    expect(memoNarrative({ ...f, lang: 'de' })).toMatch(/eine von drei Seiten|eine von drei/);
    const zh = memoNarrative({ ...f, lang: 'zh', counts: { toRead: 0, toTest: 2, fading: 0 }, toTest: ['甲', '乙'] });
    expect(zh).toContain('《甲》和《乙》');
    expect(zh).not.toMatch(/\s《|》\s/);
    expect(standingKey({ total: 4, goldCount: 4, masteryPct: 20 })).toBe('standing-all');
  });

  it('memoFacts counts the groups and orders fading pages with the oldest review first', () => {
    const st = (stage: KnowledgeState['stage'], reviewReason: KnowledgeState['reviewReason'], stateScore: number) =>
      ({ stage, reviewReason, stateScore }) as KnowledgeState;
    const pages = [
      { id: 'a', title: 'A', summary: 's'.repeat(200), createdAt: '2026-07-10T00:00:00.000Z', viewCount: 0 },
      { id: 'b', title: 'B', summary: '', createdAt: '2026-07-01T00:00:00.000Z', viewCount: 2, lastReviewedAt: '2026-07-05T00:00:00.000Z' },
      { id: 'c', title: 'C', summary: '', createdAt: '2026-07-01T00:00:00.000Z', viewCount: 2, lastReviewedAt: '2026-07-02T00:00:00.000Z' },
      { id: 'd', title: 'D', summary: '', createdAt: '2026-07-01T00:00:00.000Z', viewCount: 1 },
    ];
    const states: Record<string, KnowledgeState> = { a: st('cold', 'untested', 0), b: st('familiar', 'failed', 0.5), c: st('mastered', 'decayed', 0.9), d: st('familiar', 'untested', 0.3) };
    const f = memoFacts(pages, (id) => states[id], Date.parse('2026-07-14T00:00:00.000Z'), 'V', 'en');
    expect(f).toMatchObject({ total: 4, masteryPct: 43, goldCount: 1, counts: { toRead: 1, toTest: 1, fading: 2 }, toTest: ['D'], backlog: false });
    expect(f.fresh[0]).toEqual({ title: 'A', days: 4, summary: 's'.repeat(140) });
    expect(f.fading.map((x) => [x.title, x.reason, x.days])).toEqual([['C', 'decayed', 12], ['B', 'failed', 9]]);
  });
});
