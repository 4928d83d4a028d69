import { describe, expect, it, vi } from 'vitest';
import { mediaAddress, withDrop, type OpenRequest } from '../../desktop/files';
import { addToWorkspace, openFolderAsWorkspace, type BarPorts } from './outsideBar';
import { createOpenedFiles, isOutsideKey, OPEN_AFTER_SWITCH, outsidePath } from './takeOpened';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
  };
}

function harness(opts: {
  workspace: string | null;
  queue: OpenRequest[];
  flush?: boolean;
  openFails?: boolean;
  stored?: string;
  take?: () => Promise<OpenRequest[]>;
}) {
  const opened: string[] = [];
  const storage = memoryStorage(opts.stored === undefined ? {} : { [OPEN_AFTER_SWITCH]: opts.stored });
  let route = '/wiki';
  let takes = 0;
  const reload = vi.fn();
  const openWorkspace = vi.fn(async () => {
    if (opts.openFails) throw 'missing';
  });
  const files = createOpenedFiles({
    take: opts.take ?? (async () => (takes++ === 0 ? opts.queue : [])),
    workspacePath: async () => opts.workspace,
    flushAll: async () => opts.flush ?? true,
    openWorkspace,
    reload,
    storage,
    route: () => route,
    pageBusy: () => false,
    navigate: async (r) => void (route = r),
    bringForward: () => {},
    storeReady: () => true,
    openTab: (t) => void opened.push(t),
    unmaximizeDock: () => {},
    wait: async () => {},
    now: () => 0,
  });
  return { files, opened, storage, reload, openWorkspace };
}

describe('taking opened files', () => {
  const inOpen: OpenRequest = { key: 'ext:/w/a.md', workspace: '/w', rel: 'a.md' };
  const inOther: OpenRequest = { key: 'ext:/v/b.md', workspace: '/v', rel: 'b.md' };
  const outside: OpenRequest = { key: 'ext:/tmp/c.md' };

  it('opens files of the open workspace by path and outside files by key, in order', async () => {
    const h = harness({ workspace: '/w', queue: [inOpen, outside] });
    await h.files.start();
    expect(h.opened).toEqual(['a.md', 'ext:/tmp/c.md']);
    await h.files.drain();
    expect(h.opened).toHaveLength(2);
  });

  it('switches to the holding workspace, remembers the rest and reloads', async () => {
    const h = harness({ workspace: '/w', queue: [inOther, outside] });
    await h.files.start();
    expect(h.openWorkspace).toHaveBeenCalledWith('/v');
    expect(h.reload).toHaveBeenCalledOnce();
    expect(JSON.parse(h.storage.data.get(OPEN_AFTER_SWITCH)!)).toEqual({ workspace: '/v', rel: 'b.md', rest: [outside] });
    expect(h.opened).toEqual([]);
    await h.files.drain();
    expect(h.opened).toEqual([]);
  });

  it('shows the file as an outside file when saving or switching fails', async () => {
    for (const failure of [{ flush: false }, { openFails: true }]) {
      const h = harness({ workspace: '/w', queue: [inOther], ...failure });
      await h.files.start();
      expect(h.opened).toEqual(['ext:/v/b.md']);
      expect(h.reload).not.toHaveBeenCalled();
    }
  });

  it('after the reload opens the remembered file, then the rest; unreadable records are dropped', async () => {
    const stored = JSON.stringify({ workspace: '/v', rel: 'b.md', rest: [outside] });
    const h = harness({ workspace: '/v', queue: [], stored });
    await h.files.start();
    expect(h.opened).toEqual(['b.md', 'ext:/tmp/c.md']);
    expect(h.storage.data.has(OPEN_AFTER_SWITCH)).toBe(false);

    const broken = harness({ workspace: '/v', queue: [outside], stored: '{not json' });
    await broken.files.start();
    expect(broken.opened).toEqual(['ext:/tmp/c.md']);
    expect(broken.storage.data.has(OPEN_AFTER_SWITCH)).toBe(false);
  });

  it('a failed take counts as no files: nothing opens, nothing is warned, the next take still opens', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      let calls = 0;
      const h = harness({ workspace: '/w', queue: [], take: async () => (calls++ === 0 ? Promise.reject('boom') : [outside]) });
      await h.files.start();
      expect(h.opened).toEqual([]);
      await h.files.drain();
      expect(h.opened).toEqual(['ext:/tmp/c.md']);
      expect(calls).toBe(2);
      expect(warn).not.toHaveBeenCalled();
    } finally {
      warn.mockRestore();
    }
  });

  it('keys', () => {
    expect(isOutsideKey('ext:/a/b.md')).toBe(true);
    expect(isOutsideKey('EXT:/a')).toBe(false);
    expect(outsidePath('ext:/a/b.md')).toBe('/a/b.md');
  });
});

