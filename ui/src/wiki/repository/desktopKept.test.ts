// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createDesktopHarness, type DesktopHarness } from '../testing/desktopHarness';
import type { DesktopRepository } from './desktopRepository';
import type { FileAnnotation, FileBookmark, PdfAnnotation } from './keptRows';
import type { RowSet } from './records';

let h: DesktopHarness;
let repo: DesktopRepository;
let clock: number;
const at = (s: number) => `2026-07-14T09:30:${String(s).padStart(2, '0')}.000Z`;
beforeEach(async () => {
  h = await createDesktopHarness();
  clock = Date.parse(at(0));
  repo = h.window('main', { now: () => clock });
});
afterEach(async () => h.dispose());

const WS = '/home/u/ws';

describe('agent chats', () => {
  it('lists a workspace\'s chats of one agent newest first; NULL provider counts as claude; a custom title names the chat', async () => {
    const seen: RowSet[] = [];
    repo.onWrite = (r) => seen.push(r);
    await repo.putAgentChat({ id: 'c1', workspace: WS, title: 'First', sessionId: 's1', items: [{ k: 1 }] });
    clock += 1000;
    await repo.putAgentChat({ id: 'c2', workspace: WS, title: 'Second', provider: 'codex', items: [] });
    clock += 1000;
    await repo.putAgentChat({ id: 'c3', workspace: WS, title: 'Third', provider: 'claude', items: [] });
    clock += 1000;
    await repo.putAgentChat({ id: 'c4', workspace: '/other', title: 'Elsewhere', items: [] });
    clock += 1000;
    // an update refreshes updated_at and keeps created_at
    await repo.putAgentChat({ id: 'c1', workspace: WS, title: 'First again', sessionId: 's2', items: [{ k: 2 }] });
    await repo.renameAgentChat('c3', '  My chat  ');

    const list = await repo.listAgentChats(WS);
    expect(list.map((c) => [c.id, c.title, c.named, c.provider])).toEqual([
      ['c1', 'First again', false, 'claude'],
      ['c3', 'My chat', true, 'claude'],
    ]);
    expect(list[0]).toMatchObject({ createdAt: at(0), updatedAt: at(4) });
    expect((await repo.listAgentChats(WS, 'codex')).map((c) => c.id)).toEqual(['c2']);
    expect(await repo.loadAgentChat('c1')).toEqual({ sessionId: 's2', provider: 'claude', items: [{ k: 2 }] });

    // a blank name clears the custom title
    await repo.renameAgentChat('c3', '   ');
    expect((await repo.listAgentChats(WS)).find((c) => c.id === 'c3')).toMatchObject({ title: 'Third', named: false });
    // putting a chat again keeps its custom title
    await repo.renameAgentChat('c1', 'Named');
    await repo.putAgentChat({ id: 'c1', workspace: WS, title: 'First', items: [] });
    expect((await repo.listAgentChats(WS))[0]).toMatchObject({ id: 'c1', title: 'Named', named: true });

    await repo.deleteAgentChat('c1');
    expect(await repo.loadAgentChat('c1')).toBeNull();
    expect(seen).toEqual([]);
  });

  it('items that do not parse load as an empty list', async () => {
    await (await repo.db()).execute("INSERT INTO agent_chat (id, workspace, title, items, created_at, updated_at) VALUES ('bad', $1, 't', '[', $2, $2)", [WS, at(0)]);
    await (await repo.db()).execute("INSERT INTO agent_chat (id, workspace, title, items, created_at, updated_at) VALUES ('obj', $1, 't', '{}', $2, $2)", [WS, at(0)]);
    expect(await repo.loadAgentChat('bad')).toEqual({ sessionId: null, provider: 'claude', items: [] });
    expect((await repo.loadAgentChat('obj'))!.items).toEqual([]);
  });
});

