/**
 * Downloaded parts checked off the page's thread: a small pool of workers that run the part check
 * (`partCheck.ts`) on the bytes they are handed and answer the text and the name. The pool starts
 * its workers when first asked and ends them once it has been idle for a while. A worker that
 * fails, dies or answers something else fails the part it held, as a failed check does.
 */
import { hashMismatch, type CheckReply, type CheckRequest, type CheckedText } from './partCheck';
import type { SyncPart } from './parts';

/** What a worker tells its pool. */
export interface CheckWorkerEvents {
  answer(reply: unknown): void;
  /** the worker failed or stopped; it takes no more requests */
  failed(message: string): void;
}

/** One check worker; `post` hands over the request's bytes (their buffer is transferred). */
export interface CheckWorker {
  post(req: CheckRequest): void;
  end(): void;
}

export type CheckWorkerMaker = (events: CheckWorkerEvents) => CheckWorker;

/** The program's workers: a module worker from the interface's own assets, no IPC in it. */
export const webCheckWorker: CheckWorkerMaker = (events) => {
  const worker = new Worker(new URL('./partCheck.worker.ts', import.meta.url), { type: 'module', name: 'part check' });
  worker.onmessage = (e: MessageEvent) => events.answer(e.data);
  worker.onmessageerror = () => events.failed('its answer could not be read');
  worker.onerror = (e: ErrorEvent) => {
    e.preventDefault();
    events.failed(e.message || 'the worker failed');
  };
  return { post: (req) => worker.postMessage(req, [req.bytes.buffer]), end: () => worker.terminate() };
};

/** The program's maker where the platform has workers, else none (parts are checked on the page's thread). */
export function platformCheckWorkers(): CheckWorkerMaker | null {
  return typeof Worker === 'function' ? webCheckWorker : null;
}

/** A worker may stay idle this long before the pool ends it. */
export const CHECK_IDLE_MS = 5_000;

/** Up to 4 workers, leaving one core to the page (4 where the platform does not tell). */
export function defaultCheckWorkerCount(): number {
  const cores = (globalThis as { navigator?: { hardwareConcurrency?: number } }).navigator?.hardwareConcurrency;
  return cores === undefined ? 4 : Math.max(1, Math.min(4, cores - 1));
}

interface Job { id: number; bytes: Uint8Array; resolve(t: CheckedText): void; reject(e: Error): void }
interface Lane { worker: CheckWorker; job: Job | null; gone: boolean }

const HASH = /^[0-9a-f]{16}$/;

/** Where the bytes can be handed over alone: a copy when they are a view into a larger buffer. */
function ownBuffer(bytes: Uint8Array): Uint8Array {
  return bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer ? bytes : bytes.slice();
}

export class CheckPool {
  private readonly lanes: Lane[] = [];
  private readonly queue: Job[] = [];
  private nextId = 0;
  private idleTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly make: CheckWorkerMaker,
    readonly size: number = defaultCheckWorkerCount(),
    readonly idleMs: number = CHECK_IDLE_MS,
  ) {}

  /** Workers running now. */
  get running(): number {
    return this.lanes.length;
  }

  /** Starts up to `count` workers ahead of the checks about to come. */
  start(count: number = this.size): void {
    while (this.lanes.length < Math.min(count, this.size)) this.lanes.push(this.startLane());
    this.pump();
  }

  /** The text and name of a part's bytes, worked out by a worker; the bytes are handed over. */
  check(bytes: Uint8Array): Promise<CheckedText> {
    return new Promise<CheckedText>((resolve, reject) => {
      this.queue.push({ id: this.nextId++, bytes: ownBuffer(bytes), resolve, reject });
      this.pump();
    });
  }

  /** Ends every worker now; checks still waiting fail. */
  end(): void {
    this.clearIdle();
    for (const lane of [...this.lanes]) this.drop(lane, 'the pool was ended');
    for (const job of this.queue.splice(0)) job.reject(new Error('part check: the pool was ended'));
  }

  private startLane(): Lane {
    const lane: Lane = { worker: null as unknown as CheckWorker, job: null, gone: false };
    lane.worker = this.make({
      answer: (reply) => {
        if (!lane.gone) this.answered(lane, reply);
      },
      failed: (message) => {
        if (!lane.gone) this.drop(lane, message);
        this.pump();
      },
    });
    return lane;
  }

  private answered(lane: Lane, reply: unknown): void {
    const job = lane.job;
    const r = reply as Partial<CheckReply> | null;
    if (!job || typeof r !== 'object' || r === null || r.id !== job.id) {
      this.drop(lane, 'it answered a request it was not given');
      this.pump();
      return;
    }
    lane.job = null;
    if (r.ok === true && typeof r.text === 'string' && typeof r.hash === 'string' && HASH.test(r.hash)) job.resolve({ text: r.text, hash: r.hash });
    else if (r.ok === false && typeof r.message === 'string') job.reject(new Error(r.message));
    else {
      job.reject(new Error('part check worker: a wrong answer'));
      this.drop(lane, 'a wrong answer');
    }
    this.pump();
  }

  /** Ends a worker; the part it held fails. */
  private drop(lane: Lane, message: string): void {
    lane.gone = true;
    const i = this.lanes.indexOf(lane);
    if (i >= 0) this.lanes.splice(i, 1);
    lane.job?.reject(new Error(`part check worker: ${message}`));
    lane.job = null;
    try {
      lane.worker.end();
    } catch {
      // already gone
    }
  }

  private pump(): void {
    while (this.queue.length > 0) {
      let lane = this.lanes.find((l) => l.job === null);
      if (!lane && this.lanes.length < this.size) {
        try {
          lane = this.startLane();
        } catch (e) {
          // No worker can be made: the waiting checks fail as a worker's failure would.
          const message = `part check worker: ${e instanceof Error ? e.message : String(e)}`;
          for (const job of this.queue.splice(0)) job.reject(new Error(message));
          break;
        }
        this.lanes.push(lane);
      }
      if (!lane) break;
      const job = this.queue.shift()!;
      lane.job = job;
      try {
        lane.worker.post({ id: job.id, bytes: job.bytes });
      } catch (e) {
        this.drop(lane, e instanceof Error ? e.message : String(e));
      }
    }
    this.clearIdle();
    if (this.lanes.length > 0 && this.queue.length === 0 && this.lanes.every((l) => l.job === null)) {
      this.idleTimer = setTimeout(() => {
        this.idleTimer = null;
        for (const lane of [...this.lanes]) this.drop(lane, 'idle');
      }, this.idleMs);
      (this.idleTimer as { unref?: () => void }).unref?.();
    }
  }

  private clearIdle(): void {
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = null;
  }
}

/** How a downloaded part is checked: its part and the text it came as, or a throw naming why not. */
export type PartCheck = (bytes: Uint8Array, expectedHash: string) => Promise<{ part: SyncPart; text: string }>;

/** The check on a pool's workers: the same answer the page's check gives, the text parsed here. */
export function workerCheck(pool: CheckPool): PartCheck {
  return async (bytes, expectedHash) => {
    const { text, hash } = await pool.check(bytes);
    if (hash !== expectedHash) throw hashMismatch(hash, expectedHash);
    return { part: JSON.parse(text) as SyncPart, text };
  };
}
