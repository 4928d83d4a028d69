import { describe, expect, it, vi } from 'vitest';
import { reloadForChunk } from './chunkReload';

function session(init: Record<string, string> = {}) {
  const m = new Map(Object.entries(init));
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), m };
}

describe('chunk reload', () => {
  it('reloads once and not again within 10 s', () => {
    const s = session();
    const reload = vi.fn();
    expect(reloadForChunk(100_000, s, reload)).toBe(true);
    expect(s.m.get('qv.chunkReloadAt')).toBe('100000');
    expect(reloadForChunk(109_999, s, reload)).toBe(false);
    expect(reloadForChunk(110_000, s, reload)).toBe(true);
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it('treats a garbled record as none', () => {
    const reload = vi.fn();
    expect(reloadForChunk(5, session({ 'qv.chunkReloadAt': 'x' }), reload)).toBe(true);
  });
});
