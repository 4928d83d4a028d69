// Note proposals in the real program: a second app window sends "window-op" proposeNote to the
// main window, the note on disk stays as it is, the review shows the note rendered (its workspace
// image read from disk, the agent's raw HTML as inert text), the user accepts one change and
// rejects the other in the note's pane, the file then holds exactly the accepted change, and
// noteStatus answers "partial".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { click, reload, screenshot, sleep, until, withWorkspace } from '../lib/sources.mjs';
import { png } from '../lib/webfixtures.mjs';

const NOTE = '# Plan\n\nThe budget is small this year.\n\n![chart](pics/chart.png)\n\nWe meet on Monday.\n\nEverything else stays.\n';

// Sends a window operation from the window the session is on to "main"; answers the result.
async function windowOp(app, op, args) {
  const r = await app.executeAsync(
    async (op, args) => {
      const id = `win-1:${Math.random().toString(36).slice(2)}`;
      const done = new Promise((resolve) => {
        // the sender's own interface no longer needs its events in this test
        window.__varzo_listen((name, payload) => {
          if (name === 'window-op-done' && payload?.id === id) resolve(payload.result);
        });
      });
      const res = await fetch('/__ipc/' + encodeURIComponent('plugin:event|emit_to'), {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ target: 'main', event: 'window-op', payload: { id, from: 'win-1', op, args } }),
      });
      if (!res.ok) throw new Error(await res.text());
      return done;
    },
    op,
    args,
  );
  if (r.error !== undefined) throw new Error(String(r.error));
  return r.value;
}

test('a proposal from another window: one change accepted, one rejected, the file holds the accepted one', async (t) => {
  const { app, ws } = await withWorkspace(t);
  writeFileSync(join(ws, 'Plan.md'), NOTE);
  mkdirSync(join(ws, 'pics'));
  writeFileSync(join(ws, 'pics', 'chart.png'), png(240, 90, [70, 130, 200]));
  await app.execute(() => localStorage.setItem('varzo.desktop.markdownMode', 'read'));
  await reload(app);
  const main = (await app.cmd('GET', '/window/handles'))[0];
  const opened = await app.executeAsync(() =>
    fetch('/__ipc/open_app_window', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ route: '/sources' }) }).then((r) => r.json()),
  );
  assert.equal(opened.value, 'win-1');
  let second;
  for (let i = 0; i < 100 && !second; i++) {
    second = (await app.cmd('GET', '/window/handles')).find((h) => h !== main);
    if (!second) await sleep(100);
  }
  await app.cmd('POST', '/window', { handle: second });
  await app.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-rail'));

  const answer = await windowOp(app, 'proposeNote', {
    path: 'Plan.md',
    summary: 'Two corrections',
    panel: 'claude',
    changes: [
      { find: 'is small', replace: 'is large' },
      { find: 'on Monday', replace: 'on Friday <img src=x onerror="window.__ran = 1"> <script>window.__ran = 2</script>' },
    ],
  });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.equal(answer.changes, 2);
  assert.equal(readFileSync(join(ws, 'Plan.md'), 'utf8'), NOTE, 'the note on disk is untouched');

  await app.cmd('POST', '/window', { handle: main });
  await app.waitFor(
    () =>
      document.querySelectorAll('.vz-proposal .vz-proposal-change').length === 2 &&
      !!document.querySelector('.vz-proposal-summary p') &&
      document.querySelectorAll('.vz-proposal-new .md-annotation-proposal-ins').length === 2 &&
      document.querySelector('.vz-proposal-equal img.md-note-image')?.src.startsWith('data:image/png'),
    { timeout: 20000 },
  );
  const card = await app.execute(() => ({
    title: document.querySelector('.vz-proposal-title strong').textContent,
    count: document.querySelector('.vz-proposal-count').textContent,
    summary: document.querySelector('.vz-proposal-summary').textContent.trim(),
    heading: document.querySelector('.vz-proposal-note .vz-proposal-equal h1')?.textContent,
    added: [...document.querySelectorAll('.vz-proposal-change .vz-proposal-new p')].map((e) => e.textContent),
    marked: [...document.querySelectorAll('.vz-proposal-new .md-annotation-proposal-ins')].map((e) => e.textContent),
    image: document.querySelector('.vz-proposal-equal img.md-note-image').naturalWidth,
    live: !!document.querySelector('.vz-proposal-note script, .vz-proposal-note [onerror]') || window.__ran !== undefined,
    note: getComputedStyle(document.querySelector('.vz-note-scroll')).display,
    modeSwitch: !!document.querySelector('.vz-note-mode'),
  }));
  assert.deepEqual(card, {
    title: 'Claude Code proposes changes',
    count: '2 changes to decide',
    summary: 'Two corrections',
    heading: 'Plan',
    added: ['The budget is large this year.', 'We meet on Friday <img src=x onerror="window.__ran = 1"> <script>window.__ran = 2</script>.'],
    marked: ['large', 'Friday <img src=x onerror="window.__ran = 1"> <script>window.__ran = 2</script>'],
    image: 240,
    live: false,
    note: 'none',
    modeSwitch: false,
  });
  await screenshot(app, 'proposal-card');
  await click(app, '.vz-proposal-change[data-change] .vz-button-accent');
  await app.waitFor(() => document.querySelectorAll('.vz-proposal .vz-proposal-change').length === 1);
  await click(app, '.vz-proposal-change .vz-proposal-decide .vz-button:not(.vz-button-accent)');
  await app.waitFor(() => !document.querySelector('.vz-proposal') && getComputedStyle(document.querySelector('.vz-note-scroll')).display !== 'none');
  const expected = NOTE.replace('is small', 'is large');
  await until(() => readFileSync(join(ws, 'Plan.md'), 'utf8') === expected, 'the accepted change on disk');

  await app.cmd('POST', '/window', { handle: second });
  const status = await windowOp(app, 'noteStatus', { path: 'Plan.md' });
  assert.deepEqual(status, { found: true, id: answer.id, path: 'Plan.md', status: 'partial', taken: 1, declined: 1, left: 0, dropped: 0 });
  assert.equal(readFileSync(join(ws, 'Plan.md'), 'utf8'), expected);
});
