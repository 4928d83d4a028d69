import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, realpathSync } from 'node:fs';
import { varzoBinary, waitUntil, withApp } from '../lib/driver.mjs';
import { ready } from '../lib/frame.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function value(app, cmd, args) {
  const r = await app.invoke(cmd, args);
  assert.ok(!('error' in r), `${cmd} failed: ${r.error}`);
  return r.value;
}

const handles = (app) => app.cmd('GET', '/window/handles');
const labels = async (app) => (await value(app, 'app_window_labels')).sort();

// The driver handle of each app window, by label.
async function handleMap(app) {
  const current = await app.cmd('GET', '/window');
  const out = {};
  for (const h of await handles(app)) {
    await app.cmd('POST', '/window', { handle: h });
    const label = await app.waitFor(() => window.__VARZO_DESKTOP__?.label);
    out[label] = h;
  }
  await app.cmd('POST', '/window', { handle: current });
  return out;
}

// The page stops answering "window-closing": the interface's own handler never sees it.
function muteClosing(app) {
  return app.execute(() => {
    const deliver = window.__varzo_event;
    window.__closingSeen = 0;
    window.__varzo_event = (name, payload) => {
      if (name === 'window-closing') window.__closingSeen += 1;
      else deliver(name, payload);
    };
  });
}

test('app windows open for a route and a page already on screen is reused', async (t) => {
  const { app } = await withApp(t);
  // The tour seen and the frame drawn: the main page has recorded its own route before the test sets one.
  await ready(app);
  const before = await handles(app);
  assert.equal(before.length, 1);
  assert.deepEqual(await labels(app), ['main']);

  // Routes that fail the check consume no window number.
  for (const route of ['', 'node/x', '//evil.example/x', '/a\\b', '/a\u0085b', '/' + 'a'.repeat(4096)]) {
    assert.deepEqual(await app.invoke('open_app_window', { route }), { error: 'badRoute' }, JSON.stringify(route.slice(0, 20)));
  }

  assert.equal(await value(app, 'open_app_window', { route: '/node/n_alpha' }), 'win-1');
  const win1 = await waitUntil('the new window handle', async () => (await handles(app)).find((h) => !before.includes(h)));
  await app.cmd('POST', '/window', { handle: win1 });
  const shown = await app.waitFor(() => document.readyState === 'complete' && {
    label: window.__VARZO_DESKTOP__.label,
    path: location.pathname,
    origin: location.origin,
  });
  assert.deepEqual(shown, { label: 'win-1', path: '/node/n_alpha', origin: 'varzo://localhost' });
  await app.cmd('POST', '/window', { handle: before[0] });

  // The same page, with a query and a fragment, brings win-1 forward instead of building a window.
  assert.equal(await value(app, 'open_app_window', { route: '/node/n_alpha?tab=2#s' }), 'win-1');
  // That answer still took a number: routes without a page get windows of their own after it.
  assert.equal(await value(app, 'open_app_window', { route: '/sources' }), 'win-3');
  assert.equal(await value(app, 'open_app_window', { route: '/sources' }), 'win-4');
  await waitUntil('four window handles', async () => (await handles(app)).length === 4);
  assert.deepEqual(await labels(app), ['main', 'win-1', 'win-3', 'win-4']);

  // The main window is found by the route it recorded itself.
  await value(app, 'set_window_route', { route: '/node/n_beta' });
  const map = await handleMap(app);
  await app.cmd('POST', '/window', { handle: map['win-3'] });
  assert.equal(await value(app, 'open_app_window', { route: '/node/n_beta' }), 'main');
  // The window that already shows the page it asks for is answered itself.
  assert.equal(await value(app, 'open_app_window', { route: '/node/n_alpha' }), 'win-1');
  await app.cmd('POST', '/window', { handle: map['win-1'] });
  assert.equal(await value(app, 'open_app_window', { route: '/node/n_alpha' }), 'win-1');
  assert.equal((await handles(app)).length, 4, 'no window was built for a page on screen');

  // Bringing windows forward by label.
  assert.equal(await value(app, 'focus_app_window', { label: 'win-4' }), true);
  assert.equal(await value(app, 'focus_app_window', { label: 'main' }), true);
  for (const label of ['win-2', 'win-99', 'web-1', 'win-', 'other']) assert.equal(await value(app, 'focus_app_window', { label }), false, label);
});

