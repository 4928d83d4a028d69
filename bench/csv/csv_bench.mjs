// The CSV grid in the real program: from the tree click until the grid's first frame is
// painted, against the same read (`read_workspace_document`), `TextDecoder` and a papaparse 5
// parse in the same page whose first rows (as many as the grid's first frame) are then put in
// the page as a plain table and painted; for a 100,000-row file under 2 MiB (editable) and one
// of about 8 MB (read-only); `parsedMs` is the reference until its parse ends, before any row is
// in the page. Prints one JSON line {small: {gridMs, bareMs, parsedMs, rows}, large: {…}}.
// Usage: VARZO_BINARY=<varzo> node bench/csv/csv_bench.mjs   (under a display)
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { addPageHelpers, answered, createWorkspace, reloadToTreeRow, withProgram } from '../lib/program.mjs';

const ROUNDS = 7;
const ROWS = 100_000;
const papa = readFileSync(createRequire(new URL('../../ui/package.json', import.meta.url)).resolve('papaparse/papaparse.min.js'), 'utf8');

function csv(row) {
  let text = 'id,name,amount,note\r\n';
  for (let i = 1; i < ROWS; i++) text += row(i);
  return text;
}
const small = csv((i) => `${i},n${i % 97},${i % 1000}\r\n`);
const large = csv((i) => `${i},"Name ${i % 997}, the ${i % 13}th",${(i * 7) % 100000}.25,a note of some length for row ${i}\r\n`);

const result = await withProgram(async (app) => {
  const ws = await createWorkspace(app);
  // One copy per round and a first one that loads the grid's code.
  for (let r = 0; r <= ROUNDS; r++) {
    writeFileSync(join(ws, `small-${r}.csv`), small);
    writeFileSync(join(ws, `large-${r}.csv`), large);
  }
  if (Buffer.byteLength(small) >= 2 * 1024 * 1024) throw new Error('the small file is not under 2 MiB');
  await reloadToTreeRow(app, 'small-0.csv');
  await addPageHelpers(app);
  await app.cmd('POST', '/execute/sync', { script: `var module = { exports: {} }, exports = module.exports;\n${papa}\nwindow.__benchPapa = module.exports; return true;`, args: [] });

  const measured = await app.executeAsync(async (rounds) => {
    // Both sides end alike: once their rows are in the page, the frame that shows them painted.
    const { painted, inPage, median } = window.__bench;
    let firstRows = 0;
    const grid = async (path) => {
      const t0 = performance.now();
      document.querySelector(`.vz-tree-row[data-path="${path}"]`).click();
      await inPage(() => document.querySelector('.vz-csv-pane .vz-viewer-path')?.textContent === path && !!document.querySelector('.vz-csv-grid tbody tr'));
      await painted();
      const ms = performance.now() - t0;
      const drawnRows = () => document.querySelectorAll('.vz-csv-grid tbody tr[data-row]').length;
      firstRows = drawnRows();
      // The next measure starts once the grid has stopped drawing rows near the view.
      for (let n = -1; n !== drawnRows(); await painted()) n = drawnRows();
      return ms;
    };
    // The reference shows as many of its rows, as a plain table over the page.
    const bare = async (path) => {
      const t0 = performance.now();
      const res = await fetch('/__ipc/read_workspace_document', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ path }) });
      const text = new TextDecoder().decode(await res.arrayBuffer());
      const rows = window.__benchPapa.parse(text).data;
      const parsedMs = performance.now() - t0;
      if (rows.length < 100000) throw new Error(`papaparse read ${rows.length} rows`);
      const table = document.createElement('table');
      table.style.cssText = 'position:fixed;inset:0;z-index:100000;background:Canvas;color:CanvasText';
      const body = table.createTBody();
      for (const row of rows.slice(0, firstRows)) {
        const tr = body.insertRow();
        for (const cell of row) tr.insertCell().textContent = cell;
      }
      document.body.append(table);
      await painted();
      const ms = performance.now() - t0;
      table.remove();
      await painted();
      return { ms, parsedMs };
    };
    const out = {};
    for (const size of ['small', 'large']) {
      await grid(`${size}-0.csv`);
      if (!firstRows) throw new Error('the grid drew no rows');
      const g = [];
      const b = [];
      const p = [];
      for (let r = 1; r <= rounds; r++) {
        const { ms, parsedMs } = await bare(`${size}-${r}.csv`);
        b.push(ms);
        p.push(parsedMs);
        g.push(await grid(`${size}-${r}.csv`));
      }
      out[size] = { gridMs: median(g), bareMs: median(b), parsedMs: median(p), rows: firstRows };
    }
    return out;
  }, ROUNDS);
  return answered(measured);
});
console.log(JSON.stringify(result));
