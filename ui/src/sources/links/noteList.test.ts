import { describe, expect, it, vi } from 'vitest';
import { createNoteList } from './noteList';

describe('note list', () => {
  it('lists once at a time and once more for requests made meanwhile, leaving out unlinkable files', async () => {
    const answers = [['a.md', 'x.bin'], ['a.md', 'b.md'], ['c.md']];
    const pending: (() => void)[] = [];
    const list = vi.fn(() => new Promise<string[]>((r) => pending.push(() => r(answers.shift()!))));
    const notes = createNoteList({ list, linkable: (p) => !p.endsWith('.bin') });
    const first = notes.refresh();
    void notes.refresh();
    void notes.refresh();
    pending.shift()!();
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    expect(notes.current()!.paths).toEqual(['a.md']);
    pending.shift()!();
    await first;
    expect(list).toHaveBeenCalledTimes(2);
    expect(notes.current()!.paths).toEqual(['a.md', 'b.md']);
    expect(notes.version()).toBe(2);
  });

  it('keeps the previous list when a listing fails, and drops it when the workspace changes', async () => {
    let fail = false;
    const notes = createNoteList({ list: async () => (fail ? Promise.reject(new Error('x')) : ['a.md']), linkable: () => true });
    await notes.refresh();
    fail = true;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await notes.refresh();
    expect(notes.current()!.paths).toEqual(['a.md']);
    await notes.refresh(true);
    expect(notes.current()).toBeNull();
    warn.mockRestore();
  });
});