describe('file versions', () => {
  const v = (id: string, path: string, s: number, content = 'x', manifest?: string) => ({ id, path, content, createdAt: at(s), manifest });

  it('newest first by created_at then id; stamps and latest; bytes count UTF-8 of content plus manifest', async () => {
    await repo.addFileVersion(WS, v('fv_b', 'a.md', 1), 10);
    await repo.addFileVersion(WS, v('fv_a', 'a.md', 1), 10);
    await repo.addFileVersion(WS, { ...v('fv_c', 'a.md', 0, 'é€'), source: 'claude' }, 10);
    await repo.addFileVersion(WS, v('fv_d', 'doc.docx', 2, '', '[{"h":"ab"}]'), 10);
    expect((await repo.listFileVersions(WS, 'a.md')).map((x) => x.id)).toEqual(['fv_b', 'fv_a', 'fv_c']);
    expect((await repo.listFileVersions(WS, 'a.md'))[2]).toEqual({ id: 'fv_c', path: 'a.md', content: 'é€', source: 'claude', createdAt: at(0), manifest: null, bytes: 5 });
    expect(await repo.latestFileVersionStamp(WS, 'a.md')).toEqual({ createdAt: at(1), bytes: 1 });
    expect((await repo.latestFileVersion(WS, 'doc.docx'))).toMatchObject({ id: 'fv_d', bytes: 12, manifest: '[{"h":"ab"}]' });
    expect(await repo.latestFileVersion(WS, 'none.md')).toBeNull();
    expect(await repo.latestFileVersionStamp('/other', 'a.md')).toBeNull();
    expect(await repo.listFileManifests()).toEqual(['[{"h":"ab"}]']);
  });

  it('keeps the newest count of that file only', async () => {
    for (let i = 0; i < 4; i++) await repo.addFileVersion(WS, v(`fv_${i}`, 'a.md', i), 10);
    await repo.addFileVersion(WS, v('other', 'b.md', 0), 10);
    await repo.addFileVersion(WS, v('fv_4', 'a.md', 4), 3);
    expect((await repo.listFileVersions(WS, 'a.md')).map((x) => x.id)).toEqual(['fv_4', 'fv_3', 'fv_2']);
    expect(await repo.listFileVersions(WS, 'b.md')).toHaveLength(1);
    // a negative count keeps nothing rather than everything
    await repo.addFileVersion(WS, v('fv_5', 'a.md', 5), -1);
    expect(await repo.listFileVersions(WS, 'a.md')).toEqual([]);
  });

  it('the size cap drops non-newest versions oldest first until the excess is covered, across files', async () => {
    const ten = 'x'.repeat(10);
    await repo.addFileVersion(WS, v('a0', 'a.md', 0, ten), 10);
    await repo.addFileVersion(WS, v('b1', 'b.md', 1, ten), 10);
    await repo.addFileVersion('/other', v('c2', 'c.md', 2, ten), 10);
    await repo.addFileVersion(WS, v('a3', 'a.md', 3, ten), 10);
    await repo.addFileVersion(WS, v('b4', 'b.md', 4, ten), 10);
    await repo.addFileVersion(WS, v('a5', 'a.md', 5, ten), 10);
    // 60 bytes; under the cap nothing goes
    await repo.capFileHistory(60);
    expect((await repo.listFileVersions(WS, 'a.md')).map((x) => x.id)).toEqual(['a5', 'a3', 'a0']);
    // 15 over: a0 (oldest) then b1; c2 is the only version of its file and stays
    await repo.capFileHistory(45);
    expect((await repo.listFileVersions(WS, 'a.md')).map((x) => x.id)).toEqual(['a5', 'a3']);
    expect((await repo.listFileVersions(WS, 'b.md')).map((x) => x.id)).toEqual(['b4']);
    // the cap never removes the newest version of a file, even when that leaves it exceeded
    await repo.addFileVersion(WS, v('a6', 'a.md', 6, ten), 10, 1);
    expect((await repo.listFileVersions(WS, 'a.md')).map((x) => x.id)).toEqual(['a6']);
    expect((await repo.listFileVersions(WS, 'b.md')).map((x) => x.id)).toEqual(['b4']);
    expect((await repo.listFileVersions('/other', 'c.md')).map((x) => x.id)).toEqual(['c2']);
  });

  it('stale histories, moves and deletes of an entry and everything below it', async () => {
    const files = ['dir/a.md', 'dir/sub/b.md', 'dir2/c.md', 'dir', 'di_r/x.md', 'd%r/y.md'];
    for (const [i, p] of files.entries()) await repo.addFileVersion(WS, v(`fv_${i}`, p, i), 10);
    await repo.addFileVersion(WS, v('fv_new', 'dir/a.md', 30), 10);
    await repo.addFileVersion('/other', v('fv_o', 'dir/z.md', 0), 10);
    expect(await repo.listStaleFileHistories(WS, at(4))).toEqual(['dir', 'dir/sub/b.md', 'dir2/c.md']);

    await repo.moveFileVersions(WS, 'dir', 'moved');
    const paths = async (ws = WS) => (await (await repo.db()).select('SELECT path FROM file_version WHERE workspace = $1 ORDER BY path, id', [ws])).map((r) => r.path);
    expect(await paths()).toEqual(['d%r/y.md', 'di_r/x.md', 'dir2/c.md', 'moved', 'moved/a.md', 'moved/a.md', 'moved/sub/b.md']);
    expect(await paths('/other')).toEqual(['dir/z.md']);
    // wildcard characters in a path match only themselves
    await repo.deleteFileVersions(WS, 'd%r');
    await repo.deleteFileVersions(WS, 'moved');
    expect(await paths()).toEqual(['di_r/x.md', 'dir2/c.md']);
  });
});

