// The two sides of the file-history benchmark, bundled into one script the benchmark hands to
// the program's page: keeping a document version through the file history, and hashing the same
// stored entries with crypto.subtle alone followed by the same upload to the part store.
import { versionParts } from '../../ui/src/desktop/files';
import { sql } from '../../ui/src/desktop/sql';
import { loadSqlDatabase, type SqlDatabase } from '../../ui/src/shared/sqlDatabase';
import { createFileHistory } from '../../ui/src/sources/history/fileHistory';
import { FileVersionStore } from '../../ui/src/sources/history/fileVersions';
import { listZipEntries } from '../../ui/src/sources/history/zipParts';
import { ensureSchema } from '../../ui/src/wiki/data/ensureSchema';

let opening: Promise<SqlDatabase> | null = null;
const database = () =>
  (opening ??= loadSqlDatabase(sql).then(async (db) => {
    await ensureSchema(db);
    return db;
  }));

const history = createFileHistory();
history.connect(new FileVersionStore(database), versionParts);

/** A stored (uncompressed) ZIP of `count` entries of random bytes, `total` bytes of data in all. */
function document(count: number, total: number): Uint8Array {
  const size = Math.floor(total / count);
  const out = new Uint8Array(count * (30 + 16 + size) + count * (46 + 16) + 22);
  const view = new DataView(out.buffer);
  const enc = new TextEncoder();
  let at = 0;
  const offsets: number[] = [];
  const names: Uint8Array[] = [];
  for (let k = 0; k < count; k++) {
    const name = enc.encode(`xl/part${String(k).padStart(6, '0')}.bin`.slice(-16));
    names.push(name);
    offsets.push(at);
    view.setUint32(at, 0x04034b50, true);
    view.setUint16(at + 4, 20, true);
    view.setUint32(at + 18, size, true);
    view.setUint32(at + 22, size, true);
    view.setUint16(at + 26, name.length, true);
    out.set(name, at + 30);
    at += 30 + name.length;
    for (let o = 0; o < size; o += 65536) crypto.getRandomValues(out.subarray(at + o, at + Math.min(size, o + 65536)));
    at += size;
  }
  const central = at;
  for (let k = 0; k < count; k++) {
    view.setUint32(at, 0x02014b50, true);
    view.setUint16(at + 4, 20, true);
    view.setUint16(at + 6, 20, true);
    view.setUint32(at + 20, size, true);
    view.setUint32(at + 24, size, true);
    view.setUint16(at + 28, names[k]!.length, true);
    view.setUint32(at + 42, offsets[k]!, true);
    out.set(names[k]!, at + 46);
    at += 46 + names[k]!.length;
  }
  view.setUint32(at, 0x06054b50, true);
  view.setUint16(at + 8, count, true);
  view.setUint16(at + 10, count, true);
  view.setUint32(at + 12, at - central, true);
  view.setUint32(at + 16, central, true);
  return out.subarray(0, at + 22);
}

async function hex(data: Uint8Array): Promise<string> {
  const d = new Uint8Array(await crypto.subtle.digest('SHA-256', data as Uint8Array<ArrayBuffer>));
  return Array.from(d, (b) => b.toString(16).padStart(2, '0')).join('');
}

const bench = {
  document,
  async keep(workspace: string, bytes: Uint8Array): Promise<number> {
    const t0 = performance.now();
    const kept = await history.keepDocumentVersion(workspace, 'bench.xlsx', bytes, { restore: true });
    if (!kept) throw new Error('not kept');
    return performance.now() - t0;
  },
  async bare(bytes: Uint8Array): Promise<number> {
    const t0 = performance.now();
    const entries = listZipEntries(bytes)!;
    const names = await Promise.all(entries.map((e) => hex(e.data)));
    await versionParts.put(entries.map((e, k) => ({ name: names[k]!, bytes: e.data })));
    return performance.now() - t0;
  },
};

(globalThis as unknown as { __historyBench: typeof bench }).__historyBench = bench;
