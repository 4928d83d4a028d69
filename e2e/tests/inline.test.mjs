// Editing a wiki page where it is read, edit mode, local history, language versions and
// highlights in the real program. Every outcome is checked in the database and the page file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitUntil, withApp } from '../lib/driver.mjs';
import { ready } from '../lib/frame.mjs';
import { T0, call, openPage, seedPages, select, sql } from '../lib/wiki.mjs';
import { chord, CTRL, ENTER, pointer, typeKeys } from '../lib/sources.mjs';

const shots = process.env.VARZO_SCREENSHOTS ?? null;
const ID = 'n_0001_e2ei';
const BODY = [
  'The first paragraph says something plain.',
  '',
  '| key | value |',
  '|---|---|',
  '| one | two |',
  '',
  '## Details',
  '',
  'The second paragraph holds the words to mark.',
].join('\n');
const PAGE = { id: ID, title: 'Inline Page', category: 'Editing', summary: 'A page to edit.', body: BODY };

async function withPage(t, extra = async () => {}) {
  const { app, home } = await withApp(t);
  await ready(app);
  const wikiRoot = await seedPages(app, [PAGE]);
  await extra(app);
  await openPage(app, ID);
  await app.waitFor(() => !!document.querySelector('.vz-page-lead p.varzo-editable'), { timeout: 30000 });
  const file = () => readFileSync(join(wikiRoot, 't_0001', `${ID}.md`), 'utf8');
  return { app, home, file };
}

// The point of an element's text for the pointer: its first character's middle, or its centre.
async function pointOf(app, selector, text) {
  return app.waitFor(
    (s, text) => {
      const el = [...document.querySelectorAll(s)].find((e) => !text || e.textContent.includes(text));
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { x: Math.round(r.left + Math.min(r.width / 2, 40)), y: Math.round(r.top + r.height / 2) };
    },
    {},
    selector,
    text,
  );
}

async function doubleClick(app, selector, text) {
  const p = await pointOf(app, selector, text);
  const click = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
  await pointer(app, [{ type: 'pointerMove', x: p.x, y: p.y, duration: 0 }, ...click, ...click]);
}

async function shot(app, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  for (const theme of ['light', 'dark']) {
    await app.execute((th) => document.documentElement.classList.toggle('dark', th === 'dark'), theme);
    await app.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(null)))));
    await app.screenshot(join(shots, `inline-${name}-${theme}.png`));
  }
  await app.execute(() => document.documentElement.classList.remove('dark'));
}

const row = async (app) => (await select(app, 'SELECT provenance, locked, summary FROM nodes WHERE id = $1', [ID]))[0];

test('a paragraph and a table cell edited in place reach the page file and the row; Ctrl+Z brings the text back', async (t) => {
  const { app, file } = await withPage(t);
  await doubleClick(app, '.vz-page-lead p.varzo-editable', 'first paragraph');
  await app.waitFor(() => document.activeElement?.classList.contains('varzo-seamless-editor'));
  await shot(app, 'editor');
  await chord(app, CTRL, 'a');
  await typeKeys(app, 'The first paragraph, edited in place.');
  await chord(app, CTRL, ENTER);
  await waitUntil('the file has the edit', () => file().includes('The first paragraph, edited in place.\n\n| key | value |'));
  assert.equal((await row(app)).provenance, 'user_edited');

  await app.waitFor(() => !document.querySelector('.varzo-seamless-editor') && document.activeElement === document.body);
  await chord(app, CTRL, 'z');
  await waitUntil('the file has the old text again', () => file().includes('The first paragraph says something plain.'));

  await doubleClick(app, 'td.varzo-editable', 'one');
  await app.waitFor(() => document.activeElement?.matches('input.varzo-seamless-editor'));
  await chord(app, CTRL, 'a');
  await typeKeys(app, 'a|b');
  await chord(app, ENTER);
  await waitUntil('the cell has its pipe escaped', () => file().includes('| a\\|b | two |'));
});

