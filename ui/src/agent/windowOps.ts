// Window operations: a tool action that must run in another app window travels there as
// "window-op" {id, from, op, args} and comes back as "window-op-done" {id, result}. The MCP tool
// server runs the same registry locally for its own window.
import { emitTo, listen } from '../desktop/transport';

export const WINDOW_OP = 'window-op';
export const WINDOW_OP_DONE = 'window-op-done';
export const NO_ANSWER = 'The Varzo window this conversation is in did not answer (it may have been closed).';
const WAIT_MS = 15_000;
const OFFICE_WAIT_MS = 60_000;

export type WindowOpRequest = { id: string; from: string; op: string; args: unknown };
export type WindowOpDone = { id: string; result: unknown };

type Entry = { run: (args: unknown) => Promise<unknown> | unknown; fallback: () => unknown };

export type WindowOpsGate = {
  label: string;
  listen<T>(event: string, handler: (payload: T) => void): () => void;
  emitTo(target: string, event: string, payload: unknown): Promise<void>;
  /** Names this page load in request ids; random unless given. */
  pageId?: string;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
};

const FALLBACKS: Record<string, () => unknown> = {
  path: () => null,
  open: () => ({ status: 'failed', why: NO_ANSWER }),
  showFile: () => ({ opened: false, why: NO_ANSWER }),
  proposeNote: () => ({ ok: false, why: NO_ANSWER }),
  noteStatus: () => ({ found: false }),
  office: () => ({ ok: false, why: NO_ANSWER }),
};

export type WindowOps = ReturnType<typeof createWindowOps>;

export function createWindowOps(gate: WindowOpsGate) {
  const ops = new Map<string, Entry>();
  let counter = 0;
  let installed: (() => void) | null = null;
  // A late answer to a request of an earlier page load must not match a request of this one.
  const pageId = gate.pageId ?? randomPageId();
  const later = gate.setTimeout ?? ((fn: () => void, ms: number) => setTimeout(fn, ms));
  const cancel = gate.clearTimeout ?? ((h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const fallbackOf = (op: string) => ops.get(op)?.fallback ?? FALLBACKS[op] ?? (() => null);

  /** Runs a registered operation here; a failure gives its fallback. */
  async function runHere(op: string, args: unknown): Promise<unknown> {
    const entry = ops.get(op);
    if (!entry) return fallbackOf(op)();
    try {
      return await entry.run(args);
    } catch (error) {
      console.warn('[agent] window operation failed', op, error);
      return entry.fallback();
    }
  }

  return {
    /** Registers an operation this window performs; answers the unregistering. */
    register(op: string, run: Entry['run'], fallback: Entry['fallback'] = FALLBACKS[op] ?? (() => null)): () => void {
      const entry = { run, fallback };
      ops.set(op, entry);
      return () => {
        if (ops.get(op) === entry) ops.delete(op);
      };
    },

    /** Answers other windows' requests for registered operations; answers the unlistening. */
    install(): () => void {
      if (installed) return installed;
      const stop = gate.listen<WindowOpRequest>(WINDOW_OP, (request) => {
        if (!request || typeof request.id !== 'string' || typeof request.from !== 'string' || !ops.has(request.op)) return;
        void runHere(request.op, request.args).then((result) =>
          gate.emitTo(request.from, WINDOW_OP_DONE, { id: request.id, result } satisfies WindowOpDone).catch(() => {}),
        );
      });
      installed = () => {
        stop();
        installed = null;
      };
      return installed;
    },

    runHere,

    /** Performs an operation in the window `target` (here when it is none or this one). */
    perform(target: string | null, op: string, args: unknown): Promise<unknown> {
      if (target === null || target === gate.label) return runHere(op, args);
      const id = `${gate.label}:${pageId}:${++counter}`;
      return new Promise((resolve) => {
        let settled = false;
        const finish = (result: unknown) => {
          if (settled) return;
          settled = true;
          stop();
          cancel(timer);
          resolve(result);
        };
        const stop = gate.listen<WindowOpDone>(WINDOW_OP_DONE, (done) => {
          if (done && done.id === id) finish(done.result);
        });
        const timer = later(() => finish(fallbackOf(op)()), op === 'office' ? OFFICE_WAIT_MS : WAIT_MS);
        gate.emitTo(target, WINDOW_OP, { id, from: gate.label, op, args } satisfies WindowOpRequest).catch(() => finish(fallbackOf(op)()));
      });
    },
  };
}

function randomPageId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

let shared: WindowOps | null = null;

/** This window's operations over the native events. */
export function windowOps(label: string): WindowOps {
  shared ??= createWindowOps({ label, listen: (event, handler) => listen(event, handler), emitTo: (target, event, payload) => emitTo(target, event, payload) });
  return shared;
}
