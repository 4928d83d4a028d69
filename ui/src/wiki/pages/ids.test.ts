import { describe, expect, it } from 'vitest';
import { largestNumber, newId } from './ids';

const fixed = (...draws: number[][]) => {
  let i = 0;
  return (count: number) => Uint8Array.from(draws[Math.min(i++, draws.length - 1)]!.slice(0, count));
};

describe('identifiers', () => {
  it('numbers after the largest id of the prefix, padded to four digits', () => {
    const cases: [string[], string][] = [
      [[], 'n_0001_'],
      [['n_0041_abcd', 'n_0007_zzzz', 's_0900_aaaa', 'n_ob_welcome'], 'n_0042_'],
      [['n_9999_abcd'], 'n_10000_'],
      [['n_12x_abcd'], 'n_0013_'],
    ];
    for (const [ids, start] of cases) expect(newId('n', ids, new Set(), fixed([0, 1, 2, 3]))).toBe(`${start}0123`);
  });

  it('maps each random byte modulo 36', () => {
    expect(newId('t', [], new Set(), fixed([35, 36, 71, 255]))).toBe('t_0001_z0z3');
  });

  it('draws again while the id is live or trashed', () => {
    const random = fixed([0, 0, 0, 0], [1, 1, 1, 1], [2, 2, 2, 2]);
    expect(newId('n', ['n_0001_0000'], new Set(['n_0002_1111', 'n_0002_0000']), random)).toBe('n_0002_2222');
  });

  it('ignores ids of other prefixes and the starter volume', () => {
    expect(largestNumber('n', ['s_0100_aaaa', 'n_ob_intro', 'xn_0005_aaaa'])).toBe(0);
  });
});