test('edit mode: Ctrl+E, typing saved after a second; a page locked elsewhere while text waits keeps the draft as a version', async (t) => {
  const { app, file } = await withPage(t);
  await app.execute(() => document.body.focus());
  await chord(app, CTRL, 'e');
  await app.waitFor(() => !!document.querySelector('.vz-edit-mode .cm-content'), { timeout: 30000 });
  await app.execute(() => {
    const el = document.querySelector('.vz-edit-mode .cm-content');
    el.focus();
    const range = document.createRange();
    range.selectNodeContents(el);
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  await typeKeys(app, ' Typed in edit mode.');
  await waitUntil('the autosave wrote the text', () => file().includes('Typed in edit mode.'), 5000);
  // and its row: a lock written before it would be written over by this window's own row
  await waitUntil('the autosave wrote the row', async () => (await row(app)).provenance === 'user_edited');
  await shot(app, 'edit-mode');

  // Another window locks the page (its row written first) and tells so while the typed text
  // still waits for its 800 ms: the autosave's timer is held until then, however slow the
  // machine is.
  await app.execute(() => {
    const real = window.setTimeout;
    const held = [];
    window.setTimeout = (fn, ms, ...rest) => (ms === 800 ? held.push(() => fn(...rest)) && 0 : real(fn, ms, ...rest));
    window.releaseAutosave = () => {
      window.setTimeout = real;
      for (const run of held) run();
    };
  });
  await sql(app, 'UPDATE nodes SET locked = 1, provenance = $2 WHERE id = $1', [ID, 'user_locked']);
  await typeKeys(app, ' Waiting draft.');
  await call(app, 'plugin:event|emit', { event: 'wiki-changed', payload: { nodes: [ID], from: 'win-elsewhere' } });
  await app.waitFor(() => document.querySelector('.vz-page-notice')?.textContent.includes('was locked while you were editing'), { timeout: 15000 });
  await app.execute(() => window.releaseAutosave());
  // the notice is up as the version is being written
  await waitUntil('the draft is kept in the history', async () =>
    (await select(app, 'SELECT body_md FROM node_versions WHERE node_id = $1', [ID])).some((v) => v.body_md.includes('Waiting draft.')));
  assert.ok(!file().includes('Waiting draft.'), 'the locked page is unchanged');
});

test('the history panel shows a version with its diff and restores it, keeping one more version', async (t) => {
  const { app, file } = await withPage(t, async (app) => {
    await sql(app, 'INSERT INTO node_versions (id, node_id, title, summary, body_md, created_at, source) VALUES ($1, $2, $3, $4, $5, $6, $7)', [
      `${ID}_v1`, ID, 'Inline Page', 'A page to edit.', 'An older body, restored.', T0, 'claude',
    ]);
  });
  await app.waitFor(() => [...document.querySelectorAll('.vz-detail button')].some((b) => b.textContent === 'View (1)'));
  await app.execute(() => [...document.querySelectorAll('.vz-detail button')].find((b) => b.textContent === 'View (1)').click());
  await app.waitFor(() => !!document.querySelector('.vz-history .vz-history-row'));
  const origin = await app.execute(() => document.querySelector('.vz-history-origin')?.textContent);
  assert.equal(origin, 'Updated from Claude');
  await shot(app, 'history');
  await app.execute(() => [...document.querySelectorAll('.vz-history button')].find((b) => b.textContent === 'Restore this version').click());
  await app.waitFor(() => !!document.querySelector('.vz-history [role="alertdialog"], .vz-history-confirm'));
  await app.execute(() => [...document.querySelectorAll('.vz-history-confirm button, .vz-history [role="alertdialog"] button')].find((b) => b.textContent === 'Restore this version').click());
  await waitUntil('the file has the restored text', () => file().includes('An older body, restored.'));
  await waitUntil('one more version', async () => (await select(app, 'SELECT id FROM node_versions WHERE node_id = $1', [ID])).length === 2);
});

test('German and Arabic versions: the row, switching, right to left, and deleting one with its tombstone', async (t) => {
  const { app } = await withPage(t, async (app) => {
    for (const [lang, body] of [['de', 'Der deutsche Text.'], ['ar', 'النص العربي هنا.']]) {
      await sql(app, 'INSERT INTO node_translations (id, node_id, lang, summary, body_md, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $6)', [`${ID}:${lang}`, ID, lang, '', body, T0]);
    }
  });
  await app.waitFor(() => !!document.querySelector('.vz-lang-row'));
  const labels = await app.execute(() => [...document.querySelectorAll('.vz-lang-row > button')].map((b) => b.textContent));
  assert.deepEqual(labels, ['Original', 'Arabic', 'German']);
  await app.execute(() => [...document.querySelectorAll('.vz-lang-row > button')].find((b) => b.textContent === 'Arabic').click());
  await app.waitFor(() => document.querySelector('.vz-page-body-root')?.getAttribute('dir') === 'rtl' && document.querySelector('.vz-page-lead')?.textContent.includes('النص العربي'));
  await shot(app, 'language-row');
  await app.execute(() => [...document.querySelectorAll('.vz-lang-row button')].find((b) => b.textContent === 'Delete this version').click());
  await app.waitFor(() => !!document.querySelector('.vz-lang-confirm'));
  await app.execute(() => [...document.querySelectorAll('.vz-lang-confirm button')].find((b) => b.textContent === 'Delete').click());
  await waitUntil('the row is gone', async () => (await select(app, 'SELECT id FROM node_translations WHERE node_id = $1', [ID])).length === 1);
  await waitUntil('the tombstone', async () => (await select(app, "SELECT id FROM tombstones WHERE kind = 'translation'")).length > 0);
  const tomb = await select(app, "SELECT id FROM tombstones WHERE kind = 'translation'");
  assert.deepEqual(tomb.map((r) => r.id), [`${ID}:ar`]);
  // The row leaves the database before the page draws the original again.
  await app.waitFor(() => document.querySelector('.vz-page-body-root')?.getAttribute('dir') === null && !document.querySelector('.vz-page-lead')?.textContent.includes('النص العربي'));
});

test('a highlight with a note: its row, the note saved on blur, "Text not found" once its words are gone, deleted with its tombstone', async (t) => {
  const { app } = await withPage(t);
  // Select "words to mark" in the second paragraph, as a drag would.
  await app.execute(() => {
    const p = [...document.querySelectorAll('.vz-page p')].find((e) => e.textContent.includes('words to mark'));
    const node = p.firstChild;
    const at = node.data.indexOf('words to mark');
    const r = document.createRange();
    r.setStart(node, at);
    r.setEnd(node, at + 'words to mark'.length);
    getSelection().removeAllRanges();
    getSelection().addRange(r);
    p.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));
  });
  await app.waitFor(() => !!document.querySelector('.vz-annot-toolbar'));
  await shot(app, 'toolbar');
  await app.execute(() => [...document.querySelectorAll('.vz-annot-toolbar button')].find((b) => b.textContent === 'Note').click());
  await app.waitFor(() => document.activeElement?.classList.contains('vz-annot-note'));
  const [created] = await waitUntil('the row', async () => {
    const r = await select(app, 'SELECT id, quote, prefix, suffix, color FROM annotations WHERE node_id = $1', [ID]);
    return r.length ? r : null;
  });
  assert.deepEqual({ quote: created.quote, prefix: created.prefix, suffix: created.suffix, color: created.color }, { quote: 'words to mark', prefix: 'The second paragraph holds the', suffix: '.', color: 'powder' });
  await typeKeys(app, 'A note of mine.');
  await shot(app, 'popover');
  await app.execute(() => document.querySelector('.vz-annot-note').blur());
  await waitUntil('the note is saved', async () => (await select(app, 'SELECT note FROM annotations WHERE id = $1', [created.id]))[0]?.note === 'A note of mine.');
  await app.execute(() => document.querySelector('.vz-annot-close').click());

  // The words edited away: listed as "Text not found".
  await app.waitFor(() => !!document.querySelector('mark.varzo-annot'));
  await doubleClick(app, '.vz-section p.varzo-editable', 'second paragraph');
  await app.waitFor(() => document.activeElement?.classList.contains('varzo-seamless-editor'));
  await chord(app, CTRL, 'a');
  await typeKeys(app, 'The second paragraph says other things.');
  await chord(app, CTRL, ENTER);
  await app.waitFor(() => !document.querySelector('mark.varzo-annot') && !!document.querySelector('.vz-page-notes-toggle'));
  await app.execute(() => document.querySelector('.vz-page-notes-toggle').click());
  await app.waitFor(() => document.querySelector('.vz-page-note-orphan')?.textContent.includes('Text not found'));
  await shot(app, 'page-notes');

  await app.execute(() => document.querySelector('.vz-page-notes-list button').click());
  await app.waitFor(() => !!document.querySelector('.vz-annot-popover'));
  await app.execute(() => [...document.querySelectorAll('.vz-annot-popover button')].find((b) => b.textContent === 'Delete this annotation').click());
  await waitUntil('the row is gone', async () => (await select(app, 'SELECT id FROM annotations WHERE node_id = $1', [ID])).length === 0);
  await waitUntil('the tombstone', async () => (await select(app, "SELECT id FROM tombstones WHERE kind = 'annotation'")).some((r) => r.id === created.id));
});

