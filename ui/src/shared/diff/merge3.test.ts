import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { applyEdits, diffRange, lineEdits, merge3, mergeText, splitLines } from './merge3';

const lines = (...l: string[]) => l.map((x) => x + '\n').join('');

describe('merge3', () => {
  it.each([
    {
      name: 'changes in different lines both land',
      base: lines('a', 'b', 'c'),
      ours: lines('a', 'B', 'c'),
      theirs: lines('a', 'b', 'C'),
      text: lines('a', 'B', 'C'),
      conflicts: [],
    },
    {
      name: 'a change of the same line keeps ours and reports theirs',
      base: lines('a', 'b'),
      ours: lines('a', 'X'),
      theirs: lines('a', 'Y'),
      text: lines('a', 'X'),
      conflicts: [{ theirs: 'Y', base: 'b' }],
    },
    {
      name: 'insertions at the same place keep ours; theirs conflicts with an empty base',
      base: lines('a', 'c'),
      ours: lines('a', 'ours', 'c'),
      theirs: lines('a', 'theirs', 'c'),
      text: lines('a', 'ours', 'c'),
      conflicts: [{ theirs: 'theirs', base: '' }],
    },
    {
      name: 'theirs deleting a line ours changed conflicts with an empty theirs',
      base: lines('a', 'b', 'c'),
      ours: lines('a', 'B', 'c'),
      theirs: lines('a', 'c'),
      text: lines('a', 'B', 'c'),
      conflicts: [{ theirs: '', base: 'b' }],
    },
    {
      name: 'an insertion just before a changed line is no collision',
      base: lines('a', 'b', 'c'),
      ours: lines('a', 'B', 'c'),
      theirs: lines('a', 'new', 'b', 'c'),
      text: lines('a', 'new', 'B', 'c'),
      conflicts: [],
    },
    {
      name: 'an insertion inside a replaced range collides',
      base: lines('a', 'b', 'c', 'd'),
      ours: lines('a', 'X', 'd'),
      theirs: lines('a', 'b', 'new', 'c', 'd'),
      text: lines('a', 'X', 'd'),
      conflicts: [{ theirs: 'new', base: '' }],
    },
    {
      name: 'a last line without a break merges like one with it',
      base: 'a\nb\nc',
      ours: 'a\nB\nc',
      theirs: 'a\nb\nC',
      text: 'a\nB\nC',
      conflicts: [],
    },
    {
      name: '"x" and "x\\n" are different last lines',
      base: 'a\nx',
      ours: 'A\nx',
      theirs: 'a\nx\n',
      text: 'A\nx\n',
      conflicts: [],
    },
    {
      name: 'the same change on both sides is no conflict',
      base: lines('a', 'b', 'c'),
      ours: lines('a', 'X', 'c', 'more'),
      theirs: lines('a', 'X', 'c'),
      text: lines('a', 'X', 'c', 'more'),
      conflicts: [],
    },
  ])('$name', ({ base, ours, theirs, text, conflicts }) => {
    expect(merge3(base, ours, theirs)).toEqual({ text, conflicts });
    expect(mergeText(base, ours, theirs)).toBe(text);
  });

  it('takes theirs when ours is the base, ours when theirs is the base or ours', () => {
    expect(merge3('a', 'a', 'b')).toEqual({ text: 'b', conflicts: [] });
    expect(merge3('a', 'b', 'a')).toEqual({ text: 'b', conflicts: [] });
    expect(merge3('a', 'b', 'b')).toEqual({ text: 'b', conflicts: [] });
  });

  it('treats 3,000-line middles (9,000,000 > 4,000,000) as one replacement', () => {
    const base = Array.from({ length: 3000 }, (_, i) => `l${i}\n`).join('');
    // ours changes the first and the last line, so the whole text is the middle
    const ours = 'first\n' + base.slice('l0\n'.length, -'l2999\n'.length) + 'last\n';
    const theirs = base.replace('l1500\n', 'outside\n');
    expect(lineEdits(base, ours)).toEqual([{ from: 0, to: base.length, insert: ours }]);
    const result = merge3(base, ours, theirs);
    expect(result.text).toBe(ours);
    expect(result.conflicts).toEqual([{ theirs: 'outside', base: 'l1500' }]);
  });

  it('matches lines when the table fits', () => {
    const base = Array.from({ length: 1000 }, (_, i) => `l${i}\n`).join('');
    const ours = base.replace('l10\n', 'L10\n');
    const theirs = base.replace('l900\n', 'L900\n');
    expect(merge3(base, ours, theirs)).toEqual({ text: base.replace('l10\n', 'L10\n').replace('l900\n', 'L900\n'), conflicts: [] });
  });
});

describe('lineEdits', () => {
  it('cuts lines after each break and keeps a last line without one', () => {
    expect(splitLines('a\nb\n\nc')).toEqual(['a\n', 'b\n', '\n', 'c']);
    expect(splitLines('')).toEqual([]);
  });

  it('edits only the lines between the equal start and end', () => {
    expect(lineEdits('a\nb\nc\n', 'a\nX\nc\n')).toEqual([{ from: 2, to: 4, insert: 'X\n' }]);
    expect(lineEdits('a\na\n', 'a\na\na\n')).toEqual([{ from: 4, to: 4, insert: 'a\n' }]);
    expect(lineEdits('same', 'same')).toEqual([]);
  });

  const text = fc
    .array(fc.constantFrom('a', 'b', 'c', '', 'a b'), { maxLength: 12 })
    .chain((l) => fc.boolean().map((end) => l.join('\n') + (end && l.length > 0 ? '\n' : '')));

  it('turns a into b, in order, without overlaps', () => {
    fc.assert(
      fc.property(text, text, (a, b) => {
        const edits = lineEdits(a, b);
        expect(applyEdits(a, edits)).toBe(b);
        for (let i = 1; i < edits.length; i++) expect(edits[i - 1]!.to).toBeLessThanOrEqual(edits[i]!.from);
      }),
    );
  });

  it('keeps every own change of a merge', () => {
    fc.assert(
      fc.property(text, text, text, (base, ours, theirs) => {
        const { text: merged, conflicts } = merge3(base, ours, theirs);
        if (theirs === base) expect(merged).toBe(ours);
        if (ours === base) expect(merged).toBe(theirs);
        // with no outside change applied, the result is ours exactly
        if (conflicts.length > 0 && lineEdits(base, theirs).length === conflicts.length) expect(merged).toBe(ours);
      }),
    );
  });
});

describe('diffRange', () => {
  it.each([
    ['abc', 'abc', null],
    ['abc', 'aXc', { from: 1, to: 2, insert: 'X' }],
    ['aaa', 'aaaa', { from: 3, to: 3, insert: 'a' }],
    ['abc', '', { from: 0, to: 3, insert: '' }],
    ['ab', 'b', { from: 0, to: 1, insert: '' }],
  ])('%j to %j', (a, b, edit) => {
    expect(diffRange(a, b)).toEqual(edit);
    if (edit) expect(applyEdits(a, [edit])).toBe(b);
  });
});
