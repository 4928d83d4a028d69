// Small ZIP files for tests, written here so that every header field is known.
import { deflateRawSync } from 'node:zlib';
import { DOMParser } from '@xmldom/xmldom';

/** Office readers parse XML with the page's DOMParser; tests use xmldom's. */
export function installXmlParser(): void {
  (globalThis as { DOMParser?: unknown }).DOMParser ??= DOMParser;
}

const table = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
export function crc32(data: Uint8Array): number {
  let c = 0xffffffff;
  for (const b of data) c = table[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

export type FixtureEntry = {
  name: string;
  data: string | Uint8Array;
  /** 0 stored, 8 deflated (default) */
  method?: number;
  flags?: number;
  time?: number;
  date?: number;
  /** extra field bytes written in both headers */
  extra?: Uint8Array;
  comment?: string;
};

export function zipFile(entries: readonly FixtureEntry[], opts: { comment?: string } = {}): Uint8Array {
  const enc = new TextEncoder();
  const locals: number[] = [];
  const central: number[] = [];
  const u16 = (out: number[], v: number) => out.push(v & 0xff, (v >>> 8) & 0xff);
  const u32 = (out: number[], v: number) => out.push(v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff);
  for (const e of entries) {
    const raw = typeof e.data === 'string' ? enc.encode(e.data) : e.data;
    const method = e.method ?? 8;
    const stored = method === 8 ? new Uint8Array(deflateRawSync(raw)) : raw;
    const name = enc.encode(e.name);
    const extra = e.extra ?? new Uint8Array();
    const comment = enc.encode(e.comment ?? '');
    const offset = locals.length;
    const crc = crc32(raw);
    const header = (out: number[], isCentral: boolean) => {
      u32(out, isCentral ? 0x02014b50 : 0x04034b50);
      if (isCentral) u16(out, 20);
      u16(out, 20);
      u16(out, e.flags ?? 0);
      u16(out, method);
      u16(out, e.time ?? 0x6000);
      u16(out, e.date ?? 0x5a21);
      u32(out, crc);
      u32(out, stored.length);
      u32(out, raw.length);
      u16(out, name.length);
      u16(out, extra.length);
      if (isCentral) {
        u16(out, comment.length);
        u16(out, 0);
        u16(out, 0);
        u32(out, 0);
        u32(out, offset);
      }
      out.push(...name, ...extra);
      if (isCentral) out.push(...comment);
    };
    header(locals, false);
    for (const b of stored) locals.push(b);
    header(central, true);
  }
  const end: number[] = [];
  const comment = enc.encode(opts.comment ?? '');
  u32(end, 0x06054b50);
  u16(end, 0);
  u16(end, 0);
  u16(end, entries.length);
  u16(end, entries.length);
  u32(end, central.length);
  u32(end, locals.length);
  u16(end, comment.length);
  end.push(...comment);
  return Uint8Array.from([...locals, ...central, ...end]);
}
