// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { gzipSync } from 'fflate';
import {
  MAX_INFLATED_BYTES, cutDocument, decodePart, emptyGlobal, emptyMeta, emptyShard, encodePart, globalPath, gunzipText,
  headPaths, isGlobalPart, joinParts, metaPath, partHash, readHeadRow, shardOf, shardPath, type CutParts,
} from './parts';
import { ShardFormatError } from './errors';
import { PartCache } from './partCache';
import { cachedPart } from './partStore';
import { openPool, workerPool } from './pool';
import { canonicalDocument } from './normalForm';
import { doc, page, quiz, volume } from '../testing/syncFixtures';

const UID = '8d0f6c1e-0000-4000-8000-000000000001';

describe('part names and paths', () => {
  it('names the empty parts as every device does', async () => {
    const g = await partHash(emptyGlobal());
    expect(g).toBe('eb7ab95ddeec1264');
    expect(globalPath(UID, g)).toBe(`${UID}/g-eb7ab95ddeec1264.json.gz`);
    expect(shardPath(UID, 't_0001', 0, await partHash(emptyShard('t_0001', 0, 6)))).toBe(`${UID}/v/t_0001/0-5e7f0acd9f9befec.json.gz`);
    expect(metaPath(UID, 't_0001', await partHash(emptyMeta('t_0001')))).toBe(`${UID}/v/t_0001/meta-c771fd193c4de53d.json.gz`);
  });

  it('gives the same name to the same records in another order, another to one changed character', async () => {
    const a = { ...emptyShard('t_0001', 0, 6), nodes: [page('n_0001_aaaa'), page('n_0002_bbbb')] };
    const b = { ...a, nodes: [...a.nodes].reverse() };
    const c = { ...a, nodes: [page('n_0001_aaaa', { bodyMd: 'Body of n_0001_aaab' }), page('n_0002_bbbb')] };
    expect(await partHash(b)).toBe(await partHash(a));
    expect(await partHash(c)).not.toBe(await partHash(a));
  });

  it.each([
    [() => metaPath(UID, '../x', 'eb7ab95ddeec1264'), 'volume id not storable: ../x'],
    [() => shardPath(UID, 't_0001', 0, 'EB7AB95DDEEC1264'), 'bad part hash: EB7AB95DDEEC1264'],
    [() => headPaths(UID, { format: 1, global: 'eb7ab95ddeec1264', volumes: { t_0001: { K: 6, meta: 'eb7ab95ddeec1264', shards: [] } } }), 'volume t_0001: 0 shard hashes for K=6'],
  ])('refuses to build an unsafe path (%#)', (build, message) => {
    expect(build).toThrow(new ShardFormatError(message));
  });
});

