// The home view "/" of the real program: the empty text, the knowledge globe's planets as
// elements with their titles, a click that opens the page with "Memory State" as its back
// control, and the angle and zoom kept after leaving and coming back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { waitUntil, withApp } from '../lib/driver.mjs';
import { openAt, seedPages, select } from '../lib/wiki.mjs';

const shots = process.env.VARZO_SCREENSHOTS ?? null;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));


// A window loaded at "/" starts in Sources; the rail's first button leads home.
async function openHome(app, ready) {
  await openAt(app, '/toc', () => !!document.querySelector('.vz-rail-button'));
  await app.execute(() => document.querySelector('.vz-rail .vz-rail-button').click());
  await app.waitFor((r) => location.pathname === '/' && new Function(`return (${r})()`)(), { timeout: 60000 }, ready.toString());
}

async function start(t) {
  const { app } = await withApp(t);
  await app.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-rail'), { timeout: 30000 });
  await app.execute(() => {
    localStorage.setItem('varzo.tourDone', '1');
    localStorage.setItem('varzo.starterInbox', 'consumed');
  });
  return app;
}

async function screenshot(app, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  for (const theme of ['light', 'dark']) {
    await app.execute((dark) => document.documentElement.classList.toggle('dark', dark), theme === 'dark');
    await app.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await sleep(400);
    await app.screenshot(join(shots, `home-${name}-${theme}.png`));
  }
  await app.execute(() => document.documentElement.classList.remove('dark'));
}

test('a wiki without pages says so on the home view', async (t) => {
  const app = await start(t);
  await openHome(app, () => !!document.querySelector('.vz-home-empty'));
  assert.equal(await app.execute(() => document.querySelector('.vz-home-empty').textContent), 'No nodes yet. Ingest a conversation to get started.');
  assert.equal(await app.execute(() => !!document.querySelector('.vz-home-legend, .vz-home-hint')), false);
});

test('the globe draws the pages as planets; a click opens one, and the angle and zoom stay after coming back', async (t) => {
  const app = await start(t);
  const titles = ['Heaps', 'Stacks', 'Queues', 'Graphs', 'Tries', 'Hash tables'];
  await seedPages(app, titles.map((title, i) => ({
    id: `n_000${i + 1}_e2eg`, title, category: 'Data', summary: `About ${title}.`, body: `# ${title}\n\nText.`, links: i > 0 ? [titles[i - 1]] : [],
  })));
  await openHome(app, () => document.querySelectorAll('.vz-planet').length === 6 && document.querySelector('.vz-globe')?.dataset.view !== undefined);
  const shown = await app.execute(() => [...document.querySelectorAll('.vz-planet')].map((p) => p.textContent).sort());
  assert.deepEqual(shown, [...titles].sort());
  assert.equal(await app.execute(() => document.querySelector('[data-count="nodes"]').textContent), '6 nodes');
  await screenshot(app, 'globe');

  // Zoom in with the wheel; the remembered view follows.
  await app.execute(() => {
    const canvas = document.querySelector('.vz-globe canvas');
    for (let i = 0; i < 3; i++) canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: -120, bubbles: true, cancelable: true, clientX: 400, clientY: 300 }));
  });
  await app.waitFor(() => Number(document.querySelector('.vz-globe').dataset.view.split(',')[2]) < 0.97, { timeout: 15000 });

  // A click on a planet on the front side opens its page (the pointer over the panel holds the turning).
  const panelEl = await app.cmd('POST', '/element', { using: 'css selector', value: '.vz-globe' });
  await app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', origin: panelEl, x: 0, y: 200 }] }] });
  await app.waitFor(() => {
    const panel = document.querySelector('.vz-globe').getBoundingClientRect();
    const front = [...document.querySelectorAll('.vz-planet')].find((p) => {
      const r = p.getBoundingClientRect();
      return p.style.opacity === '1' && r.left > panel.left + 20 && r.right < panel.right - 20 && r.top > panel.top + 40 && r.bottom < panel.bottom - 20;
    });
    if (front) window.__target = front.dataset.nodeId;
    return !!front;
  }, { timeout: 20000 });
  const target = await app.execute(() => window.__target);
  const before = await app.execute(() => document.querySelector('.vz-globe').dataset.view);
  const el = await app.cmd('POST', '/element', { using: 'css selector', value: `.vz-planet[data-node-id="${target}"] .vz-planet-dot` });
  await app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
    { type: 'pointerMove', origin: el, x: 0, y: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
  ] }] });
  await app.cmd('DELETE', '/actions');
  await app.waitFor((id) => location.pathname === `/node/${id}` && !!document.querySelector('.vz-back'), { timeout: 20000 }, target);
  assert.equal(await app.execute(() => document.querySelector('.vz-back').textContent), '← Memory State');

  // Back to the globe: the same angle and zoom (the first globe's turning has stopped).
  await app.execute(() => document.querySelector('.vz-back').click());
  await app.waitFor(() => location.pathname === '/' && document.querySelectorAll('.vz-planet').length === 6 && !!document.querySelector('.vz-globe')?.dataset.view, { timeout: 30000 });
  const [lat0, lng0, zoom0] = before.split(',').map(Number);
  const [lat1, lng1, zoom1] = (await app.execute(() => document.querySelector('.vz-globe').dataset.view)).split(',').map(Number);
  assert.ok(Math.abs(lat1 - lat0) < 1 && Math.abs(zoom1 - zoom0) < 0.02, `view ${before} came back as ${[lat1, lng1, zoom1]}`);
  const lngGap = Math.abs(((lng1 - lng0 + 540) % 360) - 180);
  assert.ok(lngGap < 6, `longitude ${lng0} came back as ${lng1}`);
  await sleep(1500);
  const later = (await app.execute(() => document.querySelector('.vz-globe').dataset.view)).split(',').map(Number);
  assert.ok(Math.abs(later[1] - lng1) < 0.5, 'the second globe does not turn by itself');
  // The memo assistant under the globe, opened.
  await app.execute(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Memo Assistant')?.click());
  await app.waitFor(() => !!document.querySelector('.memo-card'), { timeout: 10000 });
  await screenshot(app, 'memo');
});

