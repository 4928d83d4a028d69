// The contents view, the wiki search, the review view and the memory settings on the real
// program: pages written into varzo.db and the wiki folder, then used through the interface.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitUntil, withApp } from '../lib/driver.mjs';
import { KEY, clickSelector, press, ready } from '../lib/frame.mjs';
import { T0, call, select, sql } from '../lib/wiki.mjs';

const shots = process.env.VARZO_SCREENSHOTS;


// Rows and page files of pages {id, title, category, tree?, quizzes?}.
async function seed(app, pages, trees = []) {
  const { wikiRoot } = await call(app, 'vault_status', {});
  for (const t of trees) {
    await sql(app, 'INSERT OR REPLACE INTO trees (id, name, status, created_at, archived_at, updated_at) VALUES ($1, $2, $3, $4, $5, $4)', [t.id, t.name, t.status, T0, t.status === 'archived' ? T0 : null]);
  }
  for (const [i, p] of pages.entries()) {
    const tree = p.tree ?? 't_0001';
    mkdirSync(join(wikiRoot, tree), { recursive: true });
    await sql(
      app,
      `INSERT OR REPLACE INTO nodes (id, title, category_path, summary, tree_id, md_path, sort_order, created_at, updated_at, view_count, first_viewed_at, last_viewed_at)
       VALUES ($1, $2, $3, '', $4, $5, $6, $7, $7, $8, $9, $9)`,
      [p.id, p.title, p.category ?? '', tree, `${tree}/${p.id}.md`, (i + 1) * 1000000, T0, p.viewed ? 1 : 0, p.viewed ? T0 : null],
    );
    writeFileSync(join(wikiRoot, tree, `${p.id}.md`), `---\nid: ${p.id}\ntitle: ${JSON.stringify(p.title)}\n---\n${p.body ?? 'Body of ' + p.title}\n`);
    for (const [k, q] of (p.quizzes ?? []).entries()) {
      await sql(app, 'INSERT OR REPLACE INTO quiz (id, node_id, kind, prompt, answer, options, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7)', [
        `${p.id}_q${k}`, p.id, q.kind ?? 'truefalse', q.prompt, q.answer, q.options ? JSON.stringify(q.options) : null, T0,
      ]);
    }
  }
}

async function open(app, path, selector) {
  await app.execute((to) => {
    window.__varzoOldPage = true;
    history.replaceState(null, '', to);
    location.reload();
  }, path);
  await app.waitFor((sel) => !window.__varzoOldPage && !document.getElementById('varzo-boot') && !!document.querySelector(sel), { timeout: 30000 }, selector);
}

async function shot(app, name) {
  if (!shots) return;
  for (const theme of ['light', 'dark']) {
    await app.execute((th) => document.documentElement.classList.toggle('dark', th === 'dark'), theme);
    await app.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(null)))));
    await app.screenshot(join(shots, `${name}-${theme}.png`));
  }
  await app.execute(() => document.documentElement.classList.remove('dark'));
}

// Drags one row onto another with the page's own drag events (upper or lower half of the target).
async function dragOnto(app, from, to, half = 'upper') {
  await app.execute(
    (a, b, h) => {
      const src = document.querySelector(a);
      const dst = document.querySelector(b);
      const r = dst.getBoundingClientRect();
      const y = h === 'upper' ? r.top + 2 : r.bottom - 2;
      const dt = new DataTransfer();
      const fire = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt, clientX: r.left + 20, clientY: y }));
      fire(src, 'dragstart');
      fire(dst, 'dragover');
      fire(dst, 'dragover');
      fire(dst, 'drop');
      fire(src, 'dragend');
    },
    from,
    to,
    half,
  );
}

const ML = [
  { id: 'n_0001_aaaa', title: 'Attention', category: 'ML/Transformers', viewed: true, quizzes: [{ prompt: 'Attention weighs tokens', answer: 'true' }, { prompt: 'Attention is a CNN', answer: 'false' }, { prompt: 'Pick one', kind: 'mcq', answer: 'Query', options: ['Query', 'Pixel', 'Kernel'] }] },
  { id: 'n_0002_aaaa', title: 'Tokenizer', category: 'ML/Transformers', viewed: true, quizzes: [{ prompt: 'Tokens are words only', answer: 'false' }] },
  { id: 'n_0003_aaaa', title: 'Gradient descent', category: 'Optimization' },
  { id: 'n_0004_aaaa', title: 'Crème brûlée', category: 'Cooking' },
];

