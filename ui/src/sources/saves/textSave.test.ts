import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { merge3 } from '../../shared/diff/merge3';
import { createSaveCoordination } from './coordination';
import type { FileHistory } from './history';
import { createTextSave, readConsistent, type TextFiles } from './textSave';

// A disk of text files, and a history that keeps versions with the 120 s spacing.
function fixture(files: Record<string, string> = { 'n.md': 'a\nb\nc\n' }) {
  const disk = new Map(Object.entries(files));
  const writes: { path: string; content: string; recreate: boolean }[] = [];
  let failWrite: string | null = null;
  const io: TextFiles = {
    read: async (path) => {
      const text = disk.get(path);
      if (text === undefined) throw 'notFound';
      return text;
    },
    write: async (path, content, recreate) => {
      if (failWrite) throw failWrite;
      if (recreate && disk.has(path)) throw 'exists';
      if (!recreate && !disk.has(path)) throw 'notFound';
      writes.push({ path, content, recreate });
      disk.set(path, content);
    },
  };
  const versions: { path: string; text: string; now: boolean }[] = [];
  let last = -Infinity;
  const history: FileHistory = {
    keepTextVersion: async (_w, path, text) => {
      if (Date.now() - last < 120_000) return false;
      last = Date.now();
      versions.push({ path, text, now: false });
      return true;
    },
    keepTextNow: async (_w, path, text) => {
      last = Date.now();
      versions.push({ path, text, now: true });
      return true;
    },
    moveFileVersions: async () => {},
    deleteFileVersions: async () => {},
  };
  const saves = createSaveCoordination({ workspace: () => '/ws', openWorkspace: async () => '/ws' });
  return {
    disk,
    writes,
    versions,
    saves,
    io,
    history,
    failWrites: (code: string | null) => (failWrite = code),
  };
}

// An editor holding plain text, merging the way the editors do.
function editor(f: ReturnType<typeof fixture>, path = 'n.md') {
  const state = { text: f.disk.get(path) ?? '' };
  const events = {
    saved: vi.fn(),
    failed: vi.fn(),
    conflicts: vi.fn(),
    missing: vi.fn(),
    recreateFailed: vi.fn(),
    refreshTree: vi.fn(),
  };
  const session = createTextSave({
    path,
    saved: state.text,
    editing: {
      current: () => state.text,
      merge: (base, theirs) => {
        const result = merge3(base, state.text, theirs);
        state.text = result.text;
        return result;
      },
    },
    saves: f.saves,
    files: f.io,
    history: f.history,
    workspace: () => '/ws',
    events,
  });
  return { state, session, events };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00Z'));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('text save', () => {
  it('keeps the disk text as a version and writes the editor text', async () => {
    const f = fixture();
    const e = editor(f);
    e.state.text = 'a\nB\nc\n';
    expect(await e.session.save()).toBe(true);
    expect(f.disk.get('n.md')).toBe('a\nB\nc\n');
    expect(f.versions).toEqual([{ path: 'n.md', text: 'a\nb\nc\n', now: false }]);
    expect(e.session.savedText()).toBe('a\nB\nc\n');
    // nothing changed since: no second write
    expect(await e.session.save()).toBe(true);
    expect(f.writes).toHaveLength(1);
  });

  it('writes nothing when the text differs only in line ends', async () => {
    const f = fixture();
    const e = editor(f);
    e.state.text = 'a\r\nb\r\nc\r\n';
    await e.session.save();
    expect(f.writes).toEqual([]);
  });

  it('merges an outside change before writing', async () => {
    const f = fixture();
    const e = editor(f);
    e.state.text = 'a\nB\nc\n';
    f.disk.set('n.md', 'a\nb\nC\n');
    await e.session.save();
    expect(f.disk.get('n.md')).toBe('a\nB\nC\n');
    expect(e.state.text).toBe('a\nB\nC\n');
    expect(e.events.conflicts).not.toHaveBeenCalled();
  });

  it('keeps the outside text at once when the merge drops its lines, even inside the 120 s spacing', async () => {
    const f = fixture();
    const e = editor(f);
    e.state.text = 'a\nmine\nc\n';
    await e.session.save();
    vi.advanceTimersByTime(30_000);
    f.disk.set('n.md', 'a\ntheirs\nc\n');
    e.state.text = 'a\nmine again\nc\n';
    await e.session.save();
    expect(f.disk.get('n.md')).toBe('a\nmine again\nc\n');
    expect(e.events.conflicts).toHaveBeenCalledWith([{ theirs: 'theirs', base: 'mine' }]);
    expect(f.versions.map((v) => v.text)).toContain('a\ntheirs\nc\n');
  });

  it('clears the draft without writing when the merge gives the disk text', async () => {
    const f = fixture();
    const e = editor(f);
    e.state.text = 'a\nb\nc\nd\n';
    f.disk.set('n.md', 'a\nb\nc\nd\n');
    f.saves.setDraft('n.md', 'old draft');
    await e.session.save();
    expect(f.writes).toEqual([]);
    expect(f.saves.getDraft('n.md')).toBeUndefined();
  });

  it('does nothing once the file or a parent folder was deleted or moved', async () => {
    const f = fixture({ 'a/n.md': 'x\n' });
    const e = editor(f, 'a/n.md');
    e.state.text = 'typed\n';
    f.saves.bumpGeneration('a');
    await e.session.save();
    expect(f.writes).toEqual([]);
    expect(f.saves.getDraft('a/n.md')).toBeUndefined();
  });

  it('keeps a draft and fails when the write fails; a later save clears both', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const f = fixture();
    const e = editor(f);
    e.state.text = 'changed\n';
    f.failWrites('readOnly');
    expect(await e.session.save()).toBe(false);
    expect(e.events.failed).toHaveBeenCalledWith('readOnly');
    expect(warn).toHaveBeenCalledWith('[sources] not saved', 'readOnly');
    expect(f.saves.getDraft('n.md')).toBe('changed\n');
    expect(await f.saves.flushAll()).toBe(false);
    f.failWrites(null);
    expect(await e.session.save()).toBe(true);
    expect(e.events.saved).toHaveBeenCalled();
    expect(await f.saves.flushAll()).toBe(true);
  });

  it('marks a vanished file gone with a draft, and makes it again', async () => {
    const f = fixture();
    const e = editor(f);
    f.disk.delete('n.md');
    e.state.text = 'keep me\n';
    expect(await e.session.save()).toBe(true);
    expect(e.events.missing).toHaveBeenCalledWith(true);
    expect(f.saves.goneWithDraft('n.md')).toBe(true);
    expect(await f.saves.flushAll()).toBe(false);
    // typing goes on into the draft without writing
    e.state.text = 'keep me more\n';
    await e.session.save();
    expect(f.saves.getDraft('n.md')).toBe('keep me more\n');
    expect(await e.session.recreate()).toBe(true);
    expect(f.writes).toEqual([{ path: 'n.md', content: 'keep me more\n', recreate: true }]);
    expect(e.events.missing).toHaveBeenLastCalledWith(false);
    expect(e.events.refreshTree).toHaveBeenCalled();
    expect(await f.saves.flushAll()).toBe(true);
  });

  it('saves normally when a vanished file came back before it was made again', async () => {
    const f = fixture();
    const e = editor(f);
    f.disk.delete('n.md');
    e.state.text = 'a\nmine\nc\n';
    await e.session.save();
    f.disk.set('n.md', 'a\nb\nc\noutside\n');
    await e.session.recreate();
    expect(f.saves.isGone('n.md')).toBe(false);
    expect(f.disk.get('n.md')).toBe('a\nmine\nc\noutside\n');
  });

  it('reports a re-creation that fails', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const f = fixture();
    const e = editor(f);
    f.disk.delete('n.md');
    e.state.text = 'x\n';
    await e.session.save();
    f.failWrites('outside');
    expect(await e.session.recreate()).toBe(false);
    expect(e.events.recreateFailed).toHaveBeenCalled();
    expect(f.saves.goneWithDraft('n.md')).toBe(true);
  });
});