describe('cut and join', () => {
  it('cuts a volume without pages into its meta and 6 empty shards, and joins back to the volume alone', () => {
    const d = doc({ trees: [volume('t_0001')] });
    const parts = cutDocument(d, 6);
    expect(parts.metas).toEqual([emptyMeta('t_0001')]);
    expect(parts.shards).toEqual([0, 1, 2, 3, 4, 5].map((k) => emptyShard('t_0001', k, 6)));
    expect(joinParts(parts)).toEqual(canonicalDocument(d));
  });

  it('places pages and their records in the shard of the page id, orphans under "_orphans"', () => {
    const d = doc({
      trees: [volume('t_0001'), volume('t_0002', { status: 'archived' })],
      nodes: [page('n_0001_aaaa'), page('n_0002_bbbb', { treeId: 't_0002' }), page('n_0003_cccc', { treeId: '' })],
      quizzes: [quiz('q1', 'n_0002_bbbb'), quiz('q2', 'n_0009_gone')],
      dailyStats: [{ id: '2026-07-14|', date: '2026-07-14', treeId: '', totalPages: 0, internalizedPages: 0, meanIntervalDays: 0, updatedAt: '2026-07-14T00:00:00.000Z' }],
    });
    const parts = cutDocument(d, (v) => (v === 't_0002' ? 3 : 6));
    const where = (pick: (s: CutParts['shards'][number]) => { id: string }[], id: string) =>
      parts.shards.filter((s) => pick(s).some((r) => r.id === id)).map((s) => `${s.treeId}/${s.k}/${s.K}`);
    expect(where((s) => s.nodes, 'n_0002_bbbb')).toEqual([`t_0002/${shardOf('n_0002_bbbb', 3)}/3`]);
    expect(where((s) => s.quizzes, 'q1')).toEqual([`t_0002/${shardOf('n_0002_bbbb', 3)}/3`]);
    expect(where((s) => s.quizzes, 'q2')).toEqual([`_orphans/${shardOf('n_0009_gone', 6)}/6`]);
    expect(where((s) => s.nodes, 'n_0003_cccc')).toEqual([`_orphans/${shardOf('n_0003_cccc', 6)}/6`]);
    expect(parts.metas.map((m) => [m.treeId, m.dailyStats.length])).toEqual([['_orphans', 1], ['t_0001', 0], ['t_0002', 0]]);
    expect(JSON.stringify(joinParts(parts))).toBe(JSON.stringify(canonicalDocument(d)));
  });

  it.each<[string, () => unknown, string]>([
    ['a volume named _orphans', () => cutDocument(doc({ trees: [volume('_orphans')] }), 6), 'a volume may not be named _orphans'],
    ['a shard count of 65', () => cutDocument(doc(), 65), 'invalid shard count 65 for volume t_0001'],
  ])('refuses to cut %s', (_, run, message) => {
    expect(run).toThrow(new ShardFormatError(message));
  });

  const base = () => cutDocument(doc(), 6);
  it.each<[string, (p: CutParts) => void, string]>([
    ['an unknown global format', (p) => { p.global.format = 2; }, 'global part: unknown format'],
    ['a shard of another format', (p) => { p.shards[2]!.format = 0; }, 'shard of t_0001: unknown format'],
    ['shards that disagree on K', (p) => { p.shards[1]!.K = 5; }, 'volume t_0001: shards disagree on K'],
    ['a duplicate shard', (p) => { p.shards[1]!.k = 0; }, 'volume t_0001: bad or duplicate shard 0'],
    ['a shard index out of range', (p) => { p.shards[1]!.k = 6; }, 'volume t_0001: bad or duplicate shard 6'],
    ['missing shards', (p) => { p.shards.splice(0, 2); }, 'volume t_0001: 2 of 6 shards missing'],
    ['a duplicate meta', (p) => { p.metas.push(emptyMeta('t_0001')); }, 'volume t_0001: duplicate meta'],
    ['a meta without shards', (p) => { p.metas.push(emptyMeta('t_0002')); }, 'volume t_0002: meta without its shards'],
    ['a meta of another format', (p) => { p.metas[0]!.format = 3; }, 'meta of t_0001: unknown format'],
  ])('refuses to join %s', (_, spoil, message) => {
    const p = base();
    spoil(p);
    expect(() => joinParts(p)).toThrow(new ShardFormatError(message));
  });
});

