// @vitest-environment node
import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import canonicalize from 'canonicalize';
import { createHash } from 'node:crypto';
import { canonicalText, compareIds, partCanonicalText, sha256Hex16 } from './canonical';

describe('canonical text', () => {
  it('is the RFC 8785 text of any JSON value', () => {
    // RFC 8785 has no text for a lone surrogate (canonicalize throws), so those values are left out
    const wellFormed = (v: unknown): boolean => {
      if (typeof v === 'string') {
        try {
          encodeURIComponent(v);
          return true;
        } catch {
          return false;
        }
      }
      if (v && typeof v === 'object') return Object.entries(v).every(([k, x]) => wellFormed(k) && wellFormed(x));
      return true;
    };
    const value = fc.jsonValue({ maxDepth: 4, stringUnit: 'binary' }).filter(wellFormed);
    fc.assert(fc.property(value, (v) => canonicalText(v) === canonicalize(v)), { numRuns: 500 });
  });

  it.each([
    [{ b: 1, a: [3, { d: null, c: 'x' }] }, '{"a":[3,{"c":"x","d":null}],"b":1}'],
    [{ '\u00e9': 1, z: 2, Z: 3 }, '{"Z":3,"z":2,"\u00e9":1}'],
    [[1e21, 1.5e-7, -0, 0.1], '[1e+21,1.5e-7,0,0.1]'],
    [{ skipped: undefined, kept: 'v' }, '{"kept":"v"}'],
    [{ b: { '10': 1, a: 2, '2': 3 }, a: [{ y: 1, x: 2 }] }, '{"a":[{"x":2,"y":1}],"b":{"10":1,"2":3,"a":2}}'],
    [JSON.parse('{"z":1,"__proto__":{"b":1,"a":2}}'), '{"__proto__":{"a":2,"b":1},"z":1}'],
    [[undefined, () => 1, { f: () => 1, n: Number.NaN }], '[null,null,{"n":null}]'],
  ])('writes %j as %s', (value, expected) => {
    expect(canonicalText(value)).toBe(expected);
  });

  it('hashes top-level lists of a part as sets, nested lists in order', () => {
    const a = { format: 1, nodes: [{ id: 'x', tags: ['1', '2'] }, { id: 'y', tags: [] }] };
    const b = { nodes: [{ tags: [], id: 'y' }, { id: 'x', tags: ['1', '2'] }], format: 1 };
    const c = { format: 1, nodes: [{ id: 'x', tags: ['2', '1'] }, { id: 'y', tags: [] }] };
    expect(partCanonicalText(a)).toBe(partCanonicalText(b));
    expect(partCanonicalText(a)).not.toBe(partCanonicalText(c));
    expect(partCanonicalText({ format: 1, gone: undefined, trees: [] })).toBe('{"format":1,"trees":[]}');
  });

  it('writes each record of a top-level list as its RFC 8785 text, whatever members the other records have', () => {
    const record = fc.dictionary(fc.oneof(fc.constantFrom('0', '10', '2', 'a', 'B', 'toString', 'constructor', 'valueOf'), fc.string()), fc.jsonValue({ maxDepth: 2 }), { maxKeys: 6 });
    const expected = (records: unknown[]) => `{"format":1,"nodes":[${records.map((r) => canonicalize(r)!).sort().join(',')}]}`;
    fc.assert(fc.property(fc.array(record, { maxLength: 6 }), (records) => partCanonicalText({ nodes: records, format: 1 }) === expected(records)), { numRuns: 500 });
    // a member named "__proto__" in one record, and a record that is no plain object
    const odd = [JSON.parse('{"__proto__":{"b":1,"a":2},"z":1}'), { a: 1 }, JSON.parse('{"y":[{"__proto__":3}]}')];
    expect(partCanonicalText({ format: 1, nodes: odd })).toBe(expected(odd));
    const dated = [{ at: new Date(0), id: 'x' }, { id: 'y' }];
    expect(partCanonicalText({ format: 1, nodes: dated })).toBe(`{"format":1,"nodes":[${dated.map(canonicalText).sort().join(',')}]}`);
  });

  it('names a text by the first 16 hex digits of its SHA-256', async () => {
    expect(await sha256Hex16('')).toBe('e3b0c44298fc1c14');
    // UTF-8 bytes, not UTF-16 units
    expect(await sha256Hex16('\u00e9\u{1f600}')).toBe(createHash('sha256').update(Buffer.from('\u00e9\u{1f600}', 'utf8')).digest('hex').slice(0, 16));
  });
});

describe('id order', () => {
  it.each([
    ['a', 'B', -1],
    ['n_0002_a', 'n_0010_a', -1],
    ['a-b', 'ab', -1],
    // equal under the collation (canonical equivalents): code units decide
    ['e\u0301', '\u00e9', -1],
    ['same', 'same', 0],
  ])('%j before %j is %d', (a, b, sign) => {
    expect(Math.sign(compareIds(a, b))).toBe(sign);
    expect(Math.sign(compareIds(b, a))).toBe(-sign || 0);
  });
});
