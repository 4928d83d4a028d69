/**
 * Runs a task over items with at most `limit` at once; stops taking items after the first
 * failure and throws it once every worker has stopped. Results come back in item order.
 */
export async function workerPool<T, R>(items: readonly T[], limit: number, task: (item: T, index: number) => Promise<R>): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  let failure: { error: unknown } | null = null;
  const worker = async () => {
    while (next < items.length && !failure) {
      const i = next++;
      try {
        results[i] = await task(items[i]!, i);
      } catch (error) {
        failure ??= { error };
      }
    }
  };
  const count = Math.max(1, Math.min(limit, items.length));
  await Promise.all(Array.from({ length: count }, worker));
  if (failure) throw (failure as { error: unknown }).error;
  return results;
}

/** A worker pool whose items arrive over time (`add`) until `close`. */
export interface OpenPool<T> {
  add(item: T): void;
  /** no more items: settles once every worker has stopped, throwing the first failure */
  close(): Promise<void>;
}

/**
 * As `workerPool`, but the workers start at once and take items as they are added: the first
 * `limit` items run while later ones are still being made.
 */
export function openPool<T>(limit: number, task: (item: T) => Promise<void>): OpenPool<T> {
  const items: T[] = [];
  let next = 0;
  let closed = false;
  let failure: { error: unknown } | null = null;
  let waiting: (() => void)[] = [];
  const wake = () => {
    const w = waiting;
    waiting = [];
    for (const f of w) f();
  };
  const worker = async () => {
    while (!failure) {
      if (next < items.length) {
        const item = items[next++]!;
        try {
          await task(item);
        } catch (error) {
          failure ??= { error };
        }
      } else if (closed) return;
      else await new Promise<void>((r) => waiting.push(r));
    }
  };
  const done = Promise.all(Array.from({ length: Math.max(1, limit) }, worker));
  return {
    add(item) {
      items.push(item);
      wake();
    },
    async close() {
      closed = true;
      wake();
      await done;
      if (failure) throw (failure as { error: unknown }).error;
    },
  };
}

/** Runs tasks with at most `limit` at once, in the order they were asked for. */
export function limiter(limit: number): <R>(task: () => Promise<R>) => Promise<R> {
  let running = 0;
  const waiting: (() => void)[] = [];
  return async (task) => {
    if (running >= Math.max(1, limit)) await new Promise<void>((r) => waiting.push(r));
    else running++;
    try {
      return await task();
    } finally {
      // the slot passes straight to the next waiting task
      const next = waiting.shift();
      if (next) next();
      else running--;
    }
  };
}
