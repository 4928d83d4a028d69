// Backup and restore of the real program: the JSON export into the download folder, a restore
// through the file chooser, a restore that waits for a held page file, and a restore killed
// half-way, before and after its commit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { makeHome, removeHome, startApp, waitUntil } from '../lib/driver.mjs';
import { clickSelector, KEY, press, ready } from '../lib/frame.mjs';

const T0 = '2026-07-14T09:30:00.000Z';

function page(i, over = {}) {
  const id = `n_${String(i).padStart(4, '0')}_e2e${String.fromCharCode(97 + (i % 26))}`;
  return {
    id, title: `Page ${i}`, categoryPath: 'Chapter', summary: '', tags: [], links: [], aliases: [], sourceIds: [],
    treeId: 't_0001', provenance: 'llm_unverified', locked: false, flag: 'none', R: 0, S: 1, D: 5, viewCount: 0,
    lastReviewedAt: null, lastViewedAt: null, lastVerifiedAt: null, prevBodyMd: null, sortOrder: i,
    createdAt: T0, updatedAt: T0, bodyMd: `Body of page ${i}`, ...over,
  };
}

/** A knowledge base of `count` pages whose bodies carry `tag`, with a quiz and an answer on the first. */
function knowledgeBase(count, tag) {
  const nodes = Array.from({ length: count }, (_, i) => page(i + 1, { title: `${tag} ${i + 1}`, bodyMd: `${tag} body ${i + 1}` }));
  return {
    version: 2,
    nodes,
    sources: [],
    trees: [{ id: 't_0001', name: '', status: 'active', createdAt: T0, updatedAt: T0 }],
    quizzes: [{ id: 'q_e2e1', nodeId: nodes[0].id, kind: 'truefalse', prompt: 'True?', answer: 'true' }],
    reviewLog: [{ nodeId: nodes[0].id, quizId: 'q_e2e1', reviewedAt: T0, correct: true }],
    tombstones: [],
    translations: [],
    annotations: [],
    dailyStats: [],
    internalizedEvents: [],
  };
}

async function ipc(app, cmd, args = {}) {
  const r = await app.executeAsync(async (c, a) => {
    const res = await fetch('/__ipc/' + encodeURIComponent(c), { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(a) });
    const text = await res.text();
    if (!res.ok) throw new Error(text);
    return text ? JSON.parse(text) : null;
  }, cmd, args);
  if (r.error) throw new Error(r.error);
  return r.value;
}
const select = (app, query, values = []) => ipc(app, 'plugin:sql|select', { db: 'sqlite:varzo.db', query, values });
const execute = (app, query, values = []) => ipc(app, 'plugin:sql|execute', { db: 'sqlite:varzo.db', query, values });

/** Every file under the wiki root as relative path to its text. */
function wikiFiles(root) {
  const out = {};
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const p = join(dir, name);
      if (statSync(p).isDirectory()) walk(p);
      else out[relative(root, p)] = readFileSync(p, 'utf8');
    }
  };
  if (existsSync(root)) walk(root);
  return out;
}

/** Processes whose environment names the folder (the program and its web processes). */
function processesOf(folder) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, 'latin1').includes(folder)) out.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return out;
}

/** A fresh home; the test's end quits every program started on it, then removes it. */
function homeFor(t) {
  const home = makeHome();
  const apps = [];
  home.start = async () => {
    const app = await startApp({ home });
    apps.push(app);
    return app;
  };
  t.after(async () => {
    for (const app of apps) await app.quit();
    await removeHome(home);
  });
  return home;
}

async function openBackup(app) {
  await clickSelector(app, '.vz-rail button[aria-label="Settings"]');
  await app.waitFor(() => !!document.querySelector('.vz-backup [data-restore-input]'), { timeout: 30000 });
}

/** Chooses a file in the restore chooser (as a drop of a file onto it) and confirms. */
async function restoreThroughChooser(app, name, text, { wait = true } = {}) {
  await app.execute((n, body) => {
    const input = document.querySelector('.vz-backup [data-restore-input]');
    const dt = new DataTransfer();
    dt.items.add(new File([body], n, { type: 'application/json' }));
    input.files = dt.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }, name, text);
  await app.waitFor(() => !!document.querySelector('.vz-backup-dialog'));
  const shownBody = await app.execute(() => document.querySelector('.vz-backup-dialog p').textContent);
  assert.match(shownBody, new RegExp(`contents of ${name.replace('.', '\\.')}`));
  await app.execute(() => document.querySelector('.vz-backup-dialog .vz-backup-danger').click());
  if (wait) {
    const line = await app.waitFor(() => document.querySelector('.vz-backup-status, .vz-backup-error')?.textContent, { timeout: 60000 });
    assert.equal(line, `Restored from ${name}.`);
  }
}

