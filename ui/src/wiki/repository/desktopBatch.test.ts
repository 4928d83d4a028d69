// @vitest-environment node
import * as fs from 'node:fs';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createDesktopHarness, type DesktopHarness } from '../testing/desktopHarness';
import { sampleNode, T0 } from '../testing/repositorySuite';
import type { NodeVersion, Quiz, RowSet } from '../records';
import type { DesktopRepository } from './desktopRepository';
import { bodyHash } from '../data/fnv';

let h: DesktopHarness;
let repo: DesktopRepository;
let notified: RowSet[];
beforeEach(async () => {
  h = await createDesktopHarness();
  repo = h.window();
  notified = [];
  repo.onWrite = (rows) => notified.push(rows);
});
afterEach(async () => h.dispose());

const file = (tree: string, id: string) => h.vault.pagePath(tree, id);
const quiz = (nodeId: string, n: number): Quiz => ({ id: `${nodeId}_q${n}`, nodeId, kind: 'cloze', prompt: `p${n}`, answer: 'a', options: ['a', 'b', 'c'] });
const version = (nodeId: string, n: number): NodeVersion => ({
  id: `v${n}`, nodeId, title: 't', summary: '', bodyMd: `old ${n}`, createdAt: `2026-07-14T09:${String(n).padStart(2, '0')}:00.000Z`,
});
const inspect = <T>(sql: string, ...args: unknown[]): T[] => {
  const raw = h.target.standIn!.inspect();
  try {
    return raw.prepare(sql).all(...args) as T[];
  } finally {
    raw.close();
  }
};
const executes = () => h.target.standIn!.calls.filter((c) => c.cmd === 'execute').length;

