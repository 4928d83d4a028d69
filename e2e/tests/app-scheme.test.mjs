import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeHome, removeHome, startApp, withApp } from '../lib/driver.mjs';

test('the interface loads from the app scheme with a secure context', async (t) => {
  const { app } = await withApp(t);

  // The main window opens at "/"; the frame moves it to "/sources" once its script runs.
  assert.match(await app.url(), /^varzo:\/\/localhost\/(sources)?$/);
  const facts = await app.execute(() => ({
    title: document.title,
    boot: document.getElementById('varzo-boot') !== null || document.getElementById('root') !== null,
    secure: window.isSecureContext,
    uuid: typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : null,
    desktop: window.__VARZO_DESKTOP__ ?? null,
  }));
  assert.equal(facts.title, 'Varzo');
  assert.equal(facts.secure, true);
  assert.match(facts.uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  // The main window's page draws its title bar, so it gets the desktop's button layout (GTK's default here).
  assert.deepEqual(facts.desktop, { label: 'main', decorationLayout: 'menu:minimize,maximize,close' });

  const digest = await app.executeAsync(async () => {
    const d = await crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc'));
    return Array.from(new Uint8Array(d), (b) => b.toString(16).padStart(2, '0')).join('');
  });
  assert.equal(digest.value, 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
});

test('routes and missing files are answered with the entry page; files are served as they are', async (t) => {
  const { app } = await withApp(t);
  const result = await app.executeAsync(async () => {
    const read = async (path) => {
      const r = await fetch(path);
      return { status: r.status, type: r.headers.get('content-type'), text: await r.text() };
    };
    const index = await read('/index.html');
    const route = await read('/node/n_0001_ab12');
    const root = await read('/');
    const version = await read('/version.json');
    const script = document.querySelector('script[type=module][src]')?.getAttribute('src');
    const js = script ? await read(script) : null;
    const jsSlash = script ? await read(script + '/') : null;
    return { index, route, root, version, js, jsSlash };
  });
  const r = result.value;
  assert.equal(r.index.status, 200);
  assert.match(r.index.type, /^text\/html/);
  assert.equal(r.route.text, r.index.text);
  assert.equal(r.root.text, r.index.text);
  assert.equal(r.version.status, 200);
  const version = JSON.parse(r.version.text);
  assert.equal(typeof version.id, 'string');
  assert.equal(version.minSyncProtocol, 1);
  assert.ok(r.js, 'the entry page names its script');
  assert.match(r.js.type, /^text\/javascript/);
  assert.equal(r.jsSlash.text, r.js.text);
});

test('local storage written in one run is there after a restart', async (t) => {
  const home = makeHome();
  let second = null;
  // The second run quits before its home goes, and the removal waits for its last writes.
  t.after(async () => {
    await second?.quit();
    await removeHome(home);
  });
  const first = await startApp({ home });
  await first.execute(() => localStorage.setItem('varzo.e2e.kept', 'yes'));
  await first.quit();

  second = await startApp({ home });
  assert.equal(await second.execute(() => localStorage.getItem('varzo.e2e.kept')), 'yes');
});

test('an app window does not navigate away from the interface', async (t) => {
  const { app } = await withApp(t);
  await app.waitFor(() => !!document.querySelector('.vz-rail button'));
  for (const target of ['https://example.com/', 'data:text/html,away', 'file:///etc/hostname', 'varzo://elsewhere/']) {
    await app.execute((to) => {
      window.__e2eStayed = true;
      location.assign(to);
    }, target);
    await new Promise((r) => setTimeout(r, 700));
    // The same document is still there: the navigation was cancelled, not just redirected back.
    const here = await app.execute(() => ({ origin: location.origin, stayed: window.__e2eStayed === true }));
    assert.deepEqual(here, { origin: 'varzo://localhost', stayed: true }, target);
  }
  // Moving within the interface is allowed. The first-run tour would take the new page to
  // "/sources" as soon as it starts, so it is marked as seen.
  await app.execute(() => {
    localStorage.setItem('varzo.tourDone', '1');
    location.assign('/toc');
  });
  await app.waitFor(() => location.pathname === '/toc' && window.__e2eStayed === undefined);
});

test('links that ask for a new window go to the system opener instead', async (t) => {
  const { app } = await withApp(t);
  await app.waitFor(() => !!document.querySelector('.vz-rail button'));
  const seen = await app.executeAsync(async () => {
    // Record what would reach the system opener instead of opening it: the link script asks on
    // the app scheme, the interface's own link handling over the message channel.
    const opened = [];
    const realFetch = window.fetch;
    window.fetch = (input, init) => {
      if (String(input).includes(encodeURIComponent('plugin:opener|open_url'))) {
        opened.push(JSON.parse(init.body).url);
        return Promise.resolve(new Response('null'));
      }
      return realFetch(input, init);
    };
    const realChannel = window.__varzo_ipc;
    window.__varzo_ipc = (cmd, args, ...apart) => {
      if (cmd === 'plugin:opener|open_url') {
        opened.push(JSON.parse(args).url);
        return Promise.resolve('null');
      }
      return realChannel(cmd, args, ...apart);
    };
    const click = (href, target, keys = {}) => {
      const a = document.createElement('a');
      a.href = href;
      if (target) a.target = target;
      a.textContent = 'x';
      document.body.appendChild(a);
      const e = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...keys });
      a.dispatchEvent(e);
      a.remove();
      return e.defaultPrevented;
    };
    const cancelled = [
      click('https://example.com/a', '_blank'),
      click('mailto:someone@example.com', '_blank'),
      click('tel:+4912345', null, { ctrlKey: true }),
      click('http://example.com/b', null, { shiftKey: true }),
      // Not for the opener: another protocol, a link that asks for no new window.
      click('ftp://example.com/c', '_blank'),
      click('#here', null),
    ];
    window.fetch = realFetch;
    window.__varzo_ipc = realChannel;
    return { cancelled, opened };
  });
  assert.ok('value' in seen, seen.error);
  assert.deepEqual(seen.value.cancelled, [true, true, true, true, false, false]);
  assert.deepEqual(seen.value.opened, ['https://example.com/a', 'mailto:someone@example.com', 'tel:+4912345', 'http://example.com/b']);
});
