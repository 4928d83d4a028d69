/**
 * Part check workers on Node worker threads, as the program's module workers: the worker's entry
 * bundled once per process (rolldown, as the interface's build bundles the program's worker) and
 * run with nothing else of the program.
 */
import { join } from 'node:path';
import { Worker } from 'node:worker_threads';
import type { CheckWorkerMaker } from '../sync/checkWorkers';

const scripts = new Map<string, Promise<string>>();

/** A worker entry of this folder bundled into one script, once per process. */
export function bundledWorker(entry: string): Promise<string> {
  let script = scripts.get(entry);
  if (!script) {
    script = (async () => {
      const { rolldown } = await import('rolldown');
      const bundle = await rolldown({ input: join(__dirname, entry), platform: 'node', logLevel: 'silent' });
      const { output } = await bundle.generate({ format: 'cjs' });
      await bundle.close();
      return output[0].code;
    })();
    scripts.set(entry, script);
  }
  return script;
}

/** A maker of check workers on worker threads, each running `code` (a script with `require`). */
export function threadCheckWorkers(code: string): CheckWorkerMaker {
  return (events) => {
    const worker = new Worker(code, { eval: true });
    worker.unref();
    let ended = false;
    worker.on('message', (m: unknown) => events.answer(m));
    worker.on('messageerror', () => events.failed('its answer could not be read'));
    worker.on('error', (e: Error) => events.failed(e.message));
    worker.on('exit', (exitCode: number) => {
      if (!ended) events.failed(`it stopped (exit code ${exitCode})`);
    });
    return {
      post: (req) => worker.postMessage(req, [req.bytes.buffer as ArrayBuffer]),
      end: () => {
        ended = true;
        void worker.terminate();
      },
    };
  };
}

/** A maker of check workers on worker threads running the program's check. */
export async function nodeCheckWorkers(): Promise<CheckWorkerMaker> {
  return threadCheckWorkers(await bundledWorker('partCheckNodeWorker.ts'));
}
