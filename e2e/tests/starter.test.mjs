// The starter volume on the real program: a fresh home offers it in the inbox, "Add to wiki" files
// the five guide pages with their fixed ids, time and quiz ids, the welcome diagram runs when
// asked, and switching the interface to Deutsch rewrites the untouched pages but not a locked one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { withApp } from '../lib/driver.mjs';
import { clickSelector } from '../lib/frame.mjs';
import { call, openAt, select, sql } from '../lib/wiki.mjs';

const IDS = ['n_ob_01_welcome', 'n_ob_02_files', 'n_ob_03_capture', 'n_ob_04_wiki', 'n_ob_06_recall'];
const QUIZ_IDS = [
  'q_capture_1', 'q_capture_2', 'q_capture_3', 'q_files_1', 'q_files_2', 'q_files_3', 'q_recall_1', 'q_recall_2', 'q_recall_3',
  'q_welcome_1', 'q_welcome_2', 'q_welcome_3', 'q_wiki_1', 'q_wiki_2',
];


const starterListed = () => [...document.querySelectorAll('[data-testid="inbox-item"]')].some((e) => e.textContent.includes('Welcome to Varzo'));

async function fileStarter(t) {
  const { app } = await withApp(t);
  await app.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-rail'), { timeout: 30000 });
  await app.execute(() => localStorage.setItem('varzo.tourDone', '1'));
  await openAt(app, '/ingest', starterListed);
  await app.execute(() => [...document.querySelectorAll('[data-testid="inbox-item"]')].find((e) => e.textContent.includes('Welcome to Varzo')).click());
  await app.waitFor(() => document.querySelectorAll('[data-testid="candidate"]').length === 5, { timeout: 20000 });
  await app.execute(() => [...document.querySelectorAll('[data-testid="candidate-review"] button')].find((b) => b.textContent.trim() === 'Add to wiki').click());
  await app.waitFor(() => !document.querySelector('[data-testid="candidate-review"]'), { timeout: 20000 });
  const { wikiRoot } = await call(app, 'vault_status');
  return { app, wikiRoot };
}

