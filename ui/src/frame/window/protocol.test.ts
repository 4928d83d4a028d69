import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createWindowProtocol, type ProtocolGate, type WindowProtocol } from './protocol';
import type { SaveCoordinator } from '../registry';

// Several windows on one event bus, as the native side delivers page-to-page events.
type Win = {
  label: string;
  protocol: WindowProtocol;
  saves: SaveCoordinator & { paused: boolean; canSave: boolean };
  reloads: number;
  closed: number;
  keptOpen: number;
};

function bus(labels: string[], options: { silent?: string[]; cannotSave?: string[]; labelsFail?: boolean } = {}) {
  const listeners = new Map<string, Map<string, Set<(p: unknown) => void>>>();
  const sent: { from: string; event: string; payload: unknown }[] = [];
  const quits: number[] = [];
  const windows = new Map<string, Win>();
  for (const label of labels) {
    const own = new Map<string, Set<(p: unknown) => void>>();
    listeners.set(label, own);
    const win = { label, reloads: 0, closed: 0, keptOpen: 0 } as Win;
    win.saves = {
      paused: false,
      canSave: !options.cannotSave?.includes(label),
      flushAll: async () => win.saves.canSave,
      flushAllAndPages: async () => win.saves.canSave,
      pauseWrites: () => void (win.saves.paused = true),
      releasePause: () => void (win.saves.paused = false),
    };
    const gate: ProtocolGate = {
      labels: async () => {
        if (options.labelsFail) throw 'failed';
        return [...labels];
      },
      emit: async (event, payload) => {
        sent.push({ from: label, event, payload });
        for (const [, l] of listeners) for (const h of l.get(event) ?? []) queueMicrotask(() => h(payload));
      },
      listen: (event, handler) => {
        let set = own.get(event);
        if (!set) own.set(event, (set = new Set()));
        const h = handler as (p: unknown) => void;
        set.add(h);
        return () => void set.delete(h);
      },
      keepOpen: async () => void win.keptOpen++,
      close: async () => void win.closed++,
      quit: async () => void quits.push(Date.now()),
    };
    win.protocol = createWindowProtocol({
      label,
      gate,
      saves: () => win.saves,
      flushPageWrites: async () => {},
      reload: () => void win.reloads++,
    });
    if (!options.silent?.includes(label)) win.protocol.install();
    windows.set(label, win);
  }
  const deliverNative = (label: string, event: string) => {
    for (const h of listeners.get(label)?.get(event) ?? []) h(null);
  };
  return { windows, sent, quits, deliverNative, w: (l: string) => windows.get(l)! };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('quitting after every window has flushed', () => {
  it('quits about 6 s after "app-quit" when one window never answers', async () => {
    const b = bus(['main', 'win-1', 'win-2'], { silent: ['win-2'] });
    const start = Date.now();
    b.deliverNative('main', 'app-quit');
    await vi.advanceTimersByTimeAsync(5990);
    expect(b.quits).toEqual([]);
    expect(b.w('win-1').saves.paused).toBe(true);
    await vi.advanceTimersByTimeAsync(20);
    expect(b.quits.length).toBe(1);
    expect(b.quits[0]! - start).toBeGreaterThanOrEqual(6000);
    expect(b.quits[0]! - start).toBeLessThan(6100);
    // After the quit attempt every pause is released again.
    await vi.advanceTimersByTimeAsync(1);
    expect(b.sent.map((s) => s.event)).toEqual(['workspace-prepare', 'workspace-prepared', 'workspace-cancel']);
    expect(b.w('win-1').saves.paused).toBe(false);
    expect(b.w('main').saves.paused).toBe(false);
  });

  it('quits at once when every window answers, whatever it answers, and joins a second request', async () => {
    const b = bus(['main', 'win-1'], { cannotSave: ['win-1'] });
    const action = vi.fn(async () => {});
    const first = b.w('main').protocol.quitAfterFlush(action);
    const second = b.w('main').protocol.quitAfterFlush(action);
    expect(second).toBe(first);
    await vi.advanceTimersByTimeAsync(10);
    await first;
    expect(action).toHaveBeenCalledTimes(1);
  });

  it('proceeds as alone when the window list cannot be read', async () => {
    const b = bus(['main', 'win-1'], { labelsFail: true });
    const action = vi.fn(async () => {});
    await b.w('main').protocol.quitAfterFlush(action);
    expect(action).toHaveBeenCalledTimes(1);
    expect(b.sent.map((s) => s.event)).toEqual(['workspace-cancel']);
    // A switch, unlike a quit, gives up.
    expect(await b.w('main').protocol.switchWorkspace(async () => ({}))).toBe('unsaved');
  });
});

describe('switching the workspace', () => {
  it('answers "unsaved" and cancels when another window cannot save; nothing reloads', async () => {
    const b = bus(['main', 'win-1', 'win-2'], { cannotSave: ['win-2'] });
    const action = vi.fn(async () => ({ root: '/new' }));
    const result = b.w('main').protocol.switchWorkspace(action);
    await vi.advanceTimersByTimeAsync(10);
    expect(await result).toBe('unsaved');
    expect(action).not.toHaveBeenCalled();
    expect(b.sent.map((s) => s.event)).toContain('workspace-cancel');
    for (const w of b.windows.values()) {
      expect(w.saves.paused).toBe(false);
      expect(w.reloads).toBe(0);
    }
  });

  it('sends nothing when this window cannot save', async () => {
    const b = bus(['main', 'win-1'], { cannotSave: ['main'] });
    expect(await b.w('main').protocol.switchWorkspace(async () => ({}))).toBe('unsaved');
    expect(b.sent).toEqual([]);
  });

  it('fails after 3 s when a window does not answer', async () => {
    const b = bus(['main', 'win-1', 'win-2'], { silent: ['win-2'] });
    const result = b.w('main').protocol.switchWorkspace(async () => ({}));
    await vi.advanceTimersByTimeAsync(2990);
    expect(b.w('win-1').saves.paused).toBe(true);
    await vi.advanceTimersByTimeAsync(20);
    expect(await result).toBe('unsaved');
    await vi.advanceTimersByTimeAsync(1);
    expect(b.w('win-1').saves.paused).toBe(false);
  });

  it('reloads every window after a successful switch', async () => {
    const b = bus(['main', 'win-1', 'win-2']);
    const result = b.w('win-1').protocol.switchWorkspace(async () => ({ root: '/new' }));
    await vi.advanceTimersByTimeAsync(10);
    expect(await result).toEqual({ root: '/new' });
    expect([...b.windows.values()].map((w) => w.reloads)).toEqual([1, 1, 1]);
    expect(b.sent.filter((s) => s.event === 'workspace-switched')).toEqual([{ from: 'win-1', event: 'workspace-switched', payload: { from: 'win-1' } }]);
  });

  it('cancels when the action yields no workspace or throws', async () => {
    const b = bus(['main', 'win-1']);
    const none = b.w('main').protocol.switchWorkspace(async () => 'noWorkspace');
    await vi.advanceTimersByTimeAsync(10);
    expect(await none).toBe('noWorkspace');
    await vi.advanceTimersByTimeAsync(1);
    expect(b.w('win-1').saves.paused).toBe(false);
    const thrown = b.w('main').protocol.switchWorkspace(async () => {
      throw new Error('boom');
    });
    const caught = thrown.catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(10);
    expect(await caught).toBe('boom');
    expect(b.w('main').saves.paused).toBe(false);
    expect(b.windows.get('main')!.reloads + b.windows.get('win-1')!.reloads).toBe(0);
  });
});

describe('closing an extra window with unsaved work', () => {
  it('keeps it open once, closes on a second request within 10 s, and refuses afresh later', async () => {
    const b = bus(['main', 'win-1'], { cannotSave: ['win-1'] });
    const w = b.w('win-1');
    b.deliverNative('win-1', 'window-closing');
    await vi.advanceTimersByTimeAsync(0);
    expect([w.keptOpen, w.closed, w.protocol.closeRefused.get().refused]).toEqual([1, 0, true]);
    await vi.advanceTimersByTimeAsync(5000);
    b.deliverNative('win-1', 'window-closing');
    await vi.advanceTimersByTimeAsync(0);
    expect([w.keptOpen, w.closed]).toEqual([1, 1]);
    await vi.advanceTimersByTimeAsync(11000);
    w.protocol.dismissCloseRefused();
    b.deliverNative('win-1', 'window-closing');
    await vi.advanceTimersByTimeAsync(0);
    expect([w.keptOpen, w.closed, w.protocol.closeRefused.get().refused]).toEqual([2, 1, true]);
  });

  it('closes at once when everything is saved; the main window does not answer "window-closing"', async () => {
    const b = bus(['main', 'win-1']);
    b.deliverNative('win-1', 'window-closing');
    b.deliverNative('main', 'window-closing');
    await vi.advanceTimersByTimeAsync(0);
    expect([b.w('win-1').closed, b.w('main').closed]).toEqual([1, 0]);
  });
});