describe('writeBatch', () => {
  it('writes pages, files and every row kind in one script, with one onWrite', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    await repo.replaceNodeQuizzes('n_0001_aaaa', [quiz('n_0001_aaaa', 0), quiz('n_0001_aaaa', 1)]);
    for (let i = 0; i < 10; i++) await repo.addNodeVersion(version('n_0001_aaaa', i));
    notified = [];
    const scriptsBefore = executes();
    const r = await repo.writeBatch({
      nodes: [sampleNode('n_0001_aaaa', { bodyMd: 'rewritten', updatedAt: '2026-07-14T10:00:00.000Z' }), sampleNode('n_0002_bbbb'), sampleNode('n_0003_cccc', { treeId: 't_0002' })],
      quizSets: [{ nodeId: 'n_0001_aaaa', quizzes: [quiz('n_0001_aaaa', 2)] }, { nodeId: 'n_0002_bbbb', quizzes: [quiz('n_0002_bbbb', 0), quiz('n_0002_bbbb', 1)] }],
      sources: [{ id: 's_0001_xxxx', importedAt: T0, updatedAt: T0, title: 'Chat', summaryMd: 'About it.' }],
      versions: [version('n_0001_aaaa', 30)],
      translations: [{ id: 'tr1', nodeId: 'n_0002_bbbb', lang: 'de', summary: 's', bodyMd: 'b', createdAt: T0, updatedAt: T0 }],
      tombstones: [{ id: 'n_0009_zzzz', kind: 'node', deletedAt: T0 }],
    });
    expect(r.failed).toEqual([]);
    expect(executes() - scriptsBefore).toBe(1);
    expect(fs.readFileSync(file('t_0001', 'n_0001_aaaa'), 'utf8').endsWith('---\nrewritten\n')).toBe(true);
    expect(fs.existsSync(file('t_0002', 'n_0003_cccc'))).toBe(true);
    expect(inspect<{ id: string }>('SELECT id FROM quiz ORDER BY id').map((q) => q.id)).toEqual(['n_0001_aaaa_q2', 'n_0002_bbbb_q0', 'n_0002_bbbb_q1']);
    expect(inspect<{ id: string }>("SELECT id FROM node_versions WHERE node_id = 'n_0001_aaaa' ORDER BY created_at DESC").map((v) => v.id)).toEqual(
      ['v30', 'v9', 'v8', 'v7', 'v6', 'v5', 'v4', 'v3', 'v2', 'v1'],
    );
    expect(inspect('SELECT id, title FROM sources')).toEqual([{ id: 's_0001_xxxx', title: 'Chat' }]);
    expect(inspect('SELECT id, lang FROM node_translations')).toEqual([{ id: 'tr1', lang: 'de' }]);
    expect(inspect('SELECT id, kind FROM tombstones')).toEqual([{ id: 'n_0009_zzzz', kind: 'node' }]);
    expect(inspect('SELECT id, tree_id, body_hash, updated_at FROM page_stat ORDER BY id')).toEqual([
      { id: 'n_0001_aaaa', tree_id: 't_0001', body_hash: bodyHash('rewritten'), updated_at: '2026-07-14T10:00:00.000Z' },
      { id: 'n_0002_bbbb', tree_id: 't_0001', body_hash: bodyHash('Body of n_0002_bbbb'), updated_at: T0 },
      { id: 'n_0003_cccc', tree_id: 't_0002', body_hash: bodyHash('Body of n_0003_cccc'), updated_at: T0 },
    ]);
    expect(notified).toEqual([{ nodes: ['n_0001_aaaa', 'n_0002_bbbb', 'n_0003_cccc'], quizzes: ['n_0001_aaaa', 'n_0002_bbbb'], translations: ['tr1'] }]);
    // A fresh window reads back what the batch wrote.
    const fresh = await h.window('win-2').loadNodes();
    expect(fresh.map((n) => [n.id, n.treeId, n.bodyMd])).toEqual([
      ['n_0001_aaaa', 't_0001', 'rewritten'], ['n_0002_bbbb', 't_0001', 'Body of n_0002_bbbb'], ['n_0003_cccc', 't_0002', 'Body of n_0003_cccc'],
    ]);
  });

  it('a page whose file cannot be written is reported and its rows left out; the others are written', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    await repo.replaceNodeQuizzes('n_0001_aaaa', [quiz('n_0001_aaaa', 0)]);
    const p = file('t_0001', 'n_0001_aaaa');
    fs.rmSync(p);
    fs.mkdirSync(p); // cannot be replaced by a file
    const failedHook: string[] = [];
    repo.onPageWriteFailed = (n) => failedHook.push(n.id);
    const r = await repo.writeBatch({
      nodes: [sampleNode('n_0001_aaaa', { title: 'New title' }), sampleNode('n_0002_bbbb'), sampleNode('a/b')],
      quizSets: [{ nodeId: 'n_0001_aaaa', quizzes: [] }, { nodeId: 'n_0002_bbbb', quizzes: [quiz('n_0002_bbbb', 0)] }],
      versions: [version('n_0001_aaaa', 1)],
    });
    expect(r.failed.map((f) => f.id).sort()).toEqual(['a/b', 'n_0001_aaaa']);
    expect(String(r.failed.find((f) => f.id === 'a/b')!.error)).toContain('not a page file: t_0001/a/b');
    expect(failedHook).toEqual(['n_0001_aaaa']);
    expect(inspect<{ id: string; title: string }>('SELECT id, title FROM nodes ORDER BY id')).toEqual([
      { id: 'n_0001_aaaa', title: 'Title n_0001_aaaa' }, { id: 'n_0002_bbbb', title: 'Title n_0002_bbbb' },
    ]);
    expect(inspect<{ id: string }>('SELECT id FROM quiz ORDER BY id').map((q) => q.id)).toEqual(['n_0001_aaaa_q0', 'n_0002_bbbb_q0']);
    expect(inspect('SELECT id FROM node_versions')).toEqual([]);
    expect(notified.at(-1)).toEqual({ nodes: ['n_0002_bbbb'], quizzes: ['n_0002_bbbb'] });
  });

  it('keeps the outside-edit guard: a conflict copy for a rewritten page, the outside body adopted for a row-only change', async () => {
    await repo.writeBatch({ nodes: [sampleNode('n_0001_aaaa'), sampleNode('n_0002_bbbb')] });
    const [a, b] = await repo.loadNodes();
    for (const id of ['n_0001_aaaa', 'n_0002_bbbb']) {
      const p = file('t_0001', id);
      fs.writeFileSync(p, fs.readFileSync(p, 'utf8').replace(`Body of ${id}`, `outside ${id}`));
    }
    const adopted: string[][] = [];
    repo.onOutsideEdits = (ids) => adopted.push(ids);
    await repo.writeBatch({ nodes: [{ ...a!, bodyMd: 'program text' }, { ...b!, R: 0.7 }] });
    const dir = fs.readdirSync(h.vault.pagePath('t_0001', 'x').replace(/\/x\.md$/, ''));
    const copies = dir.filter((f) => f.includes('conflict'));
    expect(copies).toHaveLength(1);
    expect(copies[0]).toMatch(/^n_0001_aaaa\.conflict-/);
    expect(adopted).toEqual([['n_0002_bbbb']]);
    const after = await h.window('win-2').loadNodes();
    expect(after.map((n) => [n.id, n.bodyMd, n.R])).toEqual([['n_0001_aaaa', 'program text', 0], ['n_0002_bbbb', 'outside n_0002_bbbb', 0.7]]);
    expect(after[1]!.updatedAt > T0).toBe(true);
  });

  it('pages moving volume or never loaded take the one-page path inside the batch', async () => {
    await repo.writeBatch({ nodes: [sampleNode('n_0001_aaaa'), sampleNode('n_0002_bbbb')] });
    const other = h.window('win-2');
    const [idxA, idxB] = await other.loadNodeIndex();
    const writesBefore = h.vault.pages.calls.filter((c) => c.cmd === 'write_wiki_page').length;
    const r = await other.writeBatch({ nodes: [{ ...idxA!, S: 9 }, { ...idxB!, treeId: 't_0002' }] });
    expect(r.failed).toEqual([]);
    // the row-only change writes no file; the move writes the new file and removes the old one
    expect(h.vault.pages.calls.filter((c) => c.cmd === 'write_wiki_page').length - writesBefore).toBe(1);
    expect(fs.existsSync(file('t_0001', 'n_0002_bbbb'))).toBe(false);
    expect(fs.readFileSync(file('t_0002', 'n_0002_bbbb'), 'utf8')).toContain('Body of n_0002_bbbb');
    expect((await h.window('win-3').loadNodes()).map((n) => [n.id, n.S, n.treeId, n.bodyMd])).toEqual([
      ['n_0001_aaaa', 9, 't_0001', 'Body of n_0001_aaaa'], ['n_0002_bbbb', 1, 't_0002', 'Body of n_0002_bbbb'],
    ]);
    // a not-loaded record that carries a body is refused
    const r2 = await other.writeBatch({ nodes: [{ ...idxA!, bodyMd: 'blind' }] });
    expect(r2.failed.map((f) => (f.error as Error).name)).toEqual(['BodyNotLoadedError']);
  });

  it('deleteNodes removes pages with their rows and files; a page both written and deleted ends deleted', async () => {
    await repo.writeBatch({
      nodes: [sampleNode('n_0001_aaaa'), sampleNode('n_0002_bbbb'), sampleNode('n_0003_cccc')],
      quizSets: [{ nodeId: 'n_0001_aaaa', quizzes: [quiz('n_0001_aaaa', 0)] }],
      versions: [version('n_0001_aaaa', 1)],
    });
    await repo.appendReviewLog({ nodeId: 'n_0001_aaaa', quizId: 'n_0001_aaaa_q0', reviewedAt: T0, correct: true });
    notified = [];
    await repo.writeBatch({ nodes: [sampleNode('n_0002_bbbb', { title: 'Gone anyway' })], deleteNodes: ['n_0001_aaaa', 'n_0002_bbbb'] });
    expect(inspect<{ id: string }>('SELECT id FROM nodes').map((n) => n.id)).toEqual(['n_0003_cccc']);
    for (const table of ['quiz', 'review_log', 'node_versions']) expect(inspect(`SELECT * FROM ${table}`)).toEqual([]);
    expect(fs.existsSync(file('t_0001', 'n_0001_aaaa'))).toBe(false);
    expect(fs.existsSync(file('t_0001', 'n_0002_bbbb'))).toBe(false);
    expect(notified).toEqual([{ nodes: ['n_0001_aaaa', 'n_0002_bbbb'], reviewLog: ['n_0001_aaaa', 'n_0002_bbbb'] }]);
  });

  it("a synced batch's rows raise no change marks; the suspension ends with the script and nests in another", async () => {
    await repo.writeBatch({ nodes: [sampleNode('n_0001_aaaa'), sampleNode('n_0002_bbbb')] });
    const marks = () => inspect<{ kind: string; tree_id: string; node_id: string; seq: number }>("SELECT kind, tree_id, node_id, seq FROM sync_mark WHERE kind IN ('n', 'o') ORDER BY node_id, tree_id");
    const suspend = () => inspect<{ value: number }>("SELECT value FROM sync_meta WHERE key = 'suspend'")[0]!.value;
    const before = marks();
    expect(before.map((m) => m.node_id)).toEqual(['n_0001_aaaa', 'n_0002_bbbb']);
    const r = await repo.writeBatch({
      synced: true,
      nodes: [sampleNode('n_0001_aaaa', { title: 'From the cloud' }), sampleNode('n_0003_cccc')],
      quizSets: [{ nodeId: 'n_0003_cccc', quizzes: [quiz('n_0003_cccc', 0)] }],
      deleteNodes: ['n_0002_bbbb'],
    });
    expect(r.failed).toEqual([]);
    expect(inspect<{ id: string; title: string }>('SELECT id, title FROM nodes ORDER BY id').map((n) => [n.id, n.title])).toEqual([['n_0001_aaaa', 'From the cloud'], ['n_0003_cccc', 'Title n_0003_cccc']]);
    expect(marks()).toEqual(before);
    expect(suspend()).toBe(0);
    // a page that moves volume takes the one-page path and keeps its marks
    await repo.writeBatch({ synced: true, nodes: [sampleNode('n_0003_cccc', { treeId: 't_0002' })] });
    expect(marks().filter((m) => m.node_id === 'n_0003_cccc').map((m) => m.tree_id)).toEqual(['t_0001', 't_0002']);
    // within a restore's suspension the batch leaves it as it found it
    const raw = h.target.standIn!.inspect();
    raw.prepare("UPDATE sync_meta SET value = 1 WHERE key = 'suspend'").run();
    raw.close();
    await repo.writeBatch({ synced: true, nodes: [sampleNode('n_0001_aaaa', { title: 'Again' })] });
    expect(suspend()).toBe(1);
  });

  it("a batch's volumes are written in its script, raising their marks as upsertTree does; one unsafe id writes nothing", async () => {
    const shelf = (id: string, name: string) => ({ id, name, status: 'archived' as const, createdAt: T0, updatedAt: T0, archivedAt: T0 });
    await repo.db();
    const globalMarks = () => inspect<{ seq: number }>("SELECT seq FROM sync_mark WHERE kind = 'g'");
    const pageMarks = () => inspect<{ node_id: string }>("SELECT node_id FROM sync_mark WHERE kind = 'n' ORDER BY node_id");
    const g0 = globalMarks();
    notified = [];
    const scriptsBefore = executes();
    const r = await repo.writeBatch({
      synced: true,
      trees: [shelf('t_0002', 'Two'), shelf('t_0003', 'Three')],
      nodes: [sampleNode('n_0001_aaaa', { treeId: 't_0002' })],
    });
    expect(r.failed).toEqual([]);
    expect(executes() - scriptsBefore).toBe(1);
    expect(inspect('SELECT id, name, status FROM trees ORDER BY id')).toEqual([
      { id: 't_0001', name: '', status: 'active' }, { id: 't_0002', name: 'Two', status: 'archived' }, { id: 't_0003', name: 'Three', status: 'archived' },
    ]);
    // the volumes marked the global part, the synced page raised nothing
    expect(globalMarks()).not.toEqual(g0);
    expect(pageMarks()).toEqual([]);
    expect(notified).toEqual([{ nodes: ['n_0001_aaaa'], trees: true }]);
    // volumes alone make a script too
    await repo.writeBatch({ synced: true, trees: [shelf('t_0003', 'Renamed')] });
    expect(inspect("SELECT name FROM trees WHERE id = 't_0003'")).toEqual([{ name: 'Renamed' }]);

    const before = executes();
    await expect(repo.writeBatch({ trees: [shelf('t_0002', 'Lost'), shelf('../t', 'Bad')], nodes: [sampleNode('n_0002_bbbb')] })).rejects.toThrow();
    expect(executes()).toBe(before);
    expect(fs.existsSync(file('t_0001', 'n_0002_bbbb'))).toBe(false);
    expect((await h.window('win-2').loadTrees()).map((t) => [t.id, t.name])).toEqual([['t_0001', ''], ['t_0002', 'Two'], ['t_0003', 'Renamed']]);
  });

  it('a synced batch whose script fails leaves marks raised as before', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa'));
    h.target.standIn!.failWhen = (q) => (q.includes('INSERT INTO nodes') ? 'disk I/O error' : undefined);
    await expect(repo.writeBatch({ synced: true, nodes: [sampleNode('n_0001_aaaa', { title: 'Lost' })] })).rejects.toThrow('disk I/O error');
    h.target.standIn!.failWhen = undefined;
    expect(inspect("SELECT value FROM sync_meta WHERE key = 'suspend'")).toEqual([{ value: 0 }]);
    await repo.writeBatch({ nodes: [sampleNode('n_0001_aaaa', { title: 'Mine' })] });
    expect(inspect("SELECT node_id FROM sync_mark WHERE kind = 'n'")).toEqual([{ node_id: 'n_0001_aaaa' }]);
  });

  it('holds every page in the write gate while it runs', async () => {
    const p = repo.writeBatch({ nodes: [sampleNode('n_0001_aaaa'), sampleNode('n_0002_bbbb')] });
    expect([repo.writing('n_0001_aaaa'), repo.writing('n_0002_bbbb'), repo.writeMark('n_0002_bbbb')]).toEqual([true, true, 1]);
    await p;
    expect(repo.writing('n_0001_aaaa')).toBe(false);
  });

  it('writes page files 1,000 to a call, the calls side by side; a call that fails fails only its pages', async () => {
    const nodes = Array.from({ length: 1001 }, (_, i) => sampleNode(`n_${String(i + 1).padStart(4, '0')}_abcd`));
    const many = h.vault.pages.writeWikiPages!.bind(h.vault.pages);
    const sizes: number[] = [];
    let open = 0;
    let mostOpen = 0;
    h.vault.pages.writeWikiPages = async (refs, texts) => {
      const call = sizes.push(refs.length);
      mostOpen = Math.max(mostOpen, ++open);
      try {
        await Promise.resolve();
        if (call === 2) throw new Error('the vault is busy');
        return await many(refs, texts);
      } finally {
        open--;
      }
    };
    const r = await repo.writeBatch({ nodes });
    expect(sizes).toEqual([1000, 1]);
    expect(mostOpen).toBe(2);
    expect(h.vault.pages.calls.filter((c) => c.cmd === 'write_wiki_page')).toEqual([]);
    expect(r.failed).toEqual([{ id: 'n_1001_abcd', error: new Error('the vault is busy') }]);
    expect(inspect('SELECT COUNT(*) AS n FROM nodes')).toEqual([{ n: 1000 }]);
    expect(fs.existsSync(file('t_0001', 'n_1001_abcd'))).toBe(false);
  }, 60_000); // a thousand real files: slow on a busy machine

  it('500 pages with three quizzes each in one batch', async () => {
    const nodes = Array.from({ length: 500 }, (_, i) => sampleNode(`n_${String(i + 1).padStart(4, '0')}_abcd`));
    const r = await repo.writeBatch({ nodes, quizSets: nodes.map((n) => ({ nodeId: n.id, quizzes: [0, 1, 2].map((k) => quiz(n.id, k)) })) });
    expect(r.failed).toEqual([]);
    expect(inspect('SELECT COUNT(*) AS n FROM nodes')).toEqual([{ n: 500 }]);
    expect(inspect('SELECT COUNT(*) AS n FROM quiz')).toEqual([{ n: 1500 }]);
    expect(inspect('SELECT COUNT(*) AS n FROM page_stat')).toEqual([{ n: 500 }]);
    expect(fs.readdirSync(h.vault.pagePath('t_0001', 'x').replace(/\/x\.md$/, ''))).toHaveLength(500);
  }, 60_000);
});

