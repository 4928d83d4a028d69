// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { createWindowOps, NO_ANSWER, type WindowOpsGate } from './windowOps';

/** Windows that pass events to each other by label, as the native event plug-in does. */
function windows() {
  const handlers = new Map<string, Map<string, Set<(p: unknown) => void>>>();
  const sent: { to: string; event: string; payload: unknown }[] = [];
  const gate = (label: string, timers: Partial<WindowOpsGate> = {}): WindowOpsGate => ({
    label,
    listen: <T,>(event: string, handler: (p: T) => void) => {
      const byEvent = handlers.get(label) ?? new Map();
      handlers.set(label, byEvent);
      const set = byEvent.get(event) ?? new Set();
      byEvent.set(event, set);
      set.add(handler as (p: unknown) => void);
      return () => set.delete(handler as (p: unknown) => void);
    },
    emitTo: async (to, event, payload) => {
      sent.push({ to, event, payload });
      if (!handlers.has(to)) throw new Error('no such window');
      queueMicrotask(() => handlers.get(to)?.get(event)?.forEach((h) => h(payload)));
    },
    ...timers,
  });
  return { gate, sent, listeners: (label: string, event: string) => handlers.get(label)?.get(event)?.size ?? 0 };
}

describe('window operations', () => {
  it('runs an operation in the named window and answers the sender only', async () => {
    const w = windows();
    const main = createWindowOps(w.gate('main'));
    const other = createWindowOps(w.gate('win-2'));
    other.register('noteStatus', async (args) => ({ found: true, asked: args }));
    other.install();
    main.install();
    expect(await main.perform('win-2', 'noteStatus', { id: 'np-1' })).toEqual({ found: true, asked: { id: 'np-1' } });
    expect(w.sent.map((s) => [s.to, s.event])).toEqual([
      ['win-2', 'window-op'],
      ['main', 'window-op-done'],
    ]);
    expect(w.sent[0]!.payload).toEqual({ id: expect.stringMatching(/^main:[0-9a-f]{16}:1$/), from: 'main', op: 'noteStatus', args: { id: 'np-1' } });
    expect(w.listeners('main', 'window-op-done')).toBe(0);
    // here, or with no window named: run locally
    main.register('path', () => '/sources');
    expect(await main.perform(null, 'path', {})).toBe('/sources');
    expect(await main.perform('main', 'path', {})).toBe('/sources');
  });

  it('a failing operation answers its fallback; an unknown one is ignored and the sender times out', async () => {
    vi.useFakeTimers();
    try {
      const w = windows();
      const main = createWindowOps(w.gate('main'));
      const other = createWindowOps(w.gate('win-3'));
      other.register('proposeNote', () => {
        throw new Error('boom');
      });
      other.install();
      vi.spyOn(console, 'warn').mockImplementation(() => {});
      expect(await main.perform('win-3', 'proposeNote', {})).toEqual({ ok: false, why: NO_ANSWER });
      const waiting = main.perform('win-3', 'noteStatus', {});
      await vi.advanceTimersByTimeAsync(14_999);
      const office = main.perform('win-3', 'office', {});
      await vi.advanceTimersByTimeAsync(1);
      expect(await waiting).toEqual({ found: false });
      await vi.advanceTimersByTimeAsync(59_998);
      let done = false;
      void office.then(() => (done = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(await office).toEqual({ ok: false, why: NO_ANSWER });
      // a window that is gone: the send fails and the fallback comes at once
      expect(await main.perform('win-9', 'showFile', {})).toEqual({ opened: false, why: NO_ANSWER });
    } finally {
      vi.useRealTimers();
      vi.restoreAllMocks();
    }
  });

  it("a late answer to the previous page load's request is not taken by the reloaded page", async () => {
    vi.useFakeTimers();
    try {
      const w = windows();
      const late: { id: string; from: string }[] = [];
      // holds its answers back, so they arrive after the sender has reloaded
      w.gate('win-2').listen<{ id: string; from: string }>('window-op', (r) => late.push(r));
      const before = createWindowOps(w.gate('main'));
      void before.perform('win-2', 'path', {});
      await vi.advanceTimersByTimeAsync(0);
      const reloaded = createWindowOps(w.gate('main'));
      const asked = reloaded.perform('win-2', 'path', {});
      await vi.advanceTimersByTimeAsync(0);
      expect(late).toHaveLength(2);
      expect(late[0]!.id).not.toBe(late[1]!.id);
      // the old page's answer arrives first and carries another route
      await w.gate('win-2').emitTo('main', 'window-op-done', { id: late[0]!.id, result: '/node/old' });
      await w.gate('win-2').emitTo('main', 'window-op-done', { id: late[1]!.id, result: '/toc' });
      await vi.advanceTimersByTimeAsync(0);
      expect(await asked).toBe('/toc');
    } finally {
      vi.useRealTimers();
    }
  });
});
