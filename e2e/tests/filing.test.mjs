// The filing view of the real program: agent items written as agent_inbox rows, reviewed, filed,
// undone, changesets with a locked page, a language version, automatic import and the volume cap.
// Every outcome is checked in the database and, for pages, in the page files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { withApp } from '../lib/driver.mjs';

const shots = process.env.VARZO_SCREENSHOTS ?? null;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const DB = 'sqlite:varzo.db';

async function invoke(app, cmd, args = {}) {
  const r = await app.executeAsync(
    (cmd, args) =>
      fetch('/__ipc/' + encodeURIComponent(cmd), { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) }).then(async (res) => {
        const text = await res.text();
        if (!res.ok) throw new Error(text);
        return text === '' ? null : JSON.parse(text);
      }),
    cmd,
    args,
  );
  if (r.error !== undefined) throw new Error(`${cmd}: ${r.error}`);
  return r.value;
}

const sql = (app, query, values = []) => invoke(app, 'plugin:sql|execute', { db: DB, query, values });
const rows = (app, query, values = []) => invoke(app, 'plugin:sql|select', { db: DB, query, values });

async function addItem(app, id, payload, createdAt = new Date().toISOString()) {
  await sql(app, "INSERT INTO agent_inbox (id, source, created_at, payload, status) VALUES ($1, 'claude', $2, $3, 'pending')", [id, createdAt, JSON.stringify(payload)]);
}

/** The agent_inbox row once it is no longer pending (or after 15 s). */
async function settledRow(app, id) {
  const until = Date.now() + 15000;
  for (;;) {
    const row = (await rows(app, 'SELECT status FROM agent_inbox WHERE id = $1', [id]))[0];
    if (row.status !== 'pending' || Date.now() >= until) return row;
    await sleep(100);
  }
}

/** Reloads the window at `path` and waits for the view to be drawn. */
async function open(app, path, ready = () => !!document.querySelector('[data-testid="ingest-page"]')) {
  await app.execute((p) => {
    window.__varzoOldPage = true;
    history.replaceState(null, '', p);
    location.reload();
  }, path);
  await app.waitFor((r) => !window.__varzoOldPage && !document.getElementById('varzo-boot') && new Function(`return (${r})()`)(), { timeout: 30000 }, ready.toString());
}

async function clickText(app, text, scope = 'body') {
  await app.waitFor(
    (text, scope) => [...document.querySelectorAll(`${scope} button`)].some((b) => b.textContent.trim() === text && !b.disabled),
    { timeout: 20000 },
    text,
    scope,
  );
  await app.execute(
    (text, scope) => [...document.querySelectorAll(`${scope} button`)].find((b) => b.textContent.trim() === text && !b.disabled).click(),
    text,
    scope,
  );
}

async function screenshot(app, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  for (const theme of ['light', 'dark']) {
    await app.execute((dark) => document.documentElement.classList.toggle('dark', dark), theme === 'dark');
    await app.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await sleep(300);
    await app.screenshot(join(shots, `filing-${name}-${theme}.png`));
  }
  await app.execute(() => document.documentElement.classList.remove('dark'));
}

async function start(t) {
  const { app, home } = await withApp(t);
  await app.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-rail'), { timeout: 30000 });
  await app.execute(() => localStorage.setItem('varzo.tourDone', '1'));
  await open(app, '/ingest');
  const { wikiRoot } = await invoke(app, 'vault_status');
  return { app, home, wikiRoot };
}

const node = (title, chapter, quizzes = []) => ({ title, category_path: chapter, summary: `About ${title}.`, body_md: `# ${title}\n\nAll about ${title}.`, quizzes });
const tf = (prompt) => ({ prompt, answer: true });

