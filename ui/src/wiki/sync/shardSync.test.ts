// @vitest-environment node
import { readFileSync, readdirSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useStandin } from '../testing/accountStandin';
import { createHome, type Home, type HomeOptions } from '../testing/syncHome';
import { day, page, quiz, volume, T } from '../testing/syncFixtures';
import { CloudBackupTooLargeError, ShardMissingError } from './errors';
import { emptyShard, headPaths, readHeadRow, shardOf, type Head } from './parts';
import { pull, push, reclaim, sameRecords } from './shardSync';
import { allDirty } from './slice';
import type { CheckWorkerMaker } from './checkWorkers';
import { nodeCheckWorkers } from '../testing/nodeCheckWorkers';

// Real servers and databases: generous under a loaded machine.
vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

const box = useStandin();
const homes: Home[] = [];
afterEach(async () => {
  for (const h of homes.splice(0)) await h.dispose();
});
async function home(email = 'sync@example.test', options: HomeOptions = {}) {
  const h = await createHome(box.s, email, options);
  homes.push(h);
  return h;
}
async function headOf(h: Home): Promise<Head> {
  return readHeadRow(h.uid, (await h.cloud.readHead(h.uid))!);
}
const text = async (h: Home) => JSON.stringify(await h.document());
const P1 = 'n_0001_aaaa';
const P2 = 'n_0002_bbbb';

