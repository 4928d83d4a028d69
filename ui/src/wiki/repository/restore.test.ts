// @vitest-environment node
import * as fs from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createDesktopHarness, type DesktopHarness } from '../testing/desktopHarness';
import { sampleNode, T0 } from '../testing/repositorySuite';
import type { KnowledgeBaseExport, Node, RowSet } from '../records';
import type { FileOps } from './fileOps';
import type { DesktopRepository, DesktopRepositoryDeps } from './desktopRepository';
import { exportBackup } from '../sync/export';
import { stagedName } from './restore';

let h: DesktopHarness;
beforeEach(async () => {
  h = await createDesktopHarness();
});
afterEach(async () => h.dispose());

const never = () => new Promise<never>(() => {});

/** The vault's file operations with held paths (renames onto and removals of them fail) and stalls. */
function controlledFiles(base: FileOps) {
  const held = new Set<string>();
  const c = {
    held,
    /** a staged write or a rename onto a path that never completes: the program was killed there */
    stallWrite: null as ((path: string) => boolean) | null,
    stallRename: null as ((to: string) => boolean) | null,
    failWrite: null as ((path: string) => boolean) | null,
    files: {
      ...base,
      async writeTextFile(p: string, text: string) {
        if (c.stallWrite?.(p)) return never();
        if (c.failWrite?.(p)) throw new Error(`${p}: No space left on device (os error 28)`);
        return base.writeTextFile(p, text);
      },
      async rename(a: string, b: string) {
        if (c.stallRename?.(b)) return never();
        if (held.has(b)) throw new Error(`${b}: Device or resource busy`);
        return base.rename(a, b);
      },
      async remove(p: string) {
        if (held.has(p)) throw new Error(`${p}: Device or resource busy`);
        return base.remove(p);
      },
    } satisfies FileOps,
  };
  return c;
}

interface Events {
  started: number;
  replaced: boolean[];
  pending: string[][];
  writes: RowSet[];
}
function watch(repo: DesktopRepository): Events {
  const ev: Events = { started: 0, replaced: [], pending: [], writes: [] };
  repo.onRestoreStarted = () => ev.started++;
  repo.onKnowledgeBaseReplaced = (b) => ev.replaced.push(b);
  repo.onRestorePending = (f) => ev.pending.push(f);
  repo.onWrite = (r) => ev.writes.push(r);
  return ev;
}

function sql<T = Record<string, unknown>>(query: string): T[] {
  const raw = h.target.standIn!.inspect();
  try {
    return raw.prepare(query).all() as T[];
  } finally {
    raw.close();
  }
}

/** Every file under the wiki root, relative, sorted. */
function wikiFiles(): string[] {
  return (fs.readdirSync(h.vault.wikiRoot, { recursive: true }) as string[])
    .filter((p) => fs.statSync(join(h.vault.wikiRoot, p)).isFile())
    .sort();
}
const live = (tree: string, id: string) => h.vault.pagePath(tree, id);
const read = (p: string) => fs.readFileSync(p, 'utf8');

/** The old knowledge base: two pages in t_0001 with records, a kept version and a second volume. */
async function seedOld(repo: DesktopRepository) {
  await repo.upsertTree({ id: 't_0002', name: 'Old shelf', status: 'archived', createdAt: T0, updatedAt: T0 });
  await repo.upsertNode(sampleNode('n_0001_aaaa', { bodyMd: 'old one' }));
  await repo.upsertNode(sampleNode('n_0002_bbbb', { bodyMd: 'old two' }));
  await repo.upsertNode(sampleNode('n_0009_zzzz', { treeId: 't_0002', bodyMd: 'old shelved' }));
  await repo.replaceNodeQuizzes('n_0001_aaaa', [{ id: 'q_old', nodeId: 'n_0001_aaaa', kind: 'truefalse', prompt: 'p', answer: 'true' }]);
  await repo.appendReviewLog({ nodeId: 'n_0001_aaaa', quizId: 'q_old', reviewedAt: T0, correct: true });
  await repo.addNodeVersion({ id: 'v1', nodeId: 'n_0001_aaaa', title: 't', summary: 's', bodyMd: 'b', createdAt: T0 });
}

