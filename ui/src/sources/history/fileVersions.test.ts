// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { at, sharedDatabase } from '../../wiki/testing/desktopHarness';
import { FileVersionStore } from './fileVersions';

const db = sharedDatabase();
const versions = new FileVersionStore(db.open);

const WS = '/home/u/ws';

describe('file versions', () => {
  const v = (id: string, path: string, s: number, content = 'x', manifest?: string) => ({ id, path, content, createdAt: at(s), manifest });

  it('newest first by created_at then id; stamps and latest; bytes count UTF-8 of content plus manifest', async () => {
    await versions.addFileVersion(WS, v('fv_b', 'a.md', 1), 10);
    await versions.addFileVersion(WS, v('fv_a', 'a.md', 1), 10);
    await versions.addFileVersion(WS, { ...v('fv_c', 'a.md', 0, 'é€'), source: 'claude' }, 10);
    await versions.addFileVersion(WS, v('fv_d', 'doc.docx', 2, '', '[{"h":"ab"}]'), 10);
    expect((await versions.listFileVersions(WS, 'a.md')).map((x) => x.id)).toEqual(['fv_b', 'fv_a', 'fv_c']);
    expect((await versions.listFileVersions(WS, 'a.md'))[2]).toEqual({ id: 'fv_c', path: 'a.md', content: 'é€', source: 'claude', createdAt: at(0), manifest: null, bytes: 5 });
    expect(await versions.latestFileVersionStamp(WS, 'a.md')).toEqual({ createdAt: at(1), bytes: 1 });
    expect((await versions.latestFileVersion(WS, 'doc.docx'))).toMatchObject({ id: 'fv_d', bytes: 12, manifest: '[{"h":"ab"}]' });
    expect(await versions.latestFileVersion(WS, 'none.md')).toBeNull();
    expect(await versions.latestFileVersionStamp('/other', 'a.md')).toBeNull();
    expect(await versions.listFileManifests()).toEqual(['[{"h":"ab"}]']);
  });

  it('keeps the newest count of that file only', async () => {
    for (let i = 0; i < 4; i++) await versions.addFileVersion(WS, v(`fv_${i}`, 'a.md', i), 10);
    await versions.addFileVersion(WS, v('other', 'b.md', 0), 10);
    await versions.addFileVersion(WS, v('fv_4', 'a.md', 4), 3);
    expect((await versions.listFileVersions(WS, 'a.md')).map((x) => x.id)).toEqual(['fv_4', 'fv_3', 'fv_2']);
    expect(await versions.listFileVersions(WS, 'b.md')).toHaveLength(1);
    // a negative count keeps nothing rather than everything
    await versions.addFileVersion(WS, v('fv_5', 'a.md', 5), -1);
    expect(await versions.listFileVersions(WS, 'a.md')).toEqual([]);
  });

  it('the size cap drops non-newest versions oldest first until the excess is covered, across files', async () => {
    const ten = 'x'.repeat(10);
    await versions.addFileVersion(WS, v('a0', 'a.md', 0, ten), 10);
    await versions.addFileVersion(WS, v('b1', 'b.md', 1, ten), 10);
    await versions.addFileVersion('/other', v('c2', 'c.md', 2, ten), 10);
    await versions.addFileVersion(WS, v('a3', 'a.md', 3, ten), 10);
    await versions.addFileVersion(WS, v('b4', 'b.md', 4, ten), 10);
    await versions.addFileVersion(WS, v('a5', 'a.md', 5, ten), 10);
    // 60 bytes; under the cap nothing goes
    await versions.capFileHistory(60);
    expect((await versions.listFileVersions(WS, 'a.md')).map((x) => x.id)).toEqual(['a5', 'a3', 'a0']);
    // 15 over: a0 (oldest) then b1; c2 is the only version of its file and stays
    await versions.capFileHistory(45);
    expect((await versions.listFileVersions(WS, 'a.md')).map((x) => x.id)).toEqual(['a5', 'a3']);
    expect((await versions.listFileVersions(WS, 'b.md')).map((x) => x.id)).toEqual(['b4']);
    // the cap never removes the newest version of a file, even when that leaves it exceeded
    await versions.addFileVersion(WS, v('a6', 'a.md', 6, ten), 10, 1);
    expect((await versions.listFileVersions(WS, 'a.md')).map((x) => x.id)).toEqual(['a6']);
    expect((await versions.listFileVersions(WS, 'b.md')).map((x) => x.id)).toEqual(['b4']);
    expect((await versions.listFileVersions('/other', 'c.md')).map((x) => x.id)).toEqual(['c2']);
  });

  it('stale histories, moves and deletes of an entry and everything below it', async () => {
    const files = ['dir/a.md', 'dir/sub/b.md', 'dir2/c.md', 'dir', 'di_r/x.md', 'd%r/y.md'];
    for (const [i, p] of files.entries()) await versions.addFileVersion(WS, v(`fv_${i}`, p, i), 10);
    await versions.addFileVersion(WS, v('fv_new', 'dir/a.md', 30), 10);
    await versions.addFileVersion('/other', v('fv_o', 'dir/z.md', 0), 10);
    expect(await versions.listStaleFileHistories(WS, at(4))).toEqual(['dir', 'dir/sub/b.md', 'dir2/c.md']);

    await versions.moveFileVersions(WS, 'dir', 'moved');
    const paths = async (ws = WS) => (await (await db.repo.db()).select('SELECT path FROM file_version WHERE workspace = $1 ORDER BY path, id', [ws])).map((r) => r.path);
    expect(await paths()).toEqual(['d%r/y.md', 'di_r/x.md', 'dir2/c.md', 'moved', 'moved/a.md', 'moved/a.md', 'moved/sub/b.md']);
    expect(await paths('/other')).toEqual(['dir/z.md']);
    // wildcard characters in a path match only themselves
    await versions.deleteFileVersions(WS, 'd%r');
    await versions.deleteFileVersions(WS, 'moved');
    expect(await paths()).toEqual(['di_r/x.md', 'dir2/c.md']);
  });
});