describe('shard sync between two homes', () => {
  it('pushes a first head and brings a second home to the same copy, changing one shard for one edit', async () => {
    const a = await home();
    await a.writePage(page(P1));
    await a.writePage(page(P2));
    expect(await a.sync.sync()).toBe('done');
    const b = await home();
    expect(await b.sync.sync()).toBe('done');
    expect(await a.sync.sync()).toBe('done');
    expect(await text(b)).toBe(await text(a));
    const before = await headOf(a);

    await a.writePage(page(P1, { bodyMd: 'edited', updatedAt: T('10:00') }));
    box.s.admin.clearRequests();
    expect(await a.sync.sync()).toBe('done');
    const uploads = box.s.admin.requests().filter((r) => r.op === 'storage.upload');
    expect(uploads.length).toBe(1);
    const after = await headOf(a);
    const changed = headPaths(a.uid, after.parts).filter((p) => !headPaths(a.uid, before.parts).includes(p));
    expect(changed).toHaveLength(1);
    // b reads its local slice once, only the changed shard: the rows its apply wrote do not come back as local changes
    const readSlice = b.sync.ctx.readSlice;
    const slices: unknown[] = [];
    b.sync.ctx.readSlice = (req) => {
      slices.push(req);
      return readSlice(req);
    };
    box.s.admin.clearRequests();
    expect(await b.sync.sync()).toBe('done');
    expect(slices).toEqual([{ whole: [], shards: new Map([['t_0001', [shardOf(P1, 6)]]]), look: ['t_0001'], stats: ['t_0001'] }]);
    // the pull takes the head its sync read: one head read, one signed address, one download
    expect(box.s.admin.requests().map((r) => r.op)).toEqual(['rest.select:kb_head', 'storage.sign', 'storage.download']);
    expect((await b.document()).nodes.find((n) => n.id === P1)?.bodyMd).toBe('edited');
    expect(await b.sync.ctx.readDirty()).toMatchObject({ dirty: { all: false, shards: new Map() } });
  });

  it('reads the statistics of the changed and new volumes alone for a shard push, and commits the parts a whole push names', async () => {
    const a = await home('stats@example.test');
    await a.repo.upsertTree(volume('t_0002', { status: 'archived', name: 'Shelf' }));
    await a.writePage(page(P1));
    await a.writePage(page(P2, { treeId: 't_0002' }));
    for (const v of ['t_0001', 't_0002', '']) await a.repo.upsertDailyStat(day('2026-07-14', v));
    expect(await a.sync.sync()).toBe('done');
    // a page of one volume, a day record of another, a new volume with its own, and one of no volume
    await a.writePage(page(P1, { bodyMd: 'edited', updatedAt: T('10:00') }));
    await a.repo.upsertDailyStat(day('2026-07-14', 't_0002', { totalPages: 2 }));
    await a.repo.upsertTree(volume('t_0003', { status: 'archived', name: 'New' }));
    await a.repo.upsertDailyStat(day('2026-07-15', 't_0003'));
    await a.repo.upsertDailyStat(day('2026-07-15', ''));
    await a.wiki.hydrate();
    const readSlice = a.sync.ctx.readSlice;
    const stats: unknown[] = [];
    a.sync.ctx.readSlice = (req) => {
      stats.push(req.stats);
      return readSlice(req);
    };
    expect(await a.sync.sync()).toBe('done');
    a.sync.ctx.readSlice = readSlice;
    // not the volume whose page alone changed
    expect(stats.map((l) => [...(l as string[])].sort())).toEqual([['_orphans', 't_0002', 't_0003'], ['_orphans', 't_0002', 't_0003']]);
    const head = await headOf(a);
    const b = await home('stats-at-once@example.test');
    const r = await push({
      uid: b.uid, cloud: b.cloud, local: await a.sync.ctx.readSlice({ everything: true, stats: 'all' }), dirty: allDirty(), base: null,
      activeTreeId: head.activeTreeId, outline: null, cache: b.sync.cache,
    });
    expect(r.kind === 'committed' && JSON.stringify(r.head.parts)).toBe(JSON.stringify(head.parts));
  });

  it('takes in a page file edited outside once per sync and carries it to the other home', async () => {
    const a = await home();
    await a.writePage(page(P1));
    await a.sync.sync();
    const b = await home();
    await b.sync.sync();
    const file = join(a.h.vault.wikiRoot, 't_0001', `${P1}.md`);
    writeFileSync(file, readFileSync(file, 'utf8').replace(/\n[^\n]*$/, '\nEdited in another editor.\n'));
    // The file's time must move past what the program recorded for it.
    utimesSync(file, new Date(Date.now() + 5000), new Date(Date.now() + 5000));
    const looks = vi.spyOn(a.repo, 'markExternalEdits');
    expect(await a.sync.sync()).toBe('done');
    expect(looks.mock.calls.map((c) => c[0])).toEqual(['t_0001']);
    expect(await b.sync.sync()).toBe('done');
    expect((await b.document()).nodes.find((n) => n.id === P1)?.bodyMd).toContain('Edited in another editor.');
  });

  it('lets the loser of a commit race pull, merge and commit in its next pass', async () => {
    const a = await home();
    await a.sync.sync();
    const b = await home();
    await b.sync.sync();
    await a.sync.sync();
    const raceRow = await b.cloud.readHead(b.uid);
    await a.writePage(page(P1, { updatedAt: T('10:00') }));
    await b.writePage(page(P2, { updatedAt: T('10:00') }));
    expect(await a.sync.sync()).toBe('done');
    // b read the head before a committed: both commit on the same base version
    const readHead = b.cloud.readHead.bind(b.cloud);
    let reads = 0;
    b.cloud.readHead = async (uid) => (reads++ === 0 ? raceRow : readHead(uid));
    box.s.admin.clearRequests();
    expect(await b.sync.sync()).toBe('done');
    const commits = box.s.admin.requests().filter((r) => r.op === 'rpc:kb_commit');
    expect(commits.length).toBe(2);
    await a.sync.sync();
    expect((await a.document()).nodes.map((n) => n.id)).toEqual([P1, P2]);
    expect(await text(a)).toBe(await text(b));
  });

  it.each([
    ['another volume', 't_0002'],
    ['a shard of the pulled volume that the pull did not read', 't_0001'],
  ])('carries a conflict copy that the pull wrote into the active volume, in %s', async (_where, volumeOfP2) => {
    const a = await home();
    await a.repo.upsertTree(volume('t_0002', { status: 'archived', name: 'Shelf' }));
    await a.writePage(page(P1));
    await a.writePage(page(P2, { treeId: volumeOfP2 }));
    await a.sync.sync();
    const b = await home();
    await b.sync.sync();
    await a.sync.sync();
    const later = (s: number) => new Date(Date.now() + s * 1000).toISOString();
    const p2 = (await a.document()).nodes.find((n) => n.id === P2)!;
    await a.writePage({ ...p2, bodyMd: 'from a', updatedAt: later(60) });
    await a.sync.sync();
    await b.writePage({ ...p2, bodyMd: 'from b', updatedAt: later(120) });
    expect(await b.sync.sync()).toBe('done');
    const copies = (await b.document()).nodes.filter((n) => n.flag === 'conflict');
    expect(copies.map((n) => [n.treeId, n.bodyMd])).toEqual([['t_0001', 'from a']]);
    expect(shardOf(copies[0]!.id, 6)).not.toBe(shardOf(P2, 6));
    expect(await a.sync.sync()).toBe('done');
    expect(await text(a)).toBe(await text(b));
    // the copy is in the cloud, not only made again by each home
    const c = await home();
    expect(await c.sync.sync()).toBe('done');
    expect((await c.document()).nodes).toEqual((await a.document()).nodes);
  });

  it('reads a push\'s local slice while the head is asked for, and not that one after pulling a newer head', async () => {
    const a = await home();
    const b = await home();
    await a.writePage(page(P1));
    await a.sync.sync();
    await b.sync.sync();
    await a.sync.sync();
    const slices: unknown[] = [];
    const readSlice = a.sync.ctx.readSlice;
    a.sync.ctx.readSlice = (req) => {
      slices.push(req);
      return readSlice(req);
    };
    await a.writePage(page(P1, { bodyMd: 'edited', updatedAt: T('10:00') }));
    box.s.admin.fault({ op: 'rest.select:kb_head', kind: 'hold' });
    const syncing = a.sync.sync();
    await vi.waitFor(() => expect(slices).toHaveLength(1));
    expect(box.s.admin.release()).toBe(1);
    expect(await syncing).toBe('done');
    expect(slices).toHaveLength(1);

    // Both edit the page, and a adds one in its shard; b's later edit is committed first. a's
    // slice read before the head answered holds its own edit, which its pull then loses to b's:
    // that slice must not be pushed.
    await b.sync.sync();
    const P3 = Array.from({ length: 50 }, (_, i) => `n_0003_x${String(i).padStart(3, '0')}`).find((id) => shardOf(id, 6) === shardOf(P1, 6))!;
    await a.writePage(page(P1, { bodyMd: 'edited again on a', updatedAt: T('11:00') }));
    await a.writePage(page(P3, { bodyMd: 'new on a' }));
    await b.writePage(page(P1, { bodyMd: 'edited on b', updatedAt: T('12:00') }));
    expect(await b.sync.sync()).toBe('done');
    slices.length = 0;
    expect(await a.sync.sync()).toBe('done');
    expect(slices.length).toBeGreaterThan(1);
    // the head now holds what a holds: b's edit and a's new page
    const c = await home();
    expect(await c.sync.sync()).toBe('done');
    const bodies = async (h: Home) => (await h.document()).nodes.filter((n) => n.id === P1 || n.id === P3).map((n) => n.bodyMd);
    expect(await bodies(c)).toEqual(['edited on b', 'new on a']);
    expect(await bodies(a)).toEqual(await bodies(c));
  });

  it('drops a deleted, emptied shelved volume from the head', async () => {
    const a = await home();
    await a.repo.upsertTree(volume('t_0002', { status: 'archived', name: 'Old' }));
    await a.writePage(page(P2, { treeId: 't_0002' }));
    await a.sync.sync();
    expect(Object.keys((await headOf(a)).parts.volumes).sort()).toEqual(['t_0001', 't_0002']);
    await a.repo.deleteNode(P2);
    await a.repo.deleteTree('t_0002');
    await a.wiki.hydrate();
    box.s.admin.clearRequests();
    await a.sync.sync();
    expect(Object.keys((await headOf(a)).parts.volumes)).toEqual(['t_0001']);
    // the volume's emptied shard was planned, but as the volume leaves the head it never went up
    const uploads = box.s.admin.requests().filter((q) => q.op === 'storage.upload').map((q) => q.path);
    expect(uploads.length).toBeGreaterThan(0);
    expect(uploads.filter((p) => p.includes('/v/t_0002/'))).toEqual([]);
  });

  it('pushes a volume whose head has K 8 whole when one of its shards changes', async () => {
    const a = await home();
    await a.writePage(page(P1));
    const local = await a.document();
    const r = await push({ uid: a.uid, cloud: a.cloud, local, dirty: allDirty(), base: null, activeTreeId: 't_0001', outline: null, cache: a.sync.cache, newVolumeK: 8 });
    expect(r.kind).toBe('committed');
    a.sync.ctx.setKnownHead(r.kind === 'committed' ? r.head : null);
    await a.repo.markSyncPushed((await a.sync.ctx.readDirty()).watermark!);
    await a.writePage(page(P1, { bodyMd: 'changed', updatedAt: T('11:00') }));
    box.s.admin.clearRequests();
    expect(await a.sync.sync()).toBe('done');
    // the shard push was refused and repeated whole: all 8 shards and the meta considered, one commit
    expect(box.s.admin.requests().filter((q) => q.op === 'rpc:kb_commit').length).toBe(1);
    const head = await headOf(a);
    expect(head.version).toBe(2);
    expect(head.parts.volumes.t_0001!.K).toBe(8);
    const b = await home();
    await b.sync.sync();
    expect((await b.document()).nodes.find((n) => n.id === P1)?.bodyMd).toBe('changed');
  });

  it('uploads again after one "P0002" and gives up as missing after two', async () => {
    const a = await home();
    await a.writePage(page(P1));
    box.s.admin.fault({ op: 'rpc:kb_commit', kind: 'P0002' });
    expect(await a.sync.sync()).toBe('done');
    expect(box.s.admin.requests().filter((r) => r.op === 'rpc:kb_commit').map((r) => r.status)).toEqual([400, 200]);
    const local = await a.document();
    box.s.admin.fault({ op: 'rpc:kb_commit', kind: 'P0002', times: 2 });
    await expect(push({ uid: a.uid, cloud: a.cloud, local, dirty: allDirty(), base: await headOf(a), activeTreeId: 't_0009', outline: null, cache: a.sync.cache }))
      .rejects.toMatchObject({ name: 'ShardMissingError', phase: 'commit', message: 'shard sync: referenced objects missing (commit)' });
  });

  it('reclaims with 10 then 2 minutes of grace on a full storage, then reports it full', async () => {
    const a = await home();
    await a.sync.sync();
    await a.writePage(page(P1, { updatedAt: T('10:00') }));
    const graces: number[] = [];
    const real = a.sync.ctx.reclaim;
    a.sync.ctx.reclaim = (head, grace) => {
      graces.push(grace);
      return real(head, grace);
    };
    box.s.admin.fault({ op: 'storage.upload', kind: '413', times: 3 });
    await expect(a.sync.sync()).rejects.toBeInstanceOf(CloudBackupTooLargeError);
    expect(graces).toEqual([600_000, 120_000]);
    box.s.admin.fault({ op: 'storage.upload', kind: '413', times: 2 });
    expect(await a.sync.sync()).toBe('done');
  });

  it("writes each new page's file once, while later volumes download, and none of a page a deletion record drops", async () => {
    const a = await home();
    await a.repo.upsertTree(volume('t_0002', { status: 'archived' }));
    for (let i = 0; i < 40; i++) await a.writePage(page(`n_${String(i).padStart(4, '0')}_newp`, { treeId: i % 2 ? 't_0002' : 't_0001' }));
    await a.writePage(page('n_0099_gone'));
    await a.writePage(page(P1, { bodyMd: 'from a', updatedAt: T('10:00') }));
    expect(await a.sync.sync()).toBe('done');
    const b = await home();
    await b.writePage(page(P1, { bodyMd: 'from b', updatedAt: T('09:30') }));
    await b.repo.putTombstone({ id: 'n_0099_gone', kind: 'node', deletedAt: new Date().toISOString() });
    const writes = () => b.h.vault.pages.calls.filter((c) => c.cmd.startsWith('write_wiki_page')).reduce((n, c) => n + c.count, 0);
    const before = writes();
    const writeAhead = b.repo.writePagesAhead.bind(b.repo);
    let asked = 0;
    b.repo.writePagesAhead = (nodes) => {
      asked += nodes.length;
      return writeAhead(nodes);
    };
    const apply = b.sync.store.apply;
    let atApply = -1;
    b.sync.store.apply = async (merged, base) => {
      atApply = asked;
      return apply(merged, base);
    };
    expect(await b.sync.sync()).toBe('done');
    // the new pages' files are asked for before the apply begins
    expect(atApply).toBe(40);
    // 40 new pages, and P1 (held by b, so written by the apply's batch alone)
    expect(writes() - before).toBe(41);
    expect(readFileSync(b.h.vault.pagePath('t_0001', P1), 'utf8').endsWith('---\nfrom a\n')).toBe(true);
    const files = readdirSync(b.h.vault.wikiRoot, { recursive: true, encoding: 'utf8' }).filter((f) => f.endsWith('.md')).sort();
    const mine = await b.document();
    expect(files).toEqual(mine.nodes.map((n) => `${n.treeId}/${n.id}.md`).sort());
    expect(mine.nodes.map((n) => n.id)).not.toContain('n_0099_gone');
    for (const h of [a, b]) expect(await h.sync.sync()).toBe('done');
    expect(await text(a)).toBe(await text(b));
  });

  it('records nothing for a pull whose merge is withheld, and merges again in the next pass', async () => {
    const a = await home();
    await a.writePage(page(P1));
    await a.sync.sync();
    const b = await home();
    await b.sync.sync();
    await a.writePage(page(P1, { bodyMd: 'from a', updatedAt: T('10:00') }));
    await a.sync.sync();
    const apply = b.sync.store.apply;
    let calls = 0;
    b.sync.store.apply = async (merged, base) => {
      calls++;
      if (calls === 1) return { withheld: true };
      return apply(merged, base);
    };
    const knownBefore = b.sync.ctx.knownHead()?.version;
    expect(await b.sync.sync()).toBe('done');
    expect(calls).toBe(2);
    expect(b.sync.ctx.knownHead()?.version).toBeGreaterThan(knownBefore!);
    expect((await b.document()).nodes.find((n) => n.id === P1)?.bodyMd).toBe('from a');
  });

  it('after a pull of the whole head, "all" leaves the local volumes the head lacks to the repush list; after another pull it waits', async () => {
    const a = await home();
    await a.writePage(page(P1));
    await a.sync.sync();
    const b = await home();
    const P3 = 'n_0003_cccc';
    await b.writePage(page(P2));
    await b.writePage(page(P3, { treeId: 't_0002' }));
    const readDirty = b.sync.ctx.readDirty;
    const watermarks: number[] = [];
    b.sync.ctx.readDirty = async () => {
      const r = await readDirty();
      return { ...r, dirty: { ...r.dirty, all: true } };
    };
    const markPushed = b.sync.store.markPushed;
    b.sync.store.markPushed = async (w) => {
      watermarks.push(w);
      return markPushed(w);
    };
    const { pullAndApply } = await import('./shardSync');
    expect(await pullAndApply(b.sync.ctx, b.sync.store)).toBe('applied');
    expect(watermarks).toEqual([(await readDirty()).watermark]);
    const t2 = ['meta:t_0002', ...[0, 1, 2, 3, 4, 5].map((k) => `shard:t_0002/${k}`)];
    expect(b.sync.ctx.repush()).toEqual(expect.arrayContaining(['meta:_orphans', ...t2]));
    expect(b.sync.ctx.repush().some((n) => n.startsWith('shard:t_0001/'))).toBe(true);

    // a known head: the pull compared only what changed, so "all" raises no mark
    await a.writePage(page(P1, { bodyMd: 'v2', updatedAt: T('10:00') }));
    await a.sync.sync();
    watermarks.length = 0;
    expect(await pullAndApply(b.sync.ctx, b.sync.store)).toBe('applied');
    expect(watermarks).toEqual([]);

    b.sync.ctx.readDirty = readDirty;
    expect(await b.sync.sync()).toBe('done');
    expect(await a.sync.sync()).toBe('done');
    expect((await a.document()).nodes.map((n) => [n.id, n.treeId])).toEqual([[P1, 't_0001'], [P2, 't_0001'], [P3, 't_0002']]);
    expect(await text(b)).toBe(await text(a));
  });
});

