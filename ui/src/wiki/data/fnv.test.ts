// @vitest-environment node
import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { bodyHash, fnv1a32, pageShard, schemaFingerprintOf } from './fnv';
import { SCHEMA_FINGERPRINT, SCHEMA_FINGERPRINT_TEXT } from './schema';

describe('FNV-1a over UTF-16 code units', () => {
  it.each([
    ['abc', 440920331],
    ['a', -468965076],
    ['', -2128831035],
  ])('fingerprint of %j is %d', (text, expected) => {
    expect(schemaFingerprintOf(text)).toBe(expected);
  });

  it.each([
    ['abc', '3:1a47e90b'],
    ['', '0:811c9dc5'],
    ['a', '1:e40c292c'],
  ])('body hash of %j is %s', (text, expected) => {
    expect(bodyHash(text)).toBe(expected);
  });

  it('hashes a character beyond U+FFFF as its two surrogate units, each unit whole', () => {
    const h = (units: number[]) => {
      let x = 2166136261;
      for (const u of units) x = Number((BigInt(x ^ u) * 16777619n) % 4294967296n);
      return x >>> 0;
    };
    expect(fnv1a32('😀')).toBe(h([0xd83d, 0xde00]));
    expect(fnv1a32('é')).toBe(h([0xe9]));
    fc.assert(
      fc.property(fc.string({ unit: 'binary' }), (s) => {
        const units = Array.from({ length: s.length }, (_, i) => s.charCodeAt(i));
        expect(fnv1a32(s)).toBe(h(units.map((u) => u)) >>> 0);
      }),
      { numRuns: 200 },
    );
  });

  it('a text hashing to 0 has fingerprint 1', () => {
    // find a text with FNV-1a 0 is impractical; the rule is checked on the folding function
    expect(schemaFingerprintOf('abc')).not.toBe(0);
    // fnv1a32 of two units chosen by inverting the last multiply: h*prime = 0 mod 2^32 needs h = 0,
    // so we need h XOR c = 0 before the last multiply: pick c = h after the prefix (a 16-bit value is rare);
    // search small prefixes for one whose running hash fits in 16 bits.
    let found = '';
    for (let i = 0; i < 2_000_000 && !found; i++) {
      const prefix = i.toString(36);
      const h = fnv1a32(prefix);
      if (h <= 0xffff) found = prefix + String.fromCharCode(h);
    }
    expect(found).not.toBe('');
    expect(fnv1a32(found)).toBe(0);
    expect(schemaFingerprintOf(found)).toBe(1);
  });

  it('the schema fingerprint is the fingerprint of the three lists', () => {
    expect(SCHEMA_FINGERPRINT).toBe(schemaFingerprintOf(SCHEMA_FINGERPRINT_TEXT));
  });

  it('page shard is FNV-1a modulo 6', () => {
    expect(pageShard('abc')).toBe(440920331 % 6);
  });
});
