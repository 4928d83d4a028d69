import { describe, expect, it } from 'vitest';
import type { Location } from 'react-router';
import { restoredOffset } from './scroll';

const loc = (pathname: string, extra: Partial<Location> = {}): Location => ({ pathname, search: '', hash: '', state: null, key: 'k-' + pathname, ...extra });

describe('scroll restoration', () => {
  it('restores nothing for a fragment or a focused chapter, and starts wiki pages at the top', () => {
    expect(restoredOffset(loc('/toc', { hash: '#x' }), 'POP')).toBeNull();
    expect(restoredOffset(loc('/toc', { state: { focusCategory: 'A' } }), 'PUSH')).toBeNull();
    expect(restoredOffset(loc('/node/a'), 'PUSH')).toBe(0);
    expect(restoredOffset(loc('/toc'), 'PUSH')).toBe(0);
  });
});
