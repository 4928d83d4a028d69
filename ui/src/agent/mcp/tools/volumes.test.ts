// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { listVolumes, manageVolume, openPage, searchShelfTool, volumeLine } from './volumes';
import { ctx, page, toolEnv, volume } from './fixtures';
import { createVolumeConfirm } from '../confirm';

const shelvedSeed = () => ({
  trees: [volume('t_0001', { name: 'Now' }), volume('t_0002', { name: 'Spring 2025', status: 'archived', archivedAt: '2025-06-01T10:00:00.000Z' })],
  nodes: [
    page('a', 'Cells', { categoryPath: 'Bio' }),
    page('b', 'Atoms', { categoryPath: 'Chem' }),
    page('old1', 'Mitosis', { categoryPath: 'Bio', treeId: 't_0002', summary: 'Division' }),
    page('old2', 'Cells', { categoryPath: 'Bio', treeId: 't_0002' }),
  ],
});

describe('volume lines and varzo_list_volumes', () => {
  it('lists the current and shelved volumes with the screen state', async () => {
    const env = await toolEnv(shelvedSeed(), { route: '/node/old1' });
    const r = await env.call(listVolumes, {}, ctx({ window: 'win-1' }));
    expect(r.text).toContain('- CURRENT "Now" [id: t_0001] 2 pages, 498 of 500 left. Chapters: Bio (1), Chem (1)');
    expect(r.text).toContain('- Shelved "Spring 2025", shelved 2025-06-01 [id: t_0002] 2 pages. Chapters: Bio (2)');
    expect(r.text).toMatch(/The user has the page "Mitosis" \[id: old1\] open \(a shelved, read-only page\)\.$/);
    expect(env.opened[0]).toEqual({ target: 'win-1', op: 'path', args: null });
    expect(volumeLine({ id: 'x', name: '', active: false, pageCount: 0, topChapters: [], createdAt: '', archivedAt: null })).toBe('- Shelved "unnamed", shelved  [id: x] 0 pages. Chapters: no pages');
  });

  it('shows one volume with all its chapters, and refuses a name that matches none', async () => {
    const env = await toolEnv(shelvedSeed(), { route: null });
    const one = await env.call(listVolumes, { volume: 'spring' });
    expect(one.text).toContain('All chapters:\n  Bio (2)');
    expect(one.text).toContain('did not answer');
    const none = await env.call(listVolumes, { volume: 'winter' });
    expect(none).toMatchObject({ isError: true });
    expect(none.text).toMatch(/^No volume match "winter"\. The volumes:/);
  });
});

describe('varzo_search_shelf', () => {
  it('finds shelved pages only, with bodies on request', async () => {
    const env = await toolEnv(shelvedSeed());
    const r = await env.call(searchShelfTool, { query: 'mitosis', include_body: 'true' });
    expect(r.text).toContain('- "Mitosis" [id: old1] chapter "Bio", shelved, Shelved "Spring 2025", shelved 2025-06-01, read-only: Division');
    expect(r.text).toContain('# Mitosis  (chapter: Bio, shelved, read-only)\n\nBody of Mitosis.');
    expect(r.text).not.toContain('[id: a]');
    expect((await env.call(searchShelfTool, { query: ' ' })).isError).toBe(true);
  });

  it('tells that there is no shelf, or that nothing on it matches', async () => {
    const empty = await toolEnv({ nodes: [page('a', 'Cells')] });
    expect((await empty.call(searchShelfTool, { query: 'x' })).text).toMatch(/^The user has no shelved volumes\./);
    const env = await toolEnv(shelvedSeed());
    const r = await env.call(searchShelfTool, { query: 'quantum' });
    expect(r.text).toMatch(/^Nothing in the 1 shelved volume matches "quantum"/);
    expect(r.text).toContain('varzo_search_files');
  });
});

