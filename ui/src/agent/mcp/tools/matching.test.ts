// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { matchConcepts, tokenise } from './matching';

const entry = (title: string, summary = '', categoryPath = 'General', aliases: string[] = []) => ({ title, summary, categoryPath, aliases });

describe('matchConcepts', () => {
  it.each([
    // [query, title, matches]
    ['net', 'Neural networks', true], // three letters inside a longer word
    ['AI', 'AI safety', true], // two letters as a whole word
    ['ai', 'Retraining models', false], // two letters inside a word only
    ['Über', 'uber alles', true], // accents and case folded
  ])('%s against the title %s', (query, title, matches) => {
    const hits = matchConcepts(query, [entry(title)]);
    expect(hits.length > 0).toBe(matches);
  });

  it('matches a three-character Chinese query through its two overlapping pairs', () => {
    expect(tokenise('机器学').cjk).toEqual(['机器', '器学']);
    expect(tokenise('学').cjk).toEqual(['学']);
    const hits = matchConcepts('机器学', [entry('深度机器'), entry('经济学'), entry('器学研究')]);
    expect(hits.map((h) => h.entry.title).sort()).toEqual(['器学研究', '深度机器']);
  });

  it('gives no half credit through a common word, but does through a rare one', () => {
    // "learn" is in every entry: the query "learning" gets no stem credit from it.
    const common = [entry('Learn A', 'x'), entry('Learn B', 'y'), entry('Learn C', 'z'), entry('Learn D', 'w'), entry('Learn E', 'v')];
    expect(matchConcepts('learnings', common)).toEqual([]);
    const rare = [entry('Learn A', 'x'), entry('Other B', 'y'), entry('Other C', 'z'), entry('Other D', 'w'), entry('Other E', 'v')];
    expect(matchConcepts('learnings', rare).map((h) => h.entry.title)).toEqual(['Learn A']);
  });

  it('ranks the equal title first, keeps the limit, and narrows to a category', () => {
    const entries = [entry('Gradient descent methods'), entry('Gradient descent'), entry('Descent', 'gradient based', 'Math/Optimisation')];
    const hits = matchConcepts('gradient descent', entries);
    expect(hits[0]!.entry.title).toBe('Gradient descent');
    expect(matchConcepts('gradient descent', entries, { limit: 1 })).toHaveLength(1);
    expect(matchConcepts('gradient descent', entries, { category: 'math' }).map((h) => h.entry.title)).toEqual(['Descent']);
  });

  it('counts a summary-only hit when it covers enough of the query', () => {
    const hits = matchConcepts('photosynthesis chlorophyll', [entry('Plants', 'How photosynthesis uses chlorophyll'), entry('Animals', 'nothing here')]);
    expect(hits.map((h) => [h.entry.title, h.nameHit])).toEqual([['Plants', false]]);
  });
});
