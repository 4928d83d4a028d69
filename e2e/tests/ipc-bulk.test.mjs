import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { closeSync, openSync, readFileSync, statSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { withApp } from '../lib/driver.mjs';

const MiB = 1024 * 1024;

// The byte at offset i of the generated payloads.
const byteAt = (i) => (i * 31 + 7) & 255;

function pattern(size) {
  const buf = Buffer.allocUnsafe(size);
  for (let i = 0; i < size; i++) buf[i] = byteAt(i);
  return buf;
}

const sha256 = (buf) => createHash('sha256').update(buf).digest('hex');

test('a 50 MiB raw body and a 300 MiB raw answer cross the IPC intact', async (t) => {
  const { app } = await withApp(t);

  const created = await app.executeAsync(async () => {
    const res = await fetch('/__ipc/create_workspace', {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ name: 'Bulk', inPicked: false }) });
    if (!res.ok) throw new Error(await res.text());
    return res.text();
  });
  assert.ok('value' in created, created.error);
  const status = JSON.parse(created.value);
  const root = status.workspace?.path ?? status.workspacePath ?? status.path;
  assert.equal(typeof root, 'string', created.value);

  // The page builds 50 MiB and sends it as the raw body of a document write over an existing file.
  writeFileSync(join(root, 'big body.docx'), '');
  const wrote = await app.executeAsync(async (size) => {
    const body = new Uint8Array(size);
    for (let i = 0; i < size; i++) body[i] = (i * 31 + 7) & 255;
    const res = await fetch('/__ipc/write_workspace_document', {
      method: 'POST',
      headers: { 'content-type': 'application/octet-stream', 'x-path': encodeURIComponent('big body.docx') },
      body,
    });
    return { status: res.status, text: await res.text() };
  }, 50 * MiB);
  assert.ok('value' in wrote, wrote.error);
  assert.equal(wrote.value.status, 200, wrote.value.text);
  const written = readFileSync(join(root, 'big body.docx'));
  assert.equal(written.length, 50 * MiB);
  assert.equal(sha256(written), sha256(pattern(50 * MiB)));

  // 300 MiB on disk, read back by the page as an ArrayBuffer and checked there.
  const file = join(root, 'big answer.pdf');
  const fd = openSync(file, 'w');
  const chunk = pattern(3 * MiB); // 3 MiB is a multiple of 256, so the pattern runs on unbroken
  for (let i = 0; i < 100; i++) writeSync(fd, chunk);
  closeSync(fd);
  assert.equal(statSync(file).size, 300 * MiB);

  const read = await app.executeAsync(async (path) => {
    const res = await fetch('/__ipc/read_workspace_pdf', {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ path }) });
    if (!res.ok) return { status: res.status, text: await res.text() };
    const buf = new Uint8Array(await res.arrayBuffer());
    let bad = -1;
    for (let i = 0; i < buf.length; i++) {
      if (buf[i] !== ((i * 31 + 7) & 255)) {
        bad = i;
        break;
      }
    }
    return { status: res.status, type: res.headers.get('content-type'), length: buf.length, bad };
  }, 'big answer.pdf');
  assert.ok('value' in read, read.error);
  assert.deepEqual(read.value, { status: 200, type: 'application/octet-stream', length: 300 * MiB, bad: -1 });
});

test('a sandboxed frame of the app page is refused, and events arrive in the order they were sent', async (t) => {
  const { app } = await withApp(t);

  // The interface records its own route while it starts; let it finish first.
  await app.waitFor(() => !!document.querySelector('.vz-rail button'));
  await new Promise((r) => setTimeout(r, 1000));

  // The frame asks for an event to be sent (a plug-in command) and for its window's route to be
  // recorded (a program command). A plain-text POST needs no preflight, so both reach the native
  // side whatever the frame may read of the answers: only the refusal keeps them from acting.
  const framed = await app.executeAsync(() => new Promise((resolve) => {
    let emitted = false;
    const next = window.__varzo_event;
    window.__varzo_event = (name, payload) => {
      if (name === 'e2e-from-frame') emitted = true;
      if (next) next(name, payload);
    };
    window.addEventListener('message', (e) => setTimeout(() => resolve({ answers: e.data, emitted }), 1000), { once: true });
    const f = document.createElement('iframe');
    f.setAttribute('sandbox', 'allow-scripts');
    f.srcdoc = `<script>
      const call = (cmd, args) => fetch('varzo://localhost/__ipc/' + encodeURIComponent(cmd), {method: 'POST',
        body: JSON.stringify(args), headers: {'content-type': 'text/plain'}})
        .then(async (r) => (r.ok ? 'allowed ' : 'refused ') + await r.text(), (e) => 'refused ' + e);
      Promise.all([call('plugin:event|emit', {event: 'e2e-from-frame', payload: null}),
                   call('set_window_route', {route: '/node/n_from_frame'})])
        .then((answers) => parent.postMessage(answers, '*'));</` + 'script>';
    document.body.appendChild(f);
  }));
  assert.ok('value' in framed, framed.error);
  assert.equal(framed.value.emitted, false, 'the sandboxed frame had its event sent');
  for (const answer of framed.value.answers) assert.match(answer, /^refused/);
  // Had the route been recorded, main would be the window of that page.
  const opened = await app.executeAsync(async () => {
    const res = await fetch('/__ipc/open_app_window', {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ route: '/node/n_from_frame' }) });
    return res.text();
  });
  assert.equal(opened.value, '"win-1"');

  // The same call from the top frame is answered.
  const top = await app.executeAsync(async () => {
    const res = await fetch('/__ipc/desktop_os', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
    return res.text();
  });
  assert.equal(top.value, '"linux"');

  const seen = await app.executeAsync(async () => {
    const got = [];
    const next = window.__varzo_event;
    let finished;
    const done = new Promise((r) => (finished = r));
    window.__varzo_event = (name, payload) => {
      if (name === 'e2e-tick') got.push(payload.n);
      if (name === 'e2e-done') finished();
      if (next) next(name, payload);
    };
    const emit = (event, payload) => fetch('/__ipc/' + encodeURIComponent('plugin:event|emit'), {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ event, payload }) });
    for (let n = 0; n < 200; n++) await emit('e2e-tick', { n });
    await emit('e2e-done', null);
    await done;
    return got;
  });
  assert.ok('value' in seen, seen.error);
  assert.deepEqual(seen.value, Array.from({ length: 200 }, (_, n) => n));
});
