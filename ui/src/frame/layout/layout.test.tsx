import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { BrowserRouter } from 'react-router';

const routes: string[] = [];
let maximized = false;
vi.mock('../../desktop/windows', () => ({
  windows: { setRoute: async (r: string) => void routes.push(r), focus: async () => true },
  windowApi: {
    minimize: vi.fn(async () => null),
    toggleMaximize: vi.fn(async () => null),
    close: vi.fn(async () => null),
    isMaximized: vi.fn(async () => maximized),
  },
}));
vi.mock('../../desktop/facts', () => ({ facts: { appVersion: async () => '0.1.31' } }));
vi.mock('../../desktop/update', () => ({
  update: { state: async () => ({ state: 'idle' }), check: async () => ({ state: 'idle' }), restart: async () => null },
}));
vi.mock('../../desktop/workspace', () => ({ workspace: {} }));
vi.mock('../../desktop/files', () => ({ opener: {} }));

import { clearDesktopExtensionForTest, registerDesktopExtension, provideServices, resetServices } from '../registry';
import { setDesktopForTest } from '../../desktop/transport';
import { windowApi } from '../../desktop/windows';
import { desktopOs } from '../../shared/platform';
import { Shell } from '../Shell';
import { click, render, settle, testTexts, type Rendered } from '../testing/render';
import { tour, tourState } from '../tour/tour';
import { DesktopLayout } from './DesktopLayout';
import { parseButtonLayout } from './WindowButtons';

function Page({ name }: { name: string }) {
  return (
    <div className="page" data-name={name}>
      {name}
      <div style={{ height: 4000 }} />
    </div>
  );
}
const view = (name: string) => async () => ({ default: () => <Page name={name} /> });

let ui: Rendered | null = null;
const page = () => ui!.container.querySelector('.page')?.getAttribute('data-name');
const overlay = () => ui!.container.querySelector('.vz-settings-dialog');
const rail = (label: string) => ui!.container.querySelector(`.vz-rail button[aria-label="${label}"]`);
const press = (key: string, init: KeyboardEventInit = {}) =>
  act(async () => void window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init })));

async function start(url: string, wikiFails?: string) {
  window.history.replaceState(null, '', url);
  localStorage.setItem('varzo.tourDone', '1');
  provideServices({
    views: { '/': view('home'), '/toc': view('toc'), '/node/:id': view('node'), '/account': view('account'), '/licenses': view('licenses') },
  });
  if (wikiFails) {
    const wiki = (await import('../registry')).services.wiki;
    wiki.hydrate = async () => wiki.state.set((s) => ({ ...s, hydrated: true, hydrateError: wikiFails }));
  }
  registerDesktopExtension({ Layout: DesktopLayout, routes: [{ path: '/sources', load: view('sources') }] });
  ui = await render(
    <BrowserRouter>
      <Shell />
    </BrowserRouter>,
  );
  await settle(5);
}

beforeEach(() => {
  routes.length = 0;
  localStorage.clear();
});
afterEach(() => {
  ui?.unmount();
  ui = null;
  resetServices();
  clearDesktopExtensionForTest();
  tourState.set({ active: false, stepIndex: 0, steps: [], seq: 0 });
});

describe('shell states', () => {
  it('shows the failure screen with the error, without the placeholder mark', async () => {
    await start('/toc', 'database is locked');
    const alert = ui!.container.querySelector('[role="alert"]')!;
    expect(alert.textContent).toContain('Varzo could not open your wiki');
    expect(alert.querySelector('pre')?.textContent).toBe('database is locked');
    expect(ui!.container.firstElementChild?.hasAttribute('data-boot-placeholder')).toBe(false);
  });

  it('draws the routes inside the frame and reports each path', async () => {
    await start('/toc');
    expect(page()).toBe('toc');
    expect(rail('Wiki')?.getAttribute('aria-current')).toBe('page');
    await click(rail('Home'));
    await settle(5);
    expect(page()).toBe('home');
    expect(location.pathname).toBe('/');
    expect(routes).toEqual(['/toc', '/']);
  });
});

describe('language', () => {
  it('re-languages the first-run content after a change once the wiki has loaded', async () => {
    const { services } = await import('../registry');
    const spy = vi.spyOn(services.wiki, 'relanguageOnboarding');
    await start('/toc');
    expect(spy).not.toHaveBeenCalled();
    await act(async () => void (await testTexts().changeLanguage('de')));
    expect(spy).toHaveBeenCalledWith('de');
    expect(rail('Einstellungen')).not.toBeNull();
    await act(async () => void (await testTexts().changeLanguage('en')));
    expect(spy).toHaveBeenLastCalledWith('en');
  });
});

