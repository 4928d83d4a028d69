import { describe, expect, it } from 'vitest';
import { partsUpload } from './files';

const bytes = (...v: number[]) => new Uint8Array(v);
const text = (b: Uint8Array) => new TextDecoder().decode(b);

describe('partsUpload', () => {
  it('frames a 4-byte big-endian header length, the "name:length" list, then the bytes in order', () => {
    const body = partsUpload([
      { name: 'aa', bytes: bytes(1, 2, 3) },
      { name: 'bb', bytes: bytes() },
      { name: 'cc', bytes: bytes(9) },
    ]);
    expect([...body.subarray(0, 4)]).toEqual([0, 0, 0, 14]);
    expect(text(body.subarray(4, 18))).toBe('aa:3,bb:0,cc:1');
    expect([...body.subarray(18)]).toEqual([1, 2, 3, 9]);
  });

  it.each([
    [0, [0, 0, 0, 0]],
    [300, [0, 0, 1, 44]],
    [70_000, [0, 1, 17, 112]],
  ])('a header of %i bytes is counted in bytes, high byte first', (length, prefix) => {
    // one part whose name pads the header ("name:0") to the wanted length
    const parts = length === 0 ? [] : [{ name: 'x'.repeat(length - 2), bytes: bytes() }];
    const body = partsUpload(parts);
    expect([...body.subarray(0, 4)]).toEqual(prefix);
    expect(body.length).toBe(4 + length);
  });
});