const snapshotCount = async (app) => {
  const r = await app.executeAsync(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('varzo_restore_snapshots');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('snapshots')) return resolve(0);
      const count = db.transaction('snapshots').objectStore('snapshots').count();
      count.onsuccess = () => (db.close(), resolve(count.result));
    };
  }));
  return r.value;
};

test('a JSON export lands in the download folder; restoring it gives back its rows and files, without kept versions, after one more snapshot', async (t) => {
  const home = homeFor(t);
  home.env.XDG_DOWNLOAD_DIR = join(home.root, 'downloads');
  const app = await home.start();
  await ready(app);
  const { wikiRoot } = await ipc(app, 'vault_status');
  await openBackup(app);
  await restoreThroughChooser(app, 'start.json', JSON.stringify(knowledgeBase(3, 'Start')));
  assert.equal(await snapshotCount(app), 1);

  await app.execute(() => [...document.querySelectorAll('.vz-backup button')].find((b) => b.textContent === 'Export').click());
  await app.execute(() => [...document.querySelectorAll('.vz-backup-entry')].find((b) => b.textContent.startsWith('As JSON')).click());
  const file = join(home.env.XDG_DOWNLOAD_DIR, 'varzo-backup.json');
  const exported = await waitUntil('the exported file', () => {
    try {
      return JSON.parse(readFileSync(file, 'utf8'));
    } catch {
      return null;
    }
  });
  assert.deepEqual(exported.nodes.map((n) => [n.id, n.title, n.bodyMd]), knowledgeBase(3, 'Start').nodes.map((n) => [n.id, n.title, n.bodyMd]));
  const rowsBefore = await select(app, 'SELECT * FROM nodes ORDER BY id');
  const quizBefore = await select(app, 'SELECT id, node_id, kind, prompt, answer FROM quiz ORDER BY id');
  const filesBefore = wikiFiles(wikiRoot);

  // change the wiki behind the program's back: a title, a kept version, a page file
  await execute(app, "UPDATE nodes SET title = 'Changed' WHERE id = $1", [rowsBefore[0].id]);
  await execute(app, "INSERT INTO node_versions (id, node_id, title, summary, body_md, created_at) VALUES ('v_e2e', $1, 't', 's', 'b', $2)", [rowsBefore[0].id, T0]);
  writeFileSync(join(wikiRoot, 't_0001', `${rowsBefore[1].id}.md`), 'overwritten\n');

  const text = readFileSync(file, 'utf8');
  await restoreThroughChooser(app, 'varzo-backup.json', text);
  assert.deepEqual(await select(app, 'SELECT * FROM nodes ORDER BY id'), rowsBefore);
  assert.deepEqual(await select(app, 'SELECT id, node_id, kind, prompt, answer FROM quiz ORDER BY id'), quizBefore);
  assert.deepEqual(await select(app, 'SELECT COUNT(*) AS n FROM node_versions'), [{ n: 0 }]);
  const filesAfter = wikiFiles(wikiRoot);
  const conflict = Object.keys(filesAfter).filter((f) => f.includes('.conflict-'));
  assert.equal(conflict.length, 1, 'the outside edit was kept as a conflict copy');
  for (const c of conflict) delete filesAfter[c];
  assert.deepEqual(filesAfter, filesBefore);
  assert.equal(await snapshotCount(app), 2);

  // a second export never overwrites the first
  await app.execute(() => [...document.querySelectorAll('.vz-backup button')].find((b) => b.textContent === 'Export').click());
  await app.execute(() => [...document.querySelectorAll('.vz-backup-entry')].find((b) => b.textContent.startsWith('As JSON')).click());
  await waitUntil('the second export', () => existsSync(join(home.env.XDG_DOWNLOAD_DIR, 'varzo-backup (2).json')));
  assert.equal(readFileSync(file, 'utf8'), text);
});