const T1 = '2026-08-01T10:00:00.000Z';
/** The new knowledge base: n_0001 with a new body, n_0003 in a new volume t_0003; n_0002 and t_0002 are gone. */
function newKb(over: Partial<KnowledgeBaseExport> = {}): KnowledgeBaseExport {
  const page = (id: string, o: Partial<Node>) => sampleNode(id, { updatedAt: T1, ...o });
  return {
    version: 2,
    nodes: [page('n_0001_aaaa', { title: 'Restored one', bodyMd: 'restored one' }), page('n_0003_cccc', { treeId: 't_0003', bodyMd: 'restored three' })],
    sources: [{ id: 's_0001_aaaa', importedAt: T0, summaryMd: 'conv', updatedAt: T0 }],
    trees: [
      { id: 't_0001', name: '', status: 'active', createdAt: T0, updatedAt: T0 },
      { id: 't_0003', name: 'New shelf', status: 'archived', createdAt: T0, updatedAt: T0 },
    ],
    quizzes: [{ id: 'q_new', nodeId: 'n_0003_cccc', kind: 'mcq', prompt: 'p', answer: 'a', options: ['a', 'b'] }],
    reviewLog: [{ nodeId: 'n_0003_cccc', quizId: 'q_new', reviewedAt: T1, correct: false }],
    tombstones: [{ id: 'n_0002_bbbb', kind: 'node', deletedAt: T1 }],
    translations: [{ id: 'n_0001_aaaa:de', nodeId: 'n_0001_aaaa', lang: 'de', summary: '', bodyMd: 'eins', createdAt: T1, updatedAt: T1 }],
    annotations: [],
    dailyStats: [{ id: '2026-08-01|t_0001', date: '2026-08-01', treeId: 't_0001', totalPages: 2, internalizedPages: 0, meanIntervalDays: 1.5, updatedAt: T1 }],
    internalizedEvents: [],
    ...over,
  };
}

/** A window whose files are controlled; `instance` stands for the app process. */
function windowOf(label: string, instance = 'i1-1', over: Partial<DesktopRepositoryDeps> = {}) {
  const ctl = controlledFiles(h.vault.files);
  const timers: (() => void)[] = [];
  const sleeps: number[] = [];
  const repo = h.window(label, {
    files: ctl.files,
    appInstanceId: async () => instance,
    sleep: async (ms) => void sleeps.push(ms),
    every: (fn) => {
      timers.push(fn);
      return () => timers.splice(timers.indexOf(fn), 1);
    },
    ...over,
  });
  return { repo, ctl, timers, sleeps, ev: watch(repo) };
}

/** Resolves once `check` holds, polling on macrotasks (the stalled run settles in the background). */
async function until(check: () => boolean | Promise<boolean>) {
  for (const end = Date.now() + 20_000; Date.now() < end; ) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 2));
  }
  throw new Error('condition never held');
}

