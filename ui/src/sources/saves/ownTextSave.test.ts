import { describe, expect, it, vi } from 'vitest';
import { createSaveCoordination } from './coordination';
import type { FileHistory } from './history';
import { createOwnTextSave } from './ownTextSave';

function fixture(text: string, keep: 'kept' | 'refused' | 'fails' = 'kept') {
  const disk = new Map([['t.csv', text]]);
  const versions: { text: string; now: boolean }[] = [];
  const history: FileHistory = {
    keepTextVersion: async (_w, _p, t) => (versions.push({ text: t, now: false }), true),
    keepTextNow: async (_w, _p, t) => {
      if (keep === 'fails') throw new Error('database locked');
      if (keep === 'refused') return false;
      versions.push({ text: t, now: true });
      return true;
    },
    moveFileVersions: async () => {},
    deleteFileVersions: async () => {},
  };
  const saves = createSaveCoordination({ workspace: () => '/ws', openWorkspace: async () => '/ws' });
  const grid = { text: text };
  const events = { outside: vi.fn(), notKept: vi.fn() };
  const write = vi.fn(async (path: string, content: string) => void disk.set(path, content));
  const save = createOwnTextSave({
    path: 't.csv',
    known: text,
    current: () => grid.text,
    saves,
    read: async (p) => disk.get(p)!,
    write,
    history,
    workspace: () => '/ws',
    events,
  });
  return { disk, versions, saves, grid, events, write, save };
}

describe('saving a whole text', () => {
  it('keeps the text it replaces as a version and writes the grid text', async () => {
    const f = fixture('a,b\r\n1,2');
    f.grid.text = 'a,b\r\n1,3';
    await f.save.save();
    expect(f.disk.get('t.csv')).toBe('a,b\r\n1,3');
    expect(f.versions).toEqual([{ text: 'a,b\r\n1,2', now: false }]);
    // Nothing changed since: no second write.
    await f.save.save();
    expect(f.write).toHaveBeenCalledTimes(1);
  });

  it('on an outside change keeps the own text in history before taking the file, and writes nothing', async () => {
    const f = fixture('a\n1\n');
    f.grid.text = 'a\nmine\n';
    f.disk.set('t.csv', 'a\ntheirs\n');
    await f.save.save();
    expect(f.write).not.toHaveBeenCalled();
    expect(f.versions).toEqual([{ text: 'a\nmine\n', now: true }]);
    expect(f.events.outside).toHaveBeenCalledWith('a\ntheirs\n');
    expect(f.saves.getDraft('t.csv')).toBeUndefined();
    expect(f.save.known()).toBe('a\ntheirs\n');
  });

  it.each(['refused', 'fails'] as const)('holds the own text as the draft when keeping it is %s', async (keep) => {
    const f = fixture('a\n1\n', keep);
    f.grid.text = 'a\nmine\n';
    f.disk.set('t.csv', 'a\ntheirs\n');
    await f.save.save();
    expect(f.write).not.toHaveBeenCalled();
    expect(f.events.outside).not.toHaveBeenCalled();
    expect(f.events.notKept).toHaveBeenCalled();
    expect(f.saves.getDraft('t.csv')).toBe('a\nmine\n');
    expect(f.disk.get('t.csv')).toBe('a\ntheirs\n');
  });

  it('keeps a draft when the write fails, and does nothing after the file was moved', async () => {
    const f = fixture('a\n');
    f.write.mockRejectedValueOnce('readFailed');
    f.grid.text = 'b\n';
    await expect(f.save.save()).rejects.toBe('readFailed');
    expect(f.saves.getDraft('t.csv')).toBe('b\n');
    f.saves.bumpGeneration('t.csv');
    await f.save.save();
    expect(f.write).toHaveBeenCalledTimes(1);
  });
});
