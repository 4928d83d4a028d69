// Keeps one window's saves orderly: one queue per workspace path, the drafts of what could not
// be saved, gone marks, generations that make saves of deleted or moved files no-ops, a pause
// that holds every write, a flush of everything and the gate of tab changes.
import { isAtOrUnder } from '../files/names';

export type Timers = {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
};

export type CoordinationDeps = {
  /** The workspace this window's interface has open (the one a job is queued for). */
  workspace: () => string | null;
  /** Asks the native side which workspace is open now; used for jobs that waited on a pause. */
  openWorkspace: () => Promise<string | null>;
  /** The wiki data layer's page-write flush; absent, nothing. */
  flushPages?: () => Promise<void>;
  timers?: Timers;
};

export type Leaver = { pending: () => boolean; leave: () => Promise<unknown> | unknown };

export type JobOptions = {
  /** Runs instead of the job when its workspace is no longer the open one (keep a draft). */
  onStale?: () => void;
};

export const PAUSE_LIMIT_MS = 10_000;
export const LEAVE_LIMIT_MS = 20_000;

const realTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

const swallow = (p: Promise<unknown>) => p.then(
  () => undefined,
  () => undefined,
);

export type SaveCoordination = ReturnType<typeof createSaveCoordination>;

export function createSaveCoordination(deps: CoordinationDeps) {
  const timers = deps.timers ?? realTimers;
  const queue = new Map<string, Promise<unknown>>();
  const counts = new Map<string, number>();
  const failedWrites = new Set<string>();
  const drafts = new Map<string, string>();
  const gone = new Set<string>();
  const generations = new Map<string, number>();
  const flushers = new Set<() => unknown>();
  const leavers = new Set<Leaver>();
  let pause: Promise<void> | null = null;
  let tabChain: Promise<void> = Promise.resolve();
  let tabChangesRunning = 0;

  const wait = (ms: number) => new Promise<void>((resolve) => timers.setTimeout(resolve, ms));

  // A job queued in one workspace writes nothing once another is open (a switch went ahead
  // while it waited): it only keeps its draft.
  async function staleAfterPause(workspace: string | null, path: string): Promise<boolean> {
    if (path.startsWith('ext:')) return false;
    try {
      return (await deps.openWorkspace()) !== workspace;
    } catch {
      return true;
    }
  }

  function enqueueWrite<T>(path: string, job: () => Promise<T>, options: JobOptions = {}): Promise<T | undefined> {
    const workspace = deps.workspace();
    const previous = queue.get(path) ?? Promise.resolve();
    const run = swallow(previous).then(async () => {
      const held = pause;
      if (held) {
        await held;
        if (await staleAfterPause(workspace, path)) {
          options.onStale?.();
          return undefined;
        }
      }
      return job();
    });
    const counted = run.then(
      (value) => {
        counts.set(path, (counts.get(path) ?? 0) + 1);
        failedWrites.delete(path);
        return value;
      },
      (error: unknown) => {
        counts.set(path, (counts.get(path) ?? 0) + 1);
        failedWrites.add(path);
        throw error;
      },
    );
    queue.set(path, counted);
    const settle = () => {
      if (queue.get(path) === counted) queue.delete(path);
    };
    counted.then(settle, settle);
    return counted;
  }

  const whenWritten = (path: string): Promise<void> => swallow(queue.get(path) ?? Promise.resolve());
  /** Whether a write of the path is queued or running. */
  const writing = (path: string): boolean => queue.has(path);

  async function whenWrittenUnder(path: string): Promise<void> {
    const jobs = [...queue.entries()].filter(([p]) => path === '' || isAtOrUnder(p, path)).map(([, job]) => job);
    await Promise.all(jobs.map(swallow));
  }

  const writeCount = (path: string) => counts.get(path) ?? 0;

  function writeCountUnder(path: string): number {
    let sum = 0;
    for (const [p, n] of counts) if (path === '' || isAtOrUnder(p, path)) sum += n;
    return sum;
  }

  function generationOf(path: string): number {
    let sum = generations.get(path) ?? 0;
    for (let cut = path.indexOf('/'); cut >= 0; cut = path.indexOf('/', cut + 1)) {
      sum += generations.get(path.slice(0, cut)) ?? 0;
    }
    return sum;
  }

  function bumpGeneration(path: string): void {
    generations.set(path, (generations.get(path) ?? 0) + 1);
    for (const set of [gone, failedWrites]) for (const p of [...set]) if (isAtOrUnder(p, path)) set.delete(p);
    for (const p of [...drafts.keys()]) if (isAtOrUnder(p, path)) drafts.delete(p);
  }

  function pauseWrites(limit = PAUSE_LIMIT_MS): () => void {
    let release = () => {};
    const held = new Promise<void>((resolve) => {
      const timer = timers.setTimeout(() => release(), limit);
      release = () => {
        timers.clearTimeout(timer);
        if (pause === held) pause = null;
        resolve();
      };
    });
    pause = held;
    return release;
  }

  function register<T>(set: Set<T>, item: T): () => void {
    set.add(item);
    return () => void set.delete(item);
  }

  async function callFlushers(): Promise<void> {
    await Promise.all(
      [...flushers].map((flush) => {
        return swallow(attempt(flush));
      }),
    );
  }

  async function flushAll(): Promise<boolean> {
    await callFlushers();
    // A job may queue another; wait until nothing is left (bounded, a busy editor cannot hold this).
    for (let round = 0; round < 5 && queue.size > 0; round++) await Promise.all([...queue.values()].map(swallow));
    return failedWrites.size === 0 && drafts.size === 0;
  }

  async function flushAllAndPages(): Promise<boolean> {
    const saved = await flushAll();
    await deps.flushPages?.().catch(() => {});
    return saved;
  }

  async function unsavedUnder(...paths: string[]): Promise<string | null> {
    await callFlushers();
    await Promise.all(paths.map(whenWrittenUnder));
    const under = (p: string) => paths.some((root) => isAtOrUnder(p, root));
    for (const p of failedWrites) if (under(p)) return p;
    for (const p of drafts.keys()) if (under(p)) return p;
    return null;
  }

  function runTabChange(change: () => unknown): Promise<void> {
    const pending = [...leavers].filter((l) => {
      try {
        return l.pending();
      } catch {
        return false;
      }
    });
    const guarded = () => swallowLogged(attempt(change), '[sources] tab change failed');
    let run: Promise<void>;
    if (pending.length === 0 && tabChangesRunning === 0) {
      // Nothing to wait for: the change happens now, in this task.
      run = guarded();
    } else {
      const leaving = Promise.all(
        pending.map((l) => swallowLogged(attempt(l.leave), '[sources] not saved before leaving')),
      );
      const previous = tabChain;
      run = Promise.all([Promise.race([leaving, wait(LEAVE_LIMIT_MS)]), previous]).then(guarded);
    }
    tabChangesRunning++;
    const done = run.then(() => void tabChangesRunning--);
    tabChain = done;
    return done;
  }

  return {
    enqueueWrite,
    whenWritten,
    writing,
    whenWrittenUnder,
    writeCount,
    writeCountUnder,
    hasFailed: (path: string) => failedWrites.has(path),
    setDraft: (path: string, content: string) => void drafts.set(path, content),
    getDraft: (path: string) => drafts.get(path),
    clearDraft: (path: string) => void drafts.delete(path),
    markGone: (path: string, on: boolean) => void (on ? gone.add(path) : gone.delete(path)),
    isGone: (path: string) => gone.has(path),
    goneWithDraft: (path: string) => gone.has(path) && drafts.has(path),
    generationOf,
    bumpGeneration,
    pauseWrites,
    registerFlusher: (flush: () => unknown) => register(flushers, flush),
    registerLeaver: (leaver: Leaver) => register(leavers, leaver),
    flushAll,
    flushAllAndPages,
    unsavedUnder,
    runTabChange,
  };
}

// Calls fn now; a throw becomes a rejected promise.
function attempt(fn: () => unknown): Promise<unknown> {
  try {
    return Promise.resolve(fn());
  } catch (error) {
    return Promise.reject(error);
  }
}

function swallowLogged(p: Promise<unknown>, message: string): Promise<void> {
  return p.then(
    () => undefined,
    (error: unknown) => console.warn(message, error),
  );
}