describe('highlights', () => {
  const pdf = (id: string, page: number, s: number, over: Partial<PdfAnnotation> = {}): PdfAnnotation => ({
    id, fingerprint: 'fp1', page, rects: [{ x: 1, y: 2, w: 3, h: 4 }], quote: 'q', color: 'sage', note: '', path: 'doc.pdf', createdAt: at(s), updatedAt: at(s), ...over,
  });

  it('PDF highlights by page, created_at, id; bad rects read empty; unknown colour reads powder', async () => {
    await repo.putPdfAnnotation(pdf('p3', 2, 0));
    await repo.putPdfAnnotation(pdf('p2', 1, 5));
    await repo.putPdfAnnotation(pdf('p1', 1, 5, { note: 'n' }));
    await repo.putPdfAnnotation(pdf('p0', 1, 1));
    await repo.putPdfAnnotation(pdf('other', 1, 0, { fingerprint: 'fp2' }));
    await repo.putPdfAnnotation(pdf('p0', 1, 1, { note: 'replaced' }));
    await (await repo.db()).execute("UPDATE pdf_annotation SET rects = '[', color = 'neon' WHERE id = 'p3'");
    const list = await repo.listPdfAnnotations('fp1');
    expect(list.map((a) => a.id)).toEqual(['p0', 'p1', 'p2', 'p3']);
    expect(list[0]).toEqual(pdf('p0', 1, 1, { note: 'replaced' }));
    expect(list[3]).toMatchObject({ rects: [], color: 'powder' });
    await repo.deletePdfAnnotation('p0');
    expect((await repo.listPdfAnnotations('fp1')).map((a) => a.id)).toEqual(['p1', 'p2', 'p3']);
  });

  const fa = (id: string, path: string, s: number, over: Partial<FileAnnotation> = {}): FileAnnotation => ({
    id, workspace: WS, path, quote: 'q', prefix: 'p', suffix: 's', color: 'blush', note: '', createdAt: at(s), updatedAt: at(s), ...over,
  });

  it('file highlights: order, offset only when stored, distinct files, moves and deletes below a path', async () => {
    await repo.putFileAnnotation(fa('b', 'notes/a.md', 1, { offset: 0 }));
    await repo.putFileAnnotation(fa('a', 'notes/a.md', 1));
    await repo.putFileAnnotation(fa('c', 'notes/a.md', 0));
    await repo.putFileAnnotation(fa('d', 'notes/deep/b.md', 0));
    await repo.putFileAnnotation(fa('e', 'notes2.md', 0));
    await repo.putFileAnnotation(fa('f', 'notes/a.md', 0, { workspace: '/other' }));
    const list = await repo.listFileAnnotations(WS, 'notes/a.md');
    expect(list.map((a) => a.id)).toEqual(['c', 'a', 'b']);
    expect(list[1]).toEqual(fa('a', 'notes/a.md', 1));
    expect(list[2]!.offset).toBe(0);
    expect(await repo.annotatedFiles(WS)).toEqual(['notes/a.md', 'notes/deep/b.md', 'notes2.md']);

    await repo.moveFileAnnotations(WS, 'notes', 'archive/notes');
    expect(await repo.annotatedFiles(WS)).toEqual(['archive/notes/a.md', 'archive/notes/deep/b.md', 'notes2.md']);
    expect(await repo.annotatedFiles('/other')).toEqual(['notes/a.md']);
    await repo.moveFileAnnotations(WS, 'notes2.md', 'renamed.md');
    expect((await repo.listFileAnnotations(WS, 'renamed.md')).map((a) => a.id)).toEqual(['e']);

    await repo.deleteFileAnnotations(WS, 'archive/notes/deep');
    expect(await repo.annotatedFiles(WS)).toEqual(['archive/notes/a.md', 'renamed.md']);
    await repo.deleteFileAnnotation('e');
    expect(await repo.annotatedFiles(WS)).toEqual(['archive/notes/a.md']);
  });
});