test('a waiting change: the page\'s own text under its banner though a German version is chosen; an edit swaps the banner for the waiting notice', async (t) => {
  const { app, file } = await withPage(t, async (app) => {
    await sql(app, 'INSERT INTO node_translations (id, node_id, lang, summary, body_md, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $6)', [`${ID}:de`, ID, 'de', '', 'Der deutsche Text.', T0]);
    await sql(app, "INSERT INTO agent_inbox (id, source, created_at, payload, status) VALUES ('local_agent_wait_1', 'claude', $1, $2, 'pending')", [
      new Date().toISOString(),
      JSON.stringify({ type: 'changeset', ops: [{ kind: 'update_page', target: { title: 'Inline Page' }, summary: 'A sharper summary.' }] }),
    ]);
    await app.execute((id) => localStorage.setItem('varzo.pageLang', JSON.stringify({ [id]: 'de' })), ID);
  });
  await app.waitFor(() => !!document.querySelector('[data-testid="pending-banner"]'), { timeout: 30000 });
  assert.ok(await app.execute(() => document.querySelector('.vz-page-lead').textContent.includes('The first paragraph says something plain.')), 'the own text shows under the banner');
  await doubleClick(app, '.vz-page-lead p.varzo-editable', 'first paragraph');
  await app.waitFor(() => document.activeElement?.classList.contains('varzo-seamless-editor'));
  await app.waitFor(() => !document.querySelector('[data-testid="pending-banner"]') && document.querySelector('.vz-page-waiting')?.textContent === 'A change for this page is waiting. It stays out of your way until you finish editing.');
  await shot(app, 'waiting-notice');
  await chord(app, CTRL, 'a');
  await typeKeys(app, 'Edited while a change waits.');
  await chord(app, CTRL, ENTER);
  await waitUntil('the page file has the edit', () => file().includes('Edited while a change waits.'));
  await app.waitFor(() => document.querySelector('[data-testid="pending-banner"]')?.textContent.includes('You edited this page after this change was written'));
  const [de] = await select(app, 'SELECT body_md FROM node_translations WHERE id = $1', [`${ID}:de`]);
  assert.equal(de.body_md, 'Der deutsche Text.', 'the German version is untouched');
});

