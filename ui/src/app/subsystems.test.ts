import { afterEach, describe, expect, it } from 'vitest';
import { provideServices, resetServices, services } from '../frame/registry';
import { provideSubsystem } from './subsystems';

afterEach(() => resetServices());

describe('provideSubsystem', () => {
  it('merges the records subsystems share instead of replacing them', () => {
    const A = () => null;
    const B = () => null;
    provideServices({ views: { '/': async () => ({ default: A }) }, startup: { preload: () => {} }, slots: { TodayRing: A } });
    provideSubsystem({ views: { '/sources': async () => ({ default: B }) }, startup: { takeOpenedFiles: () => {} }, slots: { ContextMenu: B } });
    expect(Object.keys(services.views).sort()).toEqual(['/', '/sources']);
    expect(Object.keys(services.startup).sort()).toEqual(['preload', 'takeOpenedFiles']);
    expect(services.slots).toEqual({ TodayRing: A, ContextMenu: B });
  });
});
