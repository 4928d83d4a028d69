// @vitest-environment node
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { sharedDatabase } from '../../wiki/testing/desktopHarness';
import { installXmlParser, zipFile } from '../office/text/testing/zipFixture';
import { createSaveCoordination } from '../saves/coordination';
import { createFileHistory } from './fileHistory';
import { FileVersionStore } from './fileVersions';
import { loadHistory, restoreVersion, type HistoryViewDeps } from './historyView';
import { memoryPartStore } from './testing';
import { listZipEntries } from './zipParts';

beforeAll(installXmlParser);

const db = sharedDatabase();
const WS = '/ws';
const T0 = Date.parse('2026-07-14T09:00:00.000Z');

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"';
const docx = (text: string, image = false) =>
  zipFile([
    {
      name: 'word/document.xml',
      data: `<w:document ${W}><w:body><w:p><w:r><w:t>${text}</w:t></w:r>${image ? '<w:r><w:drawing><a:blip r:embed="i1"/></w:drawing></w:r>' : ''}</w:p></w:body></w:document>`,
    },
    { name: 'word/_rels/document.xml.rels', data: '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="i1" Target="media/p.png"/></Relationships>' },
    { name: 'word/media/p.png', data: Uint8Array.from([1, 2]), method: 0 },
  ]);

function setup(options: { parts?: boolean } = {}) {
  let clock = T0;
  const versions = new FileVersionStore(db.open);
  const parts = memoryPartStore();
  const history = createFileHistory({ now: () => clock });
  history.connect(versions, options.parts === false ? null : parts.api);
  const disk = new Map<string, string | Uint8Array>();
  const writes: string[] = [];
  const saves = createSaveCoordination({ workspace: () => WS, openWorkspace: async () => WS });
  const deps: HistoryViewDeps = {
    history,
    files: {
      readText: async (p) => {
        const v = disk.get(p);
        if (typeof v !== 'string') throw 'notFound';
        return v;
      },
      writeText: async (p, c) => void (writes.push(p), disk.set(p, c)),
      readDocument: async (p) => {
        const v = disk.get(p);
        if (!(v instanceof Uint8Array)) throw 'notFound';
        return v.slice().buffer;
      },
      writeDocument: async (p, b) => void (writes.push(p), disk.set(p, b.slice())),
      stamp: async (p) => ({ size: (disk.get(p) as Uint8Array | string | undefined)?.length ?? 0 }),
    },
    saves,
    refreshTree: vi.fn(),
  };
  return { deps, disk, writes, history, versions, parts, tick: (ms: number) => (clock += ms) };
}

