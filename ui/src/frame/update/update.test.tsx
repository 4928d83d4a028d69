import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';
import { act } from 'react';

const calls: string[] = [];
let stateAnswer: unknown = { state: 'idle' };
let checkAnswer: () => Promise<unknown> = async () => ({ state: 'checking' });
let versionAnswer: () => Promise<string> = async () => '0.1.31';

vi.mock('../../desktop/update', () => ({
  update: {
    state: async () => stateAnswer,
    check: () => (calls.push('check'), checkAnswer()),
    restart: async () => void calls.push('restart'),
  },
}));
vi.mock('../../desktop/facts', () => ({ facts: { appVersion: () => versionAnswer() } }));

import { deliverForTest } from '../../desktop/transport';
import { capabilities, FALLBACK_CAPABILITIES } from '../../shared/platform';
import { click, render, settle, type Rendered } from '../testing/render';
import { UpdateCheck } from './UpdateCheck';
import { UpdateCard } from './UpdateCard';

const row = ({ label, description, control }: { label: ReactNode; description?: ReactNode; control?: ReactNode }) => (
  <div className="row">
    <span className="label">{label}</span>
    <span className="desc">{description}</span>
    <span className="control">{control}</span>
  </div>
);

let view: Rendered | null = null;
const desc = () => view!.container.querySelector('.desc')?.textContent;
const control = () => view!.container.querySelector('.control button') as HTMLButtonElement | null;
const push = (state: unknown) => act(async () => deliverForTest('update-state', state));

beforeEach(() => {
  calls.length = 0;
  stateAnswer = { state: 'idle' };
  capabilities.set({ ...FALLBACK_CAPABILITIES, selfUpdate: true });
});
afterEach(() => {
  view?.unmount();
  view = null;
});

describe('version row', () => {
  it('shows only the version when self-update is off', async () => {
    capabilities.set({ ...FALLBACK_CAPABILITIES });
    view = await render(<UpdateCheck version="0.1.31" row={row} />);
    await settle();
    expect(desc()).toBe('0.1.31');
    expect(control()).toBeNull();
  });

  it('keeps the periodic check silent: "upToDate" shows the button and no status', async () => {
    stateAnswer = { state: 'upToDate' };
    view = await render(<UpdateCheck version="0.1.31" row={row} />);
    await settle();
    expect(desc()).toBe('0.1.31');
    expect(control()?.textContent).toContain('Check for updates');
  });

  it('follows a user check through downloading to ready', async () => {
    view = await render(<UpdateCheck version="0.1.31" row={row} />);
    await settle();
    checkAnswer = async () => ({ state: 'downloading', version: '0.2.0' });
    await click(control());
    await push({ state: 'downloading', version: '0.2.0' });
    await settle();
    expect(calls).toEqual(['check']);
    expect(control()?.disabled).toBe(true);
    expect(control()?.textContent).toContain('Downloading 0.2.0…');
    await push({ state: 'ready', version: '0.2.0' });
    expect(desc()).toBe('Varzo 0.2.0 is ready. Restart to update.');
    expect(control()?.textContent).toBe('Restart to update');
    await click(control());
    await settle();
    expect(calls).toEqual(['check', 'restart']);
  });

  it('shows the outcome of a user check, and no button when updating is unavailable', async () => {
    view = await render(<UpdateCheck version="0.1.31" row={row} />);
    await settle();
    checkAnswer = async () => ({ state: 'unavailable' });
    await click(control());
    expect(desc()).toBe('0.1.31');
    await push({ state: 'unavailable' });
    await settle();
    expect(desc()).toBe('0.1.31 · Can’t update here. Unpack a Varzo release into a folder you can write to and start it from there.');
    expect(control()).toBeNull();
  });

  it('a rejected check shows "failed" only once the held state is failed', async () => {
    view = await render(<UpdateCheck version="0.1.31" row={row} />);
    await settle();
    checkAnswer = async () => {
      throw 'offline';
    };
    await click(control());
    await settle();
    expect(desc()).toBe('0.1.31');
    await push({ state: 'failed' });
    expect(desc()).toBe('0.1.31 · Couldn’t check for updates. Try again later.');
  });

  it('keeps an event that came before the state answer', async () => {
    let answer: (v: unknown) => void = () => {};
    stateAnswer = new Promise((r) => (answer = r));
    view = await render(<UpdateCheck version="0.1.31" row={row} />);
    await push({ state: 'ready', version: '0.3.0' });
    answer({ state: 'idle' });
    await settle();
    expect(desc()).toContain('0.3.0');
  });
});

describe('update card', () => {
  it('appears when ready, shows the version step and stays dismissed', async () => {
    view = await render(<UpdateCard />);
    await settle();
    expect(view.container.textContent).toBe('');
    await push({ state: 'ready', version: '0.2.0' });
    await settle(1);
    expect(view.container.querySelector('.vz-update-badge')?.textContent).toBe('0.1.31 → 0.2.0');
    const notNow = [...view.container.querySelectorAll('button')].find((b) => b.textContent === 'Not now');
    await click(notNow);
    expect(view.container.textContent).toBe('');
    await push({ state: 'ready', version: '0.2.1' });
    expect(view.container.textContent).toBe('');
  });

  it('shows the new version alone when the running one cannot be read', async () => {
    versionAnswer = async () => {
      throw 'no';
    };
    stateAnswer = { state: 'ready', version: '0.2.0' };
    view = await render(<UpdateCard />);
    await settle();
    expect(view.container.querySelector('.vz-update-badge')?.textContent).toBe('0.2.0');
  });
});
