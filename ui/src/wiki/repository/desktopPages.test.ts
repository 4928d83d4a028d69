// @vitest-environment node
import * as fs from 'node:fs';
import { dirname } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createDesktopHarness, type DesktopHarness } from '../testing/desktopHarness';
import { sampleNode, T0 } from '../testing/repositorySuite';
import { BODY_UNLOADED, type RowSet } from '../records';
import type { DesktopRepository } from './desktopRepository';
import { bodyHash } from '../data/fnv';

let h: DesktopHarness;
let repo: DesktopRepository;
beforeEach(async () => {
  h = await createDesktopHarness();
  repo = h.window();
});
afterEach(async () => h.dispose());

const file = (tree: string, id: string) => h.vault.pagePath(tree, id);
const writes = () => h.vault.pages.calls.filter((c) => c.cmd === 'write_wiki_page').length;

describe('opening', () => {
  it('creates the active first volume once; a second window adds nothing', async () => {
    expect(await repo.loadTrees()).toMatchObject([{ id: 't_0001', name: '', status: 'active' }]);
    expect(await h.window('win-2').loadTrees()).toHaveLength(1);
    expect(repo.identity).toMatch(/^i1-1\|main\|l[0-9a-z]+$/);
  });

  it('with no active volume a shelved t_0001 is made active again; with another active volume it stays shelved', async () => {
    const shelved = { name: 'Spring', status: 'archived' as const, createdAt: T0, updatedAt: T0, archivedAt: T0 };
    await repo.upsertTree({ id: 't_0001', ...shelved });
    await repo.upsertTree({ id: 't_0002', ...shelved });
    const trees = await h.window('win-2').loadTrees();
    expect(trees.map((t) => [t.id, t.status, t.archivedAt])).toEqual([['t_0001', 'active', undefined], ['t_0002', 'archived', T0]]);
    expect(trees[0]!.updatedAt > T0).toBe(true);

    await repo.upsertTree({ id: 't_0001', ...shelved });
    await repo.upsertTree({ id: 't_0002', ...shelved, status: 'active', archivedAt: undefined });
    expect((await h.window('win-3').loadTrees()).map((t) => [t.id, t.status])).toEqual([['t_0001', 'archived'], ['t_0002', 'active']]);
  });

  it('a failed opening fails every later call with the same error, without a new attempt', async () => {
    let attempts = 0;
    const bad = h.window('main', { openDatabase: async () => { attempts++; throw new Error('cannot open'); } });
    await expect(bad.loadTrees()).rejects.toThrow('cannot open');
    await expect(bad.loadNodes()).rejects.toThrow('cannot open');
    expect(attempts).toBe(1);
    expect(await h.window('win-3').loadTrees()).toHaveLength(1);
  });
});

