// Highlights in workspace text files in the real program: a note's highlight and its note go to
// their row in the shared database and come back after a restart; a plain text file's highlight
// is drawn as a named CSS highlight, follows its words when lines are added above, and opens
// with a click.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp } from '../lib/driver.mjs';
import { click, clickText, ipc, keys, pointer, reload, row, screenshot, type, withWorkspace } from '../lib/sources.mjs';

const ESCAPE = '\uE00C';

async function sql(app, query, values = []) {
  await ipc(app, 'plugin:sql|load', { db: 'sqlite:varzo.db' });
  return ipc(app, 'plugin:sql|select', { db: 'sqlite:varzo.db', query, values });
}

// The rows of a query once `done` holds for them (the store writes after it draws).
async function stored(app, query, done) {
  const end = Date.now() + 10000;
  for (;;) {
    const rows = await sql(app, query);
    if (done(rows)) return rows;
    if (Date.now() > end) throw new Error(`rows never settled: ${JSON.stringify(rows)}`);
    await new Promise((ok) => setTimeout(ok, 100));
  }
}

async function openRead(app, path, ready) {
  await app.execute(() => localStorage.setItem('varzo.desktop.markdownMode', 'read'));
  await reload(app);
  await click(app, row(path));
  await app.waitFor(ready, { timeout: 20000 });
}

// Selects `quote` inside the first text node of the read body holding it, and releases the mouse.
async function selectText(app, quote) {
  await app.execute((q) => {
    const w = document.createTreeWalker(document.querySelector('.vz-note-read'), NodeFilter.SHOW_TEXT);
    let n = w.nextNode();
    while (n && !n.data.includes(q)) n = w.nextNode();
    const range = document.createRange();
    range.setStart(n, n.data.indexOf(q));
    range.setEnd(n, n.data.indexOf(q) + q.length);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));
  }, quote);
  await app.waitFor(() => !!document.querySelector('.vz-annot-toolbar'));
}

const pressAt = (app, p) =>
  pointer(app, [
    { type: 'pointerMove', x: p.x, y: p.y, duration: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerUp', button: 0 },
  ]);

const NOTE = '# Reading log\n\nThe first chapter sets the scene in a quiet harbour town.\n\nThe second chapter brings a storm.\n';

test('a note highlight with its note is stored in its row and comes back after a restart', async (t) => {
  let second = null;
  t.after(async () => {
    await second?.quit();
  });
  const { app, ws, home } = await withWorkspace(t);
  writeFileSync(join(ws, 'Log.md'), NOTE);
  await openRead(app, 'Log.md', () => !!document.querySelector('.vz-note-read [data-src]'));

  await selectText(app, 'quiet harbour town');
  await clickText(app, 'Note', '.vz-annot-toolbar');
  await app.waitFor(() => document.activeElement?.classList.contains('vz-annot-note'));
  await type(app, '.vz-annot-note', 'Where it all starts');
  await clickText(app, 'Save', '.vz-annot-popover');
  const rows = await stored(app, 'SELECT workspace, path, quote, prefix, suffix, color, note, quote_offset FROM file_annotation', (r) => r[0]?.note !== '');
  assert.deepEqual(rows, [
    { workspace: ws, path: 'Log.md', quote: 'quiet harbour town', prefix: 'The first chapter sets the scene in a'.slice(-30), suffix: '.', color: 'powder', note: 'Where it all starts', quote_offset: null },
  ]);
  const mark = await app.execute(() => {
    const m = document.querySelector('.vz-note-read mark.varzo-annot');
    return m && { text: m.textContent, pin: !!m.nextElementSibling?.matches('.varzo-annot-pin') };
  });
  assert.deepEqual(mark, { text: 'quiet harbour town', pin: true });
  await screenshot(app, 'note-highlight-popover');

  // The program again, in the same home: the mark, the list and the note are back.
  await app.quit();
  second = await startApp({ home });
  await second.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-sources, .vz-start'));
  await click(second, row('Log.md'));
  await second.waitFor(() => !!document.querySelector('.vz-note-read mark.varzo-annot'), { timeout: 20000 });
  const list = await second.execute(() => [...document.querySelectorAll('.vz-file-notes-list li')].map((li) => li.textContent));
  assert.deepEqual(list, ['quiet harbour townWhere it all startsLine 3']);
  const at = await second.execute(() => {
    const r = document.querySelector('.vz-note-read mark.varzo-annot').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  });
  await pressAt(second, at);
  const note = await second.waitFor(() => document.querySelector('.vz-annot-popover .vz-annot-note')?.value ?? null);
  assert.equal(note, 'Where it all starts');
  await screenshot(second, 'note-highlight-after-restart');
});

test('a text file highlight is drawn over its words, follows them when lines are added above, and opens with a click', async (t) => {
  const { app, ws } = await withWorkspace(t);
  const text = 'todo: buy milk\ntodo: call the plumber\ndone: water the plants\n';
  writeFileSync(join(ws, 'list.txt'), text);
  await openRead(app, 'list.txt', () => !!document.querySelector('.vz-note-read pre.vz-plain-read'));

  await selectText(app, 'call the plumber');
  await clickText(app, 'Highlight', '.vz-annot-toolbar');
  const drawn = () => {
    const h = CSS.highlights.get('varzo-file-powder');
    return h ? [...h].map((r) => r.toString()) : null;
  };
  assert.deepEqual(await app.waitFor(drawn), ['call the plumber']);
  const rows = await stored(app, 'SELECT quote, prefix, suffix, quote_offset FROM file_annotation', (r) => r.length > 0);
  assert.deepEqual(rows, [{ quote: 'call the plumber', prefix: 'todo: buy milk\ntodo: ', suffix: '\ndone: water the plants\n', quote_offset: 21 }]);
  const line = () => document.querySelector('.vz-file-notes-list li .vz-file-note-place')?.textContent ?? null;
  assert.equal(await app.waitFor(line), 'Line 2');

  // Lines written above it outside the program: the highlight moves with its words.
  writeFileSync(join(ws, 'list.txt'), `header one\nheader two\n${text}`);
  await app.execute(() => window.dispatchEvent(new Event('focus')));
  await app.waitFor(() => document.querySelector('.vz-file-notes-list li .vz-file-note-place')?.textContent === 'Line 4', { timeout: 10000 });
  const where = await app.execute(() => {
    const [r] = [...CSS.highlights.get('varzo-file-powder')];
    const box = r.getBoundingClientRect();
    return { text: r.toString(), x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
  });
  assert.equal(where.text, 'call the plumber');

  // A click inside it opens its popover; a colour chosen there is stored and drawn.
  await pressAt(app, where);
  await app.waitFor(() => !!document.querySelector('.vz-annot-popover'));
  await click(app, '.vz-annot-popover .vz-annot-swatch[aria-label="Sage"]');
  await app.waitFor(() => CSS.highlights.get('varzo-file-sage')?.size === 1 && !CSS.highlights.has('varzo-file-powder'));
  await stored(app, 'SELECT color FROM file_annotation', (r) => r[0]?.color === 'sage');
  // A note typed there is kept when Escape closes the popover, and underlines the words.
  await type(app, '.vz-annot-note', 'before Friday');
  await keys(app, ESCAPE);
  await app.waitFor(() => !document.querySelector('.vz-annot-popover') && CSS.highlights.get('varzo-file-note')?.size === 1);
  await stored(app, 'SELECT note FROM file_annotation', (r) => r[0]?.note === 'before Friday');
  await screenshot(app, 'text-file-highlight');
});