describe('bookmarks', () => {
  const bm = (id: string, absPath: string, s: number, over: Partial<FileBookmark> = {}): FileBookmark => ({
    id, absPath, fingerprint: null, kind: 'markdown', locator: { offset: 4 }, label: id, createdAt: at(s), updatedAt: at(s), ...over,
  });
  const stored = async (r: DesktopRepository) =>
    (await (await r.db()).select('SELECT id, abs_path, path_key FROM file_bookmark ORDER BY id')).map((x) => [x.id, x.abs_path, x.path_key]);

  it('on Linux: paths keep case and backslashes, lose trailing slashes; listing takes what lies below the folder', async () => {
    await repo.putBookmark(bm('b2', '/home/u/ws/Notes/a.md', 1));
    await repo.putBookmark(bm('b1', '/home/u/ws/Notes/a.md', 1, { locator: { page: 2, offset: 0 }, fingerprint: 'fp' }));
    await repo.putBookmark(bm('b0', '/home/u/ws/odd\\name.md/', 0));
    await repo.putBookmark(bm('b3', '/home/u/ws2/x.md', 0));
    await repo.putBookmark(bm('b4', '/home/u/ws/notes/lower.md', 2));
    await (await repo.db()).execute("UPDATE file_bookmark SET locator = '{' WHERE id = 'b4'");
    expect((await stored(repo)).slice(0, 1)).toEqual([['b0', '/home/u/ws/odd\\name.md', '/home/u/ws/odd\\name.md']]);
    const under = await repo.listBookmarksUnder('/home/u/ws/');
    expect(under.map((b) => b.id)).toEqual(['b0', 'b1', 'b2']);
    expect(under[1]).toEqual(bm('b1', '/home/u/ws/Notes/a.md', 1, { locator: { page: 2, offset: 0 }, fingerprint: 'fp' }));
    expect((await repo.listBookmarksUnder('/home/u/ws/notes')).map((b) => b.id)).toEqual([]);
    // a file is not below itself, and a sibling folder sharing the prefix is not below it
    expect(await repo.listBookmarksUnder('/home/u/ws/Notes/a.md')).toEqual([]);
    expect((await repo.listBookmarksUnder('/home/u')).map((b) => b.id)).toEqual(['b0', 'b3', 'b1', 'b2']);
  });

  it('moves and deletes an entry and everything below it', async () => {
    await repo.putBookmark(bm('dir', '/w/dir', 0));
    await repo.putBookmark(bm('a', '/w/dir/a.md', 0));
    await repo.putBookmark(bm('b', '/w/dir/sub/b.md', 0));
    await repo.putBookmark(bm('c', '/w/dir2/c.md', 0));
    await repo.moveBookmarks('/w/dir/', '/w/New');
    expect(await stored(repo)).toEqual([
      ['a', '/w/New/a.md', '/w/New/a.md'], ['b', '/w/New/sub/b.md', '/w/New/sub/b.md'], ['c', '/w/dir2/c.md', '/w/dir2/c.md'], ['dir', '/w/New', '/w/New'],
    ]);
    await repo.deleteBookmarksUnder('/w/New/sub');
    await repo.deleteBookmark('c');
    expect((await stored(repo)).map((r) => r[0])).toEqual(['a', 'dir']);
    await repo.deleteBookmarksUnder('/w/New');
    expect(await stored(repo)).toEqual([]);
  });

  it('elsewhere: backslashes become slashes and the key is lower case, so folders match in any case', async () => {
    const win = h.window('win-2', { platform: 'windows' });
    await win.putBookmark(bm('a', 'C:\\Users\\U\\WS\\Doc.md', 0));
    await win.putBookmark(bm('b', 'C:\\Users\\U\\WS\\Sub\\', 1));
    expect(await stored(win)).toEqual([['a', 'C:/Users/U/WS/Doc.md', 'c:/users/u/ws/doc.md'], ['b', 'C:/Users/U/WS/Sub', 'c:/users/u/ws/sub']]);
    expect((await win.listBookmarksUnder('c:\\users\\u\\ws')).map((b) => b.absPath)).toEqual(['C:/Users/U/WS/Doc.md', 'C:/Users/U/WS/Sub']);
    await win.moveBookmarks('c:/users/u/ws', 'D:\\Moved');
    expect(await stored(win)).toEqual([['a', 'D:/Moved/Doc.md', 'd:/moved/doc.md'], ['b', 'D:/Moved/Sub', 'd:/moved/sub']]);
    await win.deleteBookmarksUnder('D:/MOVED/SUB');
    expect((await stored(win)).map((r) => r[0])).toEqual(['a']);
  });
});