describe('page writes and reads', () => {
  it('writes of one page land in the order they were asked for, even when the first is slow', async () => {
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    let writes = -1;
    let secondWrite!: () => void;
    const second = new Promise<void>((r) => (secondWrite = r));
    const slow = h.window('main', {
      pages: {
        ...h.vault.pages,
        writeWikiPage: async (tree, id, text) => {
          const n = writes < 0 ? 0 : ++writes;
          if (n === 1) await held;
          if (n === 2) secondWrite();
          return h.vault.pages.writeWikiPage(tree, id, text);
        },
      },
    });
    await slow.upsertNode(sampleNode('n_0001_aaaa', { categoryPath: 'A', sortOrder: 1 }));
    writes = 0;

    const older = slow.upsertNode(sampleNode('n_0001_aaaa', { categoryPath: 'B', sortOrder: 9, bodyMd: 'older' }));
    const newer = slow.upsertNode(sampleNode('n_0001_aaaa', { categoryPath: 'B', sortOrder: 2, bodyMd: 'newer' }));
    // Let the newer write run ahead if it may: until it reaches its file, or a good many turns.
    let turns = 0;
    await Promise.race([second, (async () => {
      while (turns++ < 200) await new Promise((r) => setImmediate(r));
    })()]);
    release();
    await Promise.all([older, newer]);
    const [n] = await h.window('win-2').loadNodes();
    expect([n!.categoryPath, n!.sortOrder]).toEqual(['B', 2]);
    expect(fs.readFileSync(file('t_0001', 'n_0001_aaaa'), 'utf8').endsWith('---\nnewer\n')).toBe(true);
  });

  it('writes the page file and the row; an empty treeId is stored under t_0001', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa', { treeId: '' }));
    expect(fs.readFileSync(file('t_0001', 'n_0001_aaaa'), 'utf8').endsWith('---\nBody of n_0001_aaaa\n')).toBe(true);
    const [n] = await repo.loadNodes();
    expect(n!.treeId).toBe('t_0001');
    const raw = h.target.standIn!.inspect();
    expect(raw.prepare('SELECT md_path, tree_id FROM nodes').get()).toEqual({ md_path: 't_0001/n_0001_aaaa.md', tree_id: 't_0001' });
    expect(raw.prepare('SELECT id, tree_id, body_hash, updated_at FROM page_stat').get()).toEqual({ id: 'n_0001_aaaa', tree_id: 't_0001', body_hash: bodyHash('Body of n_0001_aaaa'), updated_at: T0 });
    raw.close();
  });

  it('a file with a BOM and CR LF reads back the same body', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa', { bodyMd: 'one\ntwo' }));
    const p = file('t_0001', 'n_0001_aaaa');
    fs.writeFileSync(p, '\uFEFF' + fs.readFileSync(p, 'utf8').replace(/\n/g, '\r\n'));
    const fresh = h.window('win-2');
    expect((await fresh.loadBodies(['n_0001_aaaa'])).get('n_0001_aaaa')).toBe('one\ntwo');
  });

  it('a sort_order of 5.5 reads back as 5.5; bad JSON in tags reads as an empty list', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa', { sortOrder: 5.5 }));
    const db = await repo.db();
    await db.execute("UPDATE nodes SET tags = '[' WHERE id = 'n_0001_aaaa'");
    const [n] = await repo.loadNodeIndex();
    expect(n!.sortOrder).toBe(5.5);
    expect(n!.tags).toEqual([]);
    expect(n![BODY_UNLOADED]).toBe(true);
  });

  it('a not-loaded page whose only change is its memory state writes the row only', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    const other = h.window('win-2');
    const [idx] = await other.loadNodeIndex();
    const before = writes();
    await other.upsertNode({ ...idx!, R: 0.9, S: 3 });
    expect(writes()).toBe(before);
    expect((await other.loadNodes())[0]).toMatchObject({ R: 0.9, S: 3, bodyMd: 'Body of n_0001_aaaa' });
  });

  it('a not-loaded page whose title changes rewrites the file with the new title and the old body', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    const other = h.window('win-2');
    const [idx] = await other.loadNodeIndex();
    await other.upsertNode({ ...idx!, title: 'Renamed' });
    const text = fs.readFileSync(file('t_0001', 'n_0001_aaaa'), 'utf8');
    expect(text).toContain('title: Renamed');
    expect(text.endsWith('Body of n_0001_aaaa\n')).toBe(true);
  });

  it('moving a page writes the new file and removes the old one; a held old file stays with a warning', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    await repo.upsertNode(sampleNode('n_0001_aaaa', { treeId: 't_0002' }));
    expect(fs.existsSync(file('t_0002', 'n_0001_aaaa'))).toBe(true);
    expect(fs.existsSync(file('t_0001', 'n_0001_aaaa'))).toBe(false);
    const held = h.window('win-2', { files: { ...h.vault.files, remove: async () => { throw new Error('busy'); } } });
    await held.loadNodes();
    await held.upsertNode(sampleNode('n_0001_aaaa', { treeId: 't_0003' }));
    expect(fs.existsSync(file('t_0002', 'n_0001_aaaa'))).toBe(true);
    expect(h.log.warnings).toContain('[wiki] old volume file held, left in place');
  });

  it('ids that are not safe plain names are refused before anything is written', async () => {
    await expect(repo.upsertNode(sampleNode('a/b'))).rejects.toThrow('not a page file: t_0001/a/b');
    await expect(repo.upsertNode(sampleNode('n_1', { treeId: '../x' }))).rejects.toThrow('not a page file: ../x/n_1');
    expect(await repo.loadNodes()).toEqual([]);
  });

  it('page-file errors: unreadable file fails loadNodes, is left out of loadBodies; write failure notifies and keeps the row', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    const p = file('t_0001', 'n_0001_aaaa');
    fs.rmSync(p);
    fs.mkdirSync(p); // exists but cannot be read as a file
    await expect(h.window('w').loadNodes()).rejects.toMatchObject({ name: 'PageUnreadableError', message: expect.stringContaining('Page n_0001_aaaa could not be read from disk') });
    expect((await h.window('w').loadBodies(['n_0001_aaaa'])).has('n_0001_aaaa')).toBe(false);
    const failed: string[] = [];
    repo.onPageWriteFailed = (n) => failed.push(n.id);
    await expect(repo.upsertNode(sampleNode('n_0001_aaaa', { title: 'New' }))).rejects.toThrow();
    expect(failed).toEqual(['n_0001_aaaa']);
    expect((await repo.loadNodeIndex())[0]!.title).toBe('Title n_0001_aaaa');
  });

  it('a missing file reads as an empty body', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    fs.rmSync(file('t_0001', 'n_0001_aaaa'));
    expect((await repo.loadNodes())[0]!.bodyMd).toBe('');
  });

  it('write gate: marks, writing, idle and onWrite', async () => {
    const seen: RowSet[] = [];
    repo.onWrite = (r) => seen.push(r);
    const p = repo.upsertNode(sampleNode('n_0001_aaaa'));
    expect(repo.writeMark('n_0001_aaaa')).toBe(1);
    expect(repo.writing('n_0001_aaaa')).toBe(true);
    await repo.idle();
    await p;
    expect(repo.writing('n_0001_aaaa')).toBe(false);
    expect(seen).toEqual([{ nodes: ['n_0001_aaaa'] }]);
    await repo.deleteNode('n_0001_aaaa');
    expect(seen.slice(1)).toEqual([{ reviewLog: ['n_0001_aaaa'] }, { nodes: ['n_0001_aaaa'] }]);
    expect(fs.existsSync(file('t_0001', 'n_0001_aaaa'))).toBe(false);
  });

  it('a not-loaded record carrying a body is refused inside the write gate: marked, settled, nothing written or notified', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa', { bodyMd: 'kept' }));
    const seen: RowSet[] = [];
    repo.onWrite = (r) => seen.push(r);
    const before = writes();
    const p = repo.upsertNode({ ...sampleNode('n_0001_aaaa', { bodyMd: 'blind' }), [BODY_UNLOADED]: true as const });
    expect(repo.writeMark('n_0001_aaaa')).toBe(2);
    expect(repo.writing('n_0001_aaaa')).toBe(true);
    await expect(p).rejects.toMatchObject({ name: 'BodyNotLoadedError' });
    await repo.idle();
    expect(repo.writing('n_0001_aaaa')).toBe(false);
    expect(seen).toEqual([]);
    expect(writes()).toBe(before);
    expect((await repo.loadBodies(['n_0001_aaaa'])).get('n_0001_aaaa')).toBe('kept');
  });

  it('replaceNodeQuizzes is atomic: a failing insert leaves the old set', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    const mk = (id: string) => ({ id, nodeId: 'n_0001_aaaa', kind: 'mcq', prompt: 'p', answer: 'a' });
    await repo.replaceNodeQuizzes('n_0001_aaaa', [mk('q1')]);
    await expect(repo.replaceNodeQuizzes('n_0001_aaaa', [mk('q2'), { ...mk('q3'), prompt: null as unknown as string }])).rejects.toThrow('NOT NULL');
    expect((await repo.loadQuizzes()).map((q) => q.id)).toEqual(['q1']);
  });

  it('deleteReviewLogForQuiz for a quiz without entries notifies nothing', async () => {
    const seen: RowSet[] = [];
    repo.onWrite = (r) => seen.push(r);
    await repo.deleteReviewLogForQuiz('none');
    expect(seen).toEqual([]);
  });

  it('trees: empty emptyCategories left out; category_order keeps finite numbers only', async () => {
    await repo.upsertTree({ id: 't_0002', name: 'V', status: 'archived', createdAt: T0, updatedAt: T0, emptyCategories: [] });
    const db = await repo.db();
    await db.execute(`UPDATE trees SET category_order = '{"A": 1, "B": "x"}' WHERE id = 't_0002'`);
    const t = (await repo.loadTrees()).find((x) => x.id === 't_0002')!;
    expect(t.emptyCategories).toBeUndefined();
    expect(t.categoryOrder).toEqual({ A: 1 });
  });

  it('exportSyncRows for t_0001 with all six shards returns every page of it, including empty tree_id rows', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    await repo.upsertNode(sampleNode('n_0002_bbbb'));
    await repo.upsertNode(sampleNode('n_0003_cccc', { treeId: 't_0002' }));
    await (await repo.db()).execute("UPDATE nodes SET tree_id = '' WHERE id = 'n_0002_bbbb'");
    const r = await repo.exportSyncRows({ volumes: [{ treeId: 't_0001', shards: [0, 1, 2, 3, 4, 5] }] });
    expect(r.nodes.map((n) => [n.id, n.bodyMd])).toEqual([['n_0001_aaaa', 'Body of n_0001_aaaa'], ['n_0002_bbbb', 'Body of n_0002_bbbb']]);
  });

  it('exportSyncRows of a volume with every shard answers what its six shards read one by one do, in id order', async () => {
    const ids = Array.from({ length: 14 }, (_, i) => `n_${String(20 - i).padStart(4, '0')}_ab${i}`);
    for (const [i, id] of ids.entries()) await repo.upsertNode(sampleNode(id, { treeId: i % 3 === 0 ? 't_0002' : 't_0001' }));
    await repo.upsertAnnotation({ id: 'a1', nodeId: ids[1]!, quote: 'q', prefix: '', suffix: '', note: '', createdAt: T0, updatedAt: T0 });
    await (await repo.db()).execute('UPDATE nodes SET tree_id = \'\' WHERE id = $1', [ids[2]!]);
    const byId = <T extends { id: string }>(l: T[]) => [...l].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    for (const treeId of ['t_0001', 't_0002']) {
      const whole = await repo.exportSyncRows({ volumes: [{ treeId, shards: [5, 4, 3, 2, 1, 0] }] });
      const one = await Promise.all([0, 1, 2, 3, 4, 5].map((k) => repo.exportSyncRows({ volumes: [{ treeId, shards: [k] }] })));
      expect(whole.nodes.map((n) => n.id)).toEqual(byId(whole.nodes).map((n) => n.id));
      expect(whole.nodes).toEqual(byId(one.flatMap((r) => r.nodes)));
      expect(whole.annotations).toEqual(one.flatMap((r) => r.annotations));
      expect(whole.nodes.length).toBeGreaterThan(3);
    }
  });
});

