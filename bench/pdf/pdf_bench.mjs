// The PDF view in the real program with a 300 MiB PDF (314,572,800 bytes, the reader's limit):
// from the tree click until page 1 is painted with its text layer, against bare pdf.js in the
// same page: the same read (`read_workspace_pdf`, its bytes copied into one buffer as the
// program's gate does), `getDocument({data})` on the same worker
// script, page 1 drawn at the same scale with its text layer. Prints one JSON line
// {viewMs, bareMs}.
// Usage: VARZO_BINARY=<varzo> node bench/pdf/pdf_bench.mjs   (under a display)
import { closeSync, openSync, readdirSync, readFileSync, statSync, writeSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { makePdf, pageLines } from '../../e2e/lib/pdf.mjs';
import { addPageHelpers, answered, createWorkspace, reloadToTreeRow, withProgram } from '../lib/program.mjs';

const ROUNDS = 3;
const SIZE = 314_572_800;
const here = new URL('../../ui/', import.meta.url).pathname;
const library = readFileSync(createRequire(join(here, 'package.json')).resolve('pdfjs-dist/build/pdf.min.mjs'), 'utf8');
const worker = readdirSync(join(here, 'dist/assets')).find((f) => /^pdf\.worker\.min-.*\.mjs$/.test(f));
if (!worker) throw new Error('no pdf.js worker in ui/dist/assets');

// A few pages of text, then a stream nobody refers to that fills the file to its size; the
// cross-reference table follows it, so the objects' offsets stay as they were.
function writeBig(path, seed) {
  const text = makePdf([1, 2, 3, 4].map((n) => pageLines(n, 30 + seed))).toString('latin1');
  const cut = text.lastIndexOf('\nxref\n') + 1;
  const head = Buffer.from(text.slice(0, cut), 'latin1');
  const tailAt = (offset) => text.slice(cut).replace(/startxref\n\d+/, `startxref\n${offset}`);
  const opening = (n) => `999 0 obj\n<< /Length ${n} >>\nstream\n`;
  const end = '\nendstream\nendobj\n';
  let n = SIZE;
  for (let i = 0; i < 4; i++) {
    const xref = head.length + opening(n).length + n + end.length;
    n += SIZE - (xref + tailAt(xref).length);
  }
  const xref = head.length + opening(n).length + n + end.length;
  const fd = openSync(path, 'w');
  writeSync(fd, head);
  writeSync(fd, opening(n));
  const chunk = Buffer.alloc(16 * 1024 * 1024, 0x20);
  for (let left = n; left > 0; left -= chunk.length) writeSync(fd, chunk, 0, Math.min(chunk.length, left));
  writeSync(fd, end);
  writeSync(fd, tailAt(xref));
  closeSync(fd);
  if (statSync(path).size !== SIZE) throw new Error(`the PDF is ${statSync(path).size} bytes`);
}

async function bench(app) {
  // The panel stays closed so that both sides draw page 1 only.
  const ws = await createWorkspace(app, { 'varzo.desktop.pdfOutline': '0' });
  // Different files (and fingerprints) per round, so nothing is cached; round 0 loads the code.
  for (let r = 0; r <= ROUNDS; r++) writeBig(join(ws, `big-${r}.pdf`), r);
  await reloadToTreeRow(app, 'big-0.pdf', 60000);
  await addPageHelpers(app);
  const loaded = await app.executeAsync(async (source, workerUrl) => {
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const pdfjs = await import(url);
    pdfjs.GlobalWorkerOptions.workerPort = new Worker(workerUrl, { type: 'module' });
    window.__benchPdf = pdfjs;
    return pdfjs.version;
  }, library, `/assets/${worker}`);
  if (loaded.error) throw new Error(`bare pdf.js not loaded: ${loaded.error}`);

  const measured = await app.executeAsync(async (rounds) => {
    // Both sides end alike: once page 1 and its text are in the page, the frame that shows them painted.
    const { painted, inPage, median } = window.__bench;
    let scale = 1;
    const view = async (path) => {
      const t0 = performance.now();
      document.querySelector(`.vz-tree-row[data-path="${path}"]`).click();
      await inPage(() => document.querySelector('.vz-pdf-pane .vz-viewer-path')?.textContent === path && !!document.querySelector('.vz-pdf-page[data-page="1"][data-drawn] .textLayer span'));
      await painted();
      const ms = performance.now() - t0;
      scale = Number(document.querySelector('.vz-pdf-page[data-page="1"]').dataset.drawn);
      return ms;
    };
    const bare = async (path) => {
      const pdfjs = window.__benchPdf;
      const host = document.createElement('div');
      host.style.cssText = 'position:fixed;left:0;top:0;opacity:0.01;pointer-events:none';
      document.body.append(host);
      const t0 = performance.now();
      const res = await fetch('/__ipc/read_workspace_pdf', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ path }) });
      // Read the way the program's gate reads raw answers: into one buffer sized up front.
      const data = new Uint8Array(Number(res.headers.get('content-length')));
      const reader = res.body.getReader();
      for (let at = 0; ; ) {
        const { done, value } = await reader.read();
        if (done) break;
        data.set(value, at);
        at += value.length;
      }
      const task = pdfjs.getDocument({ data, isEvalSupported: false });
      const doc = await task.promise;
      const page = await doc.getPage(1);
      const viewport = page.getViewport({ scale: scale * (window.devicePixelRatio || 1) });
      const canvas = document.createElement('canvas');
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      host.append(canvas);
      const text = document.createElement('div');
      host.append(text);
      await Promise.all([
        page.render({ canvas, viewport }).promise,
        new pdfjs.TextLayer({ textContentSource: page.streamTextContent(), container: text, viewport: page.getViewport({ scale }) }).render(),
      ]);
      await painted();
      const ms = performance.now() - t0;
      await task.destroy();
      host.remove();
      return ms;
    };
    await view('big-0.pdf');
    const v = [];
    const b = [];
    for (let r = 1; r <= rounds; r++) {
      b.push(await bare(`big-${r}.pdf`));
      v.push(await view(`big-${r}.pdf`));
    }
    return { viewMs: median(v), bareMs: median(b), scale };
  }, ROUNDS);
  return answered(measured);
}

console.log(JSON.stringify(await withProgram(bench, { scriptMs: 900_000 })));
