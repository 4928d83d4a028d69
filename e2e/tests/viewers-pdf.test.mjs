// The PDF view in the real program: pages drawn with their text layers, the page field and the
// contents, the place kept over closing the tab and restarting, a scanned document's tools, and
// the texts of files that cannot be opened.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, waitUntil } from '../lib/driver.mjs';
import { makePdf, pageLines } from '../lib/pdf.mjs';
import { click, clickText, ipc, keys, pointer, reload, row, screenshot, status, type, withWorkspace, ENTER } from '../lib/sources.mjs';

async function sql(app, query, values = []) {
  await ipc(app, 'plugin:sql|load', { db: 'sqlite:varzo.db' });
  return ipc(app, 'plugin:sql|select', { db: 'sqlite:varzo.db', query, values });
}

const PANE = '.vz-pdf-pane';

async function openPdf(app, path) {
  await reload(app);
  await click(app, row(path));
  await app.waitFor((p) => !!document.querySelector(`${p} .vz-pdf-page[data-drawn] .textLayer span`), { timeout: 30000 }, PANE);
}

const currentPage = (app) => app.execute(() => document.querySelector('.vz-pdf-page-field input').value);
const topPage = (app) =>
  app.execute(() => {
    const top = document.querySelector('.vz-pdf-scroll').getBoundingClientRect().top;
    // The page at the top of the view: its top sits 20 px below the view's top after a jump.
    const slot = [...document.querySelectorAll('.vz-pdf-slot')].find((s) => s.getBoundingClientRect().bottom > top + 24);
    return slot?.querySelector('.vz-pdf-page')?.dataset.page ?? null;
  });

test('a PDF shows its pages with text, goes to a page from the field and the contents', async (t) => {
  const { app, ws } = await withWorkspace(t);
  writeFileSync(join(ws, 'book.pdf'), makePdf([1, 2, 3, 4, 5].map((n) => pageLines(n)), { outline: [{ title: 'Opening', page: 1 }, { title: 'Middle part', page: 3 }, { title: 'Ending', page: 5 }] }));
  await openPdf(app, 'book.pdf');
  // Another page can be drawn first, and a change of scale while the view settles clears a page's
  // text until it is drawn again: read the first page once it is drawn with its text.
  const first = await app.waitFor(
    () => {
      const page = document.querySelector('.vz-pdf-page[data-page="1"][data-drawn]');
      const text = page?.querySelector('.textLayer').textContent ?? '';
      if (!text) return null;
      return {
        text,
        canvas: page.querySelector('canvas')?.width ?? 0,
        count: document.querySelector('.vz-pdf-page-field').textContent,
        fit: document.querySelector('.vz-zoom-scale').getAttribute('aria-label'),
        width: document.querySelector('.vz-pdf-slot').getBoundingClientRect().width,
        view: document.querySelector('.vz-pdf-scroll').clientWidth,
      };
    },
    { timeout: 30000 },
  );
  assert.match(first.text, /Chapter 1 begins here/);
  assert.ok(first.canvas > 0, 'the page is drawn');
  assert.equal(first.count, '/ 5');
  assert.equal(first.fit, 'Fits the width, follows the window');
  assert.ok(Math.abs(first.width - (first.view - 40)) <= 1, `the page fills the width: ${JSON.stringify(first)}`);
  await screenshot(app, 'pdf-view');

  // The page field: a number in range goes there; anything else puts the current page back.
  await app.execute(() => document.querySelector('.vz-pdf-page-field input').select());
  await type(app, '.vz-pdf-page-field input', '4');
  await keys(app, ENTER);
  await app.waitFor(() => document.querySelector('.vz-pdf-page[data-page="4"][data-drawn]') !== null);
  assert.equal(await topPage(app), '4');
  assert.equal(await currentPage(app), '4');
  await app.execute(() => document.querySelector('.vz-pdf-page-field input').select());
  await type(app, '.vz-pdf-page-field input', '9');
  await keys(app, ENTER);
  assert.equal(await currentPage(app), '4');

  // The contents: entries go to their pages, the current entry is marked.
  await clickText(app, 'Contents', PANE);
  await clickText(app, 'Middle part', PANE);
  await app.waitFor(() => document.querySelector('.vz-pdf-page-field input').value === '3');
  const marked = await app.waitFor(() => document.querySelector('.vz-pdf-outline li[aria-current] .vz-pdf-outline-title')?.textContent ?? null);
  assert.equal(marked, 'Middle part');
  assert.equal(await topPage(app), '3');
  await clickText(app, 'Thumbnails', PANE);
  await app.waitFor(() => document.querySelector('.vz-pdf-thumb[aria-current] img') !== null, { timeout: 20000 });
  await screenshot(app, 'pdf-thumbnails');
});

