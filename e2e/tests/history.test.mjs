// File history in the real program: quick saves of a note keep one version, the history view
// compares a version with the current text and restores it, and a Word version kept in the part
// store shows as Markdown and restores the same entries.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chord, click, contextMenu, clickText, ipc, reload, row, screenshot, typeKeys, until, withWorkspace, CTRL } from '../lib/sources.mjs';
import { wordFile, zipEntries } from '../lib/zip.mjs';

const END = '\uE010';
const DB = 'sqlite:varzo.db';

async function sql(app, query, values = []) {
  await ipc(app, 'plugin:sql|load', { db: DB });
  return ipc(app, 'plugin:sql|select', { db: DB, query, values });
}

async function versions(app, path) {
  return sql(app, 'SELECT content, manifest, source FROM file_version WHERE path = $1 ORDER BY created_at DESC, id DESC', [path]);
}

async function openHistory(app, path) {
  await contextMenu(app, row(path));
  await clickText(app, 'Version history', '.vz-menu');
  await app.waitFor(() => !!document.querySelector('.vz-history-diff .vz-history-row, .vz-history-empty'), { timeout: 20000 });
}

const sides = (app) =>
  app.execute(() =>
    [...document.querySelectorAll('.vz-history-row')].map((r) => [
      r.querySelector('[data-side="left"]').textContent,
      r.querySelector('[data-side="right"]').textContent,
    ]),
  );

async function restore(app) {
  await click(app, '.vz-history-actions button');
  await app.waitFor(() => !!document.querySelector('.vz-history [role="alertdialog"]'));
  await clickText(app, 'Restore this version', '.vz-history [role="alertdialog"]');
  await app.waitFor(() => !document.querySelector('.vz-history'));
}

test('two quick saves keep one version; the history view compares and restores it, keeping the replaced text', async (t) => {
  const { app, ws } = await withWorkspace(t);
  writeFileSync(join(ws, 'Plan.md'), 'Plan\n\nfirst idea\n');
  await app.execute(() => localStorage.setItem('varzo.desktop.markdownMode', 'edit'));
  await reload(app);
  await click(app, row('Plan.md'));
  await app.waitFor(() => !!document.querySelector('.vz-note-editor .cm-content'));
  await app.execute(() => document.querySelector('.vz-note-editor .cm-content').focus());
  await chord(app, CTRL, END);
  await typeKeys(app, 'second idea');
  await until(() => readFileSync(join(ws, 'Plan.md'), 'utf8').includes('second idea'), 'the first save');
  await typeKeys(app, ' and more');
  await until(() => readFileSync(join(ws, 'Plan.md'), 'utf8').includes('and more'), 'the second save');
  const kept = await versions(app, 'Plan.md');
  assert.deepEqual(kept, [{ content: 'Plan\n\nfirst idea\n', manifest: null, source: null }]);

  await openHistory(app, 'Plan.md');
  const rows = await sides(app);
  assert.deepEqual(rows[0], ['Plan', 'Plan']);
  assert.ok(rows.some(([, right]) => right.includes('second idea and more')), 'the current text on the right');
  assert.equal(await app.execute(() => document.querySelector('.vz-history-origin').textContent), 'Manual edit');
  await screenshot(app, 'history-text');

  // The narrow layout, as a window under 768 px gets it (the desktop window itself never gets
  // that narrow, so the page is told so): Back, a selection box, one column of marked lines.
  await clickText(app, '✕', '.vz-history-head');
  await app.waitFor(() => !document.querySelector('.vz-history'));
  await app.execute(() => {
    const wide = window.matchMedia.bind(window);
    window.matchMedia = (query) => (query === '(max-width: 767px)' ? { matches: true, media: query, addEventListener() {}, removeEventListener() {} } : wide(query));
  });
  await contextMenu(app, row('Plan.md'));
  await clickText(app, 'Version history', '.vz-menu');
  await app.waitFor(() => !!document.querySelector('.vz-history-narrow .vz-history-unified .vz-history-line'), { timeout: 20000 });
  const narrow = await app.execute(() => ({
    back: document.querySelector('.vz-history-head .vz-history-back')?.textContent,
    close: !!document.querySelector('.vz-history-close'),
    options: [...document.querySelectorAll('.vz-history-select option')].map((o) => o.textContent.split(' · ')[1]),
    lines: [...document.querySelectorAll('.vz-history-unified .vz-history-line')].map((l) => l.textContent),
  }));
  assert.deepEqual(narrow, {
    back: 'Back',
    close: false,
    options: ['Manual edit'],
    lines: [' Plan', '  ', ' first idea', '− ', '+second idea and more'],
  });
  await screenshot(app, 'history-narrow');
  const current = readFileSync(join(ws, 'Plan.md'), 'utf8');
  await restore(app);
  await until(() => readFileSync(join(ws, 'Plan.md'), 'utf8') === 'Plan\n\nfirst idea\n', 'the restored text on disk');
  const after = await versions(app, 'Plan.md');
  assert.deepEqual(after.map((v) => v.content), [current, 'Plan\n\nfirst idea\n']);
});

test('a Word version put in through the part store shows as Markdown and restores the same entries', async (t) => {
  const { app, ws } = await withWorkspace(t);
  const old = wordFile('Report', ['The old figures.', 'Unchanged closing line.']);
  writeFileSync(join(ws, 'Report.docx'), wordFile('Report', ['The new figures.', 'Unchanged closing line.']));
  // Keep the old document as the file history does: its stored entries as parts, then the row.
  const entries = zipEntries(old);
  const header = Buffer.from(entries.map((e) => `${e.entry.h}:${e.data.length}`).join(','));
  const body = Buffer.concat([Buffer.alloc(4), header, ...entries.map((e) => e.data)]);
  body.writeUInt32BE(header.length, 0);
  const put = await app.executeAsync(
    (bytes) =>
      fetch('/__ipc/put_version_parts', { method: 'POST', headers: { 'content-type': 'application/octet-stream' }, body: new Uint8Array(bytes) }).then(async (r) =>
        r.ok ? r.status : r.text(),
      ),
    [...body],
  );
  assert.equal(put.value, 200);
  await ipc(app, 'plugin:sql|load', { db: DB });
  await ipc(app, 'plugin:sql|execute', {
    db: DB,
    query: "INSERT INTO file_version (id, workspace, path, content, source, created_at, manifest, bytes) VALUES ('fv_1_aaaaaa', $1, 'Report.docx', '', 'claude', $2, $3, 10)",
    values: [ws, new Date(Date.now() - 600_000).toISOString(), JSON.stringify(entries.map((e) => e.entry))],
  });
  await reload(app);
  await openHistory(app, 'Report.docx');
  const rows = await sides(app);
  assert.deepEqual(rows.slice(0, 3), [
    ['# Report', '# Report'],
    [' ', ' '],
    ['The old figures.', 'The new figures.'],
  ]);
  assert.equal(await app.execute(() => document.querySelector('.vz-history-origin').textContent), 'Updated from Claude');
  await screenshot(app, 'history-word');
  await restore(app);
  await until(() => zipEntries(readFileSync(join(ws, 'Report.docx'))).map((e) => e.entry.h).join() === entries.map((e) => e.entry.h).join(), 'the old entries on disk');
  assert.deepEqual(zipEntries(readFileSync(join(ws, 'Report.docx'))).map((e) => e.entry), entries.map((e) => e.entry));
  const after = await versions(app, 'Report.docx');
  assert.equal(after.length, 2, 'the replaced document is kept too');
  assert.equal(after[0].content, '');
  assert.equal(JSON.parse(after[0].manifest).length, 3);
});