test('a fresh home offers the starter item; "Add to wiki" files the guide with its fixed ids, time and quizzes, once', async (t) => {
  const { app, wikiRoot } = await fileStarter(t);
  const pages = await select(app, 'SELECT id, updated_at, tree_id, category_path FROM nodes ORDER BY id');
  assert.deepEqual(pages.map((p) => [p.id, p.updated_at, p.category_path]), IDS.map((id) => [id, '2026-07-01T00:00:00.000Z', 'Getting Started with Varzo']));
  assert.deepEqual((await select(app, 'SELECT id FROM quiz ORDER BY id')).map((q) => q.id), QUIZ_IDS);
  for (const p of pages) assert.ok(existsSync(join(wikiRoot, p.tree_id, `${p.id}.md`)), `${p.id} has its page file`);
  assert.match(readFileSync(join(wikiRoot, 't_0001', 'n_ob_01_welcome.md'), 'utf8'), /## What Varzo is for/);
  assert.equal(await app.execute(() => localStorage.getItem('varzo.starterInbox')), 'consumed');

  await openAt(app, '/ingest', () => !!document.querySelector('[data-testid="inbox-list"]'));
  await app.executeAsync(() => new Promise((r) => setTimeout(r, 500)));
  assert.equal(await app.execute(() => [...document.querySelectorAll('[data-testid="inbox-item"]')].some((e) => e.textContent.includes('Welcome to Varzo'))), false, 'the item stays away after a reload');

  // The welcome page's diagram is held still until it is run, then moves.
  await openAt(app, '/node/n_ob_01_welcome', () => !!document.querySelector('iframe.md-animation-frame'));
  await app.execute(() => document.querySelector('iframe.md-animation-frame').scrollIntoView({ block: 'center' }));
  await app.waitFor(() => document.querySelector('.md-animation-play')?.hidden === false, { timeout: 20000 });
  const frame = await app.cmd('POST', '/element', { using: 'css selector', value: 'iframe.md-animation-frame' });
  const ticks = async () => {
    await app.cmd('POST', '/frame', { id: frame });
    try {
      return Number(await app.execute(() => document.body.getAttribute('data-ticks')));
    } finally {
      await app.cmd('POST', '/frame/parent', {});
    }
  };
  assert.equal(await ticks(), 0, 'nothing moves before the user runs it');
  await clickSelector(app, '.md-animation-play');
  await app.cmd('POST', '/frame', { id: frame });
  await app.waitFor(() => Number(document.body.getAttribute('data-ticks')) >= 3, { timeout: 15000 });
  await app.cmd('POST', '/frame/parent', {});
});

test('switching to Deutsch moves the untouched guide pages to "Erste Schritte mit Varzo", not a locked one', async (t) => {
  const { app, wikiRoot } = await fileStarter(t);
  await sql(app, "UPDATE nodes SET locked = 1 WHERE id = 'n_ob_04_wiki'");
  await openAt(app, '/settings', () => !!document.querySelector('select[aria-label="Language"]'));
  await app.execute(() => {
    const s = document.querySelector('select[aria-label="Language"]');
    s.value = 'de';
    s.dispatchEvent(new Event('change', { bubbles: true }));
  });
  const moved = async () => (await select(app, "SELECT id FROM nodes WHERE category_path = 'Erste Schritte mit Varzo' ORDER BY id")).map((r) => r.id);
  for (let i = 0; i < 100 && (await moved()).length < 4; i++) await app.executeAsync(() => new Promise((r) => setTimeout(r, 100)));
  assert.deepEqual(await moved(), ['n_ob_01_welcome', 'n_ob_02_files', 'n_ob_03_capture', 'n_ob_06_recall']);
  const rows = await select(app, 'SELECT id, title, updated_at FROM nodes ORDER BY id');
  assert.deepEqual(rows.map((r) => r.title), ['Willkommen bei Varzo', 'Mit deinem KI-Agenten an Dateien arbeiten', 'Was du lernst, im Wiki behalten', 'Your wiki keeps itself tidy', 'Erinnerungsfarben und Wiederholung']);
  assert.ok(rows.every((r) => r.updated_at === '2026-07-01T00:00:00.000Z'));
  assert.match((await select(app, "SELECT prompt FROM quiz WHERE id = 'q_welcome_1'"))[0].prompt, /Wo bewahrt Varzo/);
  assert.match(readFileSync(join(wikiRoot, 't_0001', 'n_ob_01_welcome.md'), 'utf8'), /## Wofür Varzo da ist/);
});

test('"Sample knowledge" twice adds 176 pages, the second copy numbered after the first', async (t) => {
  const { app } = await withApp(t);
  await app.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-rail'), { timeout: 30000 });
  await app.execute(() => localStorage.setItem('varzo.tourDone', '1'));
  await openAt(app, '/settings', () => !!document.querySelector('[data-demo-add]'));
  assert.equal(await app.execute(() => document.querySelector('[data-demo-add]').closest('.vz-row').querySelector('.vz-row-label').textContent), 'Sample knowledge');
  const count = async () => (await select(app, 'SELECT count(*) AS n FROM nodes'))[0].n;
  for (const round of [1, 2]) {
    await app.waitFor(() => !document.querySelector('[data-demo-add]').disabled);
    await app.execute(() => document.querySelector('[data-demo-add]').click());
    for (let i = 0; i < 300 && (await count()) < 88 * round; i++) await app.executeAsync(() => new Promise((r) => setTimeout(r, 100)));
    await app.waitFor(() => document.querySelector('[data-demo-note]')?.textContent === 'Added 88 sample pages.', { timeout: 60000 });
  }
  const pages = await select(app, 'SELECT id, title, tree_id FROM nodes');
  assert.equal(pages.length, 176);
  const numbers = pages.map((p) => Number(/^n_(\d{4})_[0-9a-z]{4}$/.exec(p.id)[1])).sort((a, b) => a - b);
  assert.deepEqual(numbers, Array.from({ length: 176 }, (_, i) => i + 1));
  const byNumber = (n) => pages.find((p) => p.id.startsWith(`n_${String(n).padStart(4, '0')}_`)).title;
  assert.equal(byNumber(1), 'Well-architected reviews');
  assert.equal(byNumber(89), 'Well-architected reviews', 'the second copy starts after the first');
  assert.equal((await select(app, 'SELECT count(*) AS n FROM quiz'))[0].n, 546);
  assert.equal((await select(app, 'SELECT count(*) AS n FROM sources'))[0].n, 30);
});
