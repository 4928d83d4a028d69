// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { gzipSync } from 'fflate';
import { CheckPool, workerCheck, type CheckWorkerMaker } from './checkWorkers';
import { decodePartText, emptyGlobal, emptyShard, encodePart, isGlobalPart, partHash } from './parts';
import { PartCache } from './partCache';
import { verifiedDownload } from './partStore';
import { limiter } from './pool';
import { page } from '../testing/syncFixtures';
import { nodeCheckWorkers, threadCheckWorkers } from '../testing/nodeCheckWorkers';

let threads: CheckWorkerMaker;
beforeAll(async () => {
  threads = await nodeCheckWorkers();
});

/** What a check gives: the part and text, or the message it fails with. */
async function outcome(run: () => Promise<{ part: unknown; text: string }>): Promise<unknown> {
  try {
    const { part, text } = await run();
    return { part, text };
  } catch (e) {
    return { failed: (e as Error).message };
  }
}

/** A maker whose workers are made by `make`, each one counted and its end told. */
function watched(make: CheckWorkerMaker) {
  const w = { made: 0, ended: 0, onEnd: () => {} };
  const maker: CheckWorkerMaker = (events) => {
    w.made++;
    const worker = make(events);
    return {
      post: (req) => worker.post(req),
      end: () => {
        w.ended++;
        worker.end();
        w.onEnd();
      },
    };
  };
  return { w, maker };
}

/** Threads that run `source` instead of the check (a worker that dies or answers wrongly). */
const rogue = (source: string) => threadCheckWorkers(`const { parentPort } = require('node:worker_threads');\n${source}`);