describe('settings overlay', () => {
  it('keeps the page behind, and closing goes back past the overlay entries', async () => {
    await start('/node/abc');
    const main = ui!.container.querySelector('main')!;
    main.scrollTop = 700;
    main.dispatchEvent(new Event('scroll'));
    const before = (history.state as { idx: number }).idx;
    await click(rail('Settings'));
    await settle(5);
    expect(overlay()?.getAttribute('aria-label')).toBe('Settings');
    expect(page()).toBe('node');
    expect(ui!.container.querySelector('main')).toBe(main);
    // Into the account view, then close.
    await act(async () => void history.pushState({ usr: null, key: 'acc', idx: before + 2 }, '', '/account'));
    await act(async () => void window.dispatchEvent(new PopStateEvent('popstate', { state: history.state })));
    await settle(5);
    expect(overlay()?.getAttribute('aria-label')).toBe('Account');
    await click(ui!.container.querySelector('[aria-label="Close settings"]'));
    await settle(20);
    expect(location.pathname).toBe('/node/abc');
    expect((history.state as { idx: number }).idx).toBe(before);
    expect(overlay()).toBeNull();
    expect(ui!.container.querySelector('main')).toBe(main);
    expect(main.scrollTop).toBe(700);
    expect(routes).toEqual(['/node/abc']);
  });

  it('a window opened on "/account" closes its overlay to "/sources"', async () => {
    await start('/account');
    expect(page()).toBe('sources');
    expect(overlay()?.getAttribute('aria-label')).toBe('Account');
    await press('Escape');
    await settle(20);
    expect(location.pathname).toBe('/sources');
    expect(overlay()).toBeNull();
  });

  it('leaves Escape to a menu open above it, and keeps other keys inside the dialog', async () => {
    await start('/toc');
    await click(rail('Settings'));
    await settle(5);
    const menu = document.createElement('div');
    menu.setAttribute('data-export-menu', '');
    overlay()!.append(menu);
    await press('Escape');
    expect(overlay()).not.toBeNull();
    menu.remove();
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    await act(async () => void overlay()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true })));
    expect(behind).not.toHaveBeenCalled();
    window.removeEventListener('keydown', behind);
    await press('Escape');
    await settle(20);
    expect(overlay()).toBeNull();
    expect(location.pathname).toBe('/toc');
  });

  it('after the tour ends on "/account", closing goes to "/sources"', async () => {
    await start('/toc');
    tour.start();
    await settle(5);
    await act(async () => tourState.set((s) => ({ ...s, stepIndex: s.steps.length - 1, seq: s.seq + 1 })));
    await settle(10);
    expect(location.pathname).toBe('/account');
    await act(async () => tour.next());
    await press('Escape');
    await settle(20);
    expect(location.pathname).toBe('/sources');
  });

  it('lists the settings sections in the side navigation', async () => {
    await start('/toc');
    await click(rail('Settings'));
    // the sections load on first use
    const nav = () => [...ui!.container.querySelectorAll('.vz-settings-nav button')].map((b) => b.textContent?.slice(1));
    await vi.waitFor(() => expect(nav()).toEqual(['General', 'About']), { timeout: 5000 });
  });
});

