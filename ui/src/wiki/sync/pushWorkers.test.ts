// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import fc from 'fast-check';
import { EncodePool, type EncodeWorkerMaker } from './pushWorkers';
import { answerEncode, encodePartText, type EncodeRequest } from './partEncode';
import { emptyGlobal, emptyMeta, emptyShard, encodePart, partHash, type SyncPart } from './parts';
import { page, volume } from '../testing/syncFixtures';
import { nodePushWorkers, threadEncodeWorkers } from '../testing/nodePushWorkers';

let threads: EncodeWorkerMaker;
beforeAll(async () => {
  threads = await nodePushWorkers();
});

/** What the page's thread gives for a part: its name and the gzip of its JSON text. */
async function onPage(part: object): Promise<{ hash: string; bytes: string }> {
  return { hash: await partHash(part as SyncPart), bytes: Buffer.from(await encodePart(JSON.stringify(part))).toString('base64') };
}
const seen = (e: { hash: string; bytes: Uint8Array }) => ({ hash: e.hash, bytes: Buffer.from(e.bytes).toString('base64') });

/** `make` with its workers counted as made and as ended. */
function counted(make: EncodeWorkerMaker) {
  const w = { made: 0, ended: vi.fn() };
  const maker: EncodeWorkerMaker = (events) => {
    const worker = make(events);
    w.made++;
    return { post: worker.post, end: () => void (worker.end(), w.ended()) };
  };
  return { w, maker };
}

/** `make` with the requests posted to its workers counted. */
function posting(make: EncodeWorkerMaker) {
  const n = { posts: 0 };
  const maker: EncodeWorkerMaker = (events) => {
    const worker = make(events);
    return { post: (req) => void (n.posts++, worker.post(req)), end: worker.end };
  };
  return { n, maker };
}

/** Threads that run `source` instead of the encoding (a worker that dies or answers wrongly). */
const rogue = (source: string) => threadEncodeWorkers(`const { parentPort } = require('node:worker_threads');\n${source}`);

const parts: [string, object][] = [
  ['the empty global part', emptyGlobal()],
  ['an empty statistics part', emptyMeta('t_0001')],
  ['an empty shard', emptyShard('t_0001', 0, 6)],
  ['a shard of pages', { ...emptyShard('t_0001', 2, 6), nodes: [page('n_0002_bbbb', { bodyMd: 'ü 😀 \u2028 \ud800' }), page('n_0001_aaaa')] }],
  ['a global part', { ...emptyGlobal(), trees: [volume('t_0002'), volume('t_0001', { name: 'Zweite' })] }],
  ['odd members', { format: 1, nodes: [JSON.parse('{"__proto__":{"b":1,"a":2},"z":-0}'), { '10': 1, '2': [1e21, 1.5e-7], a: null }] }],
];

describe('part names and gzip on push workers', () => {
  let shared: EncodePool;
  let sent: ReturnType<typeof posting>;
  beforeAll(async () => {
    sent = posting(threads);
    shared = new EncodePool(sent.maker, 2);
    // Three at once: the page takes the first while the workers start, each worker one of the
    // others; once they have answered, every part goes to them.
    await Promise.all([0, 1, 2].map(() => shared.encode(JSON.stringify(emptyGlobal()))));
    expect(sent.n.posts).toBe(2);
  });
  afterAll(() => shared.end());

  it('gives the name and bytes the page gives, part by part', async () => {
    expect(seen(await encodePartText(JSON.stringify(emptyGlobal()))).hash).toBe('eb7ab95ddeec1264');
    const before = sent.n.posts;
    for (const [what, part] of parts) {
      const expected = await onPage(part);
      expect([what, seen(await encodePartText(JSON.stringify(part)))]).toEqual([what, expected]);
      expect([what, seen(await shared.encode(JSON.stringify(part)))]).toEqual([what, expected]);
    }
    expect(sent.n.posts - before).toBe(parts.length);
  });

  it('names any part of JSON records as the page names the part itself', async () => {
    const record = fc.dictionary(fc.oneof(fc.constantFrom('0', '10', 'id', 'B', 'toString', '__proto__'), fc.string()), fc.jsonValue({ maxDepth: 2 }), { maxKeys: 5 });
    const part = fc.record({ format: fc.constant(1), treeId: fc.string(), nodes: fc.array(record, { maxLength: 5 }), quizzes: fc.array(record, { maxLength: 2 }) });
    await fc.assert(fc.asyncProperty(part, async (p) => {
      const got = seen(await shared.encode(JSON.stringify(p)));
      expect(got).toEqual(await onPage(p));
    }), { numRuns: 150 });
  });

  it('answers many parts at once, each with its own', async () => {
    const many = Array.from({ length: 40 }, (_, k) => ({ ...emptyShard(`t_${k}`, k % 6, 6), nodes: [page(`n_${k}_aaaa`)] }));
    const got = await Promise.all(many.map(async (p) => seen(await shared.encode(JSON.stringify(p)))));
    expect(got).toEqual(await Promise.all(many.map(onPage)));
  });
});