test('a held page file: the restore notice in both windows, then the move once the obstacle is gone', async (t) => {
  const home = homeFor(t);
  const app = await home.start();
  await ready(app);
  const { wikiRoot } = await ipc(app, 'vault_status');
  await openBackup(app);
  await restoreThroughChooser(app, 'old.json', JSON.stringify(knowledgeBase(3, 'Old')));

  // a page only the new base has; a folder where its file goes holds the move off
  const fresh = knowledgeBase(4, 'New');
  const heldPath = join(wikiRoot, 't_0001', `${fresh.nodes[3].id}.md`);
  mkdirSync(heldPath);
  writeFileSync(join(heldPath, 'in-the-way.txt'), 'a folder where the page file goes stops even root');

  const before = await app.cmd('GET', '/window/handles');
  assert.equal(await ipc(app, 'open_app_window', { route: '/toc' }), 'win-1');
  const second = await waitUntil('the second window', async () => (await app.cmd('GET', '/window/handles')).find((h) => !before.includes(h)));
  const main = before[0];

  await restoreThroughChooser(app, 'new.json', JSON.stringify(fresh));
  const notice = await app.waitFor(() => document.querySelector('[data-notice="restore"]')?.textContent, { timeout: 30000 });
  assert.match(notice, new RegExp(`the page file ${fresh.nodes[3].id}\\.md is open in another program`));
  assert.equal(readFileSync(join(wikiRoot, 't_0001', `${fresh.nodes[0].id}.md`), 'utf8').trim().split('\n').pop(), 'New body 1');

  await app.cmd('POST', '/window', { handle: second });
  await app.waitFor(() => !!document.querySelector('[data-notice="restore"]'), { timeout: 30000 });
  assert.deepEqual((await select(app, 'SELECT title FROM nodes ORDER BY id')).map((r) => r.title), ['New 1', 'New 2', 'New 3', 'New 4']);
  const staged = await select(app, "SELECT src FROM restore_step WHERE kind = 'move'");
  assert.equal(staged.length, 1);
  assert.match(readFileSync(staged[0].src, 'utf8'), /New body 4\n$/, 'the page reads from its staged file');

  // the obstacle goes; closing the second window makes the main one settle
  rmSync(heldPath, { recursive: true });
  await app.cmd('DELETE', '/window');
  await app.cmd('POST', '/window', { handle: main });
  await app.waitFor(() => !document.querySelector('[data-notice="restore"]'), { timeout: 30000 });
  assert.match(readFileSync(heldPath, 'utf8'), /New body 4\n$/);
  assert.deepEqual(await select(app, 'SELECT * FROM restore_run'), []);
  assert.deepEqual(Object.keys(wikiFiles(wikiRoot)).filter((f) => f.endsWith('.restore-tmp')), []);
});

/** Light and dark screenshots of the window as it is now. */
async function themed(app, name) {
  const out = process.env.VARZO_SCREENSHOTS;
  if (!out) return;
  for (const theme of ['light', 'dark']) {
    await app.execute((dark) => document.documentElement.classList.toggle('dark', dark), theme === 'dark');
    await app.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(null)))));
    await app.screenshot(join(out, `${name}-${theme}.png`));
  }
  await app.execute(() => document.documentElement.classList.remove('dark'));
}

