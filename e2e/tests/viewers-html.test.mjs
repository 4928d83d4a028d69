// HTML pages in the real program: a document page grows in its sandboxed frame, a paragraph edited
// in place changes only that text on disk, the frame cannot reach the program's IPC, and a page
// built to fill the window opens in the window-page frame. Formatting, text the page's script
// writes, picking, moving and deleting blocks, bookmarks and the reading place, byte-checked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { click, clickText, keys, pointer, reload, row, screenshot, shots, sleep, typeKeys, until, withWorkspace } from '../lib/sources.mjs';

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

  // Its floating bar can be dragged by its background to another place in the pane.
  const barBox = () => {
    const r = document.querySelector('.vz-html-bar-float .vz-html-bar-box').getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top), h: Math.round(r.height) };
  };
  const before = await app.execute(barBox);
  await pointer(app, [
    // In the padding before the first button, clear of the rounded corners.
    { type: 'pointerMove', x: before.x + 4, y: before.y + before.h / 2, duration: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', x: before.x - 196, y: before.y + before.h / 2 + 100, duration: 150 },
    { type: 'pointerUp', button: 0 },
  ]);
  await app.waitFor(
    (b) => {
      const r = document.querySelector('.vz-html-bar-float .vz-html-bar-box').getBoundingClientRect();
      return Math.abs(r.left - (b.x - 200)) <= 2 && Math.abs(r.top - (b.y + 100)) <= 2;
    },
    {},
    before,
  );
});

const LIST = [
  '<!DOCTYPE html>',
  '<html><head><meta charset="utf-8"><title>Packing</title></head>',
  '<body>',
  '<h1>Packing list</h1>',
  '<p id="intro">Bring warm clothes.</p>',
  '<ul id="gear">',
  '  <li>Tent</li>',
  '  <li>Stove</li>',
  '  <li>Map</li>',
  '</ul>',
  '<p id="made"></p>',
  '<script>document.getElementById("made").textContent = "Weather is fine";</script>',
  '<div style="height: 2400px"></div>',
  '<p id="end">The end of the list.</p>',
  '</body></html>',
  '',
].join('\n');

/**
 * Light and dark screenshots of a state inside the frame: a theme change builds the frame
 * again, so `prepare` makes the state anew in each theme (back in the window's context).
 */
async function themedShot(app, name, prepare) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  const theme = async (dark) => {
    await app.execute((dark) => document.documentElement.classList.toggle('dark', dark), dark);
    await prepare();
  };
  for (const dark of [false, true]) {
    await theme(dark);
    await app.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await sleep(300);
    await app.screenshot(join(shots, `${name}-${dark ? 'dark' : 'light'}.png`));
  }
  await theme(false);
}

/** Into the page's frame (built again after structural changes, so found afresh each time). */
async function intoFrame(app) {
  await app.cmd('POST', '/frame/parent', {});
  await app.cmd('POST', '/frame', { id: await frameWindow(app) });
}

/**
 * Pointer actions at points of the frame's viewport: the driver takes the window's coordinates,
 * so they are moved by the frame's place; answers with the driver back in the frame.
 */
async function pointerIn(app, steps) {
  await app.cmd('POST', '/frame/parent', {});
  const at = await app.execute(() => {
    const r = document.querySelector('.vz-html-frame').getBoundingClientRect();
    return { x: r.left, y: r.top };
  });
  await pointer(app, steps.map((s) => (s.type === 'pointerMove' ? { ...s, x: Math.round(s.x + at.x), y: Math.round(s.y + at.y) } : s)));
  await intoFrame(app);
}

const middleOf = (app, selector, dx = null) =>
  app.waitFor(
    (s, dx) => {
      const el = document.querySelector(s);
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { x: r.left + (dx ?? Math.min(r.width / 2, 40)), y: r.top + r.height / 2 };
    },
    {},
    selector,
    dx,
  );

