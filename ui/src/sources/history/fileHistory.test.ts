// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { sharedDatabase } from '../../wiki/testing/desktopHarness';
import { crc32, zipFile } from '../office/text/testing/zipFixture';
import { createFileHistory, PARTS_MISMATCH } from './fileHistory';
import { FileVersionStore } from './fileVersions';
import { memoryPartStore } from './testing';
import { listZipEntries, type ZipPart } from './zipParts';

const db = sharedDatabase();
const WS = '/home/u/ws';
const T0 = Date.parse('2026-07-14T09:00:00.000Z');
const s = (seconds: number) => T0 + seconds * 1000;

function setup(connectParts = true) {
  const versions = new FileVersionStore(db.open);
  const parts = memoryPartStore();
  const history = createFileHistory({ now: () => T0 });
  history.connect(versions, connectParts ? parts.api : null);
  return { versions, parts, history, list: async (path: string) => (await versions.listFileVersions(WS, path)).map((v) => v.content) };
}

describe('text versions', () => {
  it('edits 30 s apart keep only the text before the first; 3 minutes later another; equal text never twice', async () => {
    const { history, list } = setup();
    expect(await history.keepTextVersion(WS, 'n.md', 'v0', 'claude', s(0))).toBe(true);
    expect(await history.keepTextVersion(WS, 'n.md', 'v1', 'claude', s(30))).toBe(false);
    expect(await history.keepTextVersion(WS, 'n.md', 'v2', 'claude', s(210))).toBe(true);
    expect(await list('n.md')).toEqual(['v2', 'v0']);
    // the same text as the newest version is already in history, however old it is
    expect(await history.keepTextVersion(WS, 'n.md', 'v2', null, s(1000))).toBe(true);
    expect(await history.keepTextNow(WS, 'n.md', 'v2', s(1001))).toBe(true);
    expect(await list('n.md')).toEqual(['v2', 'v0']);
    // without spacing a different text is kept at once
    expect(await history.keepTextNow(WS, 'n.md', 'v3', s(1002))).toBe(true);
    const rows = await history.listVersions(WS, 'n.md');
    expect(rows.map((r) => [r.content, r.source])).toEqual([
      ['v3', null],
      ['v2', 'claude'],
      ['v0', 'claude'],
    ]);
    expect(rows[0]!.id).toMatch(/^fv_\d+_[0-9a-z]{6}$/);
    expect(rows[0]!.createdAt).toBe(new Date(s(1002)).toISOString());
  });

  it('an eleventh version removes the oldest', async () => {
    const { history, list } = setup();
    for (let k = 0; k < 11; k++) await history.keepTextNow(WS, 'a.txt', `t${k}`, s(k));
    const kept = await list('a.txt');
    expect(kept).toHaveLength(10);
    expect(kept.at(-1)).toBe('t1');
  });

  it.each([
    ['an office document', 'd.docx', 'x', false],
    ['a path without history', 'p.png', 'x', false],
    ['a file without extension', 'Makefile', 'x', false],
    ['code', 'src/a.ts', 'x', true],
    ['upper-case extension', 'A.MD', 'x', true],
    ['text over 2,097,152 characters', 'big.md', 'x'.repeat(2_097_153), false],
    ['a drawing up to 8,388,608 characters', 'd.excalidraw', 'x'.repeat(2_097_153), true],
  ])('%s: kept %s', async (_name, path, text, kept) => {
    const { history, versions } = setup();
    expect(await history.keepTextVersion(WS, path, text)).toBe(kept);
    expect(await versions.listFileVersions(WS, path)).toHaveLength(kept ? 1 : 0);
  });

  it('nothing happens before the store is connected; a failed operation does not stop the next', async () => {
    const history = createFileHistory();
    expect(await history.keepTextNow(WS, 'a.md', 'x')).toBe(false);
    expect(await history.listVersions(WS, 'a.md')).toEqual([]);
    const versions = new FileVersionStore(db.open);
    const broken = { ...versions, latestFileVersionStamp: () => Promise.reject(new Error('disk')) } as unknown as FileVersionStore;
    history.connect(broken);
    await expect(history.keepTextNow(WS, 'a.md', 'x')).rejects.toThrow('disk');
    history.connect(versions);
    expect(await history.keepTextNow(WS, 'a.md', 'y')).toBe(true);
  });

  it('the 100 MiB cap drops the oldest versions that are not the newest of their file', async () => {
    const { history, versions } = setup();
    // 8,000,000 CJK characters are 24,000,000 bytes
    const big = (c: string) => c.repeat(8_000_000);
    await history.keepTextNow(WS, 'a.excalidraw', big('一'), s(0));
    await history.keepTextNow(WS, 'b.excalidraw', big('二'), s(1));
    await history.keepTextNow(WS, 'a.excalidraw', big('三'), s(2));
    await history.keepTextNow(WS, 'b.excalidraw', big('四'), s(3));
    expect((await versions.listFileVersions(WS, 'a.excalidraw')).map((v) => v.content[0])).toEqual(['三', '一']);
    // 120,000,000 bytes: the oldest (a's first) goes, the newest of each file stays
    await history.keepTextNow(WS, 'a.excalidraw', big('五'), s(4));
    expect((await versions.listFileVersions(WS, 'a.excalidraw')).map((v) => v.content[0])).toEqual(['五', '三']);
    expect((await versions.listFileVersions(WS, 'b.excalidraw')).map((v) => v.content[0])).toEqual(['四', '二']);
  }, 120_000);
});

