import { describe, expect, it, vi } from 'vitest';
import { followLink, type FollowDeps } from './follow';
import { buildIndex } from './linkPicker';

function deps(paths: string[], over: Partial<FollowDeps> = {}): FollowDeps & { opened: unknown[] } {
  const opened: unknown[] = [];
  return {
    opened,
    index: async () => buildIndex(paths),
    find: async () => [],
    create: vi.fn(async (dir: string, name: string) => ({ path: `${dir ? dir + '/' : ''}${name}.md` })),
    isNote: (p) => p.endsWith('.md'),
    isFileName: (n) => /\.(png|pdf)$/i.test(n),
    open: (path, from, newTab) => void opened.push([path, from, newTab]),
    refreshTree: vi.fn(),
    ...over,
  };
}

describe('following note links', () => {
  it('opens the note a target resolves to, in the note’s tab', async () => {
    const d = deps(['work/Plan.md', 'Plan.md', 'work/a.md']);
    expect(await followLink(d, 'Plan', 'work/a.md', false)).toBeNull();
    expect(d.opened).toEqual([['work/Plan.md', 'work/a.md', false]]);
  });

  it('creates work/Idea.md for the target work/Idea from notes/x.md, and Idea.md beside the note for Idea', async () => {
    const d = deps(['notes/x.md']);
    expect(await followLink(d, 'work/Idea', 'notes/x.md', false)).toBeNull();
    expect(d.create).toHaveBeenCalledWith('work', 'Idea');
    await followLink(d, 'Idea', 'notes/x.md', true);
    expect(d.create).toHaveBeenLastCalledWith('notes', 'Idea');
    expect(d.opened).toEqual([
      ['work/Idea.md', 'notes/x.md', false],
      ['notes/Idea.md', 'notes/x.md', true],
    ]);
  });

  it('answers fileMissing for a missing image and opens an existing PDF in a new tab', async () => {
    const d = deps(['docs/Report.pdf']);
    expect(await followLink(d, 'scan.png', 'a.md', false)).toBe('fileMissing');
    expect(await followLink(d, 'Report.pdf', 'a.md', false)).toBeNull();
    expect(d.opened).toEqual([['docs/Report.pdf', 'a.md', true]]);
  });

  it('asks the finder when the list has no match, and opens the existing note on "exists"', async () => {
    const found = deps([], { find: async () => ['far/away/Deep.md'] });
    await followLink(found, 'Deep', 'a.md', false);
    expect(found.opened).toEqual([['far/away/Deep.md', 'a.md', false]]);
    const exists = deps([], { create: async () => ({ problem: 'exists' }) });
    expect(await followLink(exists, 'Raced', 'n/a.md', false)).toBeNull();
    expect(exists.opened).toEqual([['n/Raced.md', 'n/a.md', false]]);
    const refused = deps([], { create: async () => ({ problem: 'conversations' }) });
    expect(await followLink(refused, 'X', 'a.md', false)).toBe('conversations');
    expect(refused.opened).toEqual([]);
  });
});
