/**
 * The names and gzip of a push's parts worked out off the page's thread: a small pool of workers
 * that each take part texts as they are posted and answer their names and bytes. What a worker
 * cannot answer (it could not be made, it failed, died or answered something else) is worked out
 * on the page's thread instead, by the same code, so the push gets the same answer either way.
 */
import { defaultCheckWorkerCount } from './checkWorkers';
import { encodePartText, type EncodeRequest, type EncodedPart } from './partEncode';

/** What a push worker tells its pool. */
export interface EncodeWorkerEvents {
  answer(reply: unknown): void;
  /** the worker failed or stopped; it takes no more requests */
  failed(): void;
}

export interface EncodeWorker {
  post(req: EncodeRequest): void;
  end(): void;
}

export type EncodeWorkerMaker = (events: EncodeWorkerEvents) => EncodeWorker;

/** The program's workers: a module worker from the interface's own assets, no IPC in it. */
export const webEncodeWorker: EncodeWorkerMaker = (events) => {
  const worker = new Worker(new URL('./partEncode.worker.ts', import.meta.url), { type: 'module', name: 'part encode' });
  worker.onmessage = (e: MessageEvent) => events.answer(e.data);
  worker.onmessageerror = () => events.failed();
  worker.onerror = (e: ErrorEvent) => {
    e.preventDefault();
    events.failed();
  };
  return { post: (req) => worker.postMessage(req), end: () => worker.terminate() };
};

/** The program's maker where the platform has workers, else none (parts are named on the page's thread). */
export function platformEncodeWorkers(): EncodeWorkerMaker | null {
  return typeof Worker === 'function' ? webEncodeWorker : null;
}

/** A worker may stay idle this long before the pool ends it. */
export const ENCODE_IDLE_MS = 5_000;

const HASH = /^[0-9a-f]{16}$/;

interface Job { text: string; resolve(e: EncodedPart): void; reject(e: unknown): void }
interface Lane {
  worker: EncodeWorker; jobs: Map<number, Job>; gone: boolean;
  /** it has answered a part: it is up */
  ready: boolean;
}

export class EncodePool {
  private readonly lanes: Lane[] = [];
  private nextId = 0;
  private turn = 0;
  private idleTimer: ReturnType<typeof setTimeout> | null = null;
  /** set once no worker could be made: the page works everything out */
  private unmakeable = false;
  /** the page is working out a part while no worker is up */
  private pageBusy = false;

  constructor(
    private readonly make: EncodeWorkerMaker,
    readonly size: number = defaultCheckWorkerCount(),
    readonly idleMs: number = ENCODE_IDLE_MS,
  ) {}

  /** Workers running now. */
  get running(): number {
    return this.lanes.length;
  }

  /** Starts the workers ahead of the parts about to come. */
  start(): void {
    this.clearIdle();
    while (!this.unmakeable && this.lanes.length < this.size) {
      const lane = this.startLane();
      if (!lane) break;
      this.lanes.push(lane);
    }
    this.idleLater();
  }

  /**
   * The name and gzip of the part whose JSON text this is. While no worker has answered yet (they
   * are starting, which takes long on a busy machine), the page works out one part at a time
   * itself and the others wait for the workers.
   */
  encode(text: string): Promise<EncodedPart> {
    this.clearIdle();
    if (this.lanes.length < this.size) this.start();
    const lane = this.lanes.length > 0 ? this.lanes[this.turn++ % this.lanes.length]! : null;
    if (!lane) return this.onPage(text);
    if (!this.pageBusy && !this.lanes.some((l) => l.ready)) return this.whileStarting(text);
    return new Promise<EncodedPart>((resolve, reject) => {
      const id = this.nextId++;
      lane.jobs.set(id, { text, resolve, reject });
      try {
        lane.worker.post({ id, text });
      } catch {
        this.drop(lane);
      }
    });
  }

  /** Ends every worker now; what they held is worked out on the page. */
  end(): void {
    this.clearIdle();
    for (const lane of [...this.lanes]) this.drop(lane);
  }

  private onPage(text: string): Promise<EncodedPart> {
    return encodePartText(text);
  }

  private async whileStarting(text: string): Promise<EncodedPart> {
    this.pageBusy = true;
    try {
      return await this.onPage(text);
    } finally {
      this.pageBusy = false;
      this.idleLater();
    }
  }

  private startLane(): Lane | null {
    const lane: Lane = { worker: null as unknown as EncodeWorker, jobs: new Map(), gone: false, ready: false };
    try {
      lane.worker = this.make({
        answer: (reply) => {
          if (!lane.gone) this.answered(lane, reply);
        },
        failed: () => {
          if (!lane.gone) this.drop(lane);
        },
      });
    } catch {
      this.unmakeable = true;
      return null;
    }
    return lane;
  }

  private answered(lane: Lane, reply: unknown): void {
    const r = reply as { id?: unknown; ok?: unknown; hash?: unknown; bytes?: unknown } | null;
    const job = typeof r === 'object' && r !== null && typeof r.id === 'number' ? lane.jobs.get(r.id) : undefined;
    if (!job || r!.ok !== true || typeof r!.hash !== 'string' || !HASH.test(r!.hash) || !(r!.bytes instanceof Uint8Array)) {
      // A worker that answers something else is not trusted with the rest either.
      this.drop(lane);
      return;
    }
    lane.jobs.delete(r!.id as number);
    lane.ready = true;
    job.resolve({ hash: r!.hash, bytes: r!.bytes });
    this.idleLater();
  }

  /** Ends a worker; the parts it held are worked out on the page. */
  private drop(lane: Lane): void {
    lane.gone = true;
    const i = this.lanes.indexOf(lane);
    if (i >= 0) this.lanes.splice(i, 1);
    try {
      lane.worker.end();
    } catch {
      // already gone
    }
    for (const job of lane.jobs.values()) this.onPage(job.text).then(job.resolve, job.reject);
    lane.jobs.clear();
    this.idleLater();
  }

  private idleLater(): void {
    this.clearIdle();
    if (this.lanes.length === 0 || this.pageBusy || this.lanes.some((l) => l.jobs.size > 0)) return;
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      for (const lane of [...this.lanes]) this.drop(lane);
    }, this.idleMs);
    (this.idleTimer as { unref?: () => void }).unref?.();
  }

  private clearIdle(): void {
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = null;
  }
}