describe('office proposals', () => {
  it('stored with the engine id cleared and updated_at now; listed by at, id; documents that do not parse are skipped', async () => {
    const p = (id: string, atMs: number) => ({ id, path: 'deck.pptx', status: 'pending', at: atMs, engineId: 'eng-7', changes: [{ op: 'x' }] });
    await repo.putOfficeProposal(WS, p('p2', 200));
    await repo.putOfficeProposal(WS, p('p1', 200));
    await repo.putOfficeProposal(WS, p('p0', 300));
    await repo.putOfficeProposal('/other', p('o', 100));
    clock += 5000;
    await repo.putOfficeProposal(WS, { ...p('p0', 100), status: 'accepted' });
    await (await repo.db()).execute("INSERT INTO office_proposal (id, workspace, path, status, body, at, updated_at) VALUES ('bad', $1, 'x', 's', '{', 0, $2)", [WS, at(0)]);
    const list = await repo.listOfficeProposals(WS);
    expect(list.map((x) => x.id)).toEqual(['p0', 'p1', 'p2']);
    expect(list[0]).toEqual({ ...p('p0', 100), status: 'accepted', engineId: null });
    const [row] = await (await repo.db()).select("SELECT status, at, updated_at FROM office_proposal WHERE id = 'p0'");
    expect(row).toEqual({ status: 'accepted', at: 100, updated_at: at(5) });
    await repo.deleteOfficeProposal('p1');
    expect((await repo.listOfficeProposals(WS)).map((x) => x.id)).toEqual(['p0', 'p2']);
  });
});