test('an extra window closes through the close protocol, and main cannot be closed that way', async (t) => {
  const { app } = await withApp(t);
  const main = (await handles(app))[0];
  assert.equal(await value(app, 'open_app_window', { route: '/node/n_gamma' }), 'win-1');
  assert.equal(await value(app, 'open_app_window', { route: '/toc' }), 'win-2');
  assert.equal(await value(app, 'open_app_window', { route: '/toc' }), 'win-3');
  await waitUntil('four window handles', async () => (await handles(app)).length === 4);
  const map = await handleMap(app);

  // close_app_window from main does nothing.
  await value(app, 'close_app_window');
  await sleep(300);
  assert.deepEqual(await labels(app), ['main', 'win-1', 'win-2', 'win-3']);

  // A close request to win-1: its interface saves and closes it at once, well before the timer.
  await app.cmd('POST', '/window', { handle: map['win-1'] });
  await app.waitFor(() => document.readyState === 'complete' && !!window.__VARZO_DESKTOP__);
  await app.cmd('POST', '/window', { handle: main });
  let asked = Date.now();
  assert.equal(await value(app, 'plugin:window|close', { label: 'win-1' }), null);
  await waitUntil('win-1 to go', async () => !(await labels(app)).includes('win-1'));
  assert.ok(Date.now() - asked < 2500, `the page closed its window itself (${Date.now() - asked} ms)`);
  await waitUntil('its handle to go', async () => !(await handles(app)).includes(map['win-1']));
  // Its page is no longer claimed: opening it again builds a new window.
  assert.equal(await value(app, 'open_app_window', { route: '/node/n_gamma' }), 'win-4');

  // A page that never answers loses its window after three seconds.
  await app.cmd('POST', '/window', { handle: map['win-2'] });
  await muteClosing(app);
  asked = Date.now();
  assert.equal(await value(app, 'plugin:window|close', { label: 'win-2' }), null);
  await app.waitFor(() => window.__closingSeen === 1);
  await sleep(1500);
  await app.cmd('POST', '/window', { handle: main });
  assert.ok((await labels(app)).includes('win-2'), 'still open while the page may answer');
  await waitUntil('win-2 to go', async () => !(await labels(app)).includes('win-2'), 8000);
  const gone = Date.now() - asked;
  assert.ok(gone >= 2800 && gone < 6000, `closed by the timer after ${gone} ms`);

  // "Keep open" cancels the pending close; a later close request starts a new three seconds.
  await app.cmd('POST', '/window', { handle: map['win-3'] });
  await muteClosing(app);
  await value(app, 'plugin:window|close');
  await app.waitFor(() => window.__closingSeen === 1);
  await value(app, 'keep_app_window_open');
  await sleep(4000);
  assert.ok((await labels(app)).includes('win-3'), 'kept open past the three seconds');
  asked = Date.now();
  await value(app, 'plugin:window|close');
  await app.waitFor(() => window.__closingSeen === 2);
  await app.cmd('POST', '/window', { handle: main });
  await waitUntil('win-3 to go', async () => !(await labels(app)).includes('win-3'), 8000);
  assert.ok(Date.now() - asked >= 2800, 'the second close waited its own three seconds');
  assert.deepEqual(await labels(app), ['main', 'win-4']);
});

// The process of the program started for `home`: the one whose HOME is that test home.
function programPid(home) {
  const exe = realpathSync(varzoBinary);
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (realpathSync(`/proc/${entry}/exe`) !== exe) continue;
      const env = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (env.includes(`HOME=${home.env.HOME}`)) return Number(entry);
    } catch {
      // gone, or not ours to read
    }
  }
  return null;
}

const gdbus = (...args) => execFileSync('gdbus', ['call', '--session', ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

// The session-bus name of a process.
function busName(pid) {
  const names = gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.ListNames').match(/':[0-9.]+'/g) ?? [];
  for (const quoted of names) {
    const name = quoted.slice(1, -1);
    try {
      const owner = gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
        '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', name);
      if (Number(owner.match(/uint32 (\d+)/)?.[1]) === pid) return name;
    } catch {
      // the name went away
    }
  }
  return null;
}

// Chooses an item of the status-bar icon's menu the way a desktop's panel does: over D-Bus.
function chooseTrayItem(bus, label) {
  const path = '/org/ayatana/NotificationItem/varzo/Menu';
  const layout = gdbus('--dest', bus, '--object-path', path, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]');
  const items = [...layout.matchAll(/\((\d+), \{([^}]*)\}/g)].map((m) => ({ id: Number(m[1]), props: m[2] }));
  const item = items.find((i) => i.props.includes(`'label': <'${label}'>`));
  assert.ok(item, `the menu holds "${label}": ${layout}`);
  gdbus('--dest', bus, '--object-path', path, '--method', 'com.canonical.dbusmenu.Event', '--',
    String(item.id), 'clicked', '<int32 0>', '0');
  return items.map((i) => i.props.match(/'label': <'([^']*)'>/)?.[1]).filter(Boolean);
}

test('closing main hides it, and the status-bar icon shows it again', async (t) => {
  const { app, home } = await withApp(t);
  const main = (await handles(app))[0];
  const visible = () => value(app, 'plugin:window|is_visible', { label: 'main' });
  assert.equal(await visible(), true);

  assert.equal(await value(app, 'plugin:window|close', { label: 'main' }), null);
  await waitUntil('main to hide', async () => (await visible()) === false, 5000);
  // Hidden, not destroyed: the label, the driver's handle and the page are all still there.
  await sleep(500);
  assert.deepEqual(await labels(app), ['main']);
  assert.deepEqual(await handles(app), [main]);
  assert.equal(await app.execute(() => window.__VARZO_DESKTOP__.label), 'main');

  const pid = programPid(home);
  assert.ok(pid, 'the program process is found');
  const bus = await waitUntil('the program on the session bus', async () => busName(pid));
  const menu = chooseTrayItem(bus, 'Open Varzo');
  assert.deepEqual(menu, ['Open Varzo', 'Quit Varzo']);
  await waitUntil('main to show again', async () => (await visible()) === true, 5000);
  assert.deepEqual(await labels(app), ['main']);
});

// The program the driver started: the child of the driver process, or none once it has ended.
function programOf(driverPid) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    // pid (comm) state ppid ...
    const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(ppid) === driverPid && state !== 'Z' && stat.includes('(varzo)')) return Number(entry);
  }
  return null;
}

test('quitting ends the program even while a folder dialog is open', async (t) => {
  const { app } = await withApp(t);
  assert.ok(programOf(app.driver.pid), 'the program runs');
  // A waiting command that only a dialog answer would finish, then the quit.
  await app.execute(() => {
    void fetch('/__ipc/pick_vault_folder', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
  });
  await new Promise((r) => setTimeout(r, 1500));
  await app.execute(() => {
    void fetch('/__ipc/quit_app', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
  }).catch(() => {});
  let alive = true;
  for (let i = 0; i < 150 && alive; i++) {
    await new Promise((r) => setTimeout(r, 100));
    alive = programOf(app.driver.pid) !== null;
  }
  assert.equal(alive, false, 'the program was still running 15 s after the quit');
});