const styles = (v: number) => `<w:styles>${'s'.repeat(50)}${v}</w:styles>`;
const word = (v: number) =>
  zipFile([
    { name: '[Content_Types].xml', data: '<Types/>' },
    { name: 'word/document.xml', data: '<w:document>' + 'text '.repeat(100) + '</w:document>' },
    { name: 'word/styles.xml', data: styles(v) },
    { name: 'word/media/a.png', data: Uint8Array.from([1, 2, 3, 4]), method: 0 },
  ]);

describe('document versions', () => {
  it('a styles-only change shares every other part: one missing name, one part uploaded', async () => {
    const { history, parts, versions } = setup();
    expect(await history.keepDocumentVersion(WS, 'r.docx', word(1), { now: s(0) })).toBe(true);
    expect(parts.calls.put[0]).toHaveLength(4);
    expect(await history.keepDocumentVersion(WS, 'r.docx', word(2), { now: s(300) })).toBe(true);
    expect(parts.calls.missing[1]).toHaveLength(4);
    expect(parts.calls.put[1]).toHaveLength(1);
    expect(parts.stored.size).toBe(5);
    const [newest] = await versions.listFileVersions(WS, 'r.docx');
    expect(newest!.content).toBe('');
    const manifest = JSON.parse(newest!.manifest!) as ZipPart[];
    expect(manifest.map((e) => e.n)).toEqual(['[Content_Types].xml', 'word/document.xml', 'word/styles.xml', 'word/media/a.png']);
    expect(manifest[2]!.h).toBe(parts.calls.put[1]![0]);
    // the same document again: already the newest version
    expect(await history.keepDocumentVersion(WS, 'r.docx', word(2), { restore: true, now: s(400) })).toBe(true);
    expect(await versions.listFileVersions(WS, 'r.docx')).toHaveLength(2);
  });

  it('spacing unless restoring; refusals without the part store, for other paths and over 50 MiB', async () => {
    const { history, versions } = setup();
    await history.keepDocumentVersion(WS, 'r.docx', word(1), { now: s(0) });
    expect(await history.keepDocumentVersion(WS, 'r.docx', word(2), { now: s(60) })).toBe(false);
    expect(await history.keepDocumentVersion(WS, 'r.docx', word(2), { now: s(60), restore: true })).toBe(true);
    expect(await history.keepDocumentVersion(WS, 'r.md', word(3))).toBe(false);
    expect(await history.keepDocumentVersion(WS, 'big.pptx', new Uint8Array(50 * 1024 * 1024 + 1))).toBe(false);
    expect(await versions.listFileVersions(WS, 'r.docx')).toHaveLength(2);
    const bare = setup(false);
    expect(await bare.history.keepDocumentVersion(WS, 'x.docx', word(1))).toBe(false);
    expect(await bare.versions.listFileVersions(WS, 'x.docx')).toEqual([]);
  });

  it('a failed upload leaves no row', async () => {
    const { history, parts, versions } = setup();
    parts.failPuts(true);
    await expect(history.keepDocumentVersion(WS, 'r.docx', word(1))).rejects.toThrow('writeFailed');
    expect(await versions.listFileVersions(WS, 'r.docx')).toEqual([]);
  });

  it('a restored ZIP has the same entries, flags, methods, CRCs and stored bytes, without extras and comments', async () => {
    const { history, versions } = setup();
    const doc = zipFile(
      [
        { name: 'a.xml', data: '<a>' + 'x'.repeat(300) + '</a>', flags: 0x0808, time: 0x1234, date: 0x5678, extra: Uint8Array.from([0xca, 0xfe, 2, 0, 9, 9]), comment: 'note' },
        { name: 'ünï.bin', data: Uint8Array.from([9, 8, 7]), method: 0, flags: 0x0800 },
        { name: 'same.txt', data: 'dup', method: 0 },
        { name: 'same2.txt', data: 'dup', method: 0 },
      ],
      { comment: 'archive comment' },
    );
    await history.keepDocumentVersion(WS, 'k.xlsx', doc);
    const [v] = await versions.listFileVersions(WS, 'k.xlsx');
    const rebuilt = await history.readVersionBytes(v!);
    const strip = (b: Uint8Array) => listZipEntries(b)!.map(({ data, ...e }) => ({ ...e, data: [...data] }));
    const before = strip(doc);
    expect(before[0]!.f).toBe(0x0800);
    expect(strip(rebuilt)).toEqual(before);
    expect(listZipEntries(rebuilt)![1]!.c).toBe(crc32(Uint8Array.from([9, 8, 7])));
    // no extra field or comment survives: the rebuilt file is exactly headers, names and data
    const names = before.reduce((n, e) => n + new TextEncoder().encode(e.n).length, 0);
    const data = before.reduce((n, e) => n + e.s, 0);
    expect(rebuilt.length).toBe(4 * 30 + 4 * 46 + 2 * names + data + 22);
  });

  it.each([
    ['a file that is no ZIP', new TextEncoder().encode('plain bytes, not a zip at all')],
    ['a ZIP64 file', (() => {
      const z = zipFile([{ name: 'a', data: 'b', method: 0 }]);
      z[z.length - 22 + 10] = 0xff;
      z[z.length - 22 + 11] = 0xff;
      return z;
    })()],
    ['a ZIP with a stored size of 0xFFFFFFFF', (() => {
      const z = zipFile([{ name: 'a', data: 'b', method: 0 }]);
      z.fill(0xff, z.length - 22 - 47 + 20, z.length - 22 - 47 + 24);
      return z;
    })()],
  ])('%s is kept as one part {w, s} and restored byte for byte', async (_name, bytes) => {
    const { history, versions, parts } = setup();
    await history.keepDocumentVersion(WS, 'x.pptx', bytes);
    const [v] = await versions.listFileVersions(WS, 'x.pptx');
    const m = JSON.parse(v!.manifest!) as { w: string; s: number };
    expect(Object.keys(m)).toEqual(['w', 's']);
    expect(m.s).toBe(bytes.length);
    expect(m.w).toMatch(/^[0-9a-f]{64}$/);
    expect(parts.calls.put).toEqual([[m.w]]);
    expect(await history.readVersionBytes(v!)).toEqual(bytes);
  });

  it('parts that do not add up to the list fail; a version without manifest is Base64', async () => {
    const { history, versions, parts } = setup();
    await history.keepDocumentVersion(WS, 'k.docx', word(1));
    const [v] = await versions.listFileVersions(WS, 'k.docx');
    const name = [...parts.stored.keys()][1]!;
    parts.stored.set(name, parts.stored.get(name)!.subarray(1));
    await expect(history.readVersionBytes(v!)).rejects.toThrow(PARTS_MISMATCH);
    parts.stored.delete(name);
    await expect(history.readVersionBytes(v!)).rejects.toThrow('missingPart');
    expect(await history.readVersionBytes({ content: btoa('abc'), manifest: null })).toEqual(new TextEncoder().encode('abc'));
  });

  it('deleting a document forgets its versions and prunes its parts', async () => {
    const { history, parts } = setup();
    await history.keepDocumentVersion(WS, 'dir/k.docx', word(1));
    await history.keepTextNow(WS, 'dir/n.md', 'x');
    await history.deleteFileVersions(WS, 'dir');
    expect(parts.calls.prune.at(-1)).toEqual([]);
    expect(parts.stored.size).toBe(0);
    expect(await history.listVersions(WS, 'dir/n.md')).toEqual([]);
  });
});

