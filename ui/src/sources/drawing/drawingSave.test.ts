import { describe, expect, it, vi } from 'vitest';
import { createSaveCoordination } from '../saves/coordination';
import type { FileHistory } from '../saves/history';
import { createDrawingSave, DRAWING_SAVED, HISTORY_TEXT_LIMIT } from './drawingSave';

function fixture(text: string, keep: 'kept' | 'refused' | 'fails' = 'kept') {
  const disk = new Map([['d.excalidraw', text]]);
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
  const scene = { next: null as { text: string; key: string } | null };
  const events = { saved: vi.fn(), notKept: vi.fn(), tooLarge: vi.fn() };
  const write = vi.fn(async (path: string, content: string) => void disk.set(path, content));
  const save = createDrawingSave({
    path: 'd.excalidraw',
    known: text,
    saves,
    read: async (p) => disk.get(p)!,
    write,
    history,
    workspace: () => '/ws',
    take: () => {
      const n = scene.next;
      scene.next = null;
      return n;
    },
    events,
  });
  return { disk, versions, saves, scene, events, write, save };
}

describe('drawing save', () => {
  it('keeps the replaced text as a version, writes the scene and tells the notes', async () => {
    const f = fixture('{"elements":[]}');
    const heard = vi.fn();
    window.addEventListener(DRAWING_SAVED, heard);
    f.scene.next = { text: '{"elements":[1]}', key: 'k1' };
    await f.save.save();
    window.removeEventListener(DRAWING_SAVED, heard);
    expect(f.disk.get('d.excalidraw')).toBe('{"elements":[1]}');
    expect(f.versions).toEqual([{ text: '{"elements":[]}', now: false }]);
    expect(f.events.saved).toHaveBeenCalledWith('{"elements":[1]}', 'k1');
    expect((heard.mock.calls[0]![0] as CustomEvent).detail).toEqual({ path: 'd.excalidraw' });
    // Nothing new: no write.
    await f.save.save();
    expect(f.write).toHaveBeenCalledTimes(1);
  });

  it('writes the own scene over an outside change once the outside version is kept', async () => {
    const f = fixture('{"elements":[]}');
    f.disk.set('d.excalidraw', '{"elements":["theirs"]}');
    f.scene.next = { text: '{"elements":["mine"]}', key: 'k' };
    await f.save.save();
    expect(f.versions).toEqual([{ text: '{"elements":["theirs"]}', now: true }]);
    expect(f.disk.get('d.excalidraw')).toBe('{"elements":["mine"]}');
    expect(f.save.known()).toBe('{"elements":["mine"]}');
  });

  it.each(['refused', 'fails'] as const)('writes nothing over an outside change whose keeping is %s, and holds the scene as the draft', async (keep) => {
    const f = fixture('{"elements":[]}', keep);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    f.disk.set('d.excalidraw', '{"elements":["theirs"]}');
    f.scene.next = { text: '{"elements":["mine"]}', key: 'k' };
    await f.save.save();
    warn.mockRestore();
    expect(f.write).not.toHaveBeenCalled();
    expect(f.disk.get('d.excalidraw')).toBe('{"elements":["theirs"]}');
    expect(f.saves.getDraft('d.excalidraw')).toBe('{"elements":["mine"]}');
    expect(f.events.notKept).toHaveBeenCalled();
    expect(f.events.saved).not.toHaveBeenCalled();
    // The next try writes once the outside version can be kept.
  });

  it('keeps the scene as the draft when the write fails, and saves it on the next try', async () => {
    const f = fixture('');
    f.write.mockRejectedValueOnce('writeFailed');
    f.scene.next = { text: '{"elements":[2]}', key: 'k2' };
    await expect(f.save.save()).rejects.toBe('writeFailed');
    expect(f.saves.getDraft('d.excalidraw')).toBe('{"elements":[2]}');
    await f.save.save();
    expect(f.disk.get('d.excalidraw')).toBe('{"elements":[2]}');
    expect(f.saves.getDraft('d.excalidraw')).toBeUndefined();
  });

  it('writes nothing once the file was moved or deleted', async () => {
    const f = fixture('{}');
    f.saves.bumpGeneration('d.excalidraw');
    f.scene.next = { text: '{"elements":[]}', key: 'k' };
    await f.save.save();
    expect(f.write).not.toHaveBeenCalled();
  });

  it('says once a text is longer than the history holds', async () => {
    const f = fixture('');
    f.scene.next = { text: 'x'.repeat(HISTORY_TEXT_LIMIT + 1), key: 'big' };
    await f.save.save();
    expect(f.events.tooLarge).toHaveBeenCalledTimes(1);
  });
});
