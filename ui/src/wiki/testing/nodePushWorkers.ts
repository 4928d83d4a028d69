/**
 * Push workers on Node worker threads, as the program's module workers: the worker's entry
 * bundled once per process and run with nothing else of the program.
 */
import { Worker } from 'node:worker_threads';
import type { EncodeWorkerMaker } from '../sync/pushWorkers';
import { bundledWorker } from './nodeCheckWorkers';

/** A maker of push workers on worker threads, each running `code` (a script with `require`). */
export function threadEncodeWorkers(code: string): EncodeWorkerMaker {
  return (events) => {
    const worker = new Worker(code, { eval: true });
    worker.unref();
    let ended = false;
    worker.on('message', (m: unknown) => events.answer(m));
    worker.on('messageerror', () => events.failed());
    worker.on('error', () => events.failed());
    worker.on('exit', () => {
      if (!ended) events.failed();
    });
    return {
      post: (req) => worker.postMessage(req),
      end: () => {
        ended = true;
        void worker.terminate();
      },
    };
  };
}

/** A maker of push workers on worker threads running the program's part encoding. */
export async function nodePushWorkers(): Promise<EncodeWorkerMaker> {
  return threadEncodeWorkers(await bundledWorker('partEncodeNodeWorker.ts'));
}
