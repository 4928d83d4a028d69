// Driving the Sources view of the real program as a user would: waiting, clicking, typing,
// pointer actions, the first start, a fresh workspace, and screenshots in both themes.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { withApp } from './driver.mjs';

export const shots = process.env.VARZO_SCREENSHOTS ?? null;
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function today() {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// Waits in the test (not the page) until `check` holds, e.g. for a file on disk.
export async function until(check, what, timeout = 15000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

export async function ipc(app, cmd, args = {}) {
  const r = await app.executeAsync(
    (cmd, args) =>
      fetch('varzo://localhost/__ipc/' + cmd, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) }).then(
        async (res) => {
          const text = await res.text();
          if (!res.ok) throw new Error(text);
          return text === '' ? null : JSON.parse(text);
        },
      ),
    cmd,
    args,
  );
  if (r.error !== undefined) throw new Error(`${cmd}: ${r.error}`);
  return r.value;
}

export const drawn = () => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-rail') && !!document.querySelector('.vz-start, .vz-sources');

export async function reload(app) {
  await app.execute(() => {
    window.__varzoOldPage = true;
    location.reload();
  });
  await app.waitFor(() => !window.__varzoOldPage && !document.getElementById('varzo-boot') && !!document.querySelector('.vz-start, .vz-sources'));
}

// The first start shows the tour; mark it seen and come back to a free Sources view.
export async function ready(app) {
  await app.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-rail'));
  await app.execute(() => localStorage.setItem('varzo.tourDone', '1'));
  await reload(app);
  await app.waitFor(drawn);
}

export async function find(app, selector) {
  const el = await app.cmd('POST', '/element', { using: 'css selector', value: selector });
  return Object.values(el)[0];
}

export async function click(app, selector) {
  await app.waitFor((s) => !!document.querySelector(s), {}, selector);
  await app.cmd('POST', `/element/${await find(app, selector)}/click`, {});
}

// Clicks the button or row whose text (or label) is exactly `text`, inside `scope`.
export async function clickText(app, text, scope = 'body') {
  const id = await app.waitFor(
    (text, scope) => {
      const all = [...document.querySelectorAll(`${scope} button, ${scope} [role="treeitem"] > .vz-tree-row, ${scope} [role="tab"]`)];
      const el = all.find((e) => e.getAttribute('aria-label') === text || e.textContent.trim() === text);
      if (!el) return null;
      el.setAttribute('data-e2e-target', String(Math.random()));
      return el.getAttribute('data-e2e-target');
    },
    {},
    text,
    scope,
  );
  await click(app, `[data-e2e-target="${id}"]`);
}

export async function type(app, selector, text) {
  await app.cmd('POST', `/element/${await find(app, selector)}/value`, { text });
}

export async function keys(app, ...values) {
  const actions = [];
  for (const v of values) actions.push({ type: 'keyDown', value: v }, { type: 'keyUp', value: v });
  await app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions }] });
  await app.cmd('DELETE', '/actions');
}

// Types text key by key into whatever has the focus (an editor that is not a form field).
export async function typeKeys(app, text) {
  const actions = [];
  for (const ch of text) actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
  await app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions }] });
  await app.cmd('DELETE', '/actions');
}

// Presses keys together (a chord such as Ctrl+End), releasing them in reverse order.
export async function chord(app, ...values) {
  const actions = [...values.map((value) => ({ type: 'keyDown', value })), ...[...values].reverse().map((value) => ({ type: 'keyUp', value }))];
  await app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions }] });
  await app.cmd('DELETE', '/actions');
}

export const ENTER = '\uE007';
export const CTRL = '\uE009';

// The centre of an element in the page, for pointer actions.
export async function centre(app, selector) {
  return app.waitFor((s) => {
    const el = document.querySelector(s);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left + Math.min(r.width / 2, 60)), y: Math.round(r.top + r.height / 2) };
  }, {}, selector);
}

export async function pointer(app, steps) {
  await app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }] });
  await app.cmd('DELETE', '/actions');
}

export async function drag(app, fromSelector, toSelector) {
  const a = await centre(app, fromSelector);
  const b = await centre(app, toSelector);
  await pointer(app, [
    { type: 'pointerMove', x: a.x, y: a.y, duration: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', x: a.x + 8, y: a.y + 8, duration: 50 },
    { type: 'pointerMove', x: b.x, y: b.y, duration: 150 },
    { type: 'pointerUp', button: 0 },
  ]);
}

// Opens an element's context menu as the web view does on a right click.
export async function contextMenu(app, selector) {
  const p = await centre(app, selector);
  await app.execute(
    (s, x, y) => document.querySelector(s).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: x, clientY: y })),
    selector,
    p.x,
    p.y,
  );
  await app.waitFor(() => !!document.querySelector('.vz-menu'));
}

export const row = (path) => `.vz-tree-row[data-path="${path}"]`;
export const tabTitles = (app) => app.execute(() => [...document.querySelectorAll('.vz-tab .vz-tab-title')].map((t) => t.textContent));

export async function status(app) {
  return ipc(app, 'vault_status');
}

// A workspace made through the start page's dialog with an empty name.
export async function newWorkspaceFromStart(app) {
  await click(app, '.vz-start-cards .vz-card');
  await app.waitFor(() => !!document.querySelector('.vz-dialog input'));
  await app.execute(() => (window.__varzoOldPage = true));
  await clickText(app, 'Create', '.vz-dialog');
  await app.waitFor(() => !window.__varzoOldPage && !document.getElementById('varzo-boot') && !!document.querySelector('.vz-files-pane'));
}

export async function screenshot(app, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await app.waitFor(() => !document.querySelector('[aria-busy="true"]'));
  for (const theme of ['light', 'dark']) {
    await app.execute((dark) => document.documentElement.classList.toggle('dark', dark), theme === 'dark');
    // diagrams drawn again in the theme's colours
    await app.waitFor(() => !document.querySelector('.md-diagram-pending'), { timeout: 30000 });
    // painted: two frames after the change, and a moment for the compositor
    await app.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await sleep(300);
    await app.screenshot(join(shots, `${name}-${theme}.png`));
  }
  await app.execute(() => document.documentElement.classList.remove('dark'));
}

// Starts the program with an open workspace of today's date; answers its folder.
export async function withWorkspace(t) {
  const { app, home } = await withApp(t);
  await ready(app);
  await screenshot(app, 'start-page');
  await newWorkspaceFromStart(app);
  const ws = (await status(app)).workspacePath;
  return { app, home, ws };
}