describe('rows for the sync', () => {
  it('the whole copy reads every page with its body when the index it reads the files from is out of date', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    await repo.upsertNode(sampleNode('n_0002_bbbb', { treeId: 't_0002' }));
    await repo.upsertNode(sampleNode('n_0003_cccc'));
    const real = await repo.db();
    // The index misses one page and places another in the wrong volume, as when pages are
    // added or moved between its read and the rows' read.
    const stale = h.window('main', {
      openDatabase: async () => ({
        handle: real.handle,
        execute: (q, v) => real.execute(q, v),
        close: () => real.close(),
        select: async (q, v) => {
          const rows = await real.select(q, v);
          if (q !== 'SELECT id, tree_id FROM nodes') return rows as never;
          return rows.filter((r) => r.id !== 'n_0003_cccc').map((r) => (r.id === 'n_0002_bbbb' ? { ...r, tree_id: 't_0001' } : r)) as never;
        },
      }),
    });
    const r = await stale.exportSyncRows({ all: true });
    expect(r.nodes.map((n) => [n.id, n.treeId, n.bodyMd])).toEqual([
      ['n_0001_aaaa', 't_0001', 'Body of n_0001_aaaa'], ['n_0002_bbbb', 't_0002', 'Body of n_0002_bbbb'], ['n_0003_cccc', 't_0001', 'Body of n_0003_cccc'],
    ]);
  });
});

