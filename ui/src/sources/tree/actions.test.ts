import { describe, expect, it } from 'vitest';
import type { Entry, EntryAnswer } from '../../desktop/workspace';
import { createSaveCoordination } from '../saves/coordination';
import { createPathFollowers } from '../saves/entries';
import { createSourcesState } from '../state/sourcesState';
import { canMoveInto, createEntry, importDropped, leftOutNames, moveEntry, pasteInto, rebaseLinks, renameEntry, renamedName, type TreePorts } from './actions';

// A small workspace in memory: files with text, folders, and the native refusals.
function workspace(initial: Record<string, string | null>) {
  const fs = new Map(Object.entries(initial)); // null marks a folder
  const parent = (p: string) => (p.includes('/') ? p.slice(0, p.lastIndexOf('/')) : '');
  const base = (p: string) => p.slice(p.lastIndexOf('/') + 1);
  const join = (d: string, n: string) => (d === '' ? n : `${d}/${n}`);
  const renameTree = (from: string, to: string) => {
    for (const [k, v] of [...fs]) {
      if (k === from || k.startsWith(from + '/')) {
        fs.delete(k);
        fs.set(to + k.slice(from.length), v);
      }
    }
  };
  return {
    fs,
    list: async (dir: string): Promise<Entry[]> =>
      [...fs].filter(([k]) => parent(k) === dir).map(([k, v]) => ({ name: base(k), path: k, isDir: v === null, modified: 0 })),
    create: async (_kind: string, dir: string, name: string): Promise<EntryAnswer> => {
      if (name.includes('/')) return { problem: 'invalid' };
      const full = join(dir, name.endsWith('.md') ? name : `${name}.md`);
      if (fs.has(full)) return { problem: 'exists' };
      fs.set(full, '');
      return { path: full };
    },
    rename: async (path: string, name: string): Promise<EntryAnswer> => {
      const to = join(parent(path), name);
      if (fs.has(to)) return { problem: 'exists' };
      renameTree(path, to);
      return { path: to };
    },
    move: async (path: string, dir: string): Promise<EntryAnswer> => {
      if (dir.toLowerCase().startsWith('conversations')) return { problem: 'conversations' };
      const to = join(dir, base(path));
      if (fs.has(to)) return { problem: 'exists' };
      renameTree(path, to);
      return { path: to };
    },
  };
}

function ports(ws: ReturnType<typeof workspace>, over: Partial<TreePorts> = {}) {
  const saves = createSaveCoordination({ workspace: () => '/ws', openWorkspace: async () => '/ws' });
  const storage = new Map<string, string>();
  const state = createSourcesState({
    isMain: true,
    storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) },
    now: () => 1,
    webSaveFormat: () => 'mhtml',
    goneWithDraft: (k) => saves.goneWithDraft(k),
    takeStartFile: () => null,
  });
  state.setWorkspace('/ws');
  const emitted: unknown[] = [];
  const followers = createPathFollowers();
  const moves: string[] = [];
  followers.register('versions', { moved: (_w, from, to) => void moves.push(`${from} -> ${to}`) });
  const p: TreePorts = {
    create: (kind, dir, name) => ws.create(kind, dir, name),
    rename: ws.rename,
    move: ws.move,
    remove: async () => 'trash',
    list: ws.list,
    readText: async (path) => ws.fs.get(path) ?? Promise.reject('notFound'),
    writeText: async (path, content) => void ws.fs.set(path, content),
    importDropped: async () => ({ copied: [], skipped: [] }),
    paste: async () => ({ copied: [], skipped: [] }),
    copy: async () => null,
    emit: async (event, payload) => void emitted.push([event, payload]),
    saves,
    state,
    followers,
    label: 'main',
    workspace: () => '/ws',
    hasTrash: () => true,
    t: (key, values) => (values ? `${key} ${JSON.stringify(values)}` : key),
    ...over,
  };
  return { p, state, saves, emitted, moves };
}

describe('creating', () => {
  it('takes the date, then the date with (1) and on, for an empty note name', async () => {
    const ws = workspace({ 'd/2026-01-05.md': '', 'd/2026-01-05 (1).md': '' });
    const { p } = ports(ws);
    expect(await createEntry(p, 'note', 'd', '  ', '2026-01-05')).toEqual({ path: 'd/2026-01-05 (2).md' });
    expect(await createEntry(p, 'note', 'd', 'a/b', '2026-01-05')).toEqual({ refused: 'desktop.sources.createRefused.invalid' });
    expect(await createEntry(p, 'note', 'd', 'Plan', '2026-01-05')).toEqual({ path: 'd/Plan.md' });
    expect(await createEntry(p, 'note', 'd', 'Plan', '2026-01-05')).toEqual({ refused: 'desktop.sources.createRefused.exists' });
  });
});