describe('part checks of a pull', () => {
  /** Worker threads as the homes have them, each one made counted. */
  async function counted() {
    const threads = await nodeCheckWorkers();
    const c: { made: number; maker: CheckWorkerMaker } = { made: 0, maker: (events) => (c.made++, threads(events)) };
    return c;
  }

  it('checks the parts of a full pull on the workers, and the one part of a later pull on the page', async () => {
    const a = await home();
    await a.writePage(page(P1));
    await a.writePage(page(P2));
    await a.sync.sync();
    const first = await counted();
    let b = await createHome(box.s, 'sync@example.test', { checkWorkers: first.maker });
    homes.push(b);
    await b.sync.sync();
    // the global part, the volume's statistics and its 6 shards
    expect(first.made).toBeGreaterThan(0);
    await a.sync.sync();
    expect(await text(b)).toBe(await text(a));

    const later = await counted();
    const reopened = await b.reopen({ checkWorkers: later.maker });
    homes[homes.indexOf(b)] = b = reopened;
    await a.writePage(page(P1, { bodyMd: 'edited', updatedAt: T('10:00') }));
    await a.sync.sync();
    box.s.admin.clearRequests();
    await b.sync.sync();
    expect(box.s.admin.requests().filter((r) => r.op === 'storage.download')).toHaveLength(1);
    expect(later.made).toBe(0);
    expect((await b.document()).nodes.find((n) => n.id === P1)?.bodyMd).toBe('edited');
  });
});