describe('push workers that are starting', () => {
  it('leave one part at a time to the page until one of them answers, the rest waiting for them', async () => {
    const posted: EncodeRequest[] = [];
    let answer!: (reply: unknown) => void;
    const maker: EncodeWorkerMaker = (events) => {
      answer = events.answer;
      return { post: (req) => void posted.push(req), end: () => undefined };
    };
    const pool = new EncodePool(maker, 1);
    const texts = parts.map(([, p]) => JSON.stringify(p));
    const expected = await Promise.all(parts.map(([, p]) => onPage(p)));
    try {
      const first = pool.encode(texts[0]!);
      const second = pool.encode(texts[1]!);
      expect(posted.map((r) => r.text)).toEqual([texts[1]]);
      expect(seen(await first)).toEqual(expected[0]);
      // the worker has not answered yet and the page is free again: it takes the next one too
      const third = pool.encode(texts[2]!);
      expect(posted).toHaveLength(1);
      expect(seen(await third)).toEqual(expected[2]);
      answer(await answerEncode(posted[0]!));
      expect(seen(await second)).toEqual(expected[1]);
      // up now: the parts go to it, the page free or not
      const fourth = pool.encode(texts[3]!);
      const fifth = pool.encode(texts[4]!);
      expect(posted.map((r) => r.text)).toEqual([texts[1], texts[3], texts[4]]);
      answer(await answerEncode(posted[1]!));
      answer(await answerEncode(posted[2]!));
      expect([seen(await fourth), seen(await fifth)]).toEqual([expected[3], expected[4]]);
    } finally {
      pool.end();
    }
  });
});

describe('push workers that fail', () => {
  const text = JSON.stringify(parts[3]![1]);
  it.each([
    ['dies on its first request', rogue("parentPort.on('message', () => process.exit(3));")],
    ['throws', rogue("parentPort.on('message', () => { throw new Error('boom'); });")],
    ['answers another request', rogue("parentPort.on('message', (r) => parentPort.postMessage({ id: r.id + 1, ok: true, hash: '0123456789abcdef', bytes: new Uint8Array(1) }));")],
    ['answers a bad name', rogue("parentPort.on('message', (r) => parentPort.postMessage({ id: r.id, ok: true, hash: 'x', bytes: new Uint8Array(1) }));")],
    ['answers without bytes', rogue("parentPort.on('message', (r) => parentPort.postMessage({ id: r.id, ok: true, hash: '0123456789abcdef' }));")],
    ['answers a failure', rogue("parentPort.on('message', (r) => parentPort.postMessage({ id: r.id, ok: false, message: 'no' }));")],
    ['cannot be made', (() => { throw new Error('no workers here'); }) as EncodeWorkerMaker],
  ])('leave their parts to the page when a worker %s', async (_what, make) => {
    const { w, maker } = counted(make);
    const pool = new EncodePool(maker, 2);
    try {
      const got = await Promise.all([pool.encode(text), pool.encode(text), pool.encode(text)]);
      const expected = await onPage(parts[3]![1]);
      for (const g of got) expect(seen(g)).toEqual(expected);
      // every worker failed its part and was ended
      expect(pool.running).toBe(0);
      expect(w.ended).toHaveBeenCalledTimes(w.made);
    } finally {
      pool.end();
    }
  });

  it('ends its workers once idle, and starts them again for the next part', async () => {
    const { w, maker } = counted(threads);
    const pool = new EncodePool(maker, 2, 20);
    const ended = new Promise<void>((resolve) => {
      w.ended.mockImplementation(() => {
        if (w.ended.mock.calls.length === 2) resolve();
      });
    });
    pool.start();
    expect(pool.running).toBe(2);
    await pool.encode(text);
    await ended;
    expect(pool.running).toBe(0);
    expect(seen(await pool.encode(text))).toEqual(await onPage(parts[3]![1]));
    expect(w.made).toBe(4);
    pool.end();
  });
});