test('an agent item is reviewed, filed with a changed chapter and a discarded candidate, and undone from Recent messages', async (t) => {
  const { app, wikiRoot } = await start(t);
  await addItem(app, 'local_agent_e2e_1', {
    conversation: { title: 'Data structures chat', summary: 'Heaps and stacks.' },
    nodes: [node('Heap', 'Data/Trees', [tf('A heap is a tree'), tf('Heaps are sorted')]), node('Stack', 'Data', [tf('LIFO')]), node('Queue', 'Data')],
  });
  await open(app, '/ingest', () => !!document.querySelector('[data-testid="inbox-item"]'));
  const listed = await app.execute(() => document.querySelector('[data-testid="inbox-item"]').textContent);
  assert.match(listed, /Data structures chat/);
  assert.match(listed, /Claude · 3 pages/);
  await screenshot(app, 'list');

  await app.execute(() => document.querySelector('[data-testid="inbox-item"]').click());
  await app.waitFor(() => document.querySelectorAll('[data-testid="candidate"]').length === 3);
  // "File under" of the second candidate: no chapter.
  await app.execute(() => {
    const select = document.querySelectorAll('[data-testid="candidate"]')[1].querySelector('select');
    select.value = '';
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await app.waitFor(() => document.querySelectorAll('[data-testid="candidate"]')[1].textContent.includes('Unclassified'));
  assert.equal(await app.execute(() => document.querySelectorAll('[data-testid="candidate"]')[0].querySelector('select').value), 'Data/Trees', 'only that candidate changed');
  await app.execute(() => [...document.querySelectorAll('[data-testid="candidate"]')[2].querySelectorAll('button')].find((b) => b.textContent === 'Discard').click());
  await app.waitFor(() => document.querySelectorAll('[data-testid="candidate"]').length === 2);
  await screenshot(app, 'candidates');
  await clickText(app, 'Add to wiki', '[data-testid="candidate-review"]');

  await app.waitFor(() => !document.querySelector('[data-testid="candidate-review"]'), { timeout: 20000 });
  const pages = await rows(app, 'SELECT id, title, category_path, flag, tree_id FROM nodes ORDER BY title');
  assert.deepEqual(pages.map((p) => [p.title, p.category_path, p.flag]), [['Heap', 'Data/Trees', 'none'], ['Stack', '', 'unclassified']]);
  const quizzes = await rows(app, 'SELECT id, node_id FROM quiz ORDER BY id');
  assert.deepEqual(quizzes.map((q) => q.id), [`${pages[0].id}_q0`, `${pages[0].id}_q1`, `${pages[1].id}_q0`]);
  assert.equal((await rows(app, 'SELECT title FROM sources'))[0].title, 'Data structures chat');
  assert.equal((await rows(app, "SELECT kind, envelope_type FROM action_log"))[0].envelope_type, 'ingest');
  assert.equal((await rows(app, "SELECT status FROM agent_inbox WHERE id = 'local_agent_e2e_1'"))[0].status, 'merged');
  for (const p of pages) {
    const file = join(wikiRoot, p.tree_id, `${p.id}.md`);
    assert.ok(existsSync(file), `${file} written`);
    assert.match(readFileSync(file, 'utf8'), new RegExp(`All about ${p.title}`));
  }

  await open(app, '/ingest');
  await app.execute(() => document.querySelector('[data-testid="recent-button"]').click());
  await app.waitFor(() => !!document.querySelector('[data-testid="recent-message"]'));
  await screenshot(app, 'recent');
  await clickText(app, 'Undo', '[data-testid="recent-messages"] .vz-ing-message');
  await app.waitFor(() => !!document.querySelector('[role="alertdialog"]'));
  assert.match(await app.execute(() => document.querySelector('[role="alertdialog"]').textContent), /Undo and remove 2 pages\?/);
  await clickText(app, 'Undo', '[role="alertdialog"]');
  await app.waitFor(() => !!document.querySelector('[data-testid="candidate-review"]'), { timeout: 20000 });
  assert.deepEqual(await rows(app, 'SELECT id FROM nodes'), []);
  const tombs = await rows(app, "SELECT id FROM tombstones WHERE kind = 'node' ORDER BY id");
  assert.deepEqual(tombs.map((x) => x.id), pages.map((p) => p.id).sort());
  assert.equal((await rows(app, "SELECT status FROM agent_inbox WHERE id = 'local_agent_e2e_1'"))[0].status, 'pending');
});

test('a changeset with a locked page keeps only that change; a language version is added; automatic import files a newer item', async (t) => {
  const { app } = await start(t);
  await addItem(app, 'local_agent_e2e_2', { nodes: [node('Alpha', 'Greek'), node('Beta', 'Greek')] });
  await open(app, '/ingest', () => !!document.querySelector('[data-testid="inbox-item"]'));
  await app.execute(() => document.querySelector('[data-testid="inbox-item"]').click());
  await clickText(app, 'Add to wiki', '[data-testid="candidate-review"]');
  await app.waitFor(() => !document.querySelector('[data-testid="candidate-review"]'), { timeout: 20000 });
  await sql(app, "UPDATE nodes SET locked = 1, provenance = 'user_locked' WHERE title = 'Alpha'");

  const locked = { kind: 'update_page', target: { title: 'Alpha' }, body_md: 'Locked text.' };
  await addItem(app, 'local_agent_e2e_3', { type: 'changeset', intent: 'Tighten the Greek pages', ops: [locked, { kind: 'update_page', target: { title: 'Beta' }, body_md: 'Beta, rewritten.' }] });
  await open(app, '/ingest', () => [...document.querySelectorAll('[data-testid="inbox-item"]')].some((b) => b.textContent.includes('Tighten')));
  await app.execute(() => [...document.querySelectorAll('[data-testid="inbox-item"]')].find((b) => b.textContent.includes('Tighten')).click());
  await app.waitFor(() => document.querySelectorAll('[data-testid="changeset-op"]').length === 2);
  await screenshot(app, 'changeset');
  await clickText(app, 'Accept', '[data-testid="changeset-review"]');
  await app.waitFor(() => !!document.querySelector('[data-testid="result-notice"]'), { timeout: 20000 });
  assert.match(await app.execute(() => document.querySelector('[data-testid="result-notice"]').textContent), /“Alpha” is locked, so its changes were not imported\. The rest was added\./);
  const held = await rows(app, "SELECT status, payload FROM agent_inbox WHERE id = 'local_agent_e2e_3'");
  assert.equal(held[0].status, 'pending');
  assert.deepEqual(JSON.parse(held[0].payload).ops, [locked]);
  const beta = (await rows(app, "SELECT id, tree_id FROM nodes WHERE title = 'Beta'"))[0];

  await addItem(app, 'local_agent_e2e_4', { type: 'translation', title: 'Beta', lang: 'German', summary: 'Über Beta.', body_md: 'Beta auf Deutsch.' });
  await open(app, '/ingest', () => [...document.querySelectorAll('[data-testid="inbox-item"]')].some((b) => b.textContent.includes('German version')));
  await app.execute(() => [...document.querySelectorAll('[data-testid="inbox-item"]')].find((b) => b.textContent.includes('German version')).click());
  await clickText(app, 'Add version', '[data-testid="translation-review"]');
  await app.waitFor(() => location.pathname.startsWith('/node/'), { timeout: 20000 });
  const tr = await rows(app, 'SELECT id, lang, body_md FROM node_translations');
  assert.deepEqual(tr, [{ id: `${beta.id}:de`, lang: 'de', body_md: 'Beta auf Deutsch.' }]);

  await open(app, '/ingest');
  await clickText(app, 'Auto import');
  await clickText(app, 'Turn off review', '.vz-ing-dialog');
  await app.waitFor(() => document.querySelector('[aria-pressed="true"]')?.textContent === 'Auto import');
  await addItem(app, 'local_agent_e2e_5', { nodes: [node('Gamma', 'Greek')] }, new Date(Date.now() + 60_000).toISOString());
  await open(app, '/ingest', () => !!document.querySelector('[data-testid="auto-notices"]')?.textContent.includes('imported automatically'));
  assert.match(await app.execute(() => document.querySelector('[data-testid="auto-notices"]').textContent), /1 new message imported automatically\. You can undo it from the history\./);
  assert.equal((await rows(app, "SELECT status FROM agent_inbox WHERE id = 'local_agent_e2e_5'"))[0].status, 'merged');
  assert.equal((await rows(app, "SELECT count(*) AS n FROM nodes WHERE title = 'Gamma'"))[0].n, 1);
  assert.equal((await rows(app, "SELECT status FROM agent_inbox WHERE id = 'local_agent_e2e_3'"))[0].status, 'pending', 'the held change still waits');
});

test('a full volume asks to shelve, and "Shelve now" files the batch into a new volume', async (t) => {
  const { app } = await start(t);
  await addItem(app, 'local_agent_e2e_6', { nodes: Array.from({ length: 500 }, (_, i) => node(`Page ${i}`, 'Bulk')) });
  await open(app, '/ingest', () => !!document.querySelector('[data-testid="inbox-item"]'));
  await app.execute(() => document.querySelector('[data-testid="inbox-item"]').click());
  await clickText(app, 'Add to wiki', '[data-testid="candidate-review"]');
  await app.waitFor(() => !document.querySelector('[data-testid="candidate-review"]'), { timeout: 120000 });
  assert.equal((await rows(app, 'SELECT count(*) AS n FROM nodes'))[0].n, 500);

  await addItem(app, 'local_agent_e2e_7', { nodes: [node('One more', 'Bulk'), { ...node('Page 3', 'Bulk'), body_md: 'Page 3, rewritten with other words.' }] });
  await open(app, '/ingest', () => !!document.querySelector('[data-testid="inbox-item"]'));
  await app.execute(() => document.querySelector('[data-testid="inbox-item"]').click());
  await clickText(app, 'Add to wiki', '[data-testid="candidate-review"]');
  await app.waitFor(() => !!document.querySelector('.vz-ing-dialog'), { timeout: 20000 });
  const dialog = await app.execute(() => document.querySelector('.vz-ing-dialog').textContent);
  assert.match(dialog, /This volume is full/);
  assert.match(dialog, /1 page you chose to merge into will be filed as a new page instead/);
  await screenshot(app, 'full');
  await clickText(app, 'Shelve now', '.vz-ing-dialog');
  await app.waitFor(() => !document.querySelector('[data-testid="candidate-review"]'), { timeout: 30000 });
  const trees = await rows(app, 'SELECT id, status FROM trees ORDER BY id');
  assert.deepEqual(trees.map((x) => x.status), ['archived', 'active']);
  const filed = await rows(app, "SELECT title, tree_id FROM nodes WHERE tree_id = $1 ORDER BY title", [trees[1].id]);
  assert.deepEqual(filed.map((x) => x.title), ['One more', 'Page 3']);
});

test('a page with waiting changes shows the banner; one field applied, one kept, and the row and file follow', async (t) => {
  const { app, wikiRoot } = await start(t);
  await addItem(app, 'local_agent_e2e_8', { nodes: [node('Delta', 'Greek')] });
  await open(app, '/ingest', () => !!document.querySelector('[data-testid="inbox-item"]'));
  await app.execute(() => document.querySelector('[data-testid="inbox-item"]').click());
  await clickText(app, 'Add to wiki', '[data-testid="candidate-review"]');
  await app.waitFor(() => !document.querySelector('[data-testid="candidate-review"]'), { timeout: 20000 });
  const delta = (await rows(app, "SELECT id, tree_id FROM nodes WHERE title = 'Delta'"))[0];

  const op = { kind: 'update_page', target: { title: 'Delta' }, summary: 'A sharper summary.', tags: ['greek', 'letters'] };
  await addItem(app, 'local_agent_e2e_9', { type: 'changeset', intent: 'Tag the Greek pages', ops: [op] });
  await open(app, `/node/${delta.id}`, () => !!document.querySelector('[data-testid="pending-banner"]'));
  const banner = await app.execute(() => document.querySelector('[data-testid="pending-banner"]').textContent);
  assert.match(banner, /Changes from Claude/);
  assert.match(banner, /summary · tags/);
  await screenshot(app, 'banner');
  await app.execute(() => document.querySelector('[aria-label="Apply the new tags"]').click());
  await app.waitFor(() => !!document.querySelector('[data-testid="pending-notice"]'));
  await app.execute(() => document.querySelector('[aria-label="Keep the current summary"]').click());
  const row = await settledRow(app, 'local_agent_e2e_9');
  assert.equal(row.status, 'discarded', 'the last decision kept the rest, so the emptied item is discarded');
  const page = (await rows(app, 'SELECT summary, tags FROM nodes WHERE id = $1', [delta.id]))[0];
  assert.deepEqual(JSON.parse(page.tags), ['greek', 'letters']);
  assert.equal(page.summary, 'About Delta.');
  assert.match(readFileSync(join(wikiRoot, delta.tree_id, `${delta.id}.md`), 'utf8'), /All about Delta/);
});

test('a waiting body change is decided passage by passage: one applied, one kept, and the page file follows exactly', async (t) => {
  const { app, wikiRoot } = await start(t);
  const before = 'Epsilon opens here.\n\nThe first claim is vague.\n\nA middle paragraph stays.\n\nThe second claim is vague.';
  await addItem(app, 'local_agent_e2e_10', { nodes: [{ title: 'Epsilon', category_path: 'Greek', summary: 'About Epsilon.', body_md: before }] });
  await open(app, '/ingest', () => !!document.querySelector('[data-testid="inbox-item"]'));
  await app.execute(() => document.querySelector('[data-testid="inbox-item"]').click());
  await clickText(app, 'Add to wiki', '[data-testid="candidate-review"]');
  await app.waitFor(() => !document.querySelector('[data-testid="candidate-review"]'), { timeout: 20000 });
  const eps = (await rows(app, "SELECT id, tree_id FROM nodes WHERE title = 'Epsilon'"))[0];

  const proposal = 'Epsilon opens here.\n\nThe first claim is sharp.\n\nA middle paragraph stays.\n\nThe second claim is sharp.';
  await addItem(app, 'local_agent_e2e_11', { type: 'changeset', intent: 'Sharpen the claims', ops: [{ kind: 'update_page', target: { title: 'Epsilon' }, body_md: proposal }] });
  await open(app, `/node/${eps.id}`, () => !!document.querySelector('[data-testid="body-review"] [aria-label="Apply change 1 of 2"]'));
  await screenshot(app, 'body-review');
  await app.execute(() => document.querySelector('[aria-label="Apply change 1 of 2"]').click());
  // the first press has finished once the controls of what is left are enabled again
  await app.waitFor(() => !!document.querySelector('[aria-label="Keep the current text, change 1 of 1"]:not(:disabled)'), { timeout: 20000 });
  const waiting = (await rows(app, "SELECT status, payload FROM agent_inbox WHERE id = 'local_agent_e2e_11'"))[0];
  assert.equal(waiting.status, 'pending', 'the rest of the change still waits');
  assert.equal(JSON.parse(waiting.payload).ops[0].body_md, proposal);
  await app.execute(() => document.querySelector('[aria-label="Keep the current text, change 1 of 1"]').click());
  const row = await settledRow(app, 'local_agent_e2e_11');
  assert.equal(row.status, 'merged', 'the last decision took what was left, so the emptied item is merged');
  const text = readFileSync(join(wikiRoot, eps.tree_id, `${eps.id}.md`), 'utf8');
  assert.ok(text.endsWith('---\nEpsilon opens here.\n\nThe first claim is sharp.\n\nA middle paragraph stays.\n\nThe second claim is vague.\n'), text);
  // (the last press's record may follow the item's status by a moment)
  let log = [];
  for (const until = Date.now() + 15000; Date.now() < until; await sleep(100)) {
    log = await rows(app, "SELECT inverses_json FROM action_log WHERE envelope_type = 'changeset'");
    if (log.length >= 2) break;
  }
  assert.deepEqual(log.map((r) => JSON.parse(r.inverses_json).map((x) => x.kind)).sort(), [[], ['update_page']], 'one record per press; only the press that changed the body can be undone');
  assert.equal(await app.execute(() => !!document.querySelector('[data-testid="body-review"]')), false);
});