describe('outside edits and conflict copies', () => {
  it('an outside edit with the row untouched is adopted on the next look; a second look finds nothing', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    const p = file('t_0001', 'n_0001_aaaa');
    fs.writeFileSync(p, fs.readFileSync(p, 'utf8').replace('Body of n_0001_aaaa', 'Edited outside, longer'));
    const adopted: string[][] = [];
    repo.onOutsideEdits = (ids) => adopted.push(ids);
    expect(await repo.markExternalEdits('t_0001')).toBe(1);
    expect(adopted).toEqual([['n_0001_aaaa']]);
    const [n] = await repo.loadNodes();
    expect(n!.bodyMd).toBe('Edited outside, longer');
    expect(n!.updatedAt > T0).toBe(true);
    expect(await repo.markExternalEdits('t_0001')).toBe(0);
    const marks = await repo.loadSyncMarks(0);
    expect(marks.marks.some((m) => m.kind === 'n' && m.nodeId === 'n_0001_aaaa')).toBe(true);
  });

  it.each([
    ['a page without a stat record', "DELETE FROM page_stat WHERE id = 'n_0001_aaaa'", 1, true],
    ['a stat record kept under another volume', "UPDATE page_stat SET tree_id = 't_0002' WHERE id = 'n_0001_aaaa'", 1, true],
    ['a stat record without a body hash, the file as recorded', "UPDATE page_stat SET body_hash = NULL WHERE id = 'n_0001_aaaa'", 0, false],
    ['a stat record of another stat, the body as recorded', "UPDATE page_stat SET stat = 'other' WHERE id = 'n_0001_aaaa'", 1, false],
  ])('the look over a file whose record does not vouch for it: %s', async (_, change, counted, marked) => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    await repo.upsertNode(sampleNode('n_0002_bbbb'));
    const db = await repo.db();
    const stored = async () => db.select('SELECT id, tree_id, stat, body_hash, updated_at FROM page_stat ORDER BY id');
    const before = await stored();
    const { pushedThrough } = await repo.loadSyncMarks();
    await repo.markSyncPushed((await repo.loadSyncWatermark())!);
    await db.execute(change);
    expect(await repo.markExternalEdits('t_0001')).toBe(counted);
    // the record is made whole again from the file; only a body the record did not vouch for raises a mark
    expect(await stored()).toEqual(before);
    const { marks } = await repo.loadSyncMarks();
    expect(marks.filter((m) => m.seq > pushedThrough).map((m) => m.nodeId)).toEqual(marked ? ['n_0001_aaaa'] : []);
    expect(await repo.markExternalEdits('t_0001')).toBe(0);
  });

  it('a page the program writes while the look stats its files is not taken for an outside edit', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    const pages = h.vault.pages;
    const stat = pages.statWikiPages.bind(pages);
    pages.statWikiPages = async (refs) => {
      pages.statWikiPages = stat;
      await repo.upsertNode(sampleNode('n_0001_aaaa', { bodyMd: 'written meanwhile', updatedAt: '2026-07-14T10:00:00.000Z' }));
      return stat(refs);
    };
    const adopted: string[][] = [];
    repo.onOutsideEdits = (ids) => adopted.push(ids);
    expect(await repo.markExternalEdits('t_0001')).toBe(0);
    expect(adopted).toEqual([]);
    const [n] = await repo.loadNodes();
    expect(n).toMatchObject({ bodyMd: 'written meanwhile', updatedAt: '2026-07-14T10:00:00.000Z' });
    const db = await repo.db();
    expect(await db.select("SELECT body_hash, updated_at FROM page_stat WHERE id = 'n_0001_aaaa'")).toEqual([
      { body_hash: bodyHash('written meanwhile'), updated_at: '2026-07-14T10:00:00.000Z' },
    ]);
  });

  it('a file the user deletes is recorded without a hash and counted as changed; the next write recreates it', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    fs.rmSync(file('t_0001', 'n_0001_aaaa'));
    expect(await repo.markExternalEdits()).toBe(1);
    await repo.upsertNode(sampleNode('n_0001_aaaa', { title: 'Again' }));
    expect(fs.existsSync(file('t_0001', 'n_0001_aaaa'))).toBe(true);
  });

  it('edited outside then edited in the program: the outside text goes to a conflict copy, -2 for a second', async () => {
    const fixed = new Date(2026, 6, 14, 9, 30, 5).getTime();
    const w = h.window('main', { now: () => fixed });
    await w.upsertNode(sampleNode('n_0001_aaaa'));
    const p = file('t_0001', 'n_0001_aaaa');
    const outside1 = fs.readFileSync(p, 'utf8').replace('Body of n_0001_aaaa', 'outside 1');
    fs.writeFileSync(p, outside1);
    await w.upsertNode(sampleNode('n_0001_aaaa', { bodyMd: 'program 1' }));
    const copy1 = p.replace(/\.md$/, '.conflict-20260714-093005.md');
    expect(fs.readFileSync(copy1, 'utf8')).toBe(outside1);
    expect(fs.readFileSync(p, 'utf8')).toContain('program 1');
    const outside2 = fs.readFileSync(p, 'utf8').replace('program 1', 'outside 2');
    fs.writeFileSync(p, outside2);
    await w.upsertNode(sampleNode('n_0001_aaaa', { bodyMd: 'program 2' }));
    expect(fs.readFileSync(p.replace(/\.md$/, '.conflict-20260714-093005-2.md'), 'utf8')).toBe(outside2);
    expect(fs.readdirSync(dirname(p)).filter((f) => f.includes('conflict'))).toHaveLength(2);
  });

  it('edited outside, then only the memory state written from a loaded unchanged body: the write adopts the outside body', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    const [loaded] = await repo.loadNodes();
    const p = file('t_0001', 'n_0001_aaaa');
    fs.writeFileSync(p, fs.readFileSync(p, 'utf8').replace('Body of n_0001_aaaa', 'outside body'));
    const adopted: string[][] = [];
    repo.onOutsideEdits = (ids) => adopted.push(ids);
    await repo.upsertNode({ ...loaded!, R: 0.7 });
    expect(adopted).toEqual([['n_0001_aaaa']]);
    const [after] = await repo.loadNodes();
    expect(after).toMatchObject({ bodyMd: 'outside body', R: 0.7 });
    expect(after!.updatedAt > T0).toBe(true);
  });
});