describe('gzip coding', () => {
  it.each(['the compression stream', 'the script gzip without one'])('round-trips a part and checks its name (%s)', async (way) => {
    if (way !== 'the compression stream') vi.stubGlobal('CompressionStream', undefined);
    const part = { ...emptyShard('t_0001', 0, 6), nodes: [page('n_0001_aaaa', { bodyMd: 'ü 😀' })] };
    const bytes = await encodePart(JSON.stringify(part));
    vi.unstubAllGlobals();
    expect([...bytes.subarray(0, 2)]).toEqual([0x1f, 0x8b]);
    const name = await partHash(part);
    expect(await decodePart(bytes, name)).toEqual(part);
    await expect(decodePart(bytes, 'eb7ab95ddeec1264')).rejects.toThrow(`part content hashes to ${name}, expected eb7ab95ddeec1264`);
  });

  it.each([
    ['an empty text', ''],
    ['a short text with multi-byte characters', '{"a":"ü 😀"}'],
    // over 1 MB: the stream answers in more than one chunk
    ['a text that comes out in several chunks', Array.from({ length: 300_000 }, (_, i) => String((i * 2654435761) % 1000)).join(',')],
  ])('codes %s to the very bytes of the platform gzip stream over its UTF-8', async (_, text) => {
    const reference = new Uint8Array(await new Response(new Blob([text]).stream().pipeThrough(new CompressionStream('gzip'))).arrayBuffer());
    const bytes = await encodePart(text);
    expect(bytes.length).toBe(reference.length);
    expect(Buffer.from(bytes).equals(Buffer.from(reference))).toBe(true);
    expect(gunzipText(bytes)).toBe(text);
  });

  it('inflates exactly up to the cap and refuses one byte more', () => {
    const bytes = gzipSync(new TextEncoder().encode('x'.repeat(100_000)));
    expect(gunzipText(bytes, 100_000)).toHaveLength(100_000);
    expect(() => gunzipText(bytes, 99_999)).toThrow(new ShardFormatError('part inflates past 99999 bytes'));
  });

  it('stops a gzip bomb at 134,217,728 bytes', () => {
    // 129 gzip members of 1 MiB of zeros each: 135 KB that inflate to 129 MiB
    const member = gzipSync(new Uint8Array(1 << 20));
    const bomb = new Uint8Array(member.length * 129);
    for (let i = 0; i < 129; i++) bomb.set(member, i * member.length);
    expect(MAX_INFLATED_BYTES).toBe(128 * (1 << 20));
    expect(() => gunzipText(bomb)).toThrow(new ShardFormatError('part inflates past 134217728 bytes'));
  }, 60_000);

  it('refuses bytes that are not gzip', () => {
    expect(() => gunzipText(new TextEncoder().encode('{"format":1}'))).toThrow();
    expect(() => gunzipText(new Uint8Array())).toThrow(ShardFormatError);
  });
});

describe('head rows', () => {
  const h = 'eb7ab95ddeec1264';
  const good = () => ({ version: '3', active_tree_id: 't_0001', parts: { format: 1, global: h, volumes: { t_0001: { K: 6, meta: h, shards: Array(6).fill(h) } } } });

  it('reads a good row, the version as a number', () => {
    expect(readHeadRow(UID, good())).toEqual({ uid: UID, version: 3, activeTreeId: 't_0001', parts: good().parts });
    expect(readHeadRow(UID, { ...good(), active_tree_id: undefined }).activeTreeId).toBeNull();
  });

  it.each<[string, (r: ReturnType<typeof good>) => void, string]>([
    ['version 0', (r) => { r.version = '0'; }, 'version 0'],
    ['a fractional version', (r) => { r.version = '1.5'; }, 'version 1.5'],
    ['another format', (r) => { r.parts.format = 2; }, 'format'],
    ['a short global hash', (r) => { r.parts.global = 'abc'; }, 'global hash'],
    ['a volume list', (r) => { (r.parts as { volumes: unknown }).volumes = []; }, 'volumes'],
    ['an unsafe volume id', (r) => { (r.parts.volumes as Record<string, unknown>)['a/b'] = r.parts.volumes.t_0001; }, 'volume id a/b'],
    ['K 0', (r) => { r.parts.volumes.t_0001.K = 0; }, 'K of t_0001'],
    ['a bad meta hash', (r) => { r.parts.volumes.t_0001.meta = 'x'; }, 'meta of t_0001'],
    ['5 shard hashes for K 6', (r) => { r.parts.volumes.t_0001.shards.pop(); }, 'shards of t_0001'],
    ['a numeric active volume', (r) => { (r as { active_tree_id: unknown }).active_tree_id = 7; }, 'active_tree_id'],
  ])('refuses %s', (_, spoil, item) => {
    const row = good();
    spoil(row);
    expect(() => readHeadRow(UID, row)).toThrow(new ShardFormatError(`kb_head of ${UID} unreadable: ${item}`));
  });
});

