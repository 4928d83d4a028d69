import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter, useLocation, useNavigate } from 'react-router';

const calls: string[] = [];
let focusAnswer: () => Promise<boolean> = async () => true;
vi.mock('../../desktop/windows', () => ({
  windows: {
    setRoute: async (r: string) => void calls.push('route ' + r),
    focus: (label: string) => (calls.push('focus ' + label), focusAnswer()),
  },
  windowApi: {
    unminimize: async (l: string) => void calls.push('unminimize ' + l),
    setFocus: async (l: string) => void calls.push('setFocus ' + l),
  },
}));

import { render, settle, type Rendered } from '../testing/render';
import { currentPath, openRoute, useAppNavigator } from './navigator';

function Probe({ block }: { block?: boolean }) {
  const location = useLocation();
  useAppNavigator(block ? '/toc' : location.pathname);
  useNavigate();
  return null;
}

let ui: Rendered | null = null;
afterEach(() => {
  ui?.unmount();
  ui = null;
  calls.length = 0;
  vi.useRealTimers();
});

describe('opening a route in this window', () => {
  it('answers false before the layout has set the navigator', async () => {
    expect(await openRoute('/toc')).toBe(false);
  });

  it('brings the window forward, navigates and reports the new path', async () => {
    focusAnswer = async () => false;
    ui = await render(
      <MemoryRouter initialEntries={['/sources']}>
        <Probe />
      </MemoryRouter>,
    );
    expect(currentPath()).toBe('/sources');
    const answer = openRoute('/node/a');
    await settle(350);
    expect(await answer).toBe(true);
    expect(currentPath()).toBe('/node/a');
    expect(calls).toEqual(['route /sources', 'focus main', 'unminimize main', 'setFocus main', 'route /node/a']);
  });

  it('answers false after 2.3 s when the path does not change', async () => {
    focusAnswer = async () => true;
    ui = await render(
      <MemoryRouter initialEntries={['/toc']}>
        <Probe block />
      </MemoryRouter>,
    );
    vi.useFakeTimers();
    const answer = openRoute('/node/b');
    await vi.advanceTimersByTimeAsync(2299);
    let settled = false;
    void answer.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(2);
    expect(await answer).toBe(false);
  });
});