describe('sameRecords', () => {
  const x = page(P1);
  const y = page(P2);
  const shard = (nodes: ReturnType<typeof page>[], k = 0) => ({ ...emptyShard('t_0001', k, 6), nodes });
  it.each([
    ['the same records in another order', shard([x, y]), shard([y, x]), true],
    ['an equal record that is another object', shard([x, y]), shard([{ ...x }, y]), false],
    ['a record twice against two records', shard([x, x]), shard([x, y]), false],
    ['one record fewer', shard([x]), shard([x, y]), false],
    ['another shard index', shard([x], 0), shard([x], 1), false],
  ])('%s', (_what, a, b, same) => {
    expect(sameRecords(a, b)).toBe(same);
  });
});

describe('pulls against a moving head', () => {
  it('reads the head again when a part was reclaimed between the head read and its download', async () => {
    const a = await home();
    await a.writePage(page(P1));
    await a.sync.sync();
    const staleRow = await a.cloud.readHead(a.uid);
    const stale = readHeadRow(a.uid, staleRow!);
    await a.writePage(page(P1, { bodyMd: 'v2', updatedAt: T('10:00') }));
    await a.sync.sync();
    const now = new Set(headPaths(a.uid, (await headOf(a)).parts));
    for (const p of headPaths(a.uid, stale.parts)) if (!now.has(p)) box.s.admin.deleteObject(p);
    const b = await home();
    // the first head read still sees the stale head, as if the reclaim ran right after it
    const readHead = b.cloud.readHead.bind(b.cloud);
    let reads = 0;
    b.cloud.readHead = async (uid) => (reads++ === 0 ? staleRow : readHead(uid));
    const r = await pull({ uid: b.uid, cloud: b.cloud, known: null, cache: b.sync.cache });
    expect(r.kind === 'changed' && r.head.version).toBe(2);
    expect(reads).toBe(2);
  });

  it('reads the local slice again when the newer head touches other volumes than the one it started reading for', async () => {
    const a = await home();
    await a.writePage(page(P1));
    await a.sync.sync();
    const b = await home();
    await b.sync.sync();
    await a.sync.sync();
    await b.sync.sync();
    // the stale head has a new page body and a new volume, so its global part is new too
    await a.writePage(page(P1, { bodyMd: 'v2', updatedAt: T('10:00') }));
    await a.repo.upsertTree(volume('t_0003', { status: 'archived', name: 'Shelf' }));
    await a.sync.sync();
    const staleRow = await a.cloud.readHead(a.uid);
    const stale = readHeadRow(a.uid, staleRow!);
    await a.repo.upsertTree(volume('t_0002', { status: 'archived', name: 'Later' }));
    await a.writePage(page(P2, { treeId: 't_0002' }));
    await a.sync.sync();
    const now = new Set(headPaths(a.uid, (await headOf(a)).parts));
    for (const p of headPaths(a.uid, stale.parts)) if (!now.has(p)) box.s.admin.deleteObject(p);
    // b's sync sees the stale head, whose new global part is gone by the download; its pull takes
    // that head as read and asks again only for the retry
    const readHead = b.cloud.readHead.bind(b.cloud);
    let reads = 0;
    b.cloud.readHead = async (uid) => (reads++ < 1 ? staleRow : readHead(uid));
    const readSlice = b.sync.ctx.readSlice;
    const wholes: string[][] = [];
    b.sync.ctx.readSlice = (req) => {
      wholes.push([...(req.whole ?? [])]);
      return readSlice(req);
    };
    expect(await b.sync.sync()).toBe('done');
    expect(reads).toBe(2);
    expect(wholes.slice(0, 2)).toEqual([['t_0003'], ['t_0002', 't_0003']]);
    expect(await text(b)).toBe(await text(a));
  });

  it('fails as missing when a part stays missing under the same head', async () => {
    const a = await home();
    await a.writePage(page(P1));
    await a.sync.sync();
    const head = await headOf(a);
    box.s.admin.deleteObject(headPaths(a.uid, head.parts)[0]!);
    const b = await home();
    await expect(pull({ uid: b.uid, cloud: b.cloud, known: null, cache: b.sync.cache })).rejects.toBeInstanceOf(ShardMissingError);
  });
});