describe('the journaled replace', { timeout: 30_000 }, () => {
  it('restoring an export gives back every record; kept versions go; one "all" mark; the journal is empty', async () => {
    const a = windowOf('main');
    await seedOld(a.repo);
    const exported = await exportBackup(a.repo);
    await a.repo.upsertNode(sampleNode('n_0004_dddd', { bodyMd: 'added after the export' }));
    await a.repo.upsertNode(sampleNode('n_0002_bbbb', { bodyMd: 'edited after the export', updatedAt: T1 }));

    await a.repo.replaceKnowledgeBase(exported);
    const again = await exportBackup(a.repo);
    expect(JSON.stringify({ ...again, quizzes: again.quizzes })).toBe(JSON.stringify(exported));
    expect(sql('SELECT * FROM node_versions')).toEqual([]);
    expect(sql('SELECT kind, tree_id, node_id FROM sync_mark')).toEqual([{ kind: 'all', tree_id: '', node_id: '' }]);
    expect(sql("SELECT value FROM sync_meta WHERE key = 'suspend'")).toEqual([{ value: 0 }]);
    expect(sql('SELECT * FROM restore_run')).toEqual([]);
    expect(sql('SELECT * FROM restore_step')).toEqual([]);
    expect(wikiFiles()).toEqual(['t_0001/n_0001_aaaa.md', 't_0001/n_0002_bbbb.md', 't_0002/n_0009_zzzz.md']);
    expect(read(live('t_0001', 'n_0002_bbbb'))).toContain('\nold two\n');
    expect(a.ev).toMatchObject({ started: 1, replaced: [false], pending: expect.arrayContaining([[]]) });
    expect(a.repo.writing('n_0004_dddd')).toBe(false);
  });

  it('replaces rows and files: removed pages and empty old folders go, page_stat holds the new bodies', async () => {
    const a = windowOf('main');
    await seedOld(a.repo);
    await a.repo.replaceKnowledgeBase(newKb());
    expect(wikiFiles()).toEqual(['t_0001/n_0001_aaaa.md', 't_0003/n_0003_cccc.md']);
    expect(fs.existsSync(join(h.vault.wikiRoot, 't_0002'))).toBe(false);
    expect(sql('SELECT id, tree_id, stat, updated_at FROM page_stat ORDER BY id')).toEqual([
      { id: 'n_0001_aaaa', tree_id: 't_0001', stat: '', updated_at: T1 },
      { id: 'n_0003_cccc', tree_id: 't_0003', stat: '', updated_at: T1 },
    ]);
    expect(sql('SELECT id, node_id FROM quiz')).toEqual([{ id: 'q_new', node_id: 'n_0003_cccc' }]);
    expect(sql('SELECT node_id, correct FROM review_log')).toEqual([{ node_id: 'n_0003_cccc', correct: 0 }]);
    const b = h.window('win-2');
    expect((await b.loadNodes()).map((n) => [n.id, n.bodyMd])).toEqual([['n_0001_aaaa', 'restored one'], ['n_0003_cccc', 'restored three']]);
    expect(await b.loadTombstones()).toEqual([{ id: 'n_0002_bbbb', kind: 'node', deletedAt: T1 }]);
    expect(await b.loadDailyStats()).toHaveLength(1);
  });

  it.each([
    ['a page id that climbs out of its folder', { nodes: [sampleNode('../../etc/x')] }],
    ['a volume id with a slash', { trees: [{ id: 'a/b', name: '', status: 'active' as const, createdAt: T0, updatedAt: T0 }] }],
    ["a page's volume named '..'", { nodes: [sampleNode('n_0001_aaaa', { treeId: '..' })] }],
    ['a page id that is not a text', { nodes: [sampleNode(7 as unknown as string)] }],
  ])('%s refuses the whole document before any write', async (_name, over) => {
    const a = windowOf('main');
    await seedOld(a.repo);
    const before = { files: wikiFiles(), rows: sql('SELECT id, title FROM nodes ORDER BY id') };
    const writesBefore = h.vault.pages.calls.length;
    await expect(a.repo.replaceKnowledgeBase(newKb(over as Partial<KnowledgeBaseExport>))).rejects.toThrow(/^Invalid backup: the (page|volume) id .* is not a plain name/);
    expect({ files: wikiFiles(), rows: sql('SELECT id, title FROM nodes ORDER BY id') }).toEqual(before);
    expect(sql('SELECT * FROM restore_run')).toEqual([]);
    expect(a.ev.started).toBe(0);
    expect(h.vault.pages.calls.slice(writesBefore).filter((c) => c.cmd === 'write_wiki_page')).toEqual([]);
  });

  it.each([
    ['a quiz of a page the document does not hold (foreign key)', newKb({ quizzes: [{ id: 'q_x', nodeId: 'n_0404_none', kind: 'mcq', prompt: 'p', answer: 'a' }] }), undefined],
    ['a staged write that fails', newKb(), (p: string) => p.includes('n_0003_cccc')],
  ])('%s fails the restore with the old base whole and no run, staged file or made folder left', async (_name, kb, failWrite) => {
    const a = windowOf('main');
    await seedOld(a.repo);
    const before = JSON.stringify(await exportBackup(a.repo));
    const filesBefore = wikiFiles();
    a.ctl.failWrite = failWrite ?? null;
    await expect(a.repo.replaceKnowledgeBase(kb)).rejects.toThrow();
    expect(JSON.stringify(await exportBackup(h.window('win-2')))).toBe(before);
    expect(wikiFiles()).toEqual(filesBefore);
    expect(fs.existsSync(join(h.vault.wikiRoot, 't_0003'))).toBe(false);
    expect(sql('SELECT * FROM restore_run')).toEqual([]);
    expect(sql('SELECT * FROM restore_step')).toEqual([]);
    expect(sql("SELECT value FROM sync_meta WHERE key = 'suspend'")).toEqual([{ value: 0 }]);
    expect(sql('SELECT COUNT(*) AS n FROM node_versions')).toEqual([{ n: 1 }]);
  });

  it('a page that still carries the not-loaded mark with a body is refused', async () => {
    const a = windowOf('main');
    const kb = newKb();
    (kb.nodes[0] as Node)[Symbol.for('varzo.bodyUnloaded') as never] = true as never;
    await expect(a.repo.replaceKnowledgeBase(kb)).rejects.toMatchObject({ name: 'BodyNotLoadedError' });
  });

  it('an outside edit the database never recorded is kept as a conflict copy before the restore', async () => {
    const a = windowOf('main');
    await seedOld(a.repo);
    fs.writeFileSync(live('t_0001', 'n_0002_bbbb'), '---\nid: n_0002_bbbb\n---\nedited in another editor\n');
    await a.repo.replaceKnowledgeBase(newKb());
    const copies = wikiFiles().filter((f) => f.includes('.conflict-'));
    expect(copies).toEqual([expect.stringMatching(/^t_0001\/n_0002_bbbb\.conflict-\d{8}-\d{6}\.md$/)]);
    expect(read(join(h.vault.wikiRoot, copies[0]!))).toContain('edited in another editor');
  });
});