describe('dialog focus', () => {
  const active = () => document.activeElement;
  const tab = (shiftKey = false) =>
    // WebKitGTK reports Shift+Tab with the key "Unidentified" and the code "Tab".
    act(async () =>
      void active()!.dispatchEvent(new KeyboardEvent('keydown', { key: shiftKey ? 'Unidentified' : 'Tab', code: 'Tab', shiftKey, bubbles: true, cancelable: true })),
    );
  const controls = (root: Element) => [...root.querySelectorAll<HTMLElement>('button:not([disabled]), select, input')];

  it('the settings overlay takes the focus, keeps Tab inside, and gives it back to the gear', async () => {
    await start('/toc');
    await click(rail('Settings'));
    await vi.waitFor(() => expect(controls(overlay()!).length).toBeGreaterThan(2), { timeout: 5000 });
    const dialog = overlay()!;
    expect(active()).toBe(dialog);
    const inside = controls(dialog);
    inside.at(-1)!.focus();
    await tab();
    expect(active()).toBe(inside[0]);
    await tab(true);
    expect(active()).toBe(inside.at(-1));
    // Focus that got behind the dialog comes back in with the next Tab.
    (rail('Wiki') as HTMLElement).focus();
    await tab();
    expect(active()).toBe(inside[0]);
    await press('Escape');
    await settle(20);
    expect(overlay()).toBeNull();
    expect(active()).toBe(rail('Settings'));
    // Closed by a rail button that took the focus: the focus stays on that button.
    await click(rail('Settings'));
    await settle(20);
    expect(active()).toBe(overlay());
    await act(async () => (rail('Wiki') as HTMLElement).focus());
    await click(rail('Wiki'));
    await settle(20);
    expect(overlay()).toBeNull();
    expect(active()).toBe(rail('Wiki'));
  });

  it('the tour card takes the focus and holds Tab over the settings, then gives the focus back', async () => {
    await start('/toc');
    (rail('Wiki') as HTMLElement).focus();
    tour.start();
    await settle(10);
    const card = () => ui!.container.querySelector<HTMLElement>('.vz-tour-card');
    expect(active()).toBe(card());
    const buttons = controls(card()!);
    expect(buttons.map((b) => b.textContent)).toEqual(['Skip', 'Start']);
    buttons[1]!.focus();
    await tab();
    expect(active()).toBe(buttons[0]);
    // The last step is shown over the account overlay: the card, not the overlay, keeps the focus.
    await act(async () => tourState.set((s) => ({ ...s, stepIndex: s.steps.length - 1, seq: s.seq + 1 })));
    await settle(20);
    expect(overlay()).not.toBeNull();
    expect(active()).toBe(card());
    controls(card()!).at(-1)!.focus();
    await tab();
    expect(card()!.contains(active())).toBe(true);
    // When the tour ends, the overlay below it gets the focus.
    await act(async () => tour.next());
    await settle(5);
    expect(card()).toBeNull();
    expect(active()).toBe(overlay());
  });
});

describe('window buttons', () => {
  it.each([
    ['menu:minimize,maximize,close', [], ['minimize', 'maximize', 'close']],
    ['close,minimize,maximize:', ['close', 'minimize', 'maximize'], []],
    ['appmenu:close', [], ['close']],
    ['icon,close', ['close'], []],
    [':spacer,maximize,maximize, close ,menu', [], ['maximize', 'close']],
    ['', [], []],
  ])('layout %j puts %j on the left and %j on the right', (layout, left, right) => {
    expect(parseButtonLayout(layout)).toEqual({ left, right });
  });

  it('draws the desktop layout at the top bar\'s right end and drives the window', async () => {
    setDesktopForTest({ label: 'main', decorationLayout: 'menu:minimize,maximize,close' });
    desktopOs.set('linux');
    maximized = true;
    try {
      await start('/toc');
      await settle(5);
      const bar = ui!.container.querySelector('.vz-topbar')!;
      const buttons = [...bar.querySelectorAll<HTMLButtonElement>('[data-window-button]')];
      expect(buttons.map((b) => b.getAttribute('aria-label'))).toEqual(['Minimize', 'Restore', 'Close']);
      expect(bar.lastElementChild!.contains(buttons[2]!)).toBe(true);
      for (const b of buttons) await click(b);
      expect(windowApi.minimize).toHaveBeenCalledWith('main');
      expect(windowApi.toggleMaximize).toHaveBeenCalledWith('main');
      expect(windowApi.close).toHaveBeenCalledWith('main');
    } finally {
      setDesktopForTest(null);
      await act(async () => desktopOs.set('windows'));
      maximized = false;
    }
  });
});

describe('rail', () => {
  it('toggles the file tree when Sources is pressed on the Sources view with a workspace open', async () => {
    let hidden = false;
    const toggle = vi.fn(() => void (hidden = !hidden));
    const { services } = await import('../registry');
    provideServices({ sources: { ...services.sources, hasWorkspace: () => true, fileTreeHidden: () => hidden, toggleFileTree: toggle } });
    await start('/toc');
    await click(rail('Sources'));
    await settle(5);
    expect(location.pathname).toBe('/sources');
    expect(toggle).not.toHaveBeenCalled();
    await click(rail('Sources'));
    await click(rail('Sources'));
    expect(toggle).toHaveBeenCalledTimes(2);
    expect(location.pathname).toBe('/sources');
  });
});