describe('renaming', () => {
  it('keeps the extension when the new name has none', () => {
    expect(renamedName('notes.md', 'Report', false)).toBe('Report.md');
    expect(renamedName('notes.md', 'Report.txt', false)).toBe('Report.txt');
    expect(renamedName('docs', 'papers', true)).toBe('papers');
  });

  it('renames the assets folder with the note, rewrites its links and tells everyone', async () => {
    const ws = workspace({ 'Plan.md': '![](Plan.assets/a.png)', 'Plan.assets': null, 'Plan.assets/a.png': 'x' });
    const { p, state, emitted, moves } = ports(ws);
    state.open('Plan.md');
    expect(await renameEntry(p, 'Plan.md', 'Plan 2.md', false)).toEqual({ ok: true, path: 'Plan 2.md' });
    expect(ws.fs.get('Plan 2.md')).toBe('![](Plan%202.assets/a.png)');
    expect(ws.fs.has('Plan 2.assets/a.png')).toBe(true);
    expect(state.get().tabs).toEqual(['Plan 2.md']);
    expect(moves).toEqual(['Plan.assets -> Plan 2.assets', 'Plan.md -> Plan 2.md']);
    expect(emitted).toContainEqual(['sources-moved', { from: 'Plan.md', to: 'Plan 2.md', workspace: '/ws', by: 'main' }]);
  });

  it('leaves the assets folder and its links when the new name is taken', async () => {
    const ws = workspace({ 'Plan.md': '![](Plan.assets/a.png)', 'Plan.assets': null, 'Plan 2.assets': null });
    const { p, state } = ports(ws);
    await renameEntry(p, 'Plan.md', 'Plan 2.md', false);
    expect(ws.fs.has('Plan.assets')).toBe(true);
    expect(ws.fs.get('Plan 2.md')).toBe('![](Plan.assets/a.png)');
    expect(state.get().treeNotice).toBe('desktop.sources.notice.assetsStayed {"name":"Plan 2.assets"}');
  });

  it('refuses a rename while a file under the folder holds unsaved text', async () => {
    const ws = workspace({ docs: null, 'docs/a.md': 'x' });
    const { p, saves } = ports(ws);
    await saves.enqueueWrite('docs/a.md', async () => Promise.reject('writeFailed')).catch(() => {});
    const outcome = await renameEntry(p, 'docs', 'papers', true);
    expect(outcome).toEqual({ ok: false, message: 'desktop.sources.renameRefused.unsaved {"name":"a.md"}' });
    expect(ws.fs.has('docs/a.md')).toBe(true);
  });
});

describe('moving', () => {
  it('refuses its own folder, itself and anything below it', () => {
    expect(canMoveInto('a/x.md', 'a')).toBe(false);
    expect(canMoveInto('a', 'a')).toBe(false);
    expect(canMoveInto('a', 'a/b')).toBe(false);
    expect(canMoveInto('a', 'ab')).toBe(true);
    expect(canMoveInto('a/x.md', '')).toBe(true);
  });

  it('moves a note with its assets folder and points its links back at their files', async () => {
    const ws = workspace({ 'n.md': '![](n.assets/i.png) [o](other.md)', 'n.assets': null, 'n.assets/i.png': '', 'other.md': '', sub: null });
    const { p, state } = ports(ws);
    expect(await moveEntry(p, 'n.md', false, 'sub')).toBe('sub/n.md');
    expect(ws.fs.get('sub/n.md')).toBe('![](n.assets/i.png) [o](../other.md)');
    expect(ws.fs.has('sub/n.assets/i.png')).toBe(true);
    expect(state.get().revealed).toEqual({ path: 'sub/n.md' });
  });

  it.each([
    ['Conversations', 'desktop.sources.notice.conversations'],
    ['full', 'desktop.sources.notice.moveExists {"name":"x.md"}'],
  ])('into %s shows its notice and moves nothing', async (dir, notice) => {
    const ws = workspace({ 'x.md': '', Conversations: null, full: null, 'full/x.md': '' });
    const { p, state } = ports(ws);
    expect(await moveEntry(p, 'x.md', false, dir)).toBeNull();
    expect(state.get().treeNotice).toBe(notice);
    expect(ws.fs.has('x.md')).toBe(true);
  });

  it('rewrites links inside the path queue, after the open editor’s pending save', async () => {
    // The note is already in its new folder; the editor's save of it is still queued.
    const ws = workspace({ sub: null, 'sub/n.md': 'old ![](i.png)', 'i.png': '' });
    const { p, saves } = ports(ws);
    let finish = () => {};
    const slow = new Promise<void>((resolve) => (finish = resolve));
    void saves.enqueueWrite('sub/n.md', async () => {
      await slow;
      ws.fs.set('sub/n.md', 'typed ![](i.png)');
    });
    const rebasing = rebaseLinks(p, 'n.md', 'sub/n.md', false, null);
    await new Promise((r) => setTimeout(r, 0));
    expect(ws.fs.get('sub/n.md')).toBe('old ![](i.png)');
    finish();
    expect(await rebasing).toBeNull();
    expect(ws.fs.get('sub/n.md')).toBe('typed ![](../i.png)');
  });
});

describe('drops and pastes', () => {
  it('names the first three files left out', () => {
    expect(leftOutNames(['a', 'b'])).toBe('a, b');
    expect(leftOutNames(['a', 'b', 'c', 'd'])).toBe('a, b, c …');
  });

  it('tells what could not be imported or pasted', async () => {
    const ws = workspace({});
    const { p, state } = ports(ws, {
      importDropped: async () => ({ copied: ['a.png'], skipped: ['x.exe', 'y.bin', 'z.dll', 'w.so'] }),
      paste: async () => Promise.reject('nothingCopied'),
    });
    const version = state.get().treeVersion;
    await importDropped(p, '', ['/tmp/a.png']);
    expect(state.get().treeVersion).toBe(version + 1);
    expect(state.get().treeNotice).toBe('desktop.sources.notice.leftOut {"names":"x.exe, y.bin, z.dll …"}');
    await pasteInto(p, '');
    expect(state.get().treeNotice).toBe('desktop.sources.notice.nothingCopied');
    await importDropped({ ...p, importDropped: async () => Promise.reject('conversations') }, 'Conversations', ['/a']);
    expect(state.get().treeNotice).toBe('desktop.sources.notice.conversations');
  });
});
