// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createDesktopHarness, type DesktopHarness } from '../testing/desktopHarness';
import { InProcessEventBus } from '../testing/eventBus';
import { sampleNode, T0 } from '../testing/repositorySuite';
import { createWiki } from '../store';
import type { KnowledgeBaseExport, RowSet } from '../records';
import type { DesktopRepositoryDeps } from './desktopRepository';
import { createStorageNotices, wireWindow, type WindowEvents } from './consistency';

let h: DesktopHarness;
let bus: InProcessEventBus;
let sent: { event: string; payload: unknown; from: string }[];
let opened: { dispose(): void }[];
beforeEach(async () => {
  h = await createDesktopHarness();
  bus = new InProcessEventBus();
  sent = [];
  opened = [];
});
afterEach(async () => {
  for (const w of opened) w.dispose();
  await new Promise((r) => setTimeout(r, 100));
  await h.dispose();
});

async function until(check: () => boolean) {
  for (const end = Date.now() + 20_000; Date.now() < end; ) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 5));
  }
  throw new Error('condition never held');
}

/** One app window: its Repository, WikiStore, notices and wiring over the shared bus. */
async function openWindow(label: string, over: Partial<DesktopRepositoryDeps> = {}) {
  const w = bus.window(label);
  const events: WindowEvents = {
    label,
    emit: (event, payload) => {
      sent.push({ event, payload, from: label });
      return w.emit(event, payload);
    },
    listen: (event, handler) => w.listen(event, (e) => handler(e.payload)),
  };
  const repo = h.window(label, { sleep: async () => {}, every: () => () => {}, ...over });
  const wiki = createWiki({ repository: repo, storage: null, log: { error() {}, warn() {} } });
  const calls = { rows: [] as RowSet[], whole: 0 };
  const store = {
    state: wiki.state,
    reloadRows: (rows: RowSet) => (calls.rows.push(rows), wiki.reloadRows(rows)),
    reloadKnowledgeBase: () => (calls.whole++, wiki.reloadKnowledgeBase()),
  };
  const notices = createStorageNotices();
  const wiring = wireWindow({ repo, store, events, notices, log: h.log });
  opened.push(wiring);
  await wiki.hydrate();
  return { repo, wiki, calls, notices, wiring };
}

const page = (id: string, o = {}) => sampleNode(id, { sortOrder: 1, ...o });

describe('change notes between windows', { timeout: 30_000 }, () => {
  it('ten writes noted within 50 ms go as one "wiki-changed" with all ten ids', async () => {
    const a = await openWindow('main');
    const ids = Array.from({ length: 10 }, (_, i) => `n_000${i}_aaaa`);
    for (const id of ids) a.repo.onWrite!({ nodes: [id], reviewLog: id === ids[0] ? [id] : undefined });
    a.repo.onWrite!({ agentInbox: true, agentInboxReopened: ['local_agent_1'] });
    await until(() => sent.some((s) => s.event === 'wiki-changed'));
    await new Promise((r) => setTimeout(r, 80));
    const notes = sent.filter((s) => s.event === 'wiki-changed').map((s) => s.payload);
    expect(notes).toEqual([{ nodes: ids, reviewLog: [ids[0]], agentInbox: true, agentInboxReopened: ['local_agent_1'], from: 'main' }]);
  });

  it('the other window reloads exactly the written rows; the writer never reloads from its own note', async () => {
    const a = await openWindow('main');
    const b = await openWindow('win-2');
    const ids = Array.from({ length: 10 }, (_, i) => `n_000${i}_aaaa`);
    await Promise.all(ids.map((id) => a.repo.upsertNode(page(id))));
    await until(() => b.wiki.get().nodes.length === 10);
    const reloaded = new Set(b.calls.rows.flatMap((r) => r.nodes ?? []));
    expect([...reloaded].sort()).toEqual(ids);
    expect(b.calls.rows.every((r) => Object.keys(r).every((k) => k === 'nodes' || k === 'reviewLog'))).toBe(true);
    expect(a.calls.rows).toEqual([]);
  });

  it('the flush sends the pending note at once; a page-hide too', async () => {
    const a = await openWindow('main');
    await a.repo.upsertTree({ id: 't_0002', name: 'x', status: 'archived', createdAt: T0, updatedAt: T0 });
    const notes = () => sent.filter((s) => s.event === 'wiki-changed').map((s) => s.payload);
    await a.wiring.flush();
    expect(notes()).toEqual([{ trees: true, from: 'main' }]);
    await a.repo.upsertNode(page('n_0001_aaaa'));
    a.wiring.hidden();
    expect(notes()).toHaveLength(2);
    await new Promise((r) => setTimeout(r, 80));
    expect(notes()).toHaveLength(2);
  });

  it('a payload of another window is read as a RowSet only', async () => {
    const b = await openWindow('win-2');
    await bus.window('main').emit('wiki-changed', { nodes: ['n_1', 7, { x: 1 }], trees: 'yes', from: 'main', evil: ['x'] });
    await until(() => b.calls.rows.length === 1);
    expect(b.calls.rows).toEqual([{ nodes: ['n_1'] }]);
  });
});