describe('interrupted runs', { timeout: 30_000 }, () => {
  type Case = {
    name: string;
    /** where the first window stops for good */
    kill: 'before the commit' | 'after the commit';
    /** who opens next */
    next: () => ReturnType<typeof windowOf>;
    outcome: 'old' | 'new' | 'left';
    graceWait?: boolean;
  };
  const cases: Case[] = [
    { name: 'a new app instance', kill: 'before the commit', next: () => windowOf('main', 'i2-2'), outcome: 'old' },
    { name: 'the same window after a reload', kill: 'before the commit', next: () => windowOf('main'), outcome: 'old', graceWait: true },
    { name: 'another window while the owner is open', kill: 'before the commit', next: () => windowOf('win-2', 'i1-1', { windowLabels: async () => ['main', 'win-2'] }), outcome: 'left' },
    { name: 'another window once the owner is closed', kill: 'before the commit', next: () => windowOf('win-2', 'i1-1', { windowLabels: async () => ['win-2'] }), outcome: 'old', graceWait: true },
    { name: 'a new app instance', kill: 'after the commit', next: () => windowOf('main', 'i2-2'), outcome: 'new' },
  ];

  it.each(cases)('killed $kill, opened by $name', async ({ kill, next, outcome, graceWait }) => {
    const a = windowOf('main');
    await seedOld(a.repo);
    const oldExport = JSON.stringify(await exportBackup(h.window('win-9')));
    if (kill === 'before the commit') a.ctl.stallWrite = (p) => p.includes('n_0003_cccc') && p.endsWith('.restore-tmp');
    else a.ctl.stallRename = (to) => to.endsWith('n_0003_cccc.md');
    void a.repo.replaceKnowledgeBase(newKb()).catch(() => undefined);
    const state = kill === 'before the commit' ? 'preparing' : 'committed';
    await until(() => sql<{ state: string }>('SELECT state FROM restore_run')[0]?.state === state && (state === 'committed' || wikiFiles().some((f) => f.endsWith('.restore-tmp'))));

    const b = next();
    await b.repo.loadTrees();
    expect(b.sleeps).toEqual(graceWait ? [1500] : []);
    if (outcome === 'left') {
      expect(sql<{ state: string }>('SELECT state FROM restore_run')).toEqual([{ state: 'preparing' }]);
      expect(b.ev.pending).toEqual([]); // the owner's notice is not cleared
      await expect(b.repo.replaceKnowledgeBase(newKb())).rejects.toMatchObject({ name: 'RestoreInProgressError' });
      return;
    }
    expect(sql('SELECT * FROM restore_run')).toEqual([]);
    expect(sql('SELECT * FROM restore_step')).toEqual([]);
    expect(wikiFiles().filter((f) => f.endsWith('.restore-tmp'))).toEqual([]);
    if (outcome === 'old') {
      expect(JSON.stringify(await exportBackup(b.repo))).toBe(oldExport);
      expect(fs.existsSync(join(h.vault.wikiRoot, 't_0003'))).toBe(false);
      expect(b.ev.replaced).toEqual([]);
    } else {
      expect(wikiFiles()).toEqual(['t_0001/n_0001_aaaa.md', 't_0003/n_0003_cccc.md']);
      expect((await b.repo.loadNodes()).map((n) => n.bodyMd)).toEqual(['restored one', 'restored three']);
      expect(b.ev.replaced).toEqual([true]);
      expect(b.ev.pending).toEqual([[]]);
    }
  });
});

