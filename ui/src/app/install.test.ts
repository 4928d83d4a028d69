import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setDesktopForTest } from '../desktop/transport';

const state = { capsFail: false, os: 'linux' as unknown };
vi.mock('../desktop/facts', () => ({
  facts: {
    os: async () => state.os,
    capabilities: async () => {
      if (state.capsFail) throw 'unknown command';
      return { selfUpdate: true, dragInPage: true, webSaveFormat: 'html', openMhtml: false };
    },
  },
}));
vi.mock('../desktop/windows', () => ({
  windows: { labels: async () => ['main'], keepOpen: async () => null, close: async () => null, quit: async () => null, setRoute: async () => null, open: vi.fn(async () => 'win-1') },
  windowApi: { setMinSize: async () => null, setZoom: async () => null, startDragging: async () => null },
}));
vi.mock('../desktop/files', () => ({
  clipboard: { readText: async () => null, readPng: async () => new ArrayBuffer(0) },
  opener: {},
}));
vi.mock('../desktop/vault', () => ({ vault: { revealKeptCopy: vi.fn(async () => null) } }));
vi.mock('../desktop/update', () => ({ update: {} }));
vi.mock('../desktop/workspace', () => ({ workspace: {} }));
// The subsystems' own start-up is theirs to test; here they hand in nothing.
vi.mock('./subsystems', () => ({ provideSubsystems: vi.fn() }));

async function fresh(label: string) {
  vi.resetModules();
  setDesktopForTest({ label });
  (await import('../i18n')).initI18n();
  const install = await import('./install');
  const facts = await import('../shared/platform');
  const registry = await import('../frame/registry');
  const windows = await import('../desktop/windows');
  const vault = await import('../desktop/vault');
  return { install, facts, extension: registry, services: registry, windows, vault };
}

beforeEach(() => {
  vi.useFakeTimers();
  state.capsFail = false;
  state.os = 'linux';
  history.replaceState(null, '', '/');
});
afterEach(() => {
  vi.useRealTimers();
  setDesktopForTest(null);
});

// Each test imports the whole start-up afresh, which takes seconds on a loaded machine.
describe('installDesktop', { timeout: 30_000 }, () => {
  it('reads the platform, registers the record and moves "/" to "/sources" without a new entry', async () => {
    const m = await fresh('main');
    const length = history.length;
    await m.install.installDesktop();
    expect(location.pathname).toBe('/sources');
    expect(history.length).toBe(length);
    expect(document.documentElement.getAttribute('data-desktop-os')).toBe('linux');
    expect(m.facts.capabilities.get()).toMatchObject({ selfUpdate: true, webSaveFormat: 'html', openMhtml: false, trash: true });
    const record = m.extension.desktopExtension()!;
    expect(record.secondaryWindow).toBe(false);
    expect(record.revealLabelKey).toBe('desktop.sources.reveal.linux');
    expect(record.tourSteps?.map((s) => s.id)).toEqual(['welcome', 'sources', 'messages', 'wiki', 'home', 'internalize', 'signin']);
    await record.revealKeptCopy?.('/home/u/Varzo Archive/kept-2026');
    expect(m.vault.vault.revealKeptCopy).toHaveBeenCalledWith('kept-2026');
    // the wiki runs on this window's desktop repository from here on
    const { wikiStore } = await import('../wiki/store');
    const { desktopRepository } = await import('./repository');
    expect(wikiStore.currentRepository()).toBe(desktopRepository());
    expect(desktopRepository()?.constructor.name).toBe('DesktopRepository');
  });

  it('keeps the fallback record and Windows chrome when the native calls fail', async () => {
    state.capsFail = true;
    state.os = 'beos';
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const m = await fresh('main');
    await m.install.installDesktop();
    expect(m.facts.capabilities.get().selfUpdate).toBe(false);
    expect(m.facts.desktopOs.get()).toBe('windows');
    expect(warn).toHaveBeenCalledWith('[desktop] could not read the OS capabilities; keeping the defaults');
    warn.mockRestore();
  });

  it('runs the main-window work only in the main window, and bounds the inbox load by 10 s', async () => {
    for (const label of ['main', 'win-3']) {
      const m = await fresh(label);
      const ready = vi.fn();
      const prune = vi.fn(async () => {});
      m.services.provideServices({
        startup: {
          startAgentInbox: () => new Promise(() => {}),
          startToolServer: (loaded) => void loaded.then(ready),
          pruneFileHistory: prune,
        },
      });
      await m.install.installDesktop();
      await vi.advanceTimersByTimeAsync(9999);
      expect(ready).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(ready).toHaveBeenCalledTimes(label === 'main' ? 1 : 0);
      await vi.advanceTimersByTimeAsync(50_000);
      expect(prune).toHaveBeenCalledTimes(label === 'main' ? 1 : 0);
      expect(m.extension.desktopExtension()!.secondaryWindow).toBe(label !== 'main');
    }
  });

  it('logs a window that cannot be opened', async () => {
    const m = await fresh('main');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(m.windows.windows.open).mockRejectedValueOnce('badRoute');
    await m.install.openInNewWindow({ pageId: 'x' });
    expect(m.windows.windows.open).toHaveBeenCalledWith('/node/x');
    expect(error).toHaveBeenCalledWith('[window] could not open', 'badRoute');
    error.mockRestore();
  });
});