describe('outside texts and consistent reads', () => {
  it('starts reading in the caller\'s task when nothing is being written, else after the write', async () => {
    const f = fixture();
    const calls: string[] = [];
    const read = async (path: string) => {
      calls.push(`read ${f.disk.get(path)}`);
      return f.disk.get(path)!;
    };
    const first = readConsistent(f.saves, read, 'n.md');
    expect(calls).toEqual(['read a\nb\nc\n']);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const write = f.saves.enqueueWrite('n.md', async () => {
      await gate;
      f.disk.set('n.md', 'saved\n');
    });
    const second = readConsistent(f.saves, read, 'n.md');
    await Promise.resolve();
    expect(calls).toHaveLength(1);
    release();
    await write;
    expect(await second).toEqual({ text: 'saved\n', written: 1 });
    expect(await first).toEqual({ text: 'a\nb\nc\n', written: 0 });
    expect(calls).toEqual(['read a\nb\nc\n', 'read saved\n']);
  });

  it('reads again when this window finished a write during the read', async () => {
    const f = fixture();
    let reads = 0;
    const read = async (path: string) => {
      reads++;
      if (reads === 1) await f.saves.enqueueWrite(path, async () => f.disk.set(path, 'own write\n'));
      return f.disk.get(path)!;
    };
    const got = await readConsistent(f.saves, read, 'n.md');
    expect(reads).toBe(2);
    expect(got).toEqual({ text: 'own write\n', written: 1 });
  });

  it('gives up after five reads', async () => {
    const f = fixture();
    let reads = 0;
    const read = async (path: string) => {
      reads++;
      await f.saves.enqueueWrite(path, async () => {});
      return 'text';
    };
    expect(await readConsistent(f.saves, read, 'n.md')).toEqual({ text: 'text', written: 4 });
    expect(reads).toBe(5);
  });

  it('ignores a text read before its own save finished, and merges a real outside change', async () => {
    const f = fixture();
    const e = editor(f);
    expect(e.session.takeOutside('stale\n', f.saves.writeCount('n.md') + 1)).toBe(false);
    e.state.text = 'A\nb\nc\n';
    expect(e.session.takeOutside('a\nb\nC\n', 0)).toBe(true);
    expect(e.state.text).toBe('A\nb\nC\n');
    expect(e.session.savedText()).toBe('a\nb\nC\n');
    await vi.advanceTimersByTimeAsync(0);
    expect(f.versions).toEqual([{ path: 'n.md', text: 'A\nb\nc\n', now: true }]);
  });
});