test('contents view: new page, drag into another chapter, rename clash, trash and restore, move a chapter, reload a volume', async (t) => {
  const { app } = await withApp(t);
  await ready(app);
  await seed(app, [...ML, { id: 'n_0005_aaaa', title: 'Old notes', category: 'Archive', tree: 't_0002' }], [{ id: 't_0002', name: 'Spring', status: 'archived' }]);
  await open(app, '/toc', '.toc-page .toc-tree');
  await shot(app, 'toc');

  // A new page opens in edit mode.
  await clickSelector(app, '[data-toc-new]');
  await app.waitFor(() => !!document.querySelector('.toc-dialog input[placeholder]'));
  await shot(app, 'toc-new-page');
  await app.execute(() => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const [cat, title] = document.querySelectorAll('.toc-dialog input');
    for (const [el, v] of [[cat, 'Optimization'], [title, 'Momentum']]) {
      set.call(el, v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  await clickSelector(app, '.toc-dialog .qv-btn-primary');
  await app.waitFor(() => location.pathname.startsWith('/node/'));
  const opened = await app.execute(() => ({ path: location.pathname, state: history.state?.usr }));
  assert.deepEqual(opened.state, { from: 'toc', edit: true });
  const made = await select(app, "SELECT id, category_path FROM nodes WHERE title = 'Momentum'");
  assert.deepEqual(made.map((r) => [`/node/${r.id}`, r.category_path]), [[opened.path, 'Optimization']]);

  // Drag "Gradient descent" into the Cooking chapter, then before "Crème brûlée".
  await open(app, '/toc', '.toc-page .toc-tree');
  await dragOnto(app, '[data-page="n_0003_aaaa"]', '[data-chapter="Cooking"] > .toc-row');
  await app.waitFor(() => !!document.querySelector('[data-chapter="Cooking"] [data-page="n_0003_aaaa"]'));
  await dragOnto(app, '[data-page="n_0003_aaaa"]', '[data-page="n_0004_aaaa"]', 'upper');
  const order = () => select(app, "SELECT id, category_path FROM nodes WHERE id IN ('n_0003_aaaa', 'n_0004_aaaa') ORDER BY sort_order");
  await waitUntil('the dragged page is stored before the other', async () => JSON.stringify((await order()).map((r) => [r.id, r.category_path])) === JSON.stringify([['n_0003_aaaa', 'Cooking'], ['n_0004_aaaa', 'Cooking']]));

  // Renaming a chapter to a sibling's name is refused under the editor.
  await app.execute(() => document.querySelector('[data-chapter="Cooking"] > .toc-row').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 200, clientY: 200 })));
  await app.waitFor(() => !!document.querySelector('.toc-menu'));
  await shot(app, 'toc-menu');
  await app.execute(() => [...document.querySelectorAll('.toc-menu button')].find((b) => b.textContent === 'Rename').click());
  await app.waitFor(() => !!document.querySelector('.toc-edit input'));
  await app.execute(() => {
    const el = document.querySelector('.toc-edit input');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, 'ML');
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  });
  await app.waitFor(() => document.querySelector('.toc-edit-error')?.textContent === 'A chapter with this name is already here.');
  await shot(app, 'toc-rename-clash');
  await app.execute(() => document.querySelector('.toc-edit input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));

  // Trash and restore.
  await app.execute(() => document.querySelector('[data-page="n_0004_aaaa"] .toc-delete').click());
  await app.waitFor(() => !document.querySelector('[data-page="n_0004_aaaa"]'));
  await waitUntil('the page is in the trash in varzo.db', async () => (await select(app, "SELECT deleted_at FROM nodes WHERE id = 'n_0004_aaaa'"))[0].deleted_at);
  await app.execute(() => [...document.querySelectorAll('.toc-header button')].find((b) => b.textContent.startsWith('Trash')).click());
  await app.waitFor(() => !!document.querySelector('[data-trashed="n_0004_aaaa"]'));
  const countdown = await app.execute(() => document.querySelector('[data-trashed="n_0004_aaaa"] .toc-countdown').textContent);
  assert.equal(countdown, 'Auto-deletes in 30 days');
  await shot(app, 'toc-trash');
  await app.execute(() => document.querySelector('[data-trashed="n_0004_aaaa"] button').click());
  await app.waitFor(() => !document.querySelector('[data-trashed="n_0004_aaaa"]'));
  await app.execute(() => [...document.querySelectorAll('.toc-dialog button')].find((b) => b.textContent === 'Close').click());
  await app.waitFor(() => !!document.querySelector('[data-page="n_0004_aaaa"]'));
  await waitUntil('the page is back in varzo.db', async () => (await select(app, "SELECT deleted_at FROM nodes WHERE id = 'n_0004_aaaa'"))[0].deleted_at === null);

  // Move the second-level chapter ML/Transformers into a new volume.
  await app.execute(() => document.querySelector('[data-chapter="ML/Transformers"] > .toc-row, [data-chapter="ML"] > .toc-row').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 200, clientY: 200 })));
  await app.waitFor(() => !!document.querySelector('.toc-menu'));
  await app.execute(() => [...document.querySelectorAll('.toc-menu button')].find((b) => b.textContent.startsWith('Move to another volume')).click());
  await app.waitFor(() => !!document.querySelector('.toc-dialog .toc-choices'));
  await shot(app, 'toc-move-chapter');
  await clickSelector(app, '.toc-dialog .qv-btn-primary');
  await app.waitFor(() => !document.querySelector('.toc-dialog'));
  const moved = await select(app, "SELECT DISTINCT tree_id FROM nodes WHERE id IN ('n_0001_aaaa', 'n_0002_aaaa')");
  assert.equal(moved.length, 1);
  assert.notEqual(moved[0].tree_id, 't_0001');
  const target = (await select(app, 'SELECT status FROM trees WHERE id = $1', [moved[0].tree_id]))[0];
  assert.equal(target.status, 'archived');

  // Reload the shelved "Spring": it becomes active and the previous volume is shelved.
  await app.execute(() => document.querySelector('.toc-archived-toggle').click());
  await app.waitFor(() => !!document.querySelector('.toc-volume[data-volume="t_0002"]'));
  await shot(app, 'toc-bookshelf');
  await app.execute(() => [...document.querySelectorAll('.toc-volume[data-volume="t_0002"] button')].find((b) => b.textContent === 'Reload').click());
  await app.waitFor(() => !!document.querySelector('.toc-dialog'));
  await clickSelector(app, '.toc-dialog .qv-btn-primary');
  await app.waitFor(() => !!document.querySelector('[data-page="n_0005_aaaa"]'), { timeout: 20000 });
  const trees = () => select(app, "SELECT id, status FROM trees WHERE id IN ('t_0001', 't_0002') ORDER BY id");
  await waitUntil('the volumes swapped in varzo.db', async () => JSON.stringify((await trees()).map((r) => [r.id, r.status])) === JSON.stringify([['t_0001', 'archived'], ['t_0002', 'active']]));

  // Shelve "Spring": a fresh empty volume becomes active.
  await app.execute(() => [...document.querySelectorAll('.toc-volume-active button')].find((b) => b.textContent === 'Shelve').click());
  await app.waitFor(() => !!document.querySelector('.toc-dialog input'));
  await shot(app, 'toc-shelve');
  await clickSelector(app, '.toc-dialog .qv-btn-primary');
  await app.waitFor(() => !document.querySelector('.toc-dialog') && !!document.querySelector('.toc-empty'), { timeout: 20000 });
  const after = await select(app, 'SELECT id, status FROM trees ORDER BY id');
  assert.equal(after.find((r) => r.id === 't_0002').status, 'archived');
  const active = after.filter((r) => r.status === 'active');
  assert.equal(active.length, 1);
  assert.ok(!['t_0001', 't_0002'].includes(active[0].id), 'a new volume is active');
});

