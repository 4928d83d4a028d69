// Entries of an office file's ZIP container, inflated through the web view's decompression stream.
import { OfficeError } from './xml';

/** Largest size an entry may inflate to. */
export const MAX_ENTRY_BYTES = 256 * 1024 * 1024;

export type OfficeZip = {
  names: string[];
  /** The entry's bytes; nothing when there is no such entry. */
  read(name: string): Promise<Uint8Array | null>;
  /** The entry as UTF-8 text; nothing when there is no such entry. */
  text(name: string): Promise<string | null>;
};

type Entry = { method: number; size: number; offset: number };

export const u16 = (b: Uint8Array, at: number) => b[at]! | (b[at + 1]! << 8);
export const u32 = (b: Uint8Array, at: number) => (b[at]! | (b[at + 1]! << 8) | (b[at + 2]! << 16) | (b[at + 3]! << 24)) >>> 0;

/** The offset of the end-of-central-directory record, searched backwards from 22 bytes before the end; -1 when there is none. */
export function findEndRecord(bytes: Uint8Array): number {
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 65_535); at--) if (u32(bytes, at) === 0x06054b50) return at;
  return -1;
}

export const isOleFile = (b: Uint8Array) => b.length >= 4 && b[0] === 0xd0 && b[1] === 0xcf && b[2] === 0x11 && b[3] === 0xe0;

/** Inflates raw deflate data, refusing output beyond `limit` bytes. */
export async function inflateRaw(data: Uint8Array, limit = MAX_ENTRY_BYTES): Promise<Uint8Array> {
  const stream = new Blob([data as Uint8Array<ArrayBuffer>]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
  const reader = stream.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    let step: ReadableStreamReadResult<Uint8Array>;
    try {
      step = await reader.read();
    } catch {
      throw new OfficeError('damaged');
    }
    if (step.done) break;
    total += step.value.length;
    if (total > limit) {
      await reader.cancel().catch(() => {});
      throw new OfficeError('tooLarge');
    }
    chunks.push(step.value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

export function readOfficeZip(bytes: Uint8Array, limit = MAX_ENTRY_BYTES): OfficeZip {
  if (isOleFile(bytes)) throw new OfficeError('encrypted');
  if (bytes.length < 22 || bytes[0] !== 0x50 || bytes[1] !== 0x4b) throw new OfficeError('damaged');
  const end = findEndRecord(bytes);
  if (end < 0) throw new OfficeError('damaged');
  const count = u16(bytes, end + 10);
  let at = u32(bytes, end + 16);
  const entries = new Map<string, Entry>();
  const decoder = new TextDecoder();
  for (let k = 0; k < count; k++) {
    if (at + 46 > bytes.length || u32(bytes, at) !== 0x02014b50) throw new OfficeError('damaged');
    const nameLen = u16(bytes, at + 28);
    if (at + 46 + nameLen > bytes.length) throw new OfficeError('damaged');
    const name = decoder.decode(bytes.subarray(at + 46, at + 46 + nameLen));
    entries.set(name, { method: u16(bytes, at + 10), size: u32(bytes, at + 20), offset: u32(bytes, at + 42) });
    at += 46 + nameLen + u16(bytes, at + 30) + u16(bytes, at + 32);
  }
  const read = async (name: string): Promise<Uint8Array | null> => {
    const e = entries.get(name);
    if (!e) return null;
    const h = e.offset;
    if (h + 30 > bytes.length || u32(bytes, h) !== 0x04034b50) throw new OfficeError('damaged');
    const start = h + 30 + u16(bytes, h + 26) + u16(bytes, h + 28);
    if (start + e.size > bytes.length) throw new OfficeError('damaged');
    const data = bytes.subarray(start, start + e.size);
    if (e.method === 0) return data;
    if (e.method === 8) return inflateRaw(data, limit);
    throw new OfficeError('damaged');
  };
  return {
    names: [...entries.keys()],
    read,
    text: async (name) => {
      const data = await read(name);
      return data === null ? null : decoder.decode(data);
    },
  };
}
