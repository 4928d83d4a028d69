import { describe, expect, it } from 'vitest';
import { NavigationType, type Location } from 'react-router';
import { restoredOffset } from './scroll';

const loc = (pathname: string, extra: Partial<Location> = {}): Location => ({ pathname, search: '', hash: '', state: null, key: 'k-' + pathname, ...extra });

describe('scroll restoration', () => {
  it('restores nothing for a fragment or a focused chapter, and starts wiki pages at the top', () => {
    expect(restoredOffset(loc('/toc', { hash: '#x' }), NavigationType.Pop)).toBeNull();
    expect(restoredOffset(loc('/toc', { state: { focusCategory: 'A' } }), NavigationType.Push)).toBeNull();
    expect(restoredOffset(loc('/node/a'), NavigationType.Push)).toBe(0);
    expect(restoredOffset(loc('/toc'), NavigationType.Push)).toBe(0);
  });
});