test('filing three pages opens the change run over the contents view: counts, stepping, the list, closing', async (t) => {
  const { app } = await withApp(t);
  await ready(app);
  await app.execute(() => localStorage.setItem('varzo.tourDone', '1'));
  const draft = (title) => ({ title, category_path: 'Data', summary: `About ${title}.`, body_md: `# ${title}\n\nAll about ${title}.`, quizzes: [] });
  await sql(app, "INSERT INTO agent_inbox (id, source, created_at, payload, status) VALUES ('local_agent_run_1', 'claude', $1, $2, 'pending')", [
    new Date().toISOString(),
    JSON.stringify({ conversation: { title: 'Structures', summary: 'Three structures.' }, nodes: [draft('Heap'), draft('Stack'), draft('Queue')] }),
  ]);
  await open(app, '/ingest', '[data-testid="inbox-item"]');
  await clickSelector(app, '[data-testid="inbox-item"]');
  await app.waitFor(() => document.querySelectorAll('[data-testid="candidate"]').length === 3, { timeout: 20000 });
  await app.execute(() => [...document.querySelectorAll('[data-testid="candidate-review"] button')].find((b) => b.textContent.trim() === 'Add to wiki').click());
  await app.waitFor(() => location.pathname === '/toc' && !!document.querySelector('[data-change-run]'), { timeout: 20000 });
  assert.deepEqual(await app.execute(() => [...document.querySelectorAll('[data-kind-count]')].map((b) => b.textContent)), ['New 3']);
  const ids = (await select(app, "SELECT id, title FROM nodes WHERE category_path = 'Data' ORDER BY title")).map((r) => r.id);
  const current = () => app.execute(() => document.querySelector('.toc-current')?.dataset.page ?? null);
  const first = await app.waitFor(() => document.querySelector('.toc-current')?.dataset.page);
  await clickSelector(app, '[data-change-run] button[aria-label="Next"]');
  await app.waitFor((was) => document.querySelector('.toc-current')?.dataset.page !== was, {}, first);
  const second = await current();
  assert.ok(ids.includes(first) && ids.includes(second) && first !== second);
  await clickSelector(app, '[data-change-run] button[aria-label="Expand"]');
  await app.waitFor(() => document.querySelectorAll('[data-change]').length === 3);
  assert.equal(await app.execute(() => document.querySelector('[data-change][aria-current="true"]').dataset.change), second);
  await shot(app, 'toc-change-run');
  await clickSelector(app, '[data-change-run] button[aria-label="Close"]');
  await app.waitFor(() => !document.querySelector('[data-change-run]') && !document.querySelector('.toc-current'));
});

