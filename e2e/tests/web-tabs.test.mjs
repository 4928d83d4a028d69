import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { withApp } from '../lib/driver.mjs';
import { HUGE, startFixtures, startTripwire } from '../lib/webfixtures.mjs';

async function value(app, cmd, args) {
  const r = await app.invoke(cmd, args);
  assert.ok(!('error' in r), `${cmd} failed: ${r.error}`);
  return r.value;
}

// Records the events the page gets, beside the interface's own listener.
const recordEvents = (app) =>
  app.execute(() => {
    const deliver = window.__varzo_event;
    window.__seen = [];
    window.__varzo_event = (name, payload) => {
      window.__seen.push({ event: name, ...payload });
      deliver(name, payload);
    };
  });

// Waits until `count` recorded events match the predicate (given as source text).
const events = (app, predicate, count = 1, timeout = 60000) =>
  app.waitFor(
    (predicate, count) => {
      const got = window.__seen.filter(new Function('e', 'return ' + predicate));
      return got.length >= count && got;
    },
    { timeout },
    predicate,
    count,
  );

const frame = { x: 0, y: 0, width: 400, height: 300 };

async function workspace(app, name) {
  const status = await value(app, 'create_workspace', { name, inPicked: false });
  const root = status.workspace?.path ?? status.workspacePath ?? status.path;
  assert.equal(typeof root, 'string', JSON.stringify(status));
  return root;
}

