// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { collapseWithOffsets, matchAnchor } from './anchor';

describe('anchor match', () => {
  const page = 'First the model learns. Then the model rests. Finally the model sleeps.';
  const third = { quote: 'the model', prefix: 'model rests. Finally', suffix: 'sleeps.' };

  it('picks the occurrence whose context agrees best, also after the text around another changed', () => {
    const at = (text: string, a: typeof third) => {
      const hit = matchAnchor(text, a);
      return hit && text.slice(hit.start, hit.end);
    };
    const hit = matchAnchor(page, third)!;
    expect(hit.start).toBe(page.lastIndexOf('the model'));
    const first = { quote: 'the model', prefix: 'First', suffix: 'learns. Then the' };
    const edited = 'First the model learned a lot, slowly. Then the model rests. Finally the model sleeps.';
    const m = matchAnchor(edited, first)!;
    expect([m.start, at(edited, first)]).toEqual([6, 'the model']);
    // the edit moved the third occurrence, its context still finds it
    expect(matchAnchor(edited, third)!.start).toBe(edited.lastIndexOf('the model'));
  });

  it('matches across whitespace runs and answers offsets in the text as given', () => {
    const text = '  one\n\n  the   model\tsays ';
    const hit = matchAnchor(text, { quote: 'the model says', prefix: '', suffix: '' })!;
    expect(text.slice(hit.start, hit.end)).toBe('the   model\tsays');
    expect(collapseWithOffsets(text).text).toBe('one the model says');
  });

  it('takes the first of equal scores, counts overlapping occurrences, and matches nothing for an empty quote', () => {
    expect(matchAnchor('ab ab ab', { quote: 'ab', prefix: 'x', suffix: 'y' })).toEqual({ start: 0, end: 2, score: 0 });
    expect(matchAnchor('aaaa', { quote: 'aaa', prefix: 'a', suffix: '' })).toEqual({ start: 1, end: 4, score: 1 });
    expect(matchAnchor('text', { quote: '  ', prefix: '', suffix: '' })).toBeNull();
    expect(matchAnchor('text', { quote: 'gone', prefix: '', suffix: '' })).toBeNull();
  });
});
