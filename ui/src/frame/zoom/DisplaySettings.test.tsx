import { afterEach, describe, expect, it } from 'vitest';
import { act } from 'react';
import { settingsRow } from '../settings/SettingsRow';
import { click, render, type Rendered } from '../testing/render';
import { makeDisplaySettings } from './DisplaySettings';
import { createZoom } from './zoom';

let ui: Rendered | null = null;
afterEach(() => {
  ui?.unmount();
  ui = null;
});

describe('display-size row', () => {
  it('shows the cap, sets the value on release and resets to 100', async () => {
    let stored: string | null = null;
    const zoom = createZoom({
      innerSize: () => ({ width: 1100, height: 900 }),
      readStored: () => stored,
      writeStored: (v) => void (stored = v),
      setMinSize: async () => {},
      setContentZoom: async () => {},
    });
    zoom.start();
    const Row = makeDisplaySettings(zoom);
    ui = await render(<Row row={settingsRow} />);
    expect(ui.container.querySelector('.vz-row-desc')?.textContent).toBe('This window allows up to 120%; make it wider for more.');
    const reset = [...ui.container.querySelectorAll('button')].find((b) => b.textContent === 'Reset')!;
    expect(reset.disabled).toBe(true);
    const slider = ui.container.querySelector('input[type="range"]') as HTMLInputElement;
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      set.call(slider, '150');
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(ui.container.querySelector('.vz-zoom-value')?.textContent).toBe('120%');
    expect(stored).toBeNull();
    await act(async () => void slider.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true })));
    expect(stored).toBe('120');
    expect(reset.disabled).toBe(false);
    await click(reset);
    expect(stored).toBeNull();
    expect(ui.container.querySelector('.vz-zoom-value')?.textContent).toBe('100%');
  });
});