describe('a live page file held by another program', { timeout: 30_000 }, () => {
  async function heldRestore() {
    const a = windowOf('main');
    await seedOld(a.repo);
    const held = live('t_0001', 'n_0001_aaaa');
    a.ctl.held.add(held);
    await a.repo.replaceKnowledgeBase(newKb());
    return { a, held };
  }

  it('rows are restored at once, the page reads its staged text, the notice lists it, and it moves once free', async () => {
    const { a, held } = await heldRestore();
    expect(a.ev.pending.at(-1)).toEqual([held]);
    expect(a.timers).toHaveLength(1);
    expect(read(held)).toContain('\nold one\n');
    const b = h.window('win-2', { files: a.ctl.files });
    expect((await b.loadNodeIndex()).map((n) => n.title)).toEqual(['Restored one', 'Title n_0003_cccc']);
    expect((await b.loadBodies(['n_0001_aaaa'])).get('n_0001_aaaa')).toBe('restored one');
    expect(await a.repo.stillWaiting([held, live('t_0003', 'n_0003_cccc')])).toEqual([held]);
    await expect(a.repo.replaceKnowledgeBase(newKb())).rejects.toThrow('an earlier restore still has page files to move');
    await expect(a.repo.replaceKnowledgeBase(newKb())).rejects.toMatchObject({ name: 'RestoreUnfinishedError' });

    // another program writes to the held file meanwhile; then it lets go
    fs.writeFileSync(held, 'typed in the other program while it held the file\n');
    await a.repo.settleRuns();
    expect(a.ev.pending.at(-1)).toEqual([held]);
    a.ctl.held.clear();
    a.timers[0]!();
    await until(() => a.timers.length === 0);
    expect(read(held)).toContain('\nrestored one\n');
    const copies = wikiFiles().filter((f) => f.includes('.conflict-'));
    expect(copies).toHaveLength(1);
    expect(read(join(h.vault.wikiRoot, copies[0]!))).toBe('typed in the other program while it held the file\n');
    expect(a.ev.pending.at(-1)).toEqual([]);
    expect(a.ev.writes.at(-1)).toEqual({ trees: true, nodes: [] });
    expect(sql('SELECT * FROM restore_run')).toEqual([]);
    expect(wikiFiles().filter((f) => f.endsWith('.restore-tmp'))).toEqual([]);
  });

  it('an edit of the restored page before its move writes the staged file; the move carries it', async () => {
    const { a, held } = await heldRestore();
    const [page] = (await a.repo.loadNodes()).filter((n) => n.id === 'n_0001_aaaa');
    await a.repo.upsertNode({ ...page!, bodyMd: 'edited while waiting' });
    expect(read(held)).toContain('\nold one\n');
    expect(read(join(h.vault.wikiRoot, 't_0001', stagedName('n_0001_aaaa', sql<{ id: string }>('SELECT id FROM restore_run')[0]!.id)))).toContain('\nedited while waiting\n');
    a.ctl.held.clear();
    await a.repo.settleRuns();
    expect(read(held)).toContain('\nedited while waiting\n');
    expect(wikiFiles()).toEqual(['t_0001/n_0001_aaaa.md', 't_0003/n_0003_cccc.md']);
  });

  it('a restored page moved to another volume before its move: the staged file goes, the left-behind file later', async () => {
    const { a, held } = await heldRestore();
    const [page] = (await a.repo.loadNodes()).filter((n) => n.id === 'n_0001_aaaa');
    await a.repo.upsertNode({ ...page!, treeId: 't_0003' });
    expect(read(live('t_0003', 'n_0001_aaaa'))).toContain('\nrestored one\n');
    expect(await a.repo.stillWaiting([held])).toEqual([held]);
    expect(h.log.warnings).not.toContain('[wiki] old volume file held, left in place');
    a.ctl.held.clear();
    await a.repo.settleRuns();
    expect(wikiFiles()).toEqual(['t_0003/n_0001_aaaa.md', 't_0003/n_0003_cccc.md']);
    expect(read(live('t_0003', 'n_0001_aaaa'))).toContain('\nrestored one\n');
    expect(sql('SELECT * FROM restore_run')).toEqual([]);
  });

  it('a restored page deleted before its move leaves no file behind', async () => {
    const { a } = await heldRestore();
    await a.repo.deleteNode('n_0001_aaaa');
    a.ctl.held.clear();
    await a.repo.settleRuns();
    expect(wikiFiles()).toEqual(['t_0003/n_0003_cccc.md']);
  });
});