describe('page files written ahead', () => {
  const writes = () => h.vault.pages.calls.filter((c) => c.cmd.startsWith('write_wiki_page')).reduce((n, c) => n + Math.max(1, c.count), 0);
  const statRow = (id: string) => inspect<{ stat: string; body_hash: string }>('SELECT stat, body_hash FROM page_stat WHERE id = ?', id)[0];
  const fileStat = (tree: string, id: string) => {
    const st = fs.statSync(file(tree, id), { bigint: true });
    return `${st.mtimeNs}:${st.size}`;
  };

  it('a batch writing the very text takes the file as written, with its stat; another text is written anew', async () => {
    const same = sampleNode('n_0001_aaaa');
    const changed = sampleNode('n_0002_bbbb', { treeId: 't_0002' });
    await repo.writePagesAhead([same, changed]);
    expect(writes()).toBe(2);
    const aheadStat = fileStat('t_0001', 'n_0001_aaaa');
    const r = await repo.writeBatch({ nodes: [{ ...same }, { ...changed, bodyMd: 'other' }], synced: true });
    expect(r.failed).toEqual([]);
    // only the changed page's file is written again
    expect(writes()).toBe(3);
    expect(fs.readFileSync(file('t_0002', 'n_0002_bbbb'), 'utf8').endsWith('---\nother\n')).toBe(true);
    expect(statRow('n_0001_aaaa')).toEqual({ stat: aheadStat, body_hash: bodyHash(same.bodyMd) });
    expect(statRow('n_0002_bbbb')!.stat).toBe(fileStat('t_0002', 'n_0002_bbbb'));
    // nothing is left to remove
    await repo.dropPagesAhead();
    expect(fs.existsSync(file('t_0001', 'n_0001_aaaa'))).toBe(true);
    expect(fs.existsSync(file('t_0002', 'n_0002_bbbb'))).toBe(true);
  });

  // A batch of more pages than one turn of its preparation works out: the pages of every turn
  // are taken or written anew as a batch of a few is.
  it('a batch of many pages asked for while their write ahead runs answers each as stored', async () => {
    const pages = Array.from({ length: 600 }, (_, k) => sampleNode(`n_${String(k).padStart(4, '0')}_aaaa`, { treeId: k % 2 ? 't_0002' : 't_0001', bodyMd: `body ${k}` }));
    const ahead = repo.writePagesAhead(pages);
    const given = pages.map((n, k) => (k % 3 === 0 ? { ...n, title: `Mine ${k}`, bodyMd: `mine ${k}` } : n));
    const r = await repo.writeBatch({ nodes: given, synced: true, answerStored: true });
    await ahead;
    expect(r.failed).toEqual([]);
    expect(r.stored!.map((p) => [p.node.id, p.node.title, p.body])).toEqual(given.map((n) => [n.id, n.title, n.bodyMd]));
    const read = await h.window('win-2').loadNodes();
    expect(read.map((n) => [n.id, n.title, n.bodyMd])).toEqual(given.map((n) => [n.id, n.title, n.bodyMd]));
    for (const k of [0, 1, 299, 300, 599]) {
      const n = given[k]!;
      expect(statRow(n.id)).toEqual({ stat: fileStat(n.treeId, n.id), body_hash: bodyHash(n.bodyMd) });
    }
    // each page written ahead once, the changed ones again by the batch
    expect(writes()).toBe(600 + 200);
  });

  it('a batch asked for while the write ahead still runs takes its file once it is written', async () => {
    const n = sampleNode('n_0001_aaaa');
    const ahead = repo.writePagesAhead([n]);
    const batch = repo.writeBatch({ nodes: [n], synced: true });
    await ahead;
    expect((await batch).failed).toEqual([]);
    expect(writes()).toBe(1);
    expect(statRow('n_0001_aaaa')!.stat).toBe(fileStat('t_0001', 'n_0001_aaaa'));
  });

  // The batch works out each page's text, row and stored answer before it holds the pages;
  // the write ahead may end before that or while the batch waits for it.
  it.each([['before', true], ['while it waits', false]] as const)(
    'a batch asked for %s the write ahead ends answers each page as stored, taken or written anew',
    async (_, first) => {
      const same = sampleNode('n_0001_aaaa', { title: 'Ahead' });
      const other = sampleNode('n_0002_bbbb', { bodyMd: 'ahead body' });
      const ahead = repo.writePagesAhead([same, other]);
      if (first) await ahead;
      const r = await repo.writeBatch({ nodes: [same, { ...other, title: 'Mine', bodyMd: 'my body' }], synced: true, answerStored: true });
      await ahead;
      expect(r.failed).toEqual([]);
      expect(writes()).toBe(3);
      expect(r.stored!.map((p) => [p.node.id, p.node.title, p.body])).toEqual([['n_0001_aaaa', 'Ahead', same.bodyMd], ['n_0002_bbbb', 'Mine', 'my body']]);
      expect(statRow('n_0001_aaaa')!.body_hash).toBe(bodyHash(same.bodyMd));
      expect(statRow('n_0002_bbbb')).toEqual({ stat: fileStat('t_0001', 'n_0002_bbbb'), body_hash: bodyHash('my body') });
      const read = await h.window('win-2').loadNodes();
      expect(read.map((n) => [n.id, n.title, n.bodyMd])).toEqual([['n_0001_aaaa', 'Ahead', same.bodyMd], ['n_0002_bbbb', 'Mine', 'my body']]);
    },
  );

  it('leaves pages that have a row to their batch', async () => {
    await repo.upsertNode(sampleNode('n_0001_aaaa', { bodyMd: 'mine' }));
    const before = writes();
    await repo.writePagesAhead([sampleNode('n_0001_aaaa', { bodyMd: 'theirs' })]);
    expect(writes()).toBe(before);
    expect(fs.readFileSync(file('t_0001', 'n_0001_aaaa'), 'utf8').endsWith('---\nmine\n')).toBe(true);
  });

  it('a page written meanwhile is not taken from the write ahead', async () => {
    const n = sampleNode('n_0001_aaaa', { bodyMd: 'ahead' });
    await repo.writePagesAhead([n]);
    await repo.upsertNode(sampleNode('n_0001_aaaa', { bodyMd: 'meanwhile' }));
    await repo.deleteNode('n_0001_aaaa');
    const before = writes();
    await repo.writeBatch({ nodes: [n] });
    expect(writes()).toBe(before + 1);
    expect(fs.readFileSync(file('t_0001', 'n_0001_aaaa'), 'utf8').endsWith('---\nahead\n')).toBe(true);
  });

  it('an outside edit of a file written ahead reads as an outside edit after the batch', async () => {
    const n = sampleNode('n_0001_aaaa', { bodyMd: 'ahead' });
    await repo.writePagesAhead([n]);
    const text = fs.readFileSync(file('t_0001', 'n_0001_aaaa'), 'utf8');
    fs.writeFileSync(file('t_0001', 'n_0001_aaaa'), text.replace('---\nahead\n', '---\nedited outside, a bit longer\n'));
    await repo.writeBatch({ nodes: [n], synced: true });
    expect(await repo.markExternalEdits('t_0001')).toBe(1);
    expect((await repo.loadBodies(['n_0001_aaaa'])).get('n_0001_aaaa')).toBe('edited outside, a bit longer');
  });

  it('drops the files no batch took, unless the page got a row or the file changed since', async () => {
    const nodes = ['n_0001_aaaa', 'n_0002_bbbb', 'n_0003_cccc'].map((id) => sampleNode(id));
    await repo.writePagesAhead(nodes);
    await repo.upsertNode(sampleNode('n_0002_bbbb', { bodyMd: 'kept by its row' }));
    fs.appendFileSync(file('t_0001', 'n_0003_cccc'), 'changed outside\n');
    await repo.dropPagesAhead();
    expect(fs.existsSync(file('t_0001', 'n_0001_aaaa'))).toBe(false);
    expect(fs.readFileSync(file('t_0001', 'n_0002_bbbb'), 'utf8').endsWith('---\nkept by its row\n')).toBe(true);
    expect(fs.existsSync(file('t_0001', 'n_0003_cccc'))).toBe(true);
  });
});

