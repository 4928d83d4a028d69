import { describe, expect, it } from 'vitest';
import type { Entry } from '../../desktop/workspace';
import { assetsName, ownedAssets, sortEntries } from './order';

const e = (path: string, isDir = false, modified = 0): Entry => ({ name: path.split('/').pop()!, path, isDir, modified });

describe('tree order', () => {
  const entries = [e('b10.md', false, 5), e('B2.md', false, 9), e('zeta', true, 1), e('Alpha', true, 2), e('é.md', false, 1), e('e.md', false, 3)];

  it('puts folders first, then names with numbers in order, ignoring case and accents', () => {
    expect(sortEntries(entries, 'name').map((x) => x.name)).toEqual(['Alpha', 'zeta', 'B2.md', 'b10.md', 'é.md', 'e.md']);
  });

  it('sorts newest first by time, folders still first', () => {
    expect(sortEntries(entries, 'time').map((x) => x.name)).toEqual(['Alpha', 'zeta', 'B2.md', 'b10.md', 'e.md', 'é.md']);
  });

  it('lifts placed folders to the very front and placed files to the front of the files', () => {
    expect(sortEntries(entries, 'name', ['zeta', 'e.md']).map((x) => x.name)).toEqual(['zeta', 'Alpha', 'e.md', 'B2.md', 'b10.md', 'é.md']);
  });
});

describe('assets folders', () => {
  it.each([
    ['Plan.md', 'Plan.assets'],
    ['Plan.v2.markdown', 'Plan.v2.assets'],
    ['page.HTM', 'page.assets'],
    ['..hidden. .md', 'hidden.assets'],
    ['.md', 'note.assets'],
    ['Plan.pdf', null],
  ])('%s has %s', (name, assets) => {
    expect(assetsName(name)).toBe(assets);
  });

  it('is owned only when it exists, by the note before a page of the same stem', () => {
    const owned = ownedAssets([e('d/Plan.html'), e('d/Plan.md'), e('d/Plan.assets', true), e('d/Other.md'), e('d/Page.htm'), e('d/Page.assets', true)]);
    expect(owned).toEqual(new Map([['d/Plan.md', 'd/Plan.assets'], ['d/Page.htm', 'd/Page.assets']]));
  });
});
