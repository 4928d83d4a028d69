// HTML pages in the real program: a document page grows in its sandboxed frame, a paragraph edited
// in place changes only that text on disk, the frame cannot reach the program's IPC, and a page
// built to fill the window opens in the window-page frame.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { click, clickText, keys, reload, row, screenshot, typeKeys, until, withWorkspace } from '../lib/sources.mjs';

const PAGE = [
  '<!DOCTYPE html>',
  '<html lang="en">',
  '<head><meta charset="utf-8"><title>Notes</title>',
  '<style>body { font: 18px/1.5 serif; max-width: 40em; margin: 2em auto; } .box { padding: 1em; background: #eef; }</style></head>',
  '<body>',
  '  <h1 class="t">Field notes</h1>',
  '  <p id="first">The river was   high today.</p>',
  '  <div class="box"><p>Second paragraph &amp; more.</p></div>',
  '  <p id="made"></p>',
  '  <script>document.getElementById("made").textContent = "Written by the page";',
  '    fetch("varzo://localhost/__ipc/vault_status", { method: "POST", body: "{}" })',
  '      .then((r) => r.text().then((t) => (document.title = "reached " + r.status + " " + t)), (e) => (document.title = "refused"));',
  '  </script>',
  '</body>',
  '</html>',
  '',
].join('\r\n');

async function frameWindow(app) {
  const id = await app.waitFor(() => {
    const f = document.querySelector('.vz-html-frame');
    if (!f) return null;
    f.setAttribute('data-e2e-frame', '1');
    return true;
  });
  assert.ok(id);
  const el = await app.cmd('POST', '/element', { using: 'css selector', value: '.vz-html-frame[data-e2e-frame]' });
  return el;
}

test('a paragraph edited in the frame changes only its text on disk, and the frame cannot reach the IPC', async (t) => {
  const { app, ws } = await withWorkspace(t);
  const file = join(ws, 'notes.html');
  writeFileSync(file, PAGE);
  writeFileSync(join(ws, 'deck.html'), '<!doctype html><style>html, body { height: 100%; overflow: hidden; margin: 0 }</style><section><h1>Slide one</h1></section>');
  await reload(app);
  await click(app, row('notes.html'));
  await app.waitFor(() => (document.querySelector('.vz-html-frame')?.getBoundingClientRect().height ?? 0) > 200, { timeout: 20000 });
  const attrs = await app.execute(() => {
    const f = document.querySelector('.vz-html-frame');
    return { sandbox: f.getAttribute('sandbox'), inScroll: !!f.closest('.vz-html-scroll') };
  });
  assert.deepEqual(attrs, { sandbox: 'allow-scripts', inScroll: true });

  // Inside the frame: the page's own fetch to the IPC was refused, and one from here is too.
  const frame = await frameWindow(app);
  await app.cmd('POST', '/frame', { id: frame });
  const title = await app.waitFor(() => (document.title === 'Notes' ? null : document.title), { timeout: 10000 });
  assert.equal(title, 'refused');
  const tried = await app.executeAsync(() =>
    fetch('varzo://localhost/__ipc/vault_status', { method: 'POST', body: '{}' }).then(
      (r) => `reached ${r.status}`,
      () => 'refused',
    ),
  );
  assert.equal(tried.value, 'refused');
  assert.equal(await app.execute(() => typeof window.__varzo_ipc), 'undefined');
  await app.cmd('POST', '/frame/parent', {});
  await screenshot(app, 'html-document-page');

  // Editing: the first paragraph gets new words; only they change in the file.
  await clickText(app, 'Edit text (layout and images stay)', '.vz-html-pane');
  const again = await frameWindow(app);
  await app.cmd('POST', '/frame', { id: again });
  await app.waitFor(() => document.querySelector('#first[contenteditable="true"]') !== null);
  assert.equal(await app.execute(() => document.querySelector('#made').hasAttribute('contenteditable')), false);
  await app.execute(() => {
    const p = document.querySelector('#first');
    p.focus();
    const range = document.createRange();
    range.selectNodeContents(p);
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  await typeKeys(app, ' Cold wind.');
  await keys(app, '\uE007');
  await app.cmd('POST', '/frame/parent', {});
  const want = PAGE.replace('The river was   high today.', 'The river was   high today. Cold wind.');
  await until(() => readFileSync(file, 'utf8') === want, 'only the paragraph changed on disk');
  await app.waitFor(() => document.querySelector('.vz-html-status')?.textContent === 'Saved');
  await screenshot(app, 'html-editing');

  // Undo writes the original bytes back.
  await clickText(app, 'Undo', '.vz-html-pane');
  await until(() => readFileSync(file, 'utf8') === PAGE, 'the undone page');

  // A block still being edited is kept when editing ends.
  const third = await frameWindow(app);
  await app.cmd('POST', '/frame', { id: third });
  await app.waitFor(() => document.querySelector('.box p[contenteditable="true"]') !== null);
  await app.execute(() => {
    const p = document.querySelector('.box p');
    p.focus();
    const range = document.createRange();
    range.selectNodeContents(p);
    range.collapse(true);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  await typeKeys(app, 'A ');
  await app.cmd('POST', '/frame/parent', {});
  await clickText(app, 'Done editing', '.vz-html-pane');
  await until(() => readFileSync(file, 'utf8') === PAGE.replace('<p>Second paragraph', '<p>A Second paragraph'), 'the block left while editing');

  // A page built to fill the window opens in the window-page frame.
  await click(app, row('deck.html'));
  await app.waitFor(() => !!document.querySelector('.vz-html-window .vz-html-frame'));
  await app.waitFor(() => [...document.querySelectorAll('.vz-html-pane button')].some((b) => b.textContent === 'Present'));
  await screenshot(app, 'html-window-page');
});