test('a PDF left at page 3 with a highlight there keeps both after closing its tab and after a restart', async (t) => {
  let second = null;
  // Runs before the workspace's own clean-up, which removes the home.
  t.after(async () => {
    await second?.quit();
  });
  const { app, ws, home } = await withWorkspace(t);
  writeFileSync(join(ws, 'paper.pdf'), makePdf([1, 2, 3, 4, 5, 6].map((n) => pageLines(n))));
  await openPdf(app, 'paper.pdf');
  await app.execute(() => document.querySelector('.vz-pdf-page-field input').select());
  await type(app, '.vz-pdf-page-field input', '3');
  await keys(app, ENTER);
  await app.waitFor(() => document.querySelector('.vz-pdf-page[data-page="3"][data-drawn]') !== null);

  // Words selected on page 3 become a highlight, stored in its row.
  await app.execute(() => {
    const span = [...document.querySelectorAll('.vz-pdf-page[data-page="3"] .textLayer span')].find((s) => s.textContent.includes('Line 2 of page 3'));
    const text = span.firstChild;
    const range = document.createRange();
    range.setStart(text, text.data.indexOf('page 3'));
    range.setEnd(text, text.data.indexOf('page 3') + 'page 3 with some'.length);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    document.querySelector('.vz-pdf-scroll').dispatchEvent(new PointerEvent('pointerup', { bubbles: true, button: 0 }));
  });
  await clickText(app, 'Highlight', '.vz-annot-toolbar');
  await app.waitFor(() => document.querySelector('.vz-pdf-page[data-page="3"] .vz-pdf-mark') !== null);
  // The mark is drawn before its row is written: wait for the row.
  const stored = await waitUntil('the highlight row', async () => {
    const rows = await sql(app, 'SELECT page, quote, color, rects, path FROM pdf_annotation');
    return rows.length > 0 && rows;
  });
  assert.equal(stored.length, 1);
  assert.deepEqual({ page: stored[0].page, quote: stored[0].quote, color: stored[0].color, path: stored[0].path }, { page: 3, quote: 'page 3 with some', color: 'powder', path: 'paper.pdf' });
  const rects = JSON.parse(stored[0].rects);
  assert.equal(rects.length, 1, 'one line, one rectangle');
  const [x1, y1, x2, y2] = rects[0];
  assert.ok(x1 > 72 && x2 < 612 && x1 < x2 && y1 < y2 && y2 < 792 - 90 + 30 && y1 > 792 - 160, `in PDF coordinates of the line: ${rects[0]}`);
  await screenshot(app, 'pdf-highlight');

  // Closing the tab keeps the place.
  await click(app, '.vz-tab-close');
  await app.waitFor(() => !document.querySelector('.vz-pdf-pane'));
  await click(app, row('paper.pdf'));
  await app.waitFor(() => document.querySelector('.vz-pdf-page[data-page="3"][data-drawn]') !== null, { timeout: 30000 });
  assert.equal(await topPage(app), '3');
  assert.equal(await currentPage(app), '3');
  await app.waitFor(() => document.querySelector('.vz-pdf-page[data-page="3"] .vz-pdf-mark') !== null);

  // A restart of the program in the same home.
  const { workspacePath } = await status(app);
  assert.equal(workspacePath, ws);
  await app.quit();
  second = await startApp({ home });
  await second.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-sources, .vz-start'));
  await click(second, row('paper.pdf'));
  await second.waitFor(() => document.querySelector('.vz-pdf-page[data-page="3"][data-drawn]') !== null, { timeout: 30000 });
  assert.equal(await topPage(second), '3');
  await second.waitFor(() => document.querySelector('.vz-pdf-page[data-page="3"] .vz-pdf-mark') !== null);
  // A click on it opens its note.
  const mark = await second.execute(() => {
    const r = document.querySelector('.vz-pdf-page[data-page="3"] .vz-pdf-mark').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  });
  await pointer(second, [
    { type: 'pointerMove', x: mark.x, y: mark.y, duration: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerUp', button: 0 },
  ]);
  const quote = await second.waitFor(() => document.querySelector('.vz-annot-popover')?.textContent ?? null);
  assert.match(quote, /page 3 with some/);
});

test('a scanned PDF dims its text tools, and files that are no PDF say so', async (t) => {
  const { app, ws } = await withWorkspace(t);
  writeFileSync(join(ws, 'scan.pdf'), makePdf([[], [], []]));
  writeFileSync(join(ws, 'broken.pdf'), 'this is not a PDF at all');
  await reload(app);
  await click(app, row('scan.pdf'));
  await app.waitFor(() => document.querySelector('.vz-pdf-page[data-drawn]') !== null, { timeout: 30000 });
  const tools = await app.waitFor(() => {
    const all = [...document.querySelectorAll('.vz-pdf-tool')];
    return all.length ? all.map((b) => [b.textContent, b.getAttribute('aria-disabled')]) : null;
  });
  assert.deepEqual(tools, [['Highlight', 'true'], ['Note', 'true'], ['Chat', 'true']]);
  await click(app, '.vz-pdf-tool');
  const note = await app.waitFor(() => document.querySelector('.vz-pdf-scanned')?.textContent ?? null);
  assert.equal(note, 'This PDF is a scanned image, so its text cannot be selected, highlighted or added to the conversation.');
  await screenshot(app, 'pdf-scanned');
  // It stays until the next press.
  await click(app, '.vz-pdf-scroll');
  await app.waitFor(() => !document.querySelector('.vz-pdf-scanned'));

  await click(app, row('broken.pdf'));
  const text = await app.waitFor(() => document.querySelector('.vz-pdf-pane [role="alert"]')?.textContent ?? null, { timeout: 20000 });
  assert.equal(text, 'This PDF could not be opened.');
});