test('the reading position goes along into edit mode and back; a figure opens its source from "Edit the source"', async (t) => {
  const sections = Array.from({ length: 24 }, (_, i) => `## Part ${i + 1}\n\n${`Words of part ${i + 1} to fill the page. `.repeat(12)}`);
  const figure = '```svg\n<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 600 200"><rect width="600" height="200" fill="#9bc"/></svg>\n```';
  const { app } = await withPage(t, async (app) => {
    await seedPages(app, [{ ...PAGE, body: `${BODY}\n\n${figure}\n\n${sections.join('\n\n')}` }]);
  });
  // The rendered page scrolled so that "Part 14" stands at the top.
  const scrollTo = (text) => app.execute((text) => {
    const h = [...document.querySelectorAll('.vz-section-heading')].find((e) => e.textContent.includes(text));
    const scroller = h.closest('main');
    scroller.scrollTop += h.getBoundingClientRect().top - scroller.getBoundingClientRect().top - 20;
  }, text);
  await app.waitFor(() => document.querySelectorAll('.vz-section').length >= 24, { timeout: 30000 });
  await scrollTo('Part 14');
  await app.execute(() => document.body.focus());
  await chord(app, CTRL, 'e');
  const topLine = () => app.execute(() => {
    const scroller = document.querySelector('.vz-edit-mode').closest('main');
    const edge = scroller.getBoundingClientRect().top;
    const line = [...document.querySelectorAll('.vz-edit-mode .cm-line')].find((l) => l.getBoundingClientRect().bottom > edge + 1);
    return line?.textContent ?? null;
  });
  await app.waitFor(() => !!document.querySelector('.vz-edit-mode .cm-content'), { timeout: 30000 });
  await waitUntil('the editor shows part 14 at the top', async () => /Part 14\b|part 14 to fill/.test((await topLine()) ?? ''), 8000);
  await chord(app, CTRL, 'e');
  await app.waitFor(() => !document.querySelector('.vz-edit-mode') && !!document.querySelector('.vz-page-body-root .vz-section'));
  await waitUntil('the page shows part 14 near the top again', async () => {
    const at = await app.execute(() => {
      const h = [...document.querySelectorAll('.vz-page-body-root .vz-section-heading')].find((e) => /Part 14(?!\d)/.test(e.textContent));
      return h ? h.getBoundingClientRect().top - h.closest('main').getBoundingClientRect().top : null;
    });
    return at !== null && at > -10 && at < 150;
  }, 8000);

  // The user scrolls up to the figure (a wheel ends the page's return to its place).
  await app.execute(() => {
    window.dispatchEvent(new WheelEvent('wheel', { deltaY: -100 }));
    document.querySelector('figure.varzo-editable').scrollIntoView({ block: 'center' });
  });
  const p = await pointOf(app, 'figure.varzo-editable');
  await pointer(app, [{ type: 'pointerMove', x: p.x, y: p.y, duration: 0 }]);
  await shot(app, 'edit-source');
  await app.execute(() => document.querySelector('figure.varzo-editable .varzo-edit-source').click());
  await app.waitFor(() => document.activeElement?.matches('.varzo-source-host textarea.varzo-seamless-editor'));
  assert.equal(await app.execute(() => document.activeElement.value), figure);
  await chord(app, '\uE00C');
});
