import { describe, expect, it, vi } from 'vitest';
import { BookmarkStore, byPosition, followTextSpot, samePdfSpot, spotLabel, textSpot, type BookmarkRowsApi } from './bookmarkStore';
import type { FileBookmark } from './bookmarks';

function rows(initial: FileBookmark[] = []) {
  const kept = new Map(initial.map((b) => [b.id, b]));
  const api: BookmarkRowsApi & { kept: typeof kept } = {
    kept,
    listBookmarksUnder: vi.fn(async (folder: string) => [...kept.values()].filter((b) => b.absPath.startsWith(folder + '/'))),
    putBookmark: vi.fn(async (b: FileBookmark) => void kept.set(b.id, b)),
    deleteBookmark: vi.fn(async (id: string) => void kept.delete(id)),
    moveBookmarks: vi.fn(async () => {}),
    deleteBookmarksUnder: vi.fn(async () => {}),
  };
  return api;
}

let n = 0;
const mark = (absPath: string, over: Partial<FileBookmark> = {}): FileBookmark => ({
  id: `b${++n}`,
  absPath,
  fingerprint: null,
  kind: 'text',
  locator: { offset: 0, quote: 'q', prefix: '', suffix: '' },
  label: 'L',
  createdAt: '2024-01-01T00:00:00.000Z',
  updatedAt: '2024-01-01T00:00:00.000Z',
  ...over,
});
const bookmark = (absPath: string) => ({ absPath, fingerprint: null, kind: 'text', locator: {}, label: 'here' });

describe('BookmarkStore', () => {
  it('loads a workspace, keeping bookmarks added meanwhile and dropping older answers', async () => {
    const api = rows([mark('/ws/a.md')]);
    const direct = api.listBookmarksUnder;
    const pending: (() => void)[] = [];
    api.listBookmarksUnder = vi.fn((folder: string) => new Promise<FileBookmark[]>((r) => pending.push(() => r(direct(folder)))));
    const store = new BookmarkStore(api);
    const first = store.load('/ws');
    const added = await store.add(bookmark('/ws/new.md'));
    expect(store.all.map((b) => b.absPath)).toEqual(['/ws/new.md']);
    const second = store.load('/other');
    pending[0]!();
    await first;
    expect(store.state.get().loadedFor).toBeNull();
    pending[1]!();
    await second;
    expect(store.state.get().loadedFor).toBe('/other');
    api.listBookmarksUnder = direct;
    await store.load('/ws');
    expect(store.all.map((b) => b.absPath).sort()).toEqual(['/ws/a.md', '/ws/new.md']);
    expect(added!.id).toBeTruthy();
  });

  it('takes back an addition, a rename and a removal that could not be stored', async () => {
    const api = rows([mark('/ws/a.md', { id: 'keep', label: 'Old' })]);
    const store = new BookmarkStore(api);
    await store.load('/ws');
    api.putBookmark = vi.fn(async () => {
      throw new Error('disk');
    });
    api.deleteBookmark = vi.fn(async () => {
      throw new Error('disk');
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await store.add(bookmark('/ws/b.md'))).toBeNull();
    expect(await store.rename('keep', 'New')).toBe(false);
    expect(await store.remove('keep')).toBe(false);
    expect(store.all.map((b) => [b.id, b.label])).toEqual([['keep', 'Old']]);
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });

  it('keeps the bookmarks of a renamed folder and drops those of a deleted one', async () => {
    const api = rows([mark('/ws/dir/a.md'), mark('/ws/dir/sub/b.md'), mark('/ws/dirty.md'), mark('/ws/other.md')]);
    const store = new BookmarkStore(api);
    await store.load('/ws');
    await store.moved('/ws/dir', '/ws/renamed');
    expect(store.all.map((b) => b.absPath)).toEqual(['/ws/renamed/a.md', '/ws/renamed/sub/b.md', '/ws/dirty.md', '/ws/other.md']);
    expect(api.moveBookmarks).toHaveBeenCalledWith('/ws/dir', '/ws/renamed');
    await store.deleted('/ws/renamed');
    expect(store.all.map((b) => b.absPath)).toEqual(['/ws/dirty.md', '/ws/other.md']);
  });

  it('moves PDF bookmarks whose file is gone to a PDF with the same fingerprint', async () => {
    const api = rows([mark('/ws/old.pdf', { kind: 'pdf', fingerprint: 'F' }), mark('/ws/still.pdf', { kind: 'pdf', fingerprint: 'F' })]);
    const store = new BookmarkStore(api);
    await store.load('/ws');
    await store.relinkPdf('F', '/ws/moved/new.pdf', async (p) => p === '/ws/still.pdf');
    expect(store.all.map((b) => b.absPath)).toEqual(['/ws/moved/new.pdf', '/ws/still.pdf']);
  });

  it('tracks drifted anchors', () => {
    const store = new BookmarkStore(rows());
    store.markDrift('x', true);
    expect(store.state.get().drifted.has('x')).toBe(true);
    store.markDrift('x', false);
    expect(store.state.get().drifted.has('x')).toBe(false);
  });
});

describe('text spots', () => {
  const text = 'Intro line.\n\nThe quick brown fox jumps over the lazy dog, again and again until tired.';

  it('quote 40 characters from the offset with 30 around it, and a label cut at a word', () => {
    const at = text.indexOf('The');
    const spot = textSpot(text, at - 1)!;
    expect(spot.locator).toEqual({ offset: at, quote: text.slice(at, at + 40), prefix: text.slice(at - 30 < 0 ? 0 : at - 30, at), suffix: text.slice(at + 40, at + 70) });
    expect(spot.label).toBe('The quick brown fox jumps over the lazy…');
    expect(textSpot('   \n  ', 0)).toBeNull();
  });

  it.each([
    ['Short line.', 'Short line'],
    ['  many   blanks  here  ', 'many blanks here'],
    ['中文标点。', '中文标点'],
  ])('label %j as %j', (t, label) => expect(spotLabel(t)).toBe(label));

  it('follow an unchanged passage exactly and an edited one at the stored offset, drifted', () => {
    const spot = textSpot(text, text.indexOf('quick'))!;
    expect(followTextSpot('Added.\n' + text, spot.locator)).toEqual({ offset: 7 + text.indexOf('quick'), exact: true });
    const edited = text.replace('quick brown', 'slow grey');
    expect(followTextSpot(edited, spot.locator)).toEqual({ offset: spot.locator.offset, exact: false });
  });

  it('compare PDF spots by page and offset within 0.05, and order bookmarks by place', () => {
    expect(samePdfSpot({ page: 3, offset: 0.2 }, { page: 3, offset: 0.24 })).toBe(true);
    expect(samePdfSpot({ page: 3, offset: 0.2 }, { page: 3, offset: 0.26 })).toBe(false);
    const order = byPosition([
      mark('/a.pdf', { id: 'p2', kind: 'pdf', locator: { page: 2, offset: 0.1 } }),
      mark('/a.pdf', { id: 'p1', kind: 'pdf', locator: { page: 1, offset: 0.9 } }),
    ]);
    expect(order.map((b) => b.id)).toEqual(['p1', 'p2']);
  });
});
