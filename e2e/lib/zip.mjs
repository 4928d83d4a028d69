// Small Word files for end-to-end tests, and the entries of a ZIP as the file history keeps them.
import { createHash } from 'node:crypto';
import { deflateRawSync } from 'node:zlib';

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (b) => {
  let c = 0xffffffff;
  for (const x of b) c = CRC[(c ^ x) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};

/** A ZIP of deflated entries {name: text}. */
export function zip(files) {
  const locals = [];
  const central = [];
  let offset = 0;
  for (const [name, text] of Object.entries(files)) {
    const raw = Buffer.from(text);
    const data = deflateRawSync(raw);
    const n = Buffer.from(name);
    const head = (isCentral) => {
      const b = Buffer.alloc(isCentral ? 46 : 30);
      b.writeUInt32LE(isCentral ? 0x02014b50 : 0x04034b50, 0);
      let at = 4;
      if (isCentral) (b.writeUInt16LE(20, at), (at += 2));
      b.writeUInt16LE(20, at);
      b.writeUInt16LE(0, at + 2);
      b.writeUInt16LE(8, at + 4);
      b.writeUInt16LE(0x6000, at + 6);
      b.writeUInt16LE(0x5a21, at + 8);
      b.writeUInt32LE(crc32(raw), at + 10);
      b.writeUInt32LE(data.length, at + 14);
      b.writeUInt32LE(raw.length, at + 18);
      b.writeUInt16LE(n.length, at + 22);
      if (isCentral) b.writeUInt32LE(offset, 42);
      return Buffer.concat([b, n]);
    };
    const local = Buffer.concat([head(false), data]);
    central.push(head(true));
    locals.push(local);
    offset += local.length;
  }
  const dir = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(central.length, 8);
  end.writeUInt16LE(central.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dir, end]);
}

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';

/** A Word document of paragraphs; the first one a heading. */
export function wordFile(title, paragraphs) {
  const p = (text, style) => `<w:p>${style ? `<w:pPr><w:pStyle w:val="${style}"/></w:pPr>` : ''}<w:r><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`;
  return zip({
    '[Content_Types].xml': '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
    'word/document.xml': `<?xml version="1.0"?><w:document ${W}><w:body>${p(title, 'Heading1')}${paragraphs.map((t) => p(t)).join('')}</w:body></w:document>`,
    'word/styles.xml': `<?xml version="1.0"?><w:styles ${W}><w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/></w:style></w:styles>`,
  });
}

/** The entries of a plain ZIP: {n, f, m, t, d, c, z, s, h} and the stored bytes of each. */
export function zipEntries(bytes) {
  const b = Buffer.from(bytes);
  const end = b.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  const count = b.readUInt16LE(end + 10);
  let at = b.readUInt32LE(end + 16);
  const out = [];
  for (let k = 0; k < count; k++) {
    const nameLen = b.readUInt16LE(at + 28);
    const local = b.readUInt32LE(at + 42);
    const s = b.readUInt32LE(at + 20);
    const start = local + 30 + b.readUInt16LE(local + 26) + b.readUInt16LE(local + 28);
    const data = b.subarray(start, start + s);
    out.push({
      entry: {
        n: b.subarray(at + 46, at + 46 + nameLen).toString('utf8'),
        f: b.readUInt16LE(at + 8) & 0x0800,
        m: b.readUInt16LE(at + 10),
        t: b.readUInt16LE(at + 12),
        d: b.readUInt16LE(at + 14),
        c: b.readUInt32LE(at + 16),
        z: b.readUInt32LE(at + 24),
        s,
        h: createHash('sha256').update(data).digest('hex'),
      },
      data,
    });
    at += 46 + nameLen + b.readUInt16LE(at + 30) + b.readUInt16LE(at + 32);
  }
  return out;
}