describe('rows by page', () => {
  it('reads the records, answers and rows of 1,200 pages in one go as they were written, past any one slice of ids', async () => {
    const ids = Array.from({ length: 1200 }, (_, i) => `n_${String(i).padStart(4, '0')}_rows`);
    const translations = ids.filter((_, i) => i % 5 === 0).map((nodeId) => ({ id: `tr_${nodeId}`, nodeId, lang: 'de', summary: 's', bodyMd: 'b', createdAt: T0, updatedAt: T0 }));
    const annotations = ids.filter((_, i) => i % 9 === 0).map((nodeId) => ({ id: `an_${nodeId}`, nodeId, quote: 'q', prefix: '', suffix: '', note: 'n', createdAt: T0, updatedAt: T0 }));
    const quizSets = ids.filter((_, i) => i % 7 === 0).map((nodeId) => ({ nodeId, quizzes: [quiz(nodeId, 0), quiz(nodeId, 1)] }));
    const r = await repo.writeBatch({ nodes: ids.map((id) => sampleNode(id)), quizSets, translations, annotations });
    expect(r.failed).toEqual([]);
    const answered = ids.filter((_, i) => i % 150 === 1 || i === 1199);
    for (const nodeId of answered) await repo.appendReviewLog({ nodeId, quizId: '', reviewedAt: T0, correct: true });
    // one page unknown, one asked twice
    const asked = [...ids.slice().reverse(), 'n_9999_none', ids[3]!];
    const sorted = (l: { id: string }[]) => l.map((x) => x.id);
    const records = await repo.loadNodeRecords(asked);
    expect(sorted(records.quizzes)).toEqual(quizSets.flatMap((s) => s.quizzes.map((q) => q.id)).sort());
    expect(sorted(records.translations)).toEqual(translations.map((t) => t.id).sort());
    expect(sorted(records.annotations)).toEqual(annotations.map((a) => a.id).sort());
    expect((await repo.loadReviewLogFor(asked)).map((e) => e.nodeId)).toEqual(answered);
    const rows = await repo.loadRowsById({ nodes: asked, quizNodes: asked });
    expect(rows.nodes.map((n) => n.id)).toEqual(ids);
    expect(rows.nodes[0]).toMatchObject({ title: sampleNode(ids[0]!).title, updatedAt: T0 });
    expect(sorted(rows.quizzes)).toEqual(sorted(records.quizzes));
    expect(await repo.loadNodeRecords(['n_9999_none'])).toEqual({ quizzes: [], translations: [], annotations: [] });
    expect(await repo.loadReviewLogFor([])).toEqual([]);
  });
});