test('clearing the active volume: after a confirmation its pages go with tombstones and files; the shelved volume stays', async (t) => {
  const home = homeFor(t);
  const app = await home.start();
  await ready(app);
  const { wikiRoot } = await ipc(app, 'vault_status');
  await openBackup(app);
  const kb = knowledgeBase(3, 'Clear');
  kb.trees.push({ id: 't_0002', name: 'Kept', status: 'archived', createdAt: T0, updatedAt: T0, archivedAt: T0 });
  kb.nodes.push(page(9, { title: 'Shelved page', treeId: 't_0002' }));
  await restoreThroughChooser(app, 'clear.json', JSON.stringify(kb));
  await app.waitFor(() => !document.querySelector('[data-clear-volume]').disabled);

  await clickSelector(app, '[data-clear-volume]');
  await app.waitFor(() => !!document.querySelector('.vz-backup-dialog'));
  assert.match(await app.execute(() => document.querySelector('.vz-backup-dialog p').textContent), /^3 pages of the active volume are deleted/);
  await themed(app, 'backup-clear-confirm');
  await app.execute(() => [...document.querySelectorAll('.vz-backup-dialog button')].find((b) => b.textContent === 'Cancel').click());
  await app.waitFor(() => !document.querySelector('.vz-backup-dialog'));
  assert.equal((await select(app, 'SELECT COUNT(*) AS n FROM nodes'))[0].n, 4, 'cancel deletes nothing');

  await clickSelector(app, '[data-clear-volume]');
  await app.waitFor(() => !!document.querySelector('.vz-backup-dialog'));
  await app.execute(() => document.querySelector('.vz-backup-dialog .vz-backup-danger').click());
  const line = await app.waitFor(() => document.querySelector('.vz-backup-status, .vz-backup-error')?.textContent, { timeout: 30000 });
  assert.equal(line, 'The active volume is empty now.');
  await waitUntil('the pages gone from varzo.db', async () => (await select(app, 'SELECT COUNT(*) AS n FROM nodes'))[0].n === 1);
  assert.deepEqual(await select(app, 'SELECT id, tree_id FROM nodes'), [{ id: kb.nodes[3].id, tree_id: 't_0002' }]);
  const tombs = await select(app, "SELECT id FROM tombstones WHERE kind = 'node' ORDER BY id");
  assert.deepEqual(tombs.map((r) => r.id), kb.nodes.slice(0, 3).map((n) => n.id).sort());
  assert.equal((await select(app, 'SELECT COUNT(*) AS n FROM quiz'))[0].n, 0);
  await waitUntil('the page files removed', () => kb.nodes.slice(0, 3).every((n) => !existsSync(join(wikiRoot, 't_0001', `${n.id}.md`))));
  assert.ok(existsSync(join(wikiRoot, 't_0002', `${kb.nodes[3].id}.md`)), 'the shelved page keeps its file');
  await app.waitFor(() => document.querySelector('[data-clear-volume]').disabled);
  await themed(app, 'backup-cleared');
});

test('a page file that cannot be written shows the page-write notice', async (t) => {
  const home = homeFor(t);
  const app = await home.start();
  await ready(app);
  const { wikiRoot } = await ipc(app, 'vault_status');
  await openBackup(app);
  const kb = knowledgeBase(2, 'Held');
  await restoreThroughChooser(app, 'held.json', JSON.stringify(kb));
  await app.execute(() => {
    window.__varzoOldPage = true;
    location.assign('/toc');
  });
  await app.waitFor(() => !window.__varzoOldPage && !document.getElementById('varzo-boot') && !!document.querySelector(`[data-page]`), { timeout: 30000 });
  // A folder with content in place of the page file: no write can replace it.
  const file = join(wikiRoot, 't_0001', `${kb.nodes[0].id}.md`);
  rmSync(file);
  mkdirSync(file);
  writeFileSync(join(file, 'in-the-way.txt'), 'x');
  await app.execute((id) => document.querySelector(`[data-page="${id}"]`).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 300, clientY: 200 })), kb.nodes[0].id);
  await app.waitFor(() => !!document.querySelector('.toc-menu'));
  await app.execute(() => [...document.querySelectorAll('.toc-menu button')].find((b) => b.textContent === 'Rename').click());
  await app.waitFor(() => !!document.querySelector('.toc-edit input'));
  await app.execute(() => {
    const el = document.querySelector('.toc-edit input');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, 'Renamed page');
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  });
  const notice = await app.waitFor(() => document.querySelector('[data-notice="page-write"]')?.textContent, { timeout: 30000 });
  assert.match(notice, /Renamed page/);
  await themed(app, 'page-write-notice');
  rmSync(file, { recursive: true });
});

