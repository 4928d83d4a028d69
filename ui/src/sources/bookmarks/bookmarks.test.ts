// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { DesktopRepository } from '../../wiki/repository/desktopRepository';
import { at, sharedDatabase } from '../../wiki/testing/desktopHarness';
import { BookmarkRows, type FileBookmark } from './bookmarks';

const db = sharedDatabase();
const marks = new BookmarkRows(db.open);

describe('bookmarks', () => {
  const bm = (id: string, absPath: string, s: number, over: Partial<FileBookmark> = {}): FileBookmark => ({
    id, absPath, fingerprint: null, kind: 'markdown', locator: { offset: 4 }, label: id, createdAt: at(s), updatedAt: at(s), ...over,
  });
  const stored = async (r: DesktopRepository) =>
    (await (await r.db()).select('SELECT id, abs_path, path_key FROM file_bookmark ORDER BY id')).map((x) => [x.id, x.abs_path, x.path_key]);

  it('on Linux: paths keep case and backslashes, lose trailing slashes; listing takes what lies below the folder', async () => {
    await marks.putBookmark(bm('b2', '/home/u/ws/Notes/a.md', 1));
    await marks.putBookmark(bm('b1', '/home/u/ws/Notes/a.md', 1, { locator: { page: 2, offset: 0 }, fingerprint: 'fp' }));
    await marks.putBookmark(bm('b0', '/home/u/ws/odd\\name.md/', 0));
    await marks.putBookmark(bm('b3', '/home/u/ws2/x.md', 0));
    await marks.putBookmark(bm('b4', '/home/u/ws/notes/lower.md', 2));
    await (await db.repo.db()).execute("UPDATE file_bookmark SET locator = '{' WHERE id = 'b4'");
    expect((await stored(db.repo)).slice(0, 1)).toEqual([['b0', '/home/u/ws/odd\\name.md', '/home/u/ws/odd\\name.md']]);
    const under = await marks.listBookmarksUnder('/home/u/ws/');
    expect(under.map((b) => b.id)).toEqual(['b0', 'b1', 'b2']);
    expect(under[1]).toEqual(bm('b1', '/home/u/ws/Notes/a.md', 1, { locator: { page: 2, offset: 0 }, fingerprint: 'fp' }));
    expect((await marks.listBookmarksUnder('/home/u/ws/notes')).map((b) => b.id)).toEqual([]);
    // a file is not below itself, and a sibling folder sharing the prefix is not below it
    expect(await marks.listBookmarksUnder('/home/u/ws/Notes/a.md')).toEqual([]);
    expect((await marks.listBookmarksUnder('/home/u')).map((b) => b.id)).toEqual(['b0', 'b3', 'b1', 'b2']);
  });

  it('moves and deletes an entry and everything below it', async () => {
    await marks.putBookmark(bm('dir', '/w/dir', 0));
    await marks.putBookmark(bm('a', '/w/dir/a.md', 0));
    await marks.putBookmark(bm('b', '/w/dir/sub/b.md', 0));
    await marks.putBookmark(bm('c', '/w/dir2/c.md', 0));
    await marks.moveBookmarks('/w/dir/', '/w/New');
    expect(await stored(db.repo)).toEqual([
      ['a', '/w/New/a.md', '/w/New/a.md'], ['b', '/w/New/sub/b.md', '/w/New/sub/b.md'], ['c', '/w/dir2/c.md', '/w/dir2/c.md'], ['dir', '/w/New', '/w/New'],
    ]);
    await marks.deleteBookmarksUnder('/w/New/sub');
    await marks.deleteBookmark('c');
    expect((await stored(db.repo)).map((r) => r[0])).toEqual(['a', 'dir']);
    await marks.deleteBookmarksUnder('/w/New');
    expect(await stored(db.repo)).toEqual([]);
  });

  it('elsewhere: backslashes become slashes and the key is lower case, so folders match in any case', async () => {
    const win = db.h.window('win-2', { platform: 'windows' });
    const winMarks = new BookmarkRows(() => win.db(), 'windows');
    await winMarks.putBookmark(bm('a', 'C:\\Users\\U\\WS\\Doc.md', 0));
    await winMarks.putBookmark(bm('b', 'C:\\Users\\U\\WS\\Sub\\', 1));
    expect(await stored(win)).toEqual([['a', 'C:/Users/U/WS/Doc.md', 'c:/users/u/ws/doc.md'], ['b', 'C:/Users/U/WS/Sub', 'c:/users/u/ws/sub']]);
    expect((await winMarks.listBookmarksUnder('c:\\users\\u\\ws')).map((b) => b.absPath)).toEqual(['C:/Users/U/WS/Doc.md', 'C:/Users/U/WS/Sub']);
    await winMarks.moveBookmarks('c:/users/u/ws', 'D:\\Moved');
    expect(await stored(win)).toEqual([['a', 'D:/Moved/Doc.md', 'd:/moved/doc.md'], ['b', 'D:/Moved/Sub', 'd:/moved/sub']]);
    await winMarks.deleteBookmarksUnder('D:/MOVED/SUB');
    expect((await stored(win)).map((r) => r[0])).toEqual(['a']);
  });
});