test('with 500 live pages "New" and every "+" are disabled; Ctrl+K finds and opens a page', async (t) => {
  const { app } = await withApp(t);
  await ready(app);
  const values = [];
  const params = [];
  for (let i = 0; i < 500; i++) {
    const id = `n_${String(i + 1).padStart(4, '0')}_bulk`;
    params.push(id, i === 7 ? 'Crème brûlée' : `Page ${i}`, `Chapter ${i % 5}`, `t_0001/${id}.md`, T0);
    const b = i * 5;
    values.push(`($${b + 1}, $${b + 2}, $${b + 3}, $${b + 4}, $${b + 5}, $${b + 5})`);
  }
  for (let k = 0; k < 500; k += 100) {
    await sql(app, `INSERT INTO nodes (id, title, category_path, md_path, created_at, updated_at) VALUES ${values.slice(k, k + 100).join(', ')}`.replace(/\$(\d+)/g, (_m, n) => `$${Number(n) - k * 5}`), params.slice(k * 5, (k + 100) * 5));
  }
  await open(app, '/toc', '.toc-page .toc-tree');
  const disabled = await app.execute(() => ({
    newPage: document.querySelector('[data-toc-new]').disabled,
    title: document.querySelector('[data-toc-new]').title,
    plus: [...document.querySelectorAll('.toc-plus')].map((b) => b.disabled),
  }));
  assert.equal(disabled.newPage, true);
  assert.equal(disabled.title, 'This volume is full. Archive it to add more pages.');
  assert.ok(disabled.plus.length > 0 && disabled.plus.every(Boolean));

  await press(app, 'k', [KEY.control]);
  await app.waitFor(() => document.activeElement?.closest('[data-wiki-search-inline], [data-wiki-search-popover]') !== null);
  await app.execute(() => {
    const el = document.activeElement;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, 'creme brulee');
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await app.waitFor(() => document.querySelector('.ws-entry mark')?.textContent === 'Crème brûlée');
  await shot(app, 'search');
  await press(app, '\uE007');
  await app.waitFor(() => location.pathname === '/node/n_0008_bulk');
});

test('review view: a round answered by clicks and digits, the retry pass, the summary and the today indicator', async (t) => {
  const { app } = await withApp(t);
  await ready(app);
  await seed(app, ML);
  await open(app, '/internalize', '.iz-round');
  await shot(app, 'internalize');
  assert.equal(await app.execute(() => document.querySelector('.iz-round').dataset.roundMode), 'ready');
  assert.equal(await app.execute(() => !!document.querySelector('.vz-rail .qv-today')), false, 'no indicator before the first answer');
  await clickSelector(app, '[data-round-start]');
  await app.waitFor(() => !!document.querySelector('.iz-overlay [data-quiz-card]'));
  const answers = { 'Attention weighs tokens': 'true', 'Attention is a CNN': 'false', 'Pick one': 'Query', 'Tokens are words only': 'false' };
  // The cards refuse mouse picks in their first 400 ms.
  const wait = () => new Promise((r) => setTimeout(r, 450));
  for (let i = 0; i < 4; i++) {
    await app.waitFor(() => !!document.querySelector('.iz-overlay .qv-stem') && !document.querySelector('.iz-overlay .qv-advance'));
    const stem = await app.execute(() => document.querySelector('.iz-overlay .qv-stem').textContent.trim());
    // The first question is answered wrong by a click, the second by its digit, the rest by clicks.
    await wait();
    if (i === 0) {
      await app.execute((right) => [...document.querySelectorAll('.iz-overlay .qv-choice')].find((b) => b.dataset.value !== right).click(), answers[stem]);
    } else if (i === 1) {
      const digit = await app.execute((right) => String([...document.querySelectorAll('.iz-overlay .qv-choice')].findIndex((b) => b.dataset.value === right) + 1), answers[stem]);
      await press(app, digit);
    } else {
      await app.execute((right) => [...document.querySelectorAll('.iz-overlay .qv-choice')].find((b) => b.dataset.value === right).click(), answers[stem]);
    }
    await app.waitFor(() => !!document.querySelector('.iz-overlay .qv-advance'));
    if (i === 0) await shot(app, 'round-wrong');
    await clickSelector(app, '.iz-overlay .qv-advance');
  }
  await app.waitFor(() => !!document.querySelector('.iz-badge'));
  await shot(app, 'round-retry');
  const log = await select(app, 'SELECT quiz_id, correct FROM review_log ORDER BY id');
  assert.equal(log.length, 4);
  assert.deepEqual(log.map((r) => r.correct), [0, 1, 1, 1]);
  await wait();
  await app.execute(() => {
    const right = { 'Attention weighs tokens': 'true', 'Attention is a CNN': 'false', 'Pick one': 'Query', 'Tokens are words only': 'false' }[document.querySelector('.iz-overlay .qv-stem').textContent.trim()];
    [...document.querySelectorAll('.iz-overlay .qv-choice')].find((b) => b.dataset.value === right).click();
  });
  await app.waitFor(() => !!document.querySelector('.iz-overlay .qv-advance'));
  await clickSelector(app, '.iz-overlay .qv-advance');
  await app.waitFor(() => !!document.querySelector('.iz-summary'));
  await shot(app, 'round-summary');
  assert.equal(await app.execute(() => document.querySelector('.iz-remembered').textContent), '3 of 4 remembered');
  assert.equal((await select(app, 'SELECT COUNT(*) AS n FROM review_log'))[0].n, 4, 'the retry is not scored');
  await app.execute(() => [...document.querySelectorAll('.iz-summary button')].find((b) => b.textContent === 'Done').click());
  await app.waitFor(() => !document.querySelector('.iz-overlay') && !!document.querySelector('.qv-today'));
  const percent = await app.execute(() => document.querySelector('.qv-today').getAttribute('aria-label'));
  assert.match(percent, /^Today \d+%$/);
  const stat = await select(app, "SELECT COUNT(*) AS n FROM internalize_history WHERE kind = 'dailyStat'");
  assert.equal(stat[0].n, 1);
});

test('review view: new knowledge, the week, the check-in history, growth and the memory figures', async (t) => {
  const { app } = await withApp(t);
  await ready(app);
  await seed(app, [...ML, { id: 'n_0006_aaaa', title: 'Backprop', category: 'ML/Training' }]);
  // A page read three times, without quizzes, is internalized.
  const now = new Date().toISOString();
  await sql(app, "UPDATE nodes SET view_count = 3, first_viewed_at = $1, last_viewed_at = $1 WHERE id = 'n_0003_aaaa'", [now]);
  await open(app, '/internalize', '.iz-news');
  await app.waitFor(() => document.querySelectorAll('.iz-news-item[data-news]').length === 2);
  const news = await app.execute(() => [...document.querySelectorAll('.iz-news-group')].map((g) => g.querySelector('.iz-news-domain').textContent));
  assert.deepEqual(news.sort(), ['Cooking 1 unread', 'ML 1 unread']);
  await app.waitFor(() => [...document.querySelectorAll('.iz-chip[data-chip]')].some((c) => c.dataset.chip === 'n_0003_aaaa'));
  await waitUntil('the entered event in varzo.db', async () => (await select(app, "SELECT COUNT(*) AS n FROM internalize_history WHERE kind = 'event'"))[0].n === 1);
  assert.equal(await app.execute(() => document.querySelector('[data-internalized-now]').textContent), '1');
  assert.equal(await app.execute(() => document.querySelectorAll('.iz-day-col').length), 7);
  await shot(app, 'internalize-for-you');
  await clickSelector(app, '[data-history-toggle]');
  await app.waitFor(() => !!document.querySelector('.iz-history [data-cell]'));
  assert.equal(await app.execute(() => localStorage.getItem('varzo.checkInHistoryOpen')), '1');
  const today = await app.execute(() => [...document.querySelectorAll('.iz-history [data-cell]:not([disabled])')].at(-1).dataset.cell);
  await clickSelector(app, `.iz-history [data-cell="${today}"]`);
  const line = await app.waitFor(() => document.querySelector('[data-history-line]').textContent.trim() || null);
  assert.match(line, / · goal \d+, none answered$/);
  await app.execute(() => document.querySelector('.iz-history').scrollIntoView());
  await shot(app, 'internalize-history');

  await app.execute(() => [...document.querySelectorAll('.iz-header button')].find((b) => b.textContent === 'All quizzes').click());
  await app.waitFor(() => !!document.querySelector('[data-tile="toRead"]'));
  assert.equal(await app.execute(() => localStorage.getItem('varzo.internalizePanel.v1')), 'all');
  const tiles = await app.execute(() => Object.fromEntries([...document.querySelectorAll('[data-tile]')].map((el) => [el.dataset.tile, el.dataset.value])));
  assert.equal(tiles.toRead, '2');
  assert.equal(tiles.internalized, '1');
  await app.execute(() => document.querySelector('[data-tile="toRead"]').dispatchEvent(new MouseEvent('mouseover', { bubbles: true })));
  await app.waitFor(() => !!document.querySelector('[data-tile="toRead"] [role="tooltip"]'));
  await app.waitFor(() => document.querySelector('[data-tile="toRead"] b').textContent === '2');
  assert.deepEqual(JSON.parse(await app.execute(() => localStorage.getItem('varzo.hintHovers'))), { toRead: 1 });
  const domains = await app.execute(() => [...document.querySelectorAll('.iz-domains li')].map((li) => li.dataset.domain));
  assert.equal(domains.at(-1), 'Optimization', 'the internalized domain is strongest, so last');
  await shot(app, 'internalize-all-quizzes');
});

test('the Internalization settings write "qv.memory" and the round size', async (t) => {
  const { app } = await withApp(t);
  await ready(app);
  await clickSelector(app, '.vz-rail button[aria-label="Settings"]');
  await app.waitFor(() => [...document.querySelectorAll('.vz-settings-dialog button')].some((b) => b.textContent === 'Manual'));
  await shot(app, 'settings-internalization');
  const click = (label) => app.execute((l) => [...document.querySelectorAll('.vz-settings-dialog button')].find((b) => b.textContent === l).click(), label);
  await click('Manual');
  await click('Serious');
  await click('10');
  const stored = await app.execute(() => ({ memory: JSON.parse(localStorage.getItem('qv.memory')), size: localStorage.getItem('varzo.roundSize.v1') }));
  assert.equal(stored.memory.auto, false);
  assert.equal(stored.memory.intensity, 'serious');
  assert.equal(stored.size, '10');
});