describe('restore events', { timeout: 30_000 }, () => {
  const kb = (): KnowledgeBaseExport => ({
    version: 2,
    nodes: [page('n_0005_eeee', { bodyMd: 'restored' })],
    sources: [],
    trees: [{ id: 't_0001', name: '', status: 'active', createdAt: T0, updatedAt: T0 }],
    quizzes: [], reviewLog: [], tombstones: [], translations: [], annotations: [], dailyStats: [], internalizedEvents: [],
  });

  it('a restore in one window: the other reloads the whole knowledge base once, the restoring one not from the event', async () => {
    const a = await openWindow('main');
    const b = await openWindow('win-2');
    await a.repo.upsertNode(page('n_0001_aaaa'));
    await a.repo.replaceKnowledgeBase(kb());
    await until(() => b.wiki.get().nodes.some((n) => n.id === 'n_0005_eeee'));
    await new Promise((r) => setTimeout(r, 30));
    expect(b.calls.whole).toBe(1);
    expect(a.calls.whole).toBe(0);
    expect(sent.filter((s) => s.event === 'kb-replaced').map((s) => s.payload)).toEqual([{ from: 'main' }]);
    expect(sent.some((s) => s.event === 'restore-started')).toBe(true);
  });

  it('a committed run found at start-up makes every open window reload, the finding one included', async () => {
    const never = () => new Promise<never>(() => {});
    const a = await openWindow('main', { files: { ...h.vault.files, rename: never } });
    const b = await openWindow('win-2', { windowLabels: async () => ['main', 'win-2'] });
    // The other window's settling on "restore-started" is left out: on a busy machine it can come
    // after the commit and finish the live owner's run itself, leaving nothing for start-up to find.
    b.repo.settleRuns = async () => {};
    void a.repo.replaceKnowledgeBase(kb()).catch(() => undefined);
    const raw = () => {
      const db = h.target.standIn!.inspect();
      try {
        return db.prepare('SELECT state FROM restore_run').all();
      } finally {
        db.close();
      }
    };
    await until(() => JSON.stringify(raw()) === '[{"state":"committed"}]');
    const wholeBefore = b.calls.whole;
    const c = await openWindow('main', { appInstanceId: async () => 'i2-2' });
    await until(() => c.calls.whole === 1 && b.calls.whole === wholeBefore + 1);
    expect(sent.filter((s) => s.event === 'kb-replaced').map((s) => s.payload)).toContainEqual({ from: null });
    expect(raw()).toEqual([]);
  });

  it('a held page file shows the restore notice in both windows until it moves', async () => {
    const held = h.vault.pagePath('t_0001', 'n_0005_eeee');
    const holding = { on: true };
    const files = {
      ...h.vault.files,
      rename: async (x: string, y: string) => {
        if (holding.on && y === held) throw new Error('busy');
        return h.vault.files.rename(x, y);
      },
    };
    const a = await openWindow('main', { files });
    const b = await openWindow('win-2', { files });
    await a.repo.replaceKnowledgeBase(kb());
    await a.wiring.noticesSettled();
    await until(() => b.notices.restore.get().files.length === 1);
    expect(a.notices.restore.get().files).toEqual([held]);
    expect(b.notices.restoreShowing.get()).toBe(true);
    holding.on = false;
    await b.repo.settleRuns();
    await until(() => a.notices.restore.get().files.length === 0 && b.notices.restore.get().files.length === 0);
    expect(h.log.warnings).toEqual([]);
  });
});

describe('the notices', { timeout: 30_000 }, () => {
  it('the restore notice: dismissed stays hidden while its list shrinks, shows again when it grows', () => {
    const n = createStorageNotices();
    const steps: [string[] | 'dismiss', boolean][] = [
      [['a', 'b'], true],
      ['dismiss', false],
      [['a'], false],
      [['a'], false],
      [['a', 'c'], true],
      [[], false],
    ];
    for (const [step, showing] of steps) {
      if (step === 'dismiss') n.dismissRestore();
      else n.setRestoreFiles(step);
      expect([step, n.restoreShowing.get()]).toEqual([step, showing]);
    }
  });

  it('a failed page write is listed (last failure last), a later save removes it, dismiss empties', async () => {
    const failing = new Set(['n_0001_aaaa', 'n_0002_bbbb']);
    const pages = {
      ...h.vault.pages,
      writeWikiPage: async (tree: string, id: string, text: string) => {
        if (failing.has(id)) throw new Error('No space left on device (os error 28)');
        return h.vault.pages.writeWikiPage(tree, id, text);
      },
    };
    const a = await openWindow('main', { pages });
    await expect(a.repo.upsertNode(page('n_0001_aaaa', { title: 'One' }))).rejects.toThrow();
    await expect(a.repo.upsertNode(page('n_0002_bbbb', { title: 'Two' }))).rejects.toThrow();
    await expect(a.repo.upsertNode(page('n_0001_aaaa', { title: 'One again' }))).rejects.toThrow();
    expect(a.notices.pageWrite.get()).toEqual([
      { id: 'n_0002_bbbb', title: 'Two', reason: 'No space left on device (os error 28)' },
      { id: 'n_0001_aaaa', title: 'One again', reason: 'No space left on device (os error 28)' },
    ]);
    failing.delete('n_0001_aaaa');
    await a.repo.upsertNode(page('n_0001_aaaa'));
    expect(a.notices.pageWrite.get().map((e) => e.id)).toEqual(['n_0002_bbbb']);
    a.notices.dismissPageWrite();
    expect(a.notices.pageWriteShowing.get()).toBe(false);
  });
});