describe('varzo_open_page', () => {
  it('opens a current page in the request window and tells of a same-titled shelved page', async () => {
    const env = await toolEnv(shelvedSeed());
    const r = await env.call(openPage, { title: 'cells' }, ctx({ window: 'win-1' }));
    expect(r.text).toMatch(/^Opened "Cells" \[id: a\] for the user\./);
    expect(r.text).toContain('also on the shelf');
    expect(env.opened.filter((o) => o.op === 'open')).toEqual([{ target: 'win-1', op: 'open', args: { to: '/node/a' } }]);
    expect(r.structuredContent).toMatchObject({ opened: true, screen: { view: 'page', page: { id: 'a' } } });
  });

  it.each([
    ['busy', { status: 'busy' }, /They are in the middle of an edit or a quiz there/],
    ['failed', { status: 'failed', why: 'The tour is open.' }, /^Nothing was opened\. The tour is open\./],
  ])('refuses when the window answers %s', async (_n, answer, text) => {
    const env = await toolEnv(shelvedSeed(), { open: answer });
    const r = await env.call(openPage, { id: 'b' });
    expect(r.isError).toBe(true);
    expect(r.text).toMatch(text);
  });

  it.each([
    [{ id: 'zz' }, /^No page has the id "zz"\. Look it up by title instead\./],
    [{}, /^Give the page's `id` or `title`/],
    [{ title: 'notes.pdf' }, /"notes\.pdf" is a file name, not a wiki page\. .*varzo_open_file/],
    [{ title: 'Zymurgy' }, /comes close/],
  ])('refuses %j', async (args, text) => {
    const env = await toolEnv(shelvedSeed());
    const r = await env.call(openPage, args);
    expect(r.text).toMatch(text);
    expect(env.opened.filter((o) => o.op === 'open')).toEqual([]);
  });

  it('opens the table of contents', async () => {
    const env = await toolEnv(shelvedSeed());
    expect((await env.call(openPage, { table_of_contents: true })).text).toBe('Opened the table of contents of the current volume.');
  });
});

describe('varzo_manage_volume', () => {
  it('activates only after the confirmation, and reports each outcome', async () => {
    for (const [outcome, text, error] of [
      ['declined', /^The user said no in Varzo's window\. Nothing changed\. \(Asked: bring back Shelved "Spring 2025"/, false],
      ['waiting', /Nothing has changed yet/, false],
      ['busy', /already asking the user about another volume change/, true],
      ['unavailable', /cannot ask the user right now/, true],
      ['failed', /did not make the change/, true],
    ] as const) {
      const env = await toolEnv(shelvedSeed(), { confirm: async () => outcome });
      const r = await env.call(manageVolume, { action: 'activate', volume: 'Spring 2025' });
      expect(r.text, outcome).toMatch(text);
      expect(Boolean(r.isError), outcome).toBe(error);
      expect(env.wiki.get().activeTreeId).toBe('t_0001');
    }
  });

  it('switches the volume when the user confirms', async () => {
    const env = await toolEnv(shelvedSeed(), { confirm: async (q) => ((await q.change()) ? 'done' : 'failed') });
    const r = await env.call(manageVolume, { action: 'activate', volume: 't_0002' });
    expect(r.text).toMatch(/^Done: the user confirmed in Varzo, and CURRENT "Spring 2025" is now the current volume\./);
    expect(env.wiki.get().activeTreeId).toBe('t_0002');
  });

  it('asks nothing for the current volume, renames at once, and refuses an unknown action', async () => {
    const env = await toolEnv(shelvedSeed());
    expect((await env.call(manageVolume, { action: 'activate', volume: 'Now' })).text).toContain('already the current volume');
    expect(env.asked).toEqual([]);
    const r = await env.call(manageVolume, { action: 'rename', volume: 't_0002', name: 'Old spring' });
    expect(r.text).toBe('Renamed the volume to "Old spring".');
    expect(env.wiki.get().trees.find((t) => t.id === 't_0002')!.name).toBe('Old spring');
    expect((await env.call(manageVolume, { action: 'rename', volume: 't_0002' })).text).toBe('Give the new name as `name`.');
    expect((await env.call(manageVolume, { action: 'delete' })).text).toBe('Set `action` to "activate", "shelve_current" or "rename".');
  });

  it('shelves the current volume under the given name after the confirmation', async () => {
    const env = await toolEnv(shelvedSeed(), { confirm: async (q) => ((await q.change()) ? 'done' : 'failed') });
    const r = await env.call(manageVolume, { action: 'shelve_current', name: 'Summer' });
    expect(r.text).toBe('Done: the user confirmed in Varzo; the current volume is on the shelf as "Summer", and a new empty volume is now current.');
    const s = env.wiki.get();
    expect(s.trees.find((t) => t.id === 't_0001')).toMatchObject({ status: 'archived', name: 'Summer' });
    expect(s.activeTreeId).not.toBe('t_0001');
  });
});

describe('confirmVolumeChange', () => {
  const question = (change: () => Promise<boolean>) => ({ title: 't', body: 'b', note: 'n', confirmLabel: 'Yes', change });

  it('is unavailable without a host and busy while a question is open', async () => {
    const c = createVolumeConfirm({ bringForward: async () => {}, setTimeout: () => 0 });
    expect(await c.confirmVolumeChange(question(async () => true))).toBe('unavailable');
    c.mountHost();
    const first = c.confirmVolumeChange(question(async () => true));
    expect(await c.confirmVolumeChange(question(async () => true))).toBe('busy');
    await c.answer(false);
    expect(await first).toBe('declined');
    expect(c.question.get()).toBeNull();
  });

  it('answers waiting after 45 s and still runs the change on a later confirmation', async () => {
    vi.useFakeTimers();
    try {
      const focus = vi.fn(async () => {});
      const c = createVolumeConfirm({ bringForward: focus });
      c.mountHost();
      const change = vi.fn(async () => true);
      const outcome = c.confirmVolumeChange(question(change));
      expect(focus).toHaveBeenCalledOnce();
      await vi.advanceTimersByTimeAsync(45_000);
      expect(await outcome).toBe('waiting');
      expect(c.question.get()).not.toBeNull();
      await vi.advanceTimersByTimeAsync(15_000);
      await c.answer(true);
      expect(change).toHaveBeenCalledOnce();
      expect(c.question.get()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('answers failed when the change fails or throws', async () => {
    const c = createVolumeConfirm({ bringForward: async () => {}, setTimeout: () => 0, log: { warn: () => {} } });
    c.mountHost();
    const a = c.confirmVolumeChange(question(async () => false));
    await c.answer(true);
    expect(await a).toBe('failed');
    const b = c.confirmVolumeChange(question(async () => {
      throw new Error('disk');
    }));
    await c.answer(true);
    expect(await b).toBe('failed');
  });
});