test('the memo assistant reads the pages to read one at a time; a page stayed on for 5 s is stored as viewed', async (t) => {
  const app = await start(t);
  const titles = ['Mitosis', 'Meiosis', 'Osmosis'];
  await seedPages(app, titles.map((title, i) => ({
    id: `n_000${i + 1}_memo`, title, category: 'Cells', summary: `About ${title}.`, body: `# ${title}\n\n${title} in plain words.`,
  })));
  await openHome(app, () => !!document.querySelector('[data-assistant-capsule]'));
  await app.execute(() => document.querySelector('[data-assistant-capsule]').click());
  await app.waitFor(() => !!document.querySelector('.memo-card .memo-row'), { timeout: 10000 });
  assert.equal(await app.execute(() => document.querySelector('.memo-card .memo-row').textContent), '3 3 to read · new, not opened yet');
  await app.execute(() => document.querySelector('.memo-card .memo-row').click());

  const reader = () => app.execute(() => {
    const r = document.querySelector('[data-memo-reader]');
    if (!r) return null;
    const [prev, next] = r.querySelectorAll('.memo-reader-nav button');
    return { id: r.dataset.memoReader, title: r.querySelector('.memo-reader-title').textContent, body: r.querySelector('.memo-reader-body').textContent.includes('in plain words'), at: r.querySelector('.memo-reader-nav span').textContent, prev: !prev.disabled, next: next.textContent };
  });
  const waitAt = (id) => app.waitFor((x) => document.querySelector('[data-memo-reader]')?.dataset.memoReader === x && document.querySelector('.memo-reader-body').textContent.includes('in plain words'), { timeout: 10000 }, id);
  const first = await app.execute(() => document.querySelector('[data-memo-reader]')?.dataset.memoReader);
  await waitAt(first);
  const order = [await reader()];
  assert.deepEqual({ ...order[0], id: undefined, title: undefined }, { id: undefined, title: undefined, body: true, at: '1 / 3', prev: false, next: 'Next' });
  const press = (label) => app.execute((l) => [...document.querySelectorAll('.memo-reader-nav button')].find((b) => b.textContent === l).click(), label);

  // The first page is left at once: not a view. The second is stayed on past 5 s.
  await press('Next');
  await app.waitFor((x) => document.querySelector('[data-memo-reader]')?.dataset.memoReader !== x, { timeout: 10000 }, first);
  order.push(await reader());
  assert.equal(order[1].at, '2 / 3');
  assert.equal(order[1].prev, true);
  // The 5 s are the reader's own threshold for a view, not a wait for an event.
  await sleep(5500);
  await press('Prev');
  await waitAt(first);
  const viewed = () => select(app, 'SELECT id, view_count, last_viewed_at IS NOT NULL AS seen FROM nodes ORDER BY id');
  await waitUntil('the stayed-on page stored as viewed', async () => (await viewed()).some((r) => r.view_count === 1), 15000);
  assert.deepEqual((await viewed()).filter((r) => r.view_count > 0).map((r) => [r.id, r.view_count, r.seen]), [[order[1].id, 1, 1]]);

  await press('Next');
  await waitAt(order[1].id);
  await press('Next');
  await app.waitFor(() => document.querySelector('.memo-reader-nav span')?.textContent === '3 / 3', { timeout: 10000 });
  order.push(await reader());
  assert.equal(order[2].next, 'Done');
  assert.deepEqual(order.map((o) => o.title).sort(), [...titles].sort());
  await screenshot(app, 'memo-reader');
  await press('Done');
  await app.waitFor(() => !document.querySelector('[data-memo-reader]') && !!document.querySelector('.memo-card .memo-row'), { timeout: 10000 });
  // The page read here has left the group; the two left briefly are still to read.
  assert.equal(await app.execute(() => document.querySelector('.memo-card .memo-row').textContent), '2 2 to read · new, not opened yet');
  assert.deepEqual((await viewed()).filter((r) => r.view_count > 0).map((r) => r.id), [order[1].id]);
});
