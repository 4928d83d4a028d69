// How the windows agree: close answers of extra windows, the flush before quitting, the
// workspace-switch handshake. Each window runs one instance; they meet only through events.
import { createStore, type Store } from '../../shared/store';
import type { SaveCoordinator } from '../registry';

export type ProtocolGate = {
  labels(): Promise<string[]>;
  emit(event: string, payload: unknown): Promise<void>;
  listen<T>(event: string, handler: (payload: T) => void): () => void;
  keepOpen(): Promise<unknown>;
  close(): Promise<unknown>;
  quit(): Promise<unknown>;
};

export type ProtocolDeps = {
  label: string;
  gate: ProtocolGate;
  saves: () => SaveCoordinator;
  flushPageWrites: () => Promise<void>;
  reload: () => void;
  now?: () => number;
};

export const PREPARE_ANSWER_MS = 3000;
export const QUIT_FLUSH_MS = 6000;
export const CLOSE_AGAIN_MS = 10000;
export const PAGE_FLUSH_MS = 2000;

type Prepared = { id: string; from: string; ok: boolean };
type From = { from: string };

export type WindowProtocol = {
  isMain: boolean;
  closeRefused: Store<{ refused: boolean }>;
  dismissCloseRefused(): void;
  handleWindowClosing(): Promise<void>;
  quitAfterFlush(action: () => Promise<unknown>): Promise<void>;
  switchWorkspace<T>(action: () => Promise<T>): Promise<T | 'unsaved'>;
  /** Installs the listeners of this window; returns their removal. */
  install(): () => void;
};

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function createWindowProtocol(deps: ProtocolDeps): WindowProtocol {
  const { label, gate } = deps;
  const now = deps.now ?? Date.now;
  const isMain = label === 'main';
  const closeRefused = createStore({ refused: false });
  let lastRefusal: number | null = null;
  let quitting: Promise<void> | null = null;

  const makeId = () => `${label}:${now()}:${Math.random().toString(36).slice(2, 10)}`;
  const flushAllAndPages = () => deps.saves().flushAllAndPages().catch(() => false);
  const otherWindows = async () => (await gate.labels()).filter((l) => l !== label);

  function cancelSwitch(): void {
    deps.saves().releasePause();
    gate.emit('workspace-cancel', { from: label }).catch(() => {});
  }

  async function flushAllWindows(): Promise<void> {
    const others = await otherWindows().catch(() => [] as string[]);
    const id = makeId();
    const answered = new Set<string>();
    let wake = () => {};
    const stop = gate.listen<Prepared>('workspace-prepared', (p) => {
      if (p?.id !== id || !others.includes(p.from)) return;
      answered.add(p.from);
      wake();
    });
    try {
      const deadline = sleep(QUIT_FLUSH_MS);
      let waitOthers = others.length > 0;
      if (waitOthers) await gate.emit('workspace-prepare', { id, from: label }).catch(() => (waitOthers = false));
      const all = new Promise<void>((resolve) => {
        wake = () => answered.size >= others.length && resolve();
        if (!waitOthers) resolve();
        else wake();
      });
      await Promise.race([Promise.all([flushAllAndPages(), all]), deadline]);
    } finally {
      stop();
    }
    deps.saves().pauseWrites();
  }

  async function prepareWindows(): Promise<boolean> {
    if (!(await flushAllAndPages())) return false;
    let others: string[];
    try {
      others = await otherWindows();
    } catch {
      return false;
    }
    if (others.length === 0) {
      deps.saves().pauseWrites();
      return true;
    }
    const id = makeId();
    const yes = new Set<string>();
    let settle: (ok: boolean) => void = () => {};
    const outcome = new Promise<boolean>((resolve) => (settle = resolve));
    const stop = gate.listen<Prepared>('workspace-prepared', (p) => {
      if (p?.id !== id || !others.includes(p.from)) return;
      if (p.ok !== true) settle(false);
      else if (yes.add(p.from).size === others.length) settle(true);
    });
    let ok: boolean;
    try {
      const sent = await gate.emit('workspace-prepare', { id, from: label }).then(
        () => true,
        () => false,
      );
      ok = sent && (await Promise.race([outcome, sleep(PREPARE_ANSWER_MS).then(() => false)]));
    } finally {
      stop();
    }
    if (ok) deps.saves().pauseWrites();
    else cancelSwitch();
    return ok;
  }

  async function announceSwitch(): Promise<void> {
    await Promise.race([deps.flushPageWrites().catch(() => {}), sleep(PAGE_FLUSH_MS)]);
    await gate.emit('workspace-switched', { from: label }).catch(() => {});
    deps.reload();
  }

  return {
    isMain,
    closeRefused,
    dismissCloseRefused: () => closeRefused.set({ refused: false }),

    async handleWindowClosing() {
      const [saved] = await Promise.all([
        deps.saves().flushAll().catch(() => false),
        deps.flushPageWrites().catch(() => {}),
      ]);
      const t = now();
      if (!saved && (lastRefusal === null || t - lastRefusal >= CLOSE_AGAIN_MS)) {
        lastRefusal = t;
        gate.keepOpen().catch(() => {});
        closeRefused.set({ refused: true });
        return;
      }
      gate.close().catch(() => {});
    },

    quitAfterFlush(action) {
      if (quitting) return quitting;
      quitting = (async () => {
        try {
          await flushAllWindows();
          await action();
        } finally {
          cancelSwitch();
          quitting = null;
        }
      })();
      return quitting;
    },

    async switchWorkspace(action) {
      if (!(await prepareWindows())) return 'unsaved';
      let result;
      try {
        result = await action();
      } catch (e) {
        cancelSwitch();
        throw e;
      }
      if (result !== null && typeof result === 'object') {
        await announceSwitch();
        return result;
      }
      cancelSwitch();
      return result;
    },

    install() {
      const offs = [
        gate.listen<Prepared>('workspace-prepare', async (p) => {
          if (!p || p.from === label) return;
          const ok = await flushAllAndPages();
          if (ok) deps.saves().pauseWrites();
          gate.emit('workspace-prepared', { id: p.id, from: label, ok }).catch(() => {});
        }),
        gate.listen<From>('workspace-cancel', (p) => {
          if (p?.from !== label) deps.saves().releasePause();
        }),
        gate.listen<From>('workspace-switched', (p) => {
          if (p?.from !== label) deps.reload();
        }),
      ];
      if (isMain) {
        offs.push(
          gate.listen('app-quit', () => {
            this.quitAfterFlush(() => gate.quit()).catch((e) => console.warn('[window] quit failed', e));
          }),
        );
      } else {
        offs.push(gate.listen('window-closing', () => void this.handleWindowClosing()));
      }
      return () => offs.forEach((off) => off());
    },
  };
}