for (const at of ['preparing', 'committed']) {
  test(`a 2,000-page restore killed while ${at}: after a restart the old or the new base is whole, never mixed`, async (t) => {
    const home = homeFor(t);
    let app = await home.start();
    await ready(app);
    const { wikiRoot } = await ipc(app, 'vault_status');
    await openBackup(app);
    const old = knowledgeBase(3, 'Old');
    await restoreThroughChooser(app, 'old.json', JSON.stringify(old));
    const big = knowledgeBase(2000, 'Big');
    // after the commit, one held file keeps the run committed long enough to be seen
    const heldPath = join(wikiRoot, 't_0001', `${big.nodes[1999].id}.md`);
    if (at === 'committed') {
      mkdirSync(heldPath);
      writeFileSync(join(heldPath, 'in-the-way.txt'), 'x');
    }

    const before = await app.cmd('GET', '/window/handles');
    assert.equal(await ipc(app, 'open_app_window', { route: '/toc' }), 'win-1');
    const second = await waitUntil('the second window', async () => (await app.cmd('GET', '/window/handles')).find((h) => !before.includes(h)));
    await restoreThroughChooser(app, 'big.json', JSON.stringify(big), { wait: false });
    await app.cmd('POST', '/window', { handle: second });
    await waitUntil(`restore_run "${at}"`, async () => (await select(app, 'SELECT state FROM restore_run'))[0]?.state === at, 120000);
    process.kill(app.programPid(), 'SIGKILL');
    await app.quit();
    // the killed program's web processes end on their own once they notice; start after them
    await waitUntil('the killed run to end', () => processesOf(home.root).length === 0, 30000);
    if (at === 'committed') rmSync(heldPath, { recursive: true });

    app = await home.start();
    await app.waitFor(() => !document.getElementById('varzo-boot'), { timeout: 60000 });
    await waitUntil('no run left', async () => (await select(app, 'SELECT COUNT(*) AS n FROM restore_run'))[0].n === 0, 120000);
    const expected = at === 'preparing' ? old : big;
    const rows = await select(app, 'SELECT id, title FROM nodes ORDER BY id');
    assert.deepEqual(rows.map((r) => [r.id, r.title]), expected.nodes.map((n) => [n.id, n.title]));
    const files = wikiFiles(wikiRoot);
    assert.deepEqual(Object.keys(files).filter((f) => f.endsWith('.restore-tmp')), []);
    const pages = Object.keys(files).filter((f) => f.endsWith('.md') && !f.includes('.conflict-')).sort();
    assert.deepEqual(pages, expected.nodes.map((n) => `t_0001/${n.id}.md`).sort());
    for (const n of expected.nodes) assert.match(files[`t_0001/${n.id}.md`], new RegExp(`\\n${n.bodyMd}\\n$`), n.id);
  });
}

test('the PDF of the active volume: cover, contents, and the sections in contents order', async (t) => {
  const home = homeFor(t);
  const pdf = join(home.root, 'volume.pdf');
  home.env.VARZO_PRINT_TO_FILE = pdf;
  const app = await home.start();
  await ready(app);
  await openBackup(app);
  const kb = knowledgeBase(1, 'x');
  kb.nodes = [
    page(1, { title: 'Zebra basics', categoryPath: 'Animals', sortOrder: 2, bodyMd: 'Stripes help.' }),
    page(2, { title: 'Loose note', categoryPath: '', sortOrder: 1, bodyMd: 'No chapter here.' }),
    page(3, { title: 'Aardvark facts', categoryPath: 'Animals', sortOrder: 1, bodyMd: 'It digs.' }),
    page(4, { title: 'Granite', categoryPath: 'Rocks/Hard', sortOrder: 1, bodyMd: 'Very hard.' }),
  ];
  kb.quizzes = [];
  kb.reviewLog = [];
  kb.trees[0].categoryOrder = { Rocks: 1, Animals: 2 };
  await restoreThroughChooser(app, 'volume.json', JSON.stringify(kb));

  await app.execute(() => [...document.querySelectorAll('.vz-backup button')].find((b) => b.textContent === 'Export').click());
  await app.execute(() => [...document.querySelectorAll('.vz-backup-entry')].find((b) => b.textContent.startsWith('As PDF')).click());
  await app.waitFor(() => !!document.querySelector('[data-pdf-dialog] input'));
  const hint = await app.execute(() => document.querySelector('[data-pdf-dialog] p').textContent);
  assert.match(hint, /^Leave blank to use “.+”\.$/);
  const input = await app.cmd('POST', '/element', { using: 'css selector', value: '[data-pdf-dialog] input' });
  await app.cmd('POST', `/element/${Object.values(input)[0]}/value`, { text: 'My animals and rocks\uE007' });
  const text = await waitUntil('the printed PDF', () => {
    if (!existsSync(pdf) || statSync(pdf).size === 0) return null;
    try {
      const out = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
      return out.includes('It digs.') && out.includes('No chapter here.') ? out : null;
    } catch {
      return null;
    }
  }, 60000);
  const at = (s) => {
    const i = text.indexOf(s);
    assert.ok(i >= 0, `${s} is in the PDF`);
    return i;
  };
  at('My animals and rocks');
  assert.match(text, /Exported .+ · 4 pages/);
  const contents = at('Contents');
  assert.ok(at('Rocks / Hard') > contents && at('Uncategorized') > contents);
  // sections follow the contents: chapters in their order, pages by sort order, the loose page last
  const sections = ['Very hard.', 'It digs.', 'Stripes help.', 'No chapter here.'].map(at);
  assert.deepEqual([...sections].sort((a, b) => a - b), sections);
  await app.waitFor(() => !document.getElementById('vz-print-root'), { timeout: 70000 });
});