describe('outside-file bar', () => {
  function ports(over: Partial<BarPorts> = {}): BarPorts & { calls: string[] } {
    const calls: string[] = [];
    return {
      calls,
      runTabChange: async () => void calls.push('tabs'),
      whenWritten: async (k) => void calls.push('written ' + k),
      addOpened: async () => 'c (1).md',
      openOpenedFolder: async () => ({ status: { workspacePath: '/tmp' }, rel: 'c.md' }),
      flushAll: async () => true,
      refreshTree: () => void calls.push('tree'),
      reveal: (p) => void calls.push('reveal ' + p),
      openTab: (t) => void calls.push('open ' + t),
      closeTab: (k) => void calls.push('close ' + k),
      storage: { setItem: (k, v) => void calls.push(`${k}=${v}`) },
      reload: () => void calls.push('reload'),
      ...over,
    };
  }

  it('adds the file after the pending saves and opens the copy', async () => {
    const p = ports();
    expect(await addToWorkspace('ext:/tmp/c.md', p)).toEqual({ ok: true });
    expect(p.calls).toEqual(['tabs', 'written ext:/tmp/c.md', 'tree', 'reveal c (1).md', 'open c (1).md', 'close ext:/tmp/c.md']);
    const failing = ports({ addOpened: async () => Promise.reject('notCopied') });
    expect(await addToWorkspace('ext:/tmp/c.md', failing)).toEqual({ ok: false, message: 'desktop.sources.outside.addFailed' });
  });

  it('opens the folder as workspace, or says why not', async () => {
    const p = ports();
    expect(await openFolderAsWorkspace('ext:/tmp/c.md', p)).toEqual({ ok: true });
    expect(p.calls).toEqual([`${OPEN_AFTER_SWITCH}={"workspace":"/tmp","rel":"c.md"}`, 'reload']);
    expect(await openFolderAsWorkspace('k', ports({ flushAll: async () => false }))).toEqual({
      ok: false,
      message: 'desktop.workspace.problem.unsaved',
    });
    expect(await openFolderAsWorkspace('k', ports({ openOpenedFolder: async () => ({ problem: 'wiki' as const }) }))).toEqual({
      ok: false,
      problem: 'wiki',
    });
  });
});

describe('drop retries and media addresses', () => {
  it('retries nothingDropped up to 11 calls, and stops at any other error', async () => {
    let calls = 0;
    await expect(withDrop(async () => Promise.reject((calls++, 'nothingDropped')), async () => {})).rejects.toBe('nothingDropped');
    expect(calls).toBe(11);
    calls = 0;
    await expect(withDrop(async () => (++calls < 3 ? Promise.reject('nothingDropped') : 'ok'), async () => {})).resolves.toBe('ok');
    expect(calls).toBe(3);
    calls = 0;
    await expect(withDrop(async () => Promise.reject((calls++, 'noWorkspace')), async () => {})).rejects.toBe('noWorkspace');
    expect(calls).toBe(1);
  });

  it('encodes the whole target as one segment', () => {
    expect(mediaAddress('a/b c.mp4', null)).toBe('workspace-media://localhost/a%2Fb%20c.mp4');
    expect(mediaAddress('ext:/x.mp3', 'http://127.0.0.1:4000/media/tok/')).toBe('http://127.0.0.1:4000/media/tok/ext%3A%2Fx.mp3');
  });
});
