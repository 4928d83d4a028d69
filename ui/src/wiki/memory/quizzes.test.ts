import { describe, expect, it } from 'vitest';
import { answerKey, clozeBlank, commonLeadIn, deckViews, editedQuiz, seededShuffle, stringHash, toQuizView } from './quizzes';
import type { Quiz } from '../records';

const quiz = (over: Partial<Quiz> = {}): Quiz => ({
  id: 'n_0001_abcd_q0', nodeId: 'n_0001_abcd', kind: 'mcq', prompt: 'Which?', answer: 'Paris', options: ['Paris', 'Rome', 'Bern', 'Oslo'], ...over,
});

describe('quiz views', () => {
  it('string hash and seeded shuffle are stable', () => {
    expect(stringHash('abc')).toBe(96354);
    const a = seededShuffle([1, 2, 3, 4, 5], 'n_0001_abcd_q0');
    expect(seededShuffle([1, 2, 3, 4, 5], 'n_0001_abcd_q0')).toEqual(a);
    expect([...a].sort()).toEqual([1, 2, 3, 4, 5]);
  });

  it('the same quiz shows the same order each time; a deck session reshuffles', () => {
    const v1 = toQuizView(quiz(), { categoryPath: 'Geo', title: 'Capitals' });
    const v2 = toQuizView(quiz(), { categoryPath: 'Geo', title: 'Capitals' });
    expect(v1.options).toEqual(v2.options);
    expect(v1.source).toEqual({ categoryPath: 'Geo', title: 'Capitals' });
    const d = deckViews([v1], 123)[0]!;
    expect(d.source).toBeUndefined();
    expect([...d.options!].sort()).toEqual([...v1.options!].sort());
  });

  it('a quiz whose answer is the page title hides the title', () => {
    expect(toQuizView(quiz(), { categoryPath: 'Geo', title: 'paris!' }).source).toEqual({ categoryPath: 'Geo' });
    expect(toQuizView(quiz({ answer: 'x' }), { categoryPath: 'Geo', title: 'Rome' }).source).toEqual({ categoryPath: 'Geo' });
    expect(answerKey(' Hello, World! ')).toBe('helloworld');
  });

  it.each([
    [['The capital is Paris', 'The capital is Rome', 'The capital is Bern'], { lead: 'The capital is', rests: ['Paris', 'Rome', 'Bern'] }],
    [['Red apple', 'Red pear'], null], // one-word prefix
    [['a $x$ b c', 'a $x$ b d'], null],
    [['only one'], null],
    [['中华人民共和国首都是北京', '中华人民共和国首都是上海'], { lead: '中华人民共和国首都是', rests: ['北京', '上海'] }],
  ])('lead-in of %j', (options, want) => {
    expect(commonLeadIn(options)).toEqual(want);
  });

  it('edits trim and deduplicate options; cloze blanks', () => {
    const q = editedQuiz({ ...quiz({ options: [' a ', 'b', '', 'a'] }), answer: 'a', source: { categoryPath: 'x' } });
    expect(q.options).toEqual(['a', 'b']);
    expect('source' in q).toBe(false);
    expect(clozeBlank('The ___ is blue')).toEqual({ before: 'The ', after: ' is blue' });
    expect(clozeBlank('Costs $5 ___')).toBeNull();
  });
});

describe('lead-in details', () => {
  it('a shared partial word stays on the buttons; digits after CJK are cut', () => {
    expect(commonLeadIn(['The capital is Paris', 'The capital is Pest'])).toEqual({ lead: 'The capital is', rests: ['Paris', 'Pest'] });
    expect(commonLeadIn(['北京是中国的首都第12', '北京是中国的首都第13'])).toEqual({ lead: '北京是中国的首都第', rests: ['12', '13'] });
  });
});
