import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { withApp } from '../lib/driver.mjs';
import { KEY, clickSelector, frameDrawn, press, ready, reload } from '../lib/frame.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function handles(app) {
  return app.cmd('GET', '/window/handles');
}

test('the frame draws in the main window at "/sources"', async (t) => {
  const { app } = await withApp(t);

  await ready(app);
  const main = await app.execute(() => ({
    path: location.pathname,
    label: window.__VARZO_DESKTOP__.label,
    os: document.documentElement.getAttribute('data-desktop-os'),
    rail: [...document.querySelectorAll('.vz-rail button')].map((b) => b.getAttribute('aria-label')),
  }));
  assert.equal(main.path, '/sources');
  assert.equal(main.label, 'main');
  assert.equal(main.os, 'linux');
  assert.deepEqual(main.rail, ['Home', 'Wiki', 'Internalize', 'Ingest', 'Sources', 'Settings']);
});

test('a second window draws the frame and follows the language and zoom of the main window', async (t) => {
  const { app } = await withApp(t);
  await ready(app);

  // A second window opened on the contents.
  const first = await handles(app);
  const opened = await app.executeAsync(async () => {
    const r = await fetch('varzo://localhost/__ipc/open_app_window', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ route: '/toc?chapter=Physics' }),
    });
    return { ok: r.ok, label: await r.json() };
  });
  assert.deepEqual(opened.value, { ok: true, label: 'win-1' });
  let second;
  for (let i = 0; i < 100 && !second; i++) {
    second = (await handles(app)).find((h) => !first.includes(h));
    if (!second) await sleep(100);
  }
  assert.ok(second, 'a second window handle appears');
  const mainHandle = first[0];
  await app.cmd('POST', '/window', { handle: second });
  await app.waitFor(frameDrawn);
  const win = await app.execute(() => ({
    path: location.pathname,
    label: window.__VARZO_DESKTOP__.label,
    focus: history.state?.usr?.focusCategory ?? null,
    current: document.querySelector('.vz-rail [aria-current="page"]')?.getAttribute('aria-label'),
  }));
  assert.deepEqual(win, { path: '/toc', label: 'win-1', focus: 'Physics', current: 'Wiki' });

  // Language: chosen in the main window, taken by the other one at its next load.
  await app.cmd('POST', '/window', { handle: mainHandle });
  await clickSelector(app, '.vz-rail button[aria-label="Settings"]');
  await app.waitFor(() => !!document.querySelector('.vz-settings-dialog select'));
  await app.execute(() => {
    const select = document.querySelector('.vz-settings-dialog select');
    const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
    set.call(select, 'de');
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await app.waitFor(() => !!document.querySelector('.vz-rail button[aria-label="Einstellungen"]'), { timeout: 30000 });
  assert.equal(await app.execute(() => localStorage.getItem('varzo.uiLang')), 'de');

  // Zoom: Control+minus in the main window; the other window follows the stored value at once.
  await press(app, '\uE00C');
  await app.waitFor(() => !document.querySelector('.vz-settings-dialog'));
  await press(app, '-', [KEY.control]);
  await app.waitFor(() => localStorage.getItem('varzo.desktop.uiZoom') === '90');

  await app.cmd('POST', '/window', { handle: second });
  await reload(app);
  await app.waitFor(() => !!document.querySelector('.vz-rail button[aria-label="Einstellungen"]'), { timeout: 30000 });
  // This window lies behind the main one, where the driver cannot click: press the button from the page.
  await app.execute(() => document.querySelector('.vz-rail button[aria-label="Einstellungen"]').click());
  await app.waitFor(() => document.querySelector('.vz-zoom-value')?.textContent === '90%');
  await app.cmd('POST', '/window', { handle: mainHandle });
  await press(app, '0', [KEY.control]);
  await app.waitFor(() => localStorage.getItem('varzo.desktop.uiZoom') === null);
  await app.cmd('POST', '/window', { handle: second });
  await app.waitFor(() => document.querySelector('.vz-zoom-value')?.textContent === '100%');
});

test('the settings overlay opens over the page and closes with Escape', async (t) => {
  const { app } = await withApp(t);
  await ready(app);
  await clickSelector(app, '.vz-rail button[aria-label="Wiki"]');
  await app.waitFor(() => location.pathname === '/toc');
  await clickSelector(app, '.vz-rail button[aria-label="Settings"]');
  await app.waitFor(() => location.pathname === '/settings' && !!document.querySelector('.vz-settings-nav button'));
  const open = await app.execute(() => ({
    label: document.querySelector('.vz-settings-dialog').getAttribute('aria-label'),
    sections: [...document.querySelectorAll('.vz-settings-nav button')].map((b) => b.textContent.slice(1)),
    behind: document.querySelector('.vz-rail [aria-current="page"]')?.getAttribute('aria-label'),
  }));
  assert.equal(open.label, 'Settings');
  assert.ok(open.sections.includes('General') && open.sections.includes('About'), open.sections.join());
  assert.equal(open.behind, 'Settings');
  await press(app, '\uE00C');
  await app.waitFor(() => location.pathname === '/toc' && !document.querySelector('.vz-settings-dialog'));
});

// Pictures of the frame in each palette, for a person to look at (VARZO_SCREENSHOTS=folder).
test('screenshots of the three palettes', { skip: !process.env.VARZO_SCREENSHOTS }, async (t) => {
  const { app } = await withApp(t);
  await app.waitFor(frameDrawn);
  await app.waitFor(() => !!document.querySelector('.vz-tour-card'));
  await sleep(300);
  writeFileSync(`${process.env.VARZO_SCREENSHOTS}/tour-welcome.png`, Buffer.from(await app.cmd('GET', '/screenshot'), 'base64'));
  await ready(app);
  for (const theme of ['light', 'dark', 'glass']) {
    await app.execute((th) => localStorage.setItem('qv.theme', th), theme);
    await reload(app);
    await clickSelector(app, '.vz-rail button[aria-label="Settings"]');
    await app.waitFor(() => !!document.querySelector('.vz-settings-dialog .vz-row'));
    await sleep(300);
    const png = await app.cmd('GET', '/screenshot');
    writeFileSync(`${process.env.VARZO_SCREENSHOTS}/frame-${theme}.png`, Buffer.from(png, 'base64'));
    await press(app, '\uE00C');
  }
});