describe('gone histories', () => {
  const stale = async (n: number, goneCount: number) => {
    const { history, versions } = setup();
    const paths = Array.from({ length: n }, (_, k) => `f${String(k).padStart(2, '0')}.md`);
    for (const p of paths) await history.keepTextNow(WS, p, 'old', s(0));
    await history.keepTextNow(WS, 'fresh.md', 'new', s(40 * 86400 - 10));
    const gone = new Set(paths.slice(0, goneCount));
    const asked: string[] = [];
    const forgotten = await history.dropGoneHistories(WS, async (p) => (asked.push(p), gone.has(p) ? 'gone' : 'present'), s(40 * 86400));
    const left = [];
    for (const p of [...paths, 'fresh.md']) if ((await versions.listFileVersions(WS, p)).length) left.push(p);
    return { forgotten, left: left.length, asked };
  };

  it('12 stale of which 7 are gone: the 7 are forgotten', async () => {
    const r = await stale(12, 7);
    expect(r).toMatchObject({ forgotten: 7, left: 6 });
    expect(r.asked).not.toContain('fresh.md');
  });

  it('20 stale of which 15 are gone: nothing is deleted', async () => {
    expect(await stale(20, 15)).toMatchObject({ forgotten: 0, left: 21 });
  });

  it('10 gone of 25 stale is not more than half: they are forgotten', async () => {
    expect(await stale(25, 10)).toMatchObject({ forgotten: 10, left: 16 });
  });
});
