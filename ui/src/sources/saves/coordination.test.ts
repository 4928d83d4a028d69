import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSaveCoordination } from './coordination';

type Gate = { promise: Promise<void>; open: () => void; fail: (e: unknown) => void };
function gate(): Gate {
  let open = () => {};
  let fail: (e: unknown) => void = () => {};
  const promise = new Promise<void>((resolve, reject) => {
    open = resolve;
    fail = reject;
  });
  return { promise, open, fail };
}

function make(over: { open?: string | null } = {}) {
  const state = { workspace: '/ws' as string | null, open: (over.open ?? '/ws') as string | null };
  const saves = createSaveCoordination({
    workspace: () => state.workspace,
    openWorkspace: async () => state.open,
  });
  return { saves, state };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('write queue', () => {
  it('runs the jobs of one path one after another and counts both', async () => {
    const { saves } = make();
    const first = gate();
    const order: string[] = [];
    const a = saves.enqueueWrite('n.md', async () => {
      order.push('first start');
      await first.promise;
      order.push('first end');
    });
    const b = saves.enqueueWrite('n.md', async () => void order.push('second'));
    const other = saves.enqueueWrite('o.md', async () => void order.push('other path'));
    await flush();
    expect(order).toEqual(['first start', 'other path']);
    first.open();
    await Promise.all([a, b, other]);
    expect(order).toEqual(['first start', 'other path', 'first end', 'second']);
    expect(saves.writeCount('n.md')).toBe(2);
  });

  it('chains after a failed job, marks the failure and clears it on the next success', async () => {
    const { saves } = make();
    const failing = saves.enqueueWrite('n.md', async () => Promise.reject('writeFailed'));
    const next = gate();
    const later = saves.enqueueWrite('n.md', () => next.promise);
    await expect(failing).rejects.toBe('writeFailed');
    expect(saves.hasFailed('n.md')).toBe(true);
    expect(saves.writeCount('n.md')).toBe(1);
    next.open();
    await later;
    expect(saves.hasFailed('n.md')).toBe(false);
    expect(saves.writeCount('n.md')).toBe(2);
    await expect(saves.whenWritten('n.md')).resolves.toBeUndefined();
  });

  it('waits for the jobs of a folder and of everything below it', async () => {
    const { saves } = make();
    const slow = gate();
    saves.enqueueWrite('a/b/c.md', () => slow.promise);
    saves.enqueueWrite('ab.md', () => new Promise(() => {}));
    let done = false;
    void saves.whenWrittenUnder('a').then(() => (done = true));
    await flush();
    expect(done).toBe(false);
    slow.open();
    await flush();
    expect(done).toBe(true);
  });
});

describe('write pause', () => {
  it('holds a job until the pause is released', async () => {
    const { saves } = make();
    const release = saves.pauseWrites();
    const ran = vi.fn(async () => {});
    const job = saves.enqueueWrite('n.md', ran);
    await vi.advanceTimersByTimeAsync(5000);
    expect(ran).not.toHaveBeenCalled();
    release();
    await job;
    expect(ran).toHaveBeenCalledOnce();
  });

  it('ends by itself after 10 s', async () => {
    const { saves } = make();
    saves.pauseWrites();
    const ran = vi.fn(async () => {});
    void saves.enqueueWrite('n.md', ran);
    await vi.advanceTimersByTimeAsync(9999);
    expect(ran).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(ran).toHaveBeenCalledOnce();
  });

  it('lets a job queued before the workspace changed keep its draft and write nothing', async () => {
    const { saves, state } = make();
    saves.pauseWrites();
    const ran = vi.fn(async () => {});
    const stale = vi.fn(() => saves.setDraft('n.md', 'typed during the switch'));
    const job = saves.enqueueWrite('n.md', ran, { onStale: stale });
    // the switch went ahead; this window has not reloaded yet when the pause runs out
    state.open = '/other';
    await vi.advanceTimersByTimeAsync(10_000);
    await job;
    expect(ran).not.toHaveBeenCalled();
    expect(stale).toHaveBeenCalledOnce();
    expect(saves.getDraft('n.md')).toBe('typed during the switch');
    expect(await saves.flushAll()).toBe(false);
  });

  it('writes a file from outside the workspace after a switch', async () => {
    const { saves, state } = make();
    const release = saves.pauseWrites();
    const ran = vi.fn(async () => {});
    const job = saves.enqueueWrite('ext:/tmp/a.md', ran);
    state.open = '/other';
    release();
    await job;
    expect(ran).toHaveBeenCalledOnce();
  });

  it('gives jobs reaching the front later the newer pause', async () => {
    const { saves } = make();
    const releaseOld = saves.pauseWrites();
    const first = vi.fn(async () => {});
    void saves.enqueueWrite('a.md', first);
    await flush();
    const releaseNew = saves.pauseWrites();
    const second = vi.fn(async () => {});
    void saves.enqueueWrite('b.md', second);
    releaseOld();
    await flush();
    expect(first).toHaveBeenCalledOnce();
    expect(second).not.toHaveBeenCalled();
    releaseNew();
    await flush();
    expect(second).toHaveBeenCalledOnce();
  });
});

describe('drafts, gone marks and generations', () => {
  it('counts the parent folders in a generation and drops the marks below a bumped path', () => {
    const { saves } = make();
    const birth = saves.generationOf('a/b.md');
    saves.setDraft('a/b.md', 'x');
    saves.markGone('a/b.md', true);
    saves.setDraft('ab.md', 'y');
    expect(saves.goneWithDraft('a/b.md')).toBe(true);
    saves.bumpGeneration('a');
    expect(saves.generationOf('a/b.md')).not.toBe(birth);
    expect(saves.generationOf('ab.md')).toBe(0);
    expect(saves.getDraft('a/b.md')).toBeUndefined();
    expect(saves.isGone('a/b.md')).toBe(false);
    expect(saves.getDraft('ab.md')).toBe('y');
  });

  it('flushes false while a draft is held, true once it is discarded', async () => {
    const { saves } = make();
    const flusher = vi.fn(() => saves.enqueueWrite('n.md', async () => {}));
    saves.registerFlusher(flusher);
    saves.setDraft('gone.md', 'text');
    saves.markGone('gone.md', true);
    expect(await saves.flushAll()).toBe(false);
    expect(flusher).toHaveBeenCalledOnce();
    expect(saves.writeCount('n.md')).toBe(1);
    saves.bumpGeneration('gone.md');
    expect(await saves.flushAll()).toBe(true);
  });

  it('flushes pages after the files and answers the files', async () => {
    const pages = vi.fn(async () => {});
    const saves = createSaveCoordination({ workspace: () => '/ws', openWorkspace: async () => '/ws', flushPages: pages });
    saves.setDraft('x.md', 'y');
    expect(await saves.flushAllAndPages()).toBe(false);
    expect(pages).toHaveBeenCalledOnce();
  });

  it('names a failed file below a folder before a draft', async () => {
    const { saves } = make();
    saves.setDraft('plan/a.md', 'draft');
    await saves.enqueueWrite('plan/b.md', async () => Promise.reject('writeFailed')).catch(() => {});
    expect(await saves.unsavedUnder('plan')).toBe('plan/b.md');
    expect(await saves.unsavedUnder('other', 'plan/a.md')).toBe('plan/a.md');
    expect(await saves.unsavedUnder('pla')).toBeNull();
  });
});

describe('tab changes', () => {
  it('runs at once when nothing waits', () => {
    const { saves } = make();
    const change = vi.fn();
    void saves.runTabChange(change);
    expect(change).toHaveBeenCalledOnce();
  });

  it('waits for a pending editor, at most 20 s', async () => {
    const { saves } = make();
    const leave = vi.fn(() => new Promise((resolve) => setTimeout(resolve, 30_000)));
    saves.registerLeaver({ pending: () => true, leave });
    const change = vi.fn();
    void saves.runTabChange(change);
    expect(leave).toHaveBeenCalledOnce();
    await vi.advanceTimersByTimeAsync(19_999);
    expect(change).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(change).toHaveBeenCalledOnce();
  });

  it('keeps the order of tab changes and logs failures', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { saves } = make();
    let pending = true;
    const left = gate();
    const unregister = saves.registerLeaver({ pending: () => pending, leave: () => left.promise.then(() => Promise.reject('x')) });
    const order: string[] = [];
    const first = saves.runTabChange(() => void order.push('first'));
    pending = false;
    unregister();
    // nothing pending now, but the first change still runs: this one must wait for it
    const second = saves.runTabChange(() => {
      order.push('second');
      throw new Error('broken');
    });
    expect(order).toEqual([]);
    left.open();
    await Promise.all([first, second]);
    expect(order).toEqual(['first', 'second']);
    expect(warn).toHaveBeenCalledWith('[sources] not saved before leaving', 'x');
    expect(warn).toHaveBeenCalledWith('[sources] tab change failed', expect.any(Error));
  });
});