describe('backup copy folders', { timeout: 30_000 }, () => {
  const text = (nodes: Partial<Node>[]) => JSON.stringify({ version: 2, nodes }, null, 2);

  it('copies the description file and every page file; a missing page file is skipped', async () => {
    const a = windowOf('main');
    await seedOld(a.repo);
    const doc = text([{ id: 'n_0001_aaaa', treeId: 't_0001' }, { id: 'n_0009_zzzz', treeId: 't_0002' }, { id: 'n_0404_gone', treeId: '' }]);
    const folder = await a.repo.archiveKnowledgeBase('2026-07-14 10.00 ann@example.com', doc);
    expect(folder).toBe(join(h.vault.root, 'Varzo Archive', '2026-07-14 10.00 ann@example.com'));
    expect(read(join(folder, 'varzo-backup.json'))).toBe(doc);
    expect(read(join(folder, 't_0001', 'n_0001_aaaa.md'))).toBe(read(live('t_0001', 'n_0001_aaaa')));
    expect(fs.existsSync(join(folder, 't_0002', 'n_0009_zzzz.md'))).toBe(true);
    expect(fs.existsSync(join(folder, 't_0001', 'n_0404_gone.md'))).toBe(false);
  });

  it.each([
    ['a/b:c*?', 'a-b-c--'],
    ['. . ..', 'copy'],
    ['..hidden', 'hidden'],
  ])('the name %j makes the folder %j', async (name, folder) => {
    const a = windowOf('main');
    expect(await a.repo.archiveKnowledgeBase(name, text([]))).toBe(join(h.vault.root, 'Varzo Archive', folder));
  });

  it('copies of one name, also two at once, land in distinct folders', async () => {
    const a = windowOf('main');
    const b = windowOf('win-2');
    const first = await a.repo.archiveKnowledgeBase('Kept', text([]));
    const both = await Promise.all([a.repo.archiveKnowledgeBase('Kept', text([])), b.repo.archiveKnowledgeBase('Kept', text([]))]);
    expect([first, ...both.sort()].map((p) => p.split('/').pop())).toEqual(['Kept', 'Kept (2)', 'Kept (3)']);
  });

  it('a page id that is not a plain name refuses the copy before any folder is made', async () => {
    const a = windowOf('main');
    await expect(a.repo.archiveKnowledgeBase('Kept', text([{ id: '../../x', treeId: 't_0001' }]))).rejects.toThrow(/not a plain name/);
    expect(fs.existsSync(join(h.vault.root, 'Varzo Archive', 'Kept'))).toBe(false);
  });
});