describe('agent inbox rows', () => {
  it('put, list (bad payload skipped), retire while pending, status, prune keeps rows named by the undo journal', async () => {
    const seen: RowSet[] = [];
    repo.onWrite = (r) => seen.push(r);
    await repo.putAgentInbox({ id: 'local_agent_a', source: 'claude', createdAt: '2026-01-01T00:00:00.000Z', payload: { type: 'ingest' } });
    await repo.putAgentInbox({ id: 'local_agent_b', source: 'claude', createdAt: '2026-01-02T00:00:00.000Z', payload: { type: 'ingest' } });
    await (await repo.db()).execute("INSERT INTO agent_inbox (id, source, created_at, payload) VALUES ('bad', 's', '2026-01-03', '{')");
    expect((await repo.loadAgentInbox()).map((i) => i.id)).toEqual(['local_agent_a', 'local_agent_b']);
    expect(await repo.retirePendingAgentInbox('local_agent_a', null)).toBe(true);
    expect(await repo.retirePendingAgentInbox('local_agent_a', { x: 1 })).toBe(false);
    await repo.setAgentInboxStatus('local_agent_b', 'merged', true);
    expect(seen.at(-1)).toEqual({ agentInbox: true, agentInboxReopened: ['local_agent_b'] });
    await repo.putActionLog({ id: 'u1', volumeId: 't_0001', at: 1, source: '', envelopeType: 'ingest', inverses: [], kind: 'accept', items: [{ id: 'local_agent_b', payload: {}, source: 's' }] });
    expect(await repo.pruneAgentInbox('2027-01-01T00:00:00.000Z')).toBe(1);
    expect((await repo.loadAgentInbox()).map((i) => i.id)).toEqual(['local_agent_b']);
  });
});
