import { createHash } from 'node:crypto';

// Small PDFs for the viewer tests: pages of Helvetica text lines, an optional outline, or pages
// without any text (as a scanned document has).

const esc = (s) => s.replace(/[\\()]/g, (c) => `\\${c}`);

/**
 * `pages`: per page a list of lines (an empty list draws a grey box and no text);
 * `outline`: [{ title, page }] (1-based pages), shown as one level of contents.
 */
export function makePdf(pages, { outline = [], width = 612, height = 792 } = {}) {
  const objects = [];
  const add = (body) => objects.push(body) && objects.length;
  const catalog = add(null);
  const pagesId = add(null);
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  const kids = [];
  for (const lines of pages) {
    const ops = lines.length
      ? ['BT', '/F1 18 Tf', '22 TL', `72 ${height - 90} Td`, ...lines.map((l) => `(${esc(l)}) Tj T*`), 'ET']
      : ['0.6 g', `72 72 ${width - 144} ${height - 144} re f`];
    const stream = ops.join('\n');
    const content = add(`<< /Length ${Buffer.byteLength(stream, 'latin1')} >>\nstream\n${stream}\nendstream`);
    kids.push(add(`<< /Type /Page /Parent ${pagesId} 0 R /MediaBox [0 0 ${width} ${height}] /Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${content} 0 R >>`));
  }
  objects[pagesId - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  let outlines = '';
  if (outline.length) {
    const root = add(null);
    const ids = outline.map(() => add(null));
    outline.forEach((o, i) => {
      const links = [i > 0 ? `/Prev ${ids[i - 1]} 0 R` : '', i < ids.length - 1 ? `/Next ${ids[i + 1]} 0 R` : ''].join(' ');
      objects[ids[i] - 1] = `<< /Title (${esc(o.title)}) /Parent ${root} 0 R ${links} /Dest [${kids[o.page - 1]} 0 R /XYZ 0 ${height} 0] >>`;
    });
    objects[root - 1] = `<< /Type /Outlines /First ${ids[0]} 0 R /Last ${ids.at(-1)} 0 R /Count ${ids.length} >>`;
    outlines = ` /Outlines ${root} 0 R`;
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${pagesId} 0 R${outlines} >>`;

  let out = '%PDF-1.7\n%\xe2\xe3\xcf\xd3\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out, 'latin1'));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  // The document's identifier (and so its fingerprint) follows its content.
  const id = createHash('md5').update(out, 'latin1').digest('hex');
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R /ID [<${id}> <${id}>] >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

/** Lines of page n (1-based) that name it, for finding pages again by their text. */
export const pageLines = (n, count = 6) => Array.from({ length: count }, (_, i) => (i === 0 ? `Chapter ${n} begins here` : `Line ${i + 1} of page ${n} with some words`));