describe('part check on workers', () => {
  const pool = () => new CheckPool(threads, 2);
  let shared: CheckPool;
  beforeAll(() => {
    shared = pool();
  });
  afterAll(() => shared.end());

  it('gives what the page check gives, part by part', async () => {
    const shard = { ...emptyShard('t_0001', 2, 6), nodes: [page('n_0001_aaaa', { bodyMd: 'ü 😀 \u2028' }), page('n_0002_bbbb')] };
    const shardBytes = await encodePart(JSON.stringify(shard));
    const flipped = shardBytes.slice();
    flipped[Math.floor(flipped.length / 2)]! ^= 0xff;
    const name = await partHash(shard);
    const cases: [string, Uint8Array, string][] = [
      ['a shard', shardBytes, name],
      ['the empty global part', gzipSync(new TextEncoder().encode(JSON.stringify(emptyGlobal()))), 'eb7ab95ddeec1264'],
      ['members in another order', gzipSync(new TextEncoder().encode(JSON.stringify({ ...shard, nodes: [...shard.nodes].reverse() }))), name],
      ['a wrong name', shardBytes, '0123456789abcdef'],
      ['corrupted bytes', flipped, name],
      ['cut short', shardBytes.subarray(0, shardBytes.length - 9), name],
      ['no gzip', new TextEncoder().encode(JSON.stringify(shard)), name],
      ['no bytes', new Uint8Array(), name],
      ['not JSON', gzipSync(new TextEncoder().encode('{"format":1,')), name],
      ['not UTF-8', gzipSync(new Uint8Array([0x7b, 0xff, 0x7d])), name],
      ['null', gzipSync(new TextEncoder().encode('null')), name],
    ];
    const check = workerCheck(shared);
    const seen: [string, unknown][] = [];
    for (const [what, bytes, hash] of cases) {
      const page = await outcome(() => decodePartText(bytes.slice(), hash));
      const worker = await outcome(() => check(bytes.slice(), hash));
      seen.push([what, worker]);
      expect([what, worker]).toEqual([what, page]);
    }
    // both ways of passing and of failing are in the table
    expect(seen.filter(([, o]) => 'part' in (o as object)).map(([w]) => w)).toEqual(['a shard', 'the empty global part', 'members in another order']);
    expect(seen.find(([w]) => w === 'a wrong name')![1]).toEqual({ failed: `part content hashes to ${name}, expected 0123456789abcdef` });
  });

  it('stops a gzip bomb at the cap in the worker', async () => {
    const member = gzipSync(new Uint8Array(1 << 20));
    const bomb = new Uint8Array(member.length * 129);
    for (let i = 0; i < 129; i++) bomb.set(member, i * member.length);
    expect(await outcome(() => workerCheck(shared)(bomb, 'eb7ab95ddeec1264'))).toEqual({ failed: 'part inflates past 134217728 bytes' });
  }, 60_000);

  it('checks many parts side by side, each answer to its own part', async () => {
    const parts = Array.from({ length: 12 }, (_, k) => ({ ...emptyShard('t_0001', k % 6, 6), nodes: [page(`n_${String(k).padStart(4, '0')}_aaaa`)] }));
    const answers = await Promise.all(parts.map(async (p) => workerCheck(shared)(await encodePart(JSON.stringify(p)), await partHash(p))));
    expect(answers.map((a) => a.part)).toEqual(parts);
    expect(shared.running).toBe(2);
  });

  it('starts no worker before the first check and ends them all once idle', async () => {
    const { w, maker } = watched(threads);
    const p = new CheckPool(maker, 3, 0);
    expect(w.made).toBe(0);
    const ended = new Promise<void>((r) => (w.onEnd = () => w.ended === w.made && r()));
    const part = emptyGlobal();
    await workerCheck(p)(await encodePart(JSON.stringify(part)), 'eb7ab95ddeec1264');
    expect(w.made).toBe(1);
    await ended;
    expect(p.running).toBe(0);
    // and starts again for the next one
    await workerCheck(p)(await encodePart(JSON.stringify(part)), 'eb7ab95ddeec1264');
    expect(w.made).toBe(2);
    p.end();
  });

  it('fails the part a worker held when it dies, and checks the next on a new worker', async () => {
    let n = 0;
    const { w, maker } = watched((events) => (n++ === 0 ? rogue("parentPort.on('message', () => process.exit(3));")(events) : threads(events)));
    const p = new CheckPool(maker, 1);
    const bytes = await encodePart(JSON.stringify(emptyGlobal()));
    await expect(workerCheck(p)(bytes.slice(), 'eb7ab95ddeec1264')).rejects.toThrow('part check worker: it stopped (exit code 3)');
    expect((await workerCheck(p)(bytes.slice(), 'eb7ab95ddeec1264')).part).toEqual(emptyGlobal());
    expect(w.made).toBe(2);
    p.end();
  });

  it.each([
    ['a text with no name', "parentPort.on('message', (r) => parentPort.postMessage({ id: r.id, ok: true, text: '{}' }));", 'part check worker: a wrong answer'],
    ['an answer to another request', "parentPort.on('message', (r) => parentPort.postMessage({ id: r.id + 1, ok: true, text: '{}', hash: 'eb7ab95ddeec1264' }));", 'part check worker: it answered a request it was not given'],
    ['a thrown error', "parentPort.on('message', () => { throw new Error('broken'); });", 'part check worker: broken'],
  ])('fails the part on %s and drops that worker', async (_what, source, message) => {
    const { w, maker } = watched(rogue(source));
    const p = new CheckPool(maker, 1);
    await expect(workerCheck(p)(await encodePart(JSON.stringify(emptyGlobal())), 'eb7ab95ddeec1264')).rejects.toThrow(message);
    await vi.waitFor(() => expect(w.ended).toBe(1));
    expect(p.running).toBe(0);
  });

  it('fails every waiting check when no worker can be made', async () => {
    const p = new CheckPool(() => {
      throw new Error('no workers here');
    }, 2);
    await expect(workerCheck(p)(new Uint8Array([1]), 'eb7ab95ddeec1264')).rejects.toThrow('part check worker: no workers here');
  });

  it('in a verified download: a part whose worker died is downloaded and checked again; a corrupt one fails as on the page', async () => {
    const part = { ...emptyGlobal(), sources: [{ id: 's_0001_aaaa', importedAt: '2026-07-14T08:00:00.000Z', summaryMd: 'x', updatedAt: '2026-07-14T08:00:00.000Z' }] };
    const hash = await partHash(part);
    const good = await encodePart(JSON.stringify(part));
    let downloads = 0;
    const store = { download: async () => (downloads++, good.slice()) };
    let n = 0;
    const p = new CheckPool((events) => (n++ === 0 ? rogue("parentPort.on('message', () => process.exit(1));")(events) : threads(events)), 1);
    const cache = new PartCache();
    expect(await verifiedDownload(store, cache, 'u/g.json.gz', hash, isGlobalPart, workerCheck(p))).toEqual(part);
    expect(downloads).toBe(2);
    expect(cache.isChecked('u/g.json.gz', JSON.stringify(part), hash)).toBe(true);

    const bad = { download: async () => gzipSync(new TextEncoder().encode('{"format":')) };
    const onPage = await verifiedDownload(bad, new PartCache(), 'u/g.json.gz', hash, isGlobalPart).catch((e: Error) => e);
    const onWorker = await verifiedDownload(bad, new PartCache(), 'u/g.json.gz', hash, isGlobalPart, workerCheck(p)).catch((e: Error) => e);
    expect(onWorker).toMatchObject({ name: 'ShardCorruptError', message: (onPage as Error).message });
    p.end();
  });
});

describe('limiter', () => {
  it('runs at most the limit at once, in the order asked, and passes failures through', async () => {
    const run = limiter(2);
    const started: number[] = [];
    const gates = new Map<number, () => void>();
    let running = 0;
    let peak = 0;
    const task = (n: number) => run(async () => {
      started.push(n);
      running++;
      peak = Math.max(peak, running);
      await new Promise<void>((r) => gates.set(n, r));
      running--;
      if (n === 2) throw new Error('two');
      return n;
    });
    const all = [1, 2, 3, 4].map((n) => task(n).catch((e: Error) => e.message));
    await vi.waitFor(() => expect(started).toEqual([1, 2]));
    gates.get(2)!();
    await vi.waitFor(() => expect(started).toEqual([1, 2, 3]));
    gates.get(1)!();
    await vi.waitFor(() => expect(started).toEqual([1, 2, 3, 4]));
    gates.get(3)!();
    gates.get(4)!();
    expect(await Promise.all(all)).toEqual([1, 'two', 3, 4]);
    expect(peak).toBe(2);
  });
});
