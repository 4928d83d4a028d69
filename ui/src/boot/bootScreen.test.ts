import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startBreathing, watchRoot } from './bootScreen';

let root: HTMLElement;
let boot: HTMLElement;

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = '<div id="root"></div><div id="varzo-boot"></div>';
  root = document.getElementById('root')!;
  boot = document.getElementById('varzo-boot')!;
});
afterEach(() => vi.useRealTimers());

describe('boot screen', () => {
  it('stays over the loading placeholder and fades out once the interface is drawn', async () => {
    watchRoot(root, boot);
    root.innerHTML = '<div data-boot-placeholder="">Varzo…</div>';
    await vi.advanceTimersByTimeAsync(100);
    expect(boot.classList.contains('fading')).toBe(false);
    root.innerHTML = '<div class="vz-desktop"></div>';
    await vi.advanceTimersByTimeAsync(40);
    expect(boot.classList.contains('fading')).toBe(true);
    expect(boot.isConnected).toBe(true);
    await vi.advanceTimersByTimeAsync(170);
    expect(boot.isConnected).toBe(false);
  });

  it('leaves for the failure screen, which carries no placeholder mark', async () => {
    root.innerHTML = '<div role="alert">Varzo could not open your wiki</div>';
    watchRoot(root, boot);
    await vi.advanceTimersByTimeAsync(300);
    expect(boot.isConnected).toBe(false);
  });

  it.each([
    [0, '0ms'],
    [2500, '-700ms'],
    [3600, '0ms'],
    [Number.NaN, '0ms'],
  ])('continues the breath in phase after %i ms', (elapsed, delay) => {
    startBreathing(boot, elapsed);
    expect(boot.style.getPropertyValue('--varzo-breath-delay')).toBe(delay);
    expect(boot.classList.contains('breathing')).toBe(true);
  });
});