describe('reclaiming', () => {
  it('keeps young parts and the head\'s, and removes a refused batch path by path', async () => {
    const a = await home();
    await a.writePage(page(P1));
    await a.sync.sync();
    await a.writePage(page(P1, { bodyMd: 'v2', updatedAt: T('10:00') }));
    await a.sync.sync();
    const head = await headOf(a);
    const current = new Set(headPaths(a.uid, head.parts));
    const old = box.s.admin.objects(a.uid).map((o) => o.path).filter((p) => !current.has(p));
    expect(old.length).toBeGreaterThan(0);
    const now = Date.now();
    const young = await reclaim({ uid: a.uid, cloud: a.cloud, head, now });
    expect(young).toEqual({ deleted: [], keptYoung: old.length, refused: [] });
    box.s.admin.fault({ op: 'storage.remove', kind: 'code', code: 'KB002' });
    const later = await reclaim({ uid: a.uid, cloud: a.cloud, head, now: now + 11 * 60_000 });
    expect(later).toEqual({ deleted: [...old].sort(), keptYoung: 0, refused: [] });
    expect(box.s.admin.objects(a.uid).map((o) => o.path).sort()).toEqual([...current].sort());
  });
});

describe('whole push by volume', () => {
  const stored = () => box.s.state.objects.get('backups')!;
  /** Fails the uploads whose path matches; at each commit, lists the parts it names that are not stored. */
  function wire(failUpload: { match: RegExp | null }, missingAtCommit: string[][]): HomeOptions {
    return {
      fetch: async (input, init) => {
        const url = String(input instanceof Request ? input.url : input);
        if (failUpload.match && url.includes('/storage/v1/object/backups/') && failUpload.match.test(url)) {
          return new Response(JSON.stringify({ statusCode: '500', error: 'internal', message: 'the disk is unwell' }), { status: 500, headers: { 'content-type': 'application/json' } });
        }
        if (url.includes('/rpc/kb_commit')) {
          const body = JSON.parse(String(init?.body)) as { p_expected_uid: string; p_parts: Head['parts'] };
          missingAtCommit.push(headPaths(body.p_expected_uid, body.p_parts).filter((path) => !stored().has(path)));
        }
        return fetch(input, init);
      },
    };
  }
  /** Volumes with pages, shelved ones, one without a volume record, an empty one, a quiz and day records of no volume. */
  async function seed(h: Home) {
    for (const t of [volume('t_0002', { status: 'archived', name: 'Shelf' }), volume('t_0003', { status: 'archived', name: 'Empty' }), volume('t_0005', { status: 'archived', name: 'Five' })]) {
      await h.repo.upsertTree(t);
    }
    for (let i = 0; i < 24; i++) {
      const treeId = ['t_0001', 't_0002', 't_0004', 't_0005'][i % 4]!;
      await h.repo.upsertNode(page(`n_${String(i + 10).padStart(4, '0')}_abcd`, { treeId, bodyMd: `Body ${i}` }));
    }
    await h.repo.replaceNodeQuizzes('n_0010_abcd', [quiz('q_1', 'n_0010_abcd')]);
    await h.repo.upsertDailyStat(day('2026-07-14', 't_0002'));
    await h.repo.upsertDailyStat(day('2026-07-14', ''));
    await h.wiki.hydrate();
  }
  const pushedThrough = async (h: Home) => (await h.repo.loadSyncMarks(Number.MAX_SAFE_INTEGER)).pushedThrough;

  it('names the very parts, bytes and head of a push of the whole document read at once', async () => {
    const missing: string[][] = [];
    const a = await home('by-volume@example.test', wire({ match: null }, missing));
    await seed(a);
    const volumes = vi.spyOn(a.sync.ctx, 'readVolumes');
    const reads = vi.spyOn(a.repo, 'exportSyncRows');
    // the parts named and gzipped on the push workers, the other account's push below on this thread
    const encoded = vi.spyOn(a.sync.ctx.pushWorkers!, 'encode');
    expect(await a.sync.sync()).toBe('done');
    expect(encoded.mock.calls.length).toBeGreaterThan(6);
    expect(await volumes.mock.results[0]!.value).not.toBeNull();
    expect(reads.mock.calls.some(([req]) => 'all' in req)).toBe(false);
    expect(missing).toEqual([[]]);
    const row = (await a.cloud.readHead(a.uid))!;
    const head = readHeadRow(a.uid, row);
    expect(Object.keys(head.parts.volumes)).toEqual(['_orphans', 't_0001', 't_0002', 't_0003', 't_0004', 't_0005']);
    // the same document pushed at once by another account
    const b = await home('at-once@example.test');
    const r = await push({
      uid: b.uid, cloud: b.cloud, local: await a.sync.ctx.readSlice({ everything: true, stats: 'all' }), dirty: allDirty(), base: null,
      activeTreeId: head.activeTreeId, outline: null, cache: b.sync.cache,
    });
    expect(r.kind).toBe('committed');
    expect(JSON.stringify(row.parts)).toBe(JSON.stringify((await b.cloud.readHead(b.uid))!.parts));
    const bytes = (h: Home) => headPaths(h.uid, head.parts).map((p) => Buffer.from(stored().get(p)!.bytes).toString('base64'));
    expect(bytes(a)).toEqual(bytes(b));
  });

  it('commits no head and raises no mark when a later volume\'s upload fails, then stores every part before the head', async () => {
    const fail = { match: /\/v\/t_0004\// as RegExp | null };
    const missing: string[][] = [];
    const a = await home('failing@example.test', wire(fail, missing));
    await seed(a);
    const before = await pushedThrough(a);
    box.s.admin.clearRequests();
    await expect(a.sync.sync()).rejects.toThrow(/unwell/);
    expect(await a.cloud.readHead(a.uid)).toBeNull();
    expect(missing).toEqual([]);
    expect(await pushedThrough(a)).toBe(before);
    // the earlier volumes' parts went up meanwhile
    expect(box.s.admin.requests().some((r) => r.op === 'storage.upload' && r.path.includes('/v/t_0001/'))).toBe(true);

    fail.match = null;
    expect(await a.sync.sync()).toBe('done');
    expect(missing).toEqual([[]]);
    expect(await pushedThrough(a)).toBeGreaterThan(before);
    const c = await home('failing@example.test');
    expect(await c.sync.sync()).toBe('done');
    expect((await c.document()).nodes).toEqual((await a.document()).nodes);
  });

  it.each([
    ['nothing edited outside', false, 1],
    ['a page file edited outside, taken in by the look', true, 2],
  ])('reads a first push\'s document while the look for outside edits runs: %s', async (_, edited, reads) => {
    const a = await home(`first-look-${reads}@example.test`);
    await seed(a);
    const file = join(a.h.vault.wikiRoot, 't_0002', 'n_0011_abcd.md');
    if (edited) {
      writeFileSync(file, readFileSync(file, 'utf8').replace(/\n[^\n]*$/, '\nEdited in another editor.\n'));
      utimesSync(file, new Date(Date.now() + 5000), new Date(Date.now() + 5000));
    }
    // The look ends only once the first volume of the push has been read.
    let volumeRead!: () => void;
    const firstVolume = new Promise<void>((resolve) => (volumeRead = resolve));
    const readVolumes = a.sync.ctx.readVolumes!;
    const wholeReads = vi.fn(async () => {
      const v = (await readVolumes())!;
      return { ...v, read: async (id: string) => v.read(id).finally(volumeRead) };
    });
    a.sync.ctx.readVolumes = wholeReads;
    const look = a.repo.markExternalEdits!.bind(a.repo);
    a.repo.markExternalEdits = async (v) => {
      const taken = await look(v);
      await firstVolume;
      return taken;
    };
    expect(await a.sync.sync()).toBe('done');
    expect(wholeReads).toHaveBeenCalledTimes(reads);
    // every mark the look raised is pushed
    expect((await a.repo.loadSyncMarks()).marks).toEqual([]);
    const c = await home(`first-look-${reads}@example.test`);
    expect(await c.sync.sync()).toBe('done');
    const mine = await a.document();
    expect(mine.nodes.find((n) => n.id === 'n_0011_abcd')!.bodyMd.includes('Edited in another editor.')).toBe(edited);
    expect((await c.document()).nodes).toEqual(mine.nodes);
  });

  it('reads the document at once when a page moved between two volume reads', async () => {
    const a = await home('moved@example.test');
    await seed(a);
    const moving = 'n_0010_abcd';
    const readVolumes = a.sync.ctx.readVolumes!;
    a.sync.ctx.readVolumes = async () => {
      const v = (await readVolumes())!;
      let first: Promise<unknown> = Promise.resolve();
      return {
        ...v,
        read: (id) => {
          if (id === 't_0001') return (first = v.read(id));
          if (id !== 't_0002') return v.read(id);
          // read after t_0001, which held the page; it is in t_0002 by then
          return first.then(async () => {
            const n = (await a.repo.loadNodes()).find((x) => x.id === moving)!;
            await a.repo.upsertNode({ ...n, treeId: 't_0002' });
            return v.read(id);
          });
        },
      };
    };
    expect(await a.sync.sync()).toBe('done');
    const c = await home('moved@example.test');
    expect(await c.sync.sync()).toBe('done');
    const placed = (await c.document()).nodes.filter((n) => n.id === moving).map((n) => n.treeId);
    expect(placed).toEqual(['t_0002']);
    expect((await c.document()).nodes).toEqual((await a.document()).nodes);
  });
});

describe('one changed page', () => {
  it('names the parts of a push read early while the look runs, and none again once the push is taken', async () => {
    const a = await home('named-early@example.test');
    await a.writePage(page(P1));
    await a.writePage(page(P2));
    await a.sync.sync();
    await a.writePage(page(P1, { bodyMd: 'edited', updatedAt: T('10:00') }));
    // the push workers running, so that this push names its parts through them
    const pool = a.sync.ctx.pushWorkers!;
    pool.start();
    const encode = pool.encode.bind(pool);
    let named!: () => void;
    const firstNamed = new Promise<void>((resolve) => (named = resolve));
    const texts: string[] = [];
    pool.encode = (text) => {
      texts.push(text);
      return encode(text).finally(named);
    };
    // The look ends once the early read's part is named.
    const look = a.repo.markExternalEdits!.bind(a.repo);
    let atLookEnd = -1;
    a.repo.markExternalEdits = async (v) => {
      const taken = await look(v);
      await firstNamed;
      atLookEnd = texts.length;
      return taken;
    };
    box.s.admin.clearRequests();
    expect(await a.sync.sync()).toBe('done');
    expect(atLookEnd).toBe(1);
    expect(texts).toHaveLength(1);
    const uploads = box.s.admin.requests().filter((r) => r.op === 'storage.upload');
    expect(uploads).toHaveLength(1);
    const c = await home('named-early@example.test');
    expect(await c.sync.sync()).toBe('done');
    expect((await c.document()).nodes).toEqual((await a.document()).nodes);
    expect((await c.document()).nodes.find((n) => n.id === P1)?.bodyMd).toBe('edited');
  });

  it('pushes the outside edit the look takes in, not the slice read for the marks before it', async () => {
    const a = await home('look@example.test');
    await a.writePage(page(P1));
    await a.sync.sync();
    await a.writePage(page(P1, { bodyMd: 'edited in the program', updatedAt: T('10:00') }));
    const file = join(a.h.vault.wikiRoot, 't_0001', `${P1}.md`);
    writeFileSync(file, readFileSync(file, 'utf8').replace(/\n[^\n]*$/, '\nEdited in another editor.\n'));
    utimesSync(file, new Date(Date.now() + 5000), new Date(Date.now() + 5000));
    // The look waits until the slice for the marks read before it is in.
    const readSlice = a.sync.ctx.readSlice;
    let sliced!: () => void;
    const firstSlice = new Promise<void>((resolve) => (sliced = resolve));
    a.sync.ctx.readSlice = async (req) => {
      const r = await readSlice(req);
      sliced();
      return r;
    };
    const look = a.repo.markExternalEdits!.bind(a.repo);
    a.repo.markExternalEdits = async (v) => {
      await firstSlice;
      return look(v);
    };
    expect(await a.sync.sync()).toBe('done');
    const c = await home('look@example.test');
    expect(await c.sync.sync()).toBe('done');
    const taken = (await a.document()).nodes.find((n) => n.id === P1)!;
    expect(taken.bodyMd).toContain('Edited in another editor.');
    // the page as the look took it in, row and body
    expect((await c.document()).nodes.find((n) => n.id === P1)).toEqual(taken);
  });
});