describe('part cache', () => {
  it('evicts the least recently used texts to fit and never stores one larger than its bound', () => {
    const c = new PartCache(10);
    c.set('a', 'aaaa');
    c.set('b', 'bbbb');
    expect(c.get('a')).toBe('aaaa');
    c.set('c', 'cccc');
    expect([c.has('a'), c.has('b'), c.has('c')]).toEqual([true, false, true]);
    c.set('d', 'x'.repeat(11));
    expect(c.has('d')).toBe(false);
    c.set('a', 'aaaaaa');
    expect(c.size).toBe(10);
  });

  it('hashes a cached part once, and checks again a text that changed under the same path', async () => {
    const c = new PartCache();
    const part = emptyGlobal();
    const hash = await partHash(part);
    const path = globalPath(UID, hash);
    c.set(path, JSON.stringify(part), hash);
    const hashing = vi.spyOn(crypto.subtle, 'digest');
    expect(await cachedPart(c, path, hash, isGlobalPart)).toEqual(part);
    expect(hashing).not.toHaveBeenCalled();
    // Another text under the path: checked against the name, refused, then no longer taken as checked.
    c.set(path, JSON.stringify({ ...part, trees: [volume('t_0001')] }));
    expect(await cachedPart(c, path, hash, isGlobalPart)).toBeNull();
    expect(hashing).toHaveBeenCalledTimes(1);
    c.set(path, JSON.stringify(part));
    expect(await cachedPart(c, path, hash, isGlobalPart)).toEqual(part);
    expect(await cachedPart(c, path, hash, isGlobalPart)).toEqual(part);
    expect(hashing).toHaveBeenCalledTimes(2);
    hashing.mockRestore();
  });
});

describe('open worker pool', () => {
  it('starts items as they are added, at most the limit at once, and settles on close', async () => {
    const done: number[] = [];
    let running = 0;
    let peak = 0;
    const gates = new Map<number, () => void>();
    const pool = openPool<number>(2, async (n) => {
      running++;
      peak = Math.max(peak, running);
      await new Promise<void>((r) => gates.set(n, r));
      running--;
      done.push(n);
    });
    pool.add(1);
    await vi.waitFor(() => expect(gates.has(1)).toBe(true));
    for (const n of [2, 3]) pool.add(n);
    await vi.waitFor(() => expect(gates.has(2)).toBe(true));
    expect(gates.has(3)).toBe(false);
    gates.get(1)!();
    await vi.waitFor(() => expect(gates.has(3)).toBe(true));
    const closed = pool.close();
    gates.get(3)!();
    gates.get(2)!();
    await closed;
    expect(done).toEqual([1, 3, 2]);
    expect(peak).toBe(2);
  });

  it('takes no more items after a failure and throws it on close', async () => {
    const started: number[] = [];
    const err = new Error('boom');
    const pool = openPool<number>(1, async (n) => {
      started.push(n);
      if (n === 1) throw err;
    });
    for (const n of [0, 1, 2, 3]) pool.add(n);
    await expect(pool.close()).rejects.toBe(err);
    expect(started).toEqual([0, 1]);
  });
});

describe('worker pool', () => {
  it('runs at most the limit at once and answers in item order', async () => {
    let running = 0;
    let peak = 0;
    const out = await workerPool([5, 1, 4, 2, 3], 2, async (n) => {
      running++;
      peak = Math.max(peak, running);
      await new Promise((r) => setTimeout(r, n));
      running--;
      return n * 10;
    });
    expect(out).toEqual([50, 10, 40, 20, 30]);
    expect(peak).toBe(2);
  });

  it('takes no more items after a failure and throws it once all workers stopped', async () => {
    const started: number[] = [];
    let running = 0;
    const err = new Error('boom');
    await expect(workerPool([0, 1, 2, 3, 4, 5], 2, async (n) => {
      started.push(n);
      running++;
      await Promise.resolve();
      running--;
      if (n === 1) throw err;
      return n;
    })).rejects.toBe(err);
    expect(running).toBe(0);
    expect(started).toEqual([0, 1, 2]);
  });
});