// Pictures of the section, its menu and dialogs, the restore notice and the printed PDF, in the
// light and the dark palette, for a person to look at (VARZO_SCREENSHOTS=folder).
test('screenshots of backup and restore', { skip: !process.env.VARZO_SCREENSHOTS }, async (t) => {
  const out = process.env.VARZO_SCREENSHOTS;
  const home = homeFor(t);
  home.env.VARZO_PRINT_TO_FILE = join(out, 'backup-volume.pdf');
  const app = await home.start();
  await ready(app);
  const { wikiRoot } = await ipc(app, 'vault_status');
  const shot = async (name) => {
    await new Promise((r) => setTimeout(r, 300));
    await app.screenshot(join(out, `${name}.png`));
  };
  for (const theme of ['light', 'dark']) {
    await app.execute((th) => localStorage.setItem('qv.theme', th), theme);
    await app.execute(() => {
      window.__varzoOldPage = true;
      location.assign('/toc');
    });
    await app.waitFor(() => !window.__varzoOldPage && !document.getElementById('varzo-boot') && !!document.querySelector('.vz-frame .vz-rail'));
    await openBackup(app);
    // each round holds a page the wiki does not have yet
    const kb = knowledgeBase(theme === 'light' ? 3 : 4, theme === 'light' ? 'Light' : 'Dark');
    kb.nodes[0].categoryPath = 'Animals';
    const held = join(wikiRoot, 't_0001', `${kb.nodes.at(-1).id}.md`);
    mkdirSync(held, { recursive: true });
    writeFileSync(join(held, 'x'), 'x');
    await restoreThroughChooser(app, `${theme}.json`, JSON.stringify(kb));
    await app.waitFor(() => !!document.querySelector('[data-notice="restore"]'), { timeout: 30000 });
    await shot(`backup-section-${theme}`);
    rmSync(held, { recursive: true });
    await app.execute(() => [...document.querySelectorAll('.vz-backup button')].find((b) => b.textContent === 'Export').click());
    await shot(`backup-menu-${theme}`);
    await app.execute(() => [...document.querySelectorAll('.vz-backup-entry')].find((b) => b.textContent.startsWith('As PDF')).click());
    await app.waitFor(() => !!document.querySelector('[data-pdf-dialog]'));
    await shot(`backup-pdf-dialog-${theme}`);
    await press(app, KEY.escape);
    await app.execute((n, body) => {
      const input = document.querySelector('.vz-backup [data-restore-input]');
      const dt = new DataTransfer();
      dt.items.add(new File([body], n, { type: 'application/json' }));
      input.files = dt.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
    }, 'varzo-backup.json', '{}');
    await app.waitFor(() => !!document.querySelector('.vz-backup-dialog'));
    await shot(`backup-confirm-${theme}`);
    await app.execute(() => document.querySelector('.vz-backup-dialog .vz-backup-danger').click());
    await app.waitFor(() => !!document.querySelector('.vz-backup-error'));
    await shot(`backup-error-${theme}`);
  }
  await app.execute(() => [...document.querySelectorAll('.vz-backup button')].find((b) => b.textContent === 'Export').click());
  await app.execute(() => [...document.querySelectorAll('.vz-backup-entry')].find((b) => b.textContent.startsWith('As PDF')).click());
  await app.waitFor(() => !!document.querySelector('[data-pdf-dialog] button.vz-button-accent'));
  await app.execute(() => document.querySelector('[data-pdf-dialog] button.vz-button-accent').click());
  await waitUntil('the PDF', () => existsSync(home.env.VARZO_PRINT_TO_FILE) && statSync(home.env.VARZO_PRINT_TO_FILE).size > 0, 60000);
});
