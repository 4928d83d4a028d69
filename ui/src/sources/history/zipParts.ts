// A kept office document as a manifest of parts: one part per stored ZIP entry (its compressed
// bytes as they lie in the file), or the whole file as one part when it is not a plain ZIP.
import { findEndRecord, u16, u32 } from '../office/text/zip';

/** One entry of a ZIP manifest, in central-directory order. */
export type ZipPart = { n: string; f: number; m: number; t: number; d: number; c: number; z: number; s: number; h: string };
/** The whole file as one part. */
export type WholePart = { w: string; s: number };
export type PartManifest = ZipPart[] | WholePart;

/** A listed entry with its stored bytes (a view into the document). */
export type ListedEntry = Omit<ZipPart, 'h'> & { data: Uint8Array };

const UTF8_NAMES = 0x0800;


/** The entries of a plain ZIP in central-directory order; null for anything else (ZIP64 included). */
export function listZipEntries(bytes: Uint8Array): ListedEntry[] | null {
  const len = bytes.length;
  const end = findEndRecord(bytes);
  if (end < 0) return null;
  const count = u16(bytes, end + 10);
  let at = u32(bytes, end + 16);
  if (count === 0xffff || at === 0xffffffff) return null;
  const decoder = new TextDecoder();
  const entries: ListedEntry[] = [];
  for (let k = 0; k < count; k++) {
    if (at + 46 > len || u32(bytes, at) !== 0x02014b50) return null;
    const stored = u32(bytes, at + 20);
    const size = u32(bytes, at + 24);
    const nameLen = u16(bytes, at + 28);
    const local = u32(bytes, at + 42);
    if (stored === 0xffffffff || size === 0xffffffff || local === 0xffffffff) return null;
    if (at + 46 + nameLen > len || local + 30 > len || u32(bytes, local) !== 0x04034b50) return null;
    const start = local + 30 + u16(bytes, local + 26) + u16(bytes, local + 28);
    if (start + stored > len) return null;
    entries.push({
      n: decoder.decode(bytes.subarray(at + 46, at + 46 + nameLen)),
      f: u16(bytes, at + 8) & UTF8_NAMES,
      m: u16(bytes, at + 10),
      t: u16(bytes, at + 12),
      d: u16(bytes, at + 14),
      c: u32(bytes, at + 16),
      s: stored,
      z: size,
      data: bytes.subarray(start, start + stored),
    });
    at += 46 + nameLen + u16(bytes, at + 30) + u16(bytes, at + 32);
  }
  return entries;
}

export async function sha256Hex(data: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', data as Uint8Array<ArrayBuffer>));
  let hex = '';
  for (const b of digest) hex += b.toString(16).padStart(2, '0');
  return hex;
}

/** The manifest of a document and its parts, in manifest order (a repeated part comes once per entry). */
export async function splitDocument(bytes: Uint8Array): Promise<{ manifest: PartManifest; parts: { name: string; bytes: Uint8Array }[] }> {
  const entries = listZipEntries(bytes);
  if (!entries) {
    const name = await sha256Hex(bytes);
    return { manifest: { w: name, s: bytes.length }, parts: [{ name, bytes }] };
  }
  const names = await Promise.all(entries.map((e) => sha256Hex(e.data)));
  return {
    manifest: entries.map(({ data: _data, ...e }, k) => ({ ...e, h: names[k]! })),
    parts: entries.map((e, k) => ({ name: names[k]!, bytes: e.data })),
  };
}

/** The part names a manifest lists, in order. */
export const manifestParts = (m: PartManifest): string[] => (Array.isArray(m) ? m.map((e) => e.h) : [m.w]);
export const manifestLength = (m: PartManifest): number => (Array.isArray(m) ? m.reduce((n, e) => n + e.s, 0) : m.s);

export function parseManifest(text: string): PartManifest | null {
  try {
    const v = JSON.parse(text) as unknown;
    if (Array.isArray(v)) return v.every((e) => e && typeof e === 'object' && typeof (e as ZipPart).h === 'string') ? (v as ZipPart[]) : null;
    if (v && typeof v === 'object' && typeof (v as WholePart).w === 'string' && typeof (v as WholePart).s === 'number') return v as WholePart;
    return null;
  } catch {
    return null;
  }
}

/** A ZIP with the entries of the manifest, their stored bytes cut from `data` in order; extras and comments dropped. */
export function rebuildZip(entries: readonly ZipPart[], data: Uint8Array): Uint8Array {
  const enc = new TextEncoder();
  const names = entries.map((e) => enc.encode(e.n));
  const localSize = entries.reduce((n, e, k) => n + 30 + names[k]!.length + e.s, 0);
  const centralSize = entries.reduce((n, _e, k) => n + 46 + names[k]!.length, 0);
  const out = new Uint8Array(localSize + centralSize + 22);
  const view = new DataView(out.buffer);
  let at = 0;
  const w16 = (v: number) => {
    view.setUint16(at, v, true);
    at += 2;
  };
  const w32 = (v: number) => {
    view.setUint32(at, v >>> 0, true);
    at += 4;
  };
  /** The fields local and central headers share, from the version needed on. */
  const common = (e: ZipPart, name: Uint8Array) => {
    w16(20);
    w16(e.f);
    w16(e.m);
    w16(e.t);
    w16(e.d);
    w32(e.c);
    w32(e.s);
    w32(e.z);
    w16(name.length);
    w16(0);
  };
  const offsets: number[] = [];
  let read = 0;
  entries.forEach((e, k) => {
    offsets.push(at);
    w32(0x04034b50);
    common(e, names[k]!);
    out.set(names[k]!, at);
    at += names[k]!.length;
    out.set(data.subarray(read, read + e.s), at);
    at += e.s;
    read += e.s;
  });
  const central = at;
  entries.forEach((e, k) => {
    w32(0x02014b50);
    w16(20);
    common(e, names[k]!);
    w16(0);
    w16(0);
    w16(0);
    w32(0);
    w32(offsets[k]!);
    out.set(names[k]!, at);
    at += names[k]!.length;
  });
  w32(0x06054b50);
  w16(0);
  w16(0);
  w16(entries.length);
  w16(entries.length);
  w32(centralSize);
  w32(central);
  w16(0);
  return out;
}