test('a page in a tab finds no way into the program', async (t) => {
  const { app, home } = await withApp(t);
  const web = await startFixtures();
  t.after(() => web.stop());
  await recordEvents(app);
  // A workspace file the relay serves to the program's own media elements (no Origin).
  const root = await workspace(app, 'Probing');
  writeFileSync(join(root, 'secret.wav'), 'RIFF the secret');
  const relay = await value(app, 'media_relay', {});
  assert.equal(await (await fetch(relay + 'secret.wav')).text(), 'RIFF the secret');
  const before = await value(app, 'vault_status', {});
  await value(app, 'web_open', { id: 'probe', url: `${web.b}/probe.html?relay=${encodeURIComponent(relay)}`, ...frame });
  const report = await (async () => {
    for (let i = 0; i < 600; i++) {
      const line = web.log.find((l) => l.startsWith('B /report?'));
      if (line) return Object.fromEntries(new URLSearchParams(line.slice('B /report?'.length)));
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error('the probe never reported: ' + web.log.join(' | '));
  })();
  assert.deepEqual(report, {
    ipc: 'refused',
    media: 'refused',
    relay: 'refused',
    relayGuess: 'refused',
    globals: 'none',
    handlers: 'none',
  });
  // Nothing was made: no workspace, no folder of that name.
  const after = await value(app, 'vault_status', {});
  assert.deepEqual(after, before);
  const found = (dir) => (existsSync(dir) ? readdirSync(dir, { recursive: true }).filter((p) => String(p).includes('Probed')) : []);
  assert.deepEqual(found(home.env.HOME), []);
});

test('a saved page is whole but for what cannot be inlined, and runs nothing', async (t) => {
  const { app } = await withApp(t);
  const web = await startFixtures();
  t.after(() => web.stop());
  await recordEvents(app);
  const root = await workspace(app, 'Saving');
  const address = `${web.a}/page.html?from=a--b`;
  await value(app, 'web_open', { id: 'save1', url: address, ...frame });
  // The image that never answers keeps the page from finishing its load: its title tells it is
  // there, and its script, handler and frame document have run.
  await events(app, "e.event === 'web-page' && e.kind === 'title' && e.title === 'Fixture -- page'");
  const ran = ['A /ran?by=script', 'A /ran?by=handler', 'A /ran?by=srcdoc'];
  for (let i = 0; i < 600 && !ran.every((r) => web.log.includes(r)); i++) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(ran.filter((r) => !web.log.includes(r)), []);

  const saved = await value(app, 'web_save', { id: 'save1', title: 'Fixture' });
  assert.equal(saved.path, 'Websites/Fixture.html');
  const html = readFileSync(join(root, saved.path), 'utf8');
  assert.equal(saved.bytes, Buffer.byteLength(html));

  // The head: charset, the policy that runs no script, the source; the comment cannot end early.
  assert.match(html, /^<!DOCTYPE html>\n<!-- Saved by Varzo from http:\/\/127\.0\.0\.1:\d+\/page\.html\?from=a%2D%2Db on \d{4}-\d\d-\d\dT[\d:.]+Z -->\n<html/);
  assert.match(html, /<head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="script-src 'none'; object-src 'none'; base-uri 'none'"><meta name="varzo-saved-from" content="[^"]+page\.html\?from=a--b">/);
  assert.doesNotMatch(html, /<script|<base|rel="preload"|onclick|onmouseover|srcdoc|javascript:|JAVASCRIPT:|alert\(1\)/i);
  // Form fields keep what was typed, never a password or a file's name.
  assert.match(html, /id="text" value="typed text"/);
  assert.doesNotMatch(html, /server-filled|typed secret|server-file/);
  assert.match(html, /<textarea id="area">typed area<\/textarea>/);
  assert.match(html, /id="box" type="checkbox" checked=""/);
  assert.match(html, /<option selected="">two<\/option>/);
  // Styles: imports followed (the print one under its media), fonts and pictures inlined,
  // rules made by scripts kept, another site's readable sheet inlined, the refused one linked.
  assert.match(html, /@media print \{\n\.print-only \{ color: rgb\(7, 8, 9\); \}\n\}/);
  assert.match(html, /\.imported-mark \{ color: rgb\(10, 11, 12\); background: url\("data:image\/png;base64,/);
  assert.match(html, /src: url\("data:font\/woff2;base64,/);
  assert.match(html, /\.made-by-script \{ color: rgb\(1, 2, 3\); \}/);
  assert.match(html, /\.adopted-by-script \{ color: rgb\(4, 5, 6\); \}/);
  assert.match(html, /\.cross-site \{ color: rgb\(13, 14, 15\); \}/);
  assert.match(html, new RegExp(`<link rel="stylesheet" href="${web.b}/css/refused.css">`));
  assert.doesNotMatch(html, /alternate\.css/);
  // Images: the shown source as data, lazy ones loaded, no srcset left; too large or too slow stay web addresses.
  assert.match(html, /<img id="plain" src="data:image\/png;base64,/);
  assert.match(html, /<img id="lazy" src="data:image\/png;base64,/);
  assert.match(html, /<img id="srcset" src="data:image\/png;base64,[^"]+" width/);
  assert.doesNotMatch(html, /srcset=/);
  assert.match(html, new RegExp(`<img id="huge" src="${web.a}/img/huge.png"`));
  assert.match(html, new RegExp(`<img id="hang" src="${web.a}/img/hang.png"`));
  assert.match(html, /background: url\(&quot;data:image\/png;base64,|background: url\("data:image\/png;base64,/);
  // Canvases: the drawn one as a picture, the tainted one left blank.
  assert.match(html, /<img src="data:image\/png;base64,[^"]+" style="border: 1px solid" class="pic" width="20" height="20">/);
  assert.match(html, /<canvas id="tainted" width="20" height="20"><\/canvas>/);
  // Links: within the page as written, others absolute.
  assert.match(html, /href="#bottom"/);
  assert.match(html, new RegExp(`href="${web.a}/next.html"`));
  // The 16 MiB image was not read into the file.
  assert.ok(saved.bytes < HUGE / 4, String(saved.bytes));

  // Opened with the servers gone, the saved page asks the web only for what the rules leave
  // there: the image too large, the one too slow, the other site's refused sheet (and frames);
  // nothing in it runs, so nothing asks for "/ran".
  await value(app, 'web_close', { id: 'save1' });
  const ports = web.ports;
  await web.stop();
  const wire = await startTripwire(ports);
  t.after(() => wire.stop());
  await value(app, 'web_open_file', { id: 'saved1', path: saved.path, ...frame, bookmark: 'Bookmark this spot' });
  await events(app, "e.event === 'web-page' && e.kind === 'load' && !e.loading && e.id === 'saved1'");
  const [a, b] = ports;
  assert.deepEqual([...new Set(wire.log.filter((l) => !l.endsWith(' /frame.html')))].sort(),
    [`${a} /img/hang.png`, `${a} /img/huge.png`, `${b} /css/refused.css`].sort());
});

test('PDFs are saved as themselves; a refused refetch fails, a failed one keeps the viewer', async (t) => {
  const { app } = await withApp(t);
  const web = await startFixtures();
  t.after(() => web.stop());
  await recordEvents(app);
  const root = await workspace(app, 'Pdfs');
  await value(app, 'web_open', { id: 'pdf1', url: `${web.a}/ok.pdf`, ...frame });
  await events(app, "e.kind === 'load' && !e.loading && e.id === 'pdf1'");
  const saved = await value(app, 'web_save', { id: 'pdf1', title: 'Document' });
  assert.equal(saved.path, 'Websites/Document.pdf');
  const bytes = readFileSync(join(root, saved.path));
  assert.equal(bytes.subarray(0, 4).toString('latin1'), '%PDF');
  assert.equal(saved.bytes, bytes.length);

  await value(app, 'web_open', { id: 'pdf2', url: `${web.a}/doc.pdf`, ...frame });
  await events(app, "e.kind === 'load' && !e.loading && e.id === 'pdf2'");
  assert.deepEqual(await app.invoke('web_save', { id: 'pdf2', title: 'Refused' }), { error: 'http' });

  // With the network gone the document cannot be fetched again: the viewer is kept as a page.
  await web.stop();
  const viewer = await value(app, 'web_save', { id: 'pdf1', title: 'Offline' });
  assert.equal(viewer.path, 'Websites/Offline.html');
  assert.match(readFileSync(join(root, viewer.path), 'utf8'), /^<!DOCTYPE html>\n<!-- Saved by Varzo from http:\/\/127\.0\.0\.1:\d+\/ok\.pdf on /);
});

test('a tab follows a redirect; a download from it lands in the Downloads folder and is reported to its window', async (t) => {
  const { app, home } = await withApp(t);
  const web = await startFixtures();
  t.after(() => web.stop());
  await recordEvents(app);
  await value(app, 'web_open', { id: 'dl1', url: `${web.a}/redirect`, ...frame });
  await events(app, `e.kind === 'load' && !e.loading && e.id === 'dl1' && e.url === '${web.a}/next.html'`);
  await value(app, 'web_open', { id: 'dl1', url: `${web.a}/download/report.txt`, ...frame });
  const [report] = await events(app, "e.event === 'web-page' && e.kind === 'download'");
  const path = join(home.env.HOME, 'Downloads', 'report.txt');
  assert.deepEqual(report, { event: 'web-page', kind: 'download', id: 'dl1', name: 'report.txt', path, ok: true });
  assert.equal(readFileSync(path, 'utf8'), 'report body');
  assert.deepEqual(await app.invoke('web_reveal_download', { path: path + 'x' }), { error: 'notDownloaded' });
});