describe('restore', () => {
  it('a text version replaces the file and the replaced text becomes a version', async () => {
    const { deps, disk, history, tick } = setup();
    await history.keepTextNow(WS, 'n.md', 'old text');
    disk.set('n.md', 'new text');
    tick(10_000);
    const [v] = await history.listVersions(WS, 'n.md');
    expect(await restoreVersion(deps, WS, 'n.md', v!, 'shown')).toBe(true);
    expect(disk.get('n.md')).toBe('old text');
    expect((await history.listVersions(WS, 'n.md')).map((x) => x.content)).toEqual(['new text', 'old text']);
    expect(deps.refreshTree).toHaveBeenCalledOnce();
    // restoring the newest version again brings the text back
    const [back] = await history.listVersions(WS, 'n.md');
    await restoreVersion(deps, WS, 'n.md', back!, '');
    expect(disk.get('n.md')).toBe('new text');
  });

  it('nothing is written when the current text cannot be put in history', async () => {
    const { deps, disk, writes, history } = setup();
    await history.keepTextNow(WS, 'n.md', 'old');
    const [v] = await history.listVersions(WS, 'n.md');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    // the database refuses the insert
    const failing = { ...deps, history: { ...deps.history, keepTextNow: () => Promise.reject(new Error('SQLITE_FULL')) } };
    disk.set('n.md', 'precious');
    expect(await restoreVersion(failing, WS, 'n.md', v!, '')).toBe(false);
    // a current text too long to keep
    disk.set('n.md', 'x'.repeat(2_097_153));
    expect(await restoreVersion(deps, WS, 'n.md', v!, '')).toBe(false);
    expect(writes).toEqual([]);
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['[history] restore failed', '[history] restore failed']);
    warn.mockRestore();
  });

  it('the text shown stands in when the file cannot be read', async () => {
    const { deps, disk, history, tick } = setup();
    await history.keepTextNow(WS, 'gone.md', 'old');
    tick(1000);
    const [v] = await history.listVersions(WS, 'gone.md');
    expect(await restoreVersion(deps, WS, 'gone.md', v!, 'as shown')).toBe(true);
    expect(disk.get('gone.md')).toBe('old');
    expect((await history.listVersions(WS, 'gone.md'))[0]!.content).toBe('as shown');
  });

  it('a Word version restores the same entries; the replaced document is kept first', async () => {
    const { deps, disk, history, tick } = setup();
    const first = docx('first');
    await history.keepDocumentVersion(WS, 'r.docx', first);
    tick(1000);
    disk.set('r.docx', docx('second'));
    const [v] = await history.listVersions(WS, 'r.docx');
    expect(await restoreVersion(deps, WS, 'r.docx', v!, '')).toBe(true);
    const entries = (b: Uint8Array) => listZipEntries(b)!.map(({ data, ...e }) => ({ ...e, data: [...data] }));
    expect(entries(disk.get('r.docx') as Uint8Array)).toEqual(entries(first));
    const loaded = await loadHistory(deps, WS, 'r.docx', 'Image not shown');
    expect(loaded.versions.map((x) => loaded.texts.get(x.id))).toEqual(['second\n', 'first\n']);
    expect(loaded.current).toBe('first\n');
  });

  it('without the part store a document restore writes nothing', async () => {
    const { deps, disk, writes, versions } = setup({ parts: false });
    await versions.addFileVersion(WS, { id: 'fv_1', path: 'r.docx', content: btoa('old bytes'), createdAt: new Date(T0).toISOString() }, 10);
    disk.set('r.docx', docx('current'));
    const [v] = await versions.listFileVersions(WS, 'r.docx');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await restoreVersion(deps, WS, 'r.docx', v!, '')).toBe(false);
    expect(writes).toEqual([]);
    warn.mockRestore();
  });
});

describe('loading', () => {
  it('Word versions show as Markdown with images as text; an unreadable one is empty', async () => {
    const { deps, disk, history, parts, tick } = setup();
    await history.keepDocumentVersion(WS, 'd.docx', docx('with picture', true));
    tick(200_000);
    await history.keepDocumentVersion(WS, 'd.docx', docx('lost'));
    disk.set('d.docx', docx('now'));
    const [lost] = await history.listVersions(WS, 'd.docx');
    const [doc] = JSON.parse(lost!.manifest!) as { h: string }[];
    parts.stored.delete(doc!.h);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const loaded = await loadHistory(deps, WS, 'd.docx', 'Image not shown');
    expect(loaded.versions.map((x) => loaded.texts.get(x.id))).toEqual(['', 'with picture*Image not shown*\n']);
    expect(loaded.current).toBe('now\n');
    expect(warn).toHaveBeenCalledWith('[history] version not read', expect.anything());
    warn.mockRestore();
  });

  it('an office file over 50 MiB is not shown; a text file reads as it is', async () => {
    const { deps, disk, history } = setup();
    disk.set('big.xlsx', new Uint8Array(50 * 1024 * 1024 + 1));
    expect(await loadHistory(deps, WS, 'big.xlsx', '')).toMatchObject({ versions: [], current: '', tooLarge: true });
    await history.keepTextNow(WS, 'a.txt', 'v');
    expect(await loadHistory(deps, WS, 'a.txt', '')).toMatchObject({ current: '', tooLarge: false });
    disk.set('a.txt', 'now');
    const loaded = await loadHistory(deps, WS, 'a.txt', '');
    expect([...loaded.texts.values()]).toEqual(['v']);
    expect(loaded.current).toBe('now');
  });
});
