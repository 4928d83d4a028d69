import { describe, expect, it } from 'vitest';
import { findAnchor } from './textAnchor';

describe('text anchors', () => {
  const text = 'alpha beta gamma. alpha beta delta. alpha beta gamma.';

  it.each([
    ['the occurrence whose surroundings match', { quote: 'beta', prefix: 'alpha ', suffix: ' delta' }, 24, true],
    ['ties by distance to the stored offset', { quote: 'beta', prefix: 'alpha ', suffix: ' gamma', offset: 50 }, 42, true],
    ['the first of equal ones without an offset', { quote: 'beta', prefix: 'alpha ', suffix: ' gamma' }, 6, true],
    ['partial surroundings as not exact', { quote: 'beta', prefix: 'XXalpha ', suffix: ' delta' }, 24, false],
  ])('finds %s', (_what, anchor, from, exact) => {
    expect(findAnchor(text, anchor)).toEqual({ from, to: from + 4, exact });
  });

  it('answers null when the quote is gone or empty', () => {
    expect(findAnchor(text, { quote: 'omega', prefix: '', suffix: '' })).toBeNull();
    expect(findAnchor(text, { quote: '', prefix: '', suffix: '' })).toBeNull();
  });
});
