import { describe, expect, it } from 'vitest';
import { keepMediaPosition, mediaResumeKey } from './mediaResume';

function fakeMedia(duration: number) {
  const el = new EventTarget() as EventTarget & { duration: number; currentTime: number; paused: boolean; ended: boolean };
  Object.assign(el, { duration, currentTime: 0, paused: true, ended: false });
  return el;
}

function memory(init: Record<string, string> = {}) {
  const m = new Map(Object.entries(init));
  return { m, getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), removeItem: (k: string) => void m.delete(k) };
}

describe('media resume', () => {
  const key = mediaResumeKey('/ws', 'Videos/clip.webm');

  it('is keyed by the workspace and the path', () => {
    expect(key).toBe('varzo.desktop.mediaResume.["/ws","Videos/clip.webm"]');
    expect(mediaResumeKey(null, 'a.mp3')).toBe('varzo.desktop.mediaResume.["","a.mp3"]');
  });

  it.each([
    [42, 42],
    [58, 0],
  ])('seeks to a stored %i s of a 60 s clip only when more than 3 s before the end (→ %i)', (stored, at) => {
    const el = fakeMedia(60);
    keepMediaPosition(el as unknown as HTMLMediaElement, key, memory({ [key]: String(stored) }));
    el.dispatchEvent(new Event('loadedmetadata'));
    expect(el.currentTime).toBe(at);
  });

  it('stores every 3 s while playing, on pause, and forgets the position at the end', () => {
    const s = memory();
    const el = fakeMedia(60);
    keepMediaPosition(el as unknown as HTMLMediaElement, key, s);
    el.paused = false;
    for (const t of [1.04, 2.5, 4.2]) {
      el.currentTime = t;
      el.dispatchEvent(new Event('timeupdate'));
    }
    expect(s.m.get(key)).toBe('4.2');
    el.currentTime = 5.55;
    el.paused = true;
    el.dispatchEvent(new Event('pause'));
    expect(s.m.get(key)).toBe('5.6');
    el.ended = true;
    el.dispatchEvent(new Event('pause'));
    el.dispatchEvent(new Event('ended'));
    expect(s.m.has(key)).toBe(false);
  });
});