/** A real click at the middle of an element of the frame; answers its point in the frame. */
async function clickIn(app, selector) {
  const p = await middleOf(app, selector);
  await pointerIn(app, [{ type: 'pointerMove', x: p.x, y: p.y, duration: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
  return p;
}

/** Hovers an element of the frame and presses the innermost level of its label bar; answers the level's text. */
async function pickIn(app, selector) {
  const p = await middleOf(app, selector, 20);
  await pointerIn(app, [{ type: 'pointerMove', x: p.x, y: p.y, duration: 0 }, { type: 'pointerMove', x: p.x + 2, y: p.y, duration: 50 }]);
  const b = await app.waitFor(() => {
    const bar = document.querySelector('varzo-overlay')?.shadowRoot?.querySelector('.bar');
    const last = bar && !bar.hidden ? [...bar.querySelectorAll('button')].at(-1) : null;
    if (!last) return null;
    const r = last.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, label: last.textContent };
  });
  await pointerIn(app, [{ type: 'pointerMove', x: b.x, y: b.y, duration: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
  return b.label;
}

const selectWarm = (app) =>
  app.execute(() => {
    const text = document.querySelector('#intro').firstChild;
    const range = document.createRange();
    range.setStart(text, 6);
    range.setEnd(text, 10);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });

test('formatting, script-written text, moving and deleting blocks, a bookmark and the reading place', async (t) => {
  const { app, ws } = await withWorkspace(t);
  const file = join(ws, 'packing.html');
  writeFileSync(file, LIST);
  writeFileSync(join(ws, 'other.html'), '<p>Another page</p>');
  await reload(app);
  await click(app, row('packing.html'));
  await app.waitFor(() => (document.querySelector('.vz-html-frame')?.getBoundingClientRect().height ?? 0) > 2000, { timeout: 20000 });
  await clickText(app, 'Edit text (layout and images stay)', '.vz-html-pane');
  let want = LIST;

  // The script's text: pressing it makes it editable; the change lands in the script.
  await intoFrame(app);
  await app.waitFor(() => document.querySelector('#intro[contenteditable="true"]') !== null);
  await clickIn(app, '#made');
  await app.waitFor(() => document.querySelector('#made[contenteditable]') !== null);
  await app.execute(() => {
    const range = document.createRange();
    range.selectNodeContents(document.querySelector('#made'));
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  await typeKeys(app, ' today');
  await keys(app, '\uE007');
  want = want.replace('"Weather is fine"', '"Weather is fine today"');
  await until(() => readFileSync(file, 'utf8') === want, 'the script string changed on disk');

  // A selected word made bold from the format capsule.
  await clickIn(app, '#intro');
  await selectWarm(app);
  await app.cmd('POST', '/frame/parent', {});
  await app.waitFor(() => !!document.querySelector('.vz-html-capsule'));
  await themedShot(app, 'html-format-capsule', async () => {
    await intoFrame(app);
    await app.waitFor(() => document.querySelector('#intro[contenteditable="true"]') !== null);
    await clickIn(app, '#intro');
    await selectWarm(app);
    await app.cmd('POST', '/frame/parent', {});
    await app.waitFor(() => !!document.querySelector('.vz-html-capsule'));
  });
  await clickText(app, 'Bold', '.vz-html-capsule');
  want = want.replace('Bring warm clothes.', 'Bring <b>warm</b> clothes.');
  await until(() => readFileSync(file, 'utf8') === want, 'the bold word on disk');

  // A list item picked from its label bar, moved down; another deleted with the Delete key.
  await intoFrame(app);
  assert.equal(await pickIn(app, '#gear li:first-child'), '⠿ List item 1/3');
  await app.cmd('POST', '/frame/parent', {});
  const moveShown = () => app.waitFor(() => [...document.querySelectorAll('.vz-html-capsule button')].some((b) => b.textContent === 'Move down'));
  await moveShown();
  await themedShot(app, 'html-picked-block', async () => {
    await intoFrame(app);
    await app.waitFor(() => document.documentElement.hasAttribute('data-varzo-editing'));
    await pickIn(app, '#gear li:first-child');
    await app.cmd('POST', '/frame/parent', {});
    await moveShown();
  });
  await clickText(app, 'Move down', '.vz-html-capsule');
  want = want.replace('  <li>Tent</li>\n  <li>Stove</li>', '  <li>Stove</li>\n  <li>Tent</li>');
  await until(() => readFileSync(file, 'utf8') === want, 'the item moved on disk');
  await intoFrame(app);
  await app.waitFor(() => document.querySelector('#gear li')?.textContent === 'Stove');
  await pickIn(app, '#gear li:last-child');
  await keys(app, '\uE017');
  want = want.replace('\n  <li>Map</li>', '');
  await until(() => readFileSync(file, 'utf8') === want, 'the item deleted on disk');
  await app.cmd('POST', '/frame/parent', {});
  await clickText(app, 'Done editing', '.vz-html-pane');

  // A bookmark from the frame's context menu at the last paragraph; following it scrolls back there.
  await app.execute(() => {
    const s = document.querySelector('.vz-html-scroll');
    s.scrollTop = s.scrollHeight;
  });
  await intoFrame(app);
  const at = await clickIn(app, '#end');
  await app.execute((x, y) => document.elementFromPoint(x, y).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: x, clientY: y })), at.x, at.y);
  await app.cmd('POST', '/frame/parent', {});
  await clickText(app, 'Bookmark this spot', '.vz-menu');
  const name = await app.waitFor(() => document.querySelector('.vz-bookmark-popover input')?.value);
  assert.equal(name, 'The end of the list');
  await click(app, '.vz-bookmark-popover .vz-button-primary');
  await app.waitFor(() => !!document.querySelector('.vz-bookmarks-head'));
  await click(app, '.vz-bookmarks-head');
  await app.waitFor(() => !!document.querySelector('.vz-bookmark-row'));
  await app.execute(() => (document.querySelector('.vz-html-scroll').scrollTop = 0));
  const endShown = () => {
    const s = document.querySelector('.vz-html-scroll');
    return s.scrollTop > 1500 && s.scrollTop <= s.scrollHeight - s.clientHeight;
  };
  await click(app, '.vz-bookmark-row');
  await app.waitFor(endShown);

  // The reading place comes back when the page is shown again.
  // As a user scrolls: the wheel ends the bookmark's hold on the place; the place is kept once
  // the scroll was handled.
  await app.execute(
    () =>
      new Promise((resolve) => {
        const s = document.querySelector('.vz-html-scroll');
        s.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, bubbles: true }));
        s.addEventListener('scroll', () => requestAnimationFrame(() => requestAnimationFrame(resolve)), { once: true });
        s.scrollTop = 900;
      }),
  );
  const share = await app.execute(() => {
    const s = document.querySelector('.vz-html-scroll');
    return s.scrollTop / s.scrollHeight;
  });
  await click(app, row('other.html'));
  await app.waitFor(() => document.querySelector('.vz-html-frame')?.title === 'Page other.html');
  await click(app, row('packing.html'));
  await app.waitFor(
    (want) => {
      const s = document.querySelector('.vz-html-scroll');
      return !!s && s.scrollHeight > 2000 && Math.abs(s.scrollTop / s.scrollHeight - want) < 0.01;
    },
    { timeout: 10000 },
    share,
  );
  assert.equal(readFileSync(file, 'utf8'), want);
});

test('an animating page can be paused and played again', async (t) => {
  const { app, ws } = await withWorkspace(t);
  writeFileSync(
    join(ws, 'spin.html'),
    '<style>@keyframes spin { to { transform: rotate(360deg) } } .dot { width: 40px; height: 40px; background: #0070c0; animation: spin 2s linear infinite }</style><p>Turning</p><div class="dot"></div>',
  );
  await reload(app);
  await click(app, row('spin.html'));
  await app.waitFor(() => [...document.querySelectorAll('.vz-html-bar button')].some((b) => b.textContent === 'Pause'), { timeout: 20000 });
  const animations = async (want) => {
    await intoFrame(app);
    await app.waitFor((want) => document.getAnimations().map((a) => a.playState).join() === want, {}, want);
    await app.cmd('POST', '/frame/parent', {});
  };
  await animations('running');
  await clickText(app, 'Pause', '.vz-html-bar');
  await animations('paused');
  await clickText(app, 'Play', '.vz-html-bar');
  await animations('running');
});
