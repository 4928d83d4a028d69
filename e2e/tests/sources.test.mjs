// The Sources view of the real program, used as a user would: workspaces from the start page
// and the workspace menu, the file tree (create, rename, move, delete), tabs, editing and
// saving, files handed in from outside. Every change is checked on screen and on disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startApp, varzoBinary, withApp } from '../lib/driver.mjs';

import {
  typeKeys,
  sleep,
  today,
  until,
  reload,
  ready,
  click,
  clickText,
  type,
  keys,
  ENTER,
  CTRL,
  centre,
  pointer,
  drag,
  contextMenu,
  row,
  tabTitles,
  status,
  newWorkspaceFromStart,
  screenshot,
  withWorkspace,
} from '../lib/sources.mjs';

test('New workspace with an empty name makes the date, then the date with (1), reloading into each', async (t) => {
  const { app } = await withApp(t);
  await ready(app);
  await newWorkspaceFromStart(app);
  const first = await status(app);
  assert.equal(first.workspace, today());
  assert.ok(existsSync(join(first.sourcesRoot, today())));

  await click(app, '.vz-ws-button');
  await clickText(app, 'New workspace…', '.vz-ws-menu');
  await app.waitFor(() => !!document.querySelector('.vz-dialog input'));
  const creates = await app.execute(() => document.querySelector('.vz-dialog .vz-hint').textContent);
  assert.equal(creates, `Creates ${join(first.sourcesRoot, today())}`);
  await app.execute(() => (window.__varzoOldPage = true));
  await keys(app, ENTER);
  await app.waitFor(() => !window.__varzoOldPage && !document.getElementById('varzo-boot') && !!document.querySelector('.vz-files-pane'));
  const second = await status(app);
  assert.equal(second.workspace, `${today()} (1)`);
  assert.ok(existsSync(join(first.sourcesRoot, `${today()} (1)`)));

  // The first is offered in the menu's recent list; the start page is one click away.
  await click(app, '.vz-ws-button');
  // the recent list loads after the menu opens: wait for its rows, not for the empty list
  const recent = await app.waitFor(() => {
    const names = [...document.querySelectorAll('.vz-ws-recent .vz-recent-name')].map((e) => e.textContent);
    return names.length ? names : null;
  });
  assert.deepEqual(recent, [today()]);
  await app.execute(() => (window.__varzoOldPage = true));
  await clickText(app, 'Back to start page', '.vz-ws-menu');
  await app.waitFor(() => !window.__varzoOldPage && !!document.querySelector('.vz-start'));
  assert.equal((await status(app)).workspacePath, null);
});

test('the tree makes dated notes, opens them in tabs, and the editor saves typing to disk', async (t) => {
  const { app, ws } = await withWorkspace(t);
  for (const name of [`${today()}.md`, `${today()} (1).md`]) {
    await clickText(app, 'New note', '.vz-tree-toolbar');
    await app.waitFor(() => document.activeElement?.classList.contains('vz-tree-input'));
    await keys(app, ENTER);
    await until(() => existsSync(join(ws, name)), name);
    await app.waitFor((n) => !!document.querySelector(`.vz-tree-row[data-path="${n}"]`), {}, name);
  }
  // Made from the toolbar, each note takes the active tab; the first is one step back.
  assert.deepEqual(await tabTitles(app), [`${today()} (1)`]);

  await app.waitFor(() => !!document.querySelector('.vz-note-editor .cm-content'));
  await app.execute(() => document.querySelector('.vz-note-editor .cm-content').focus());
  await typeKeys(app, 'Typed in Varzo');
  await until(() => readFileSync(join(ws, `${today()} (1).md`), 'utf8') === 'Typed in Varzo', 'the autosave');

  // A change on disk while the note is open is merged into it when the window looks again.
  writeFileSync(join(ws, `${today()} (1).md`), 'Typed in Varzo\nAdded outside\n');
  await app.execute(() => window.dispatchEvent(new Event('focus')));
  await app.waitFor(
    () => [...document.querySelectorAll('.vz-note-editor .cm-line')].map((l) => l.textContent).join('\n') === 'Typed in Varzo\nAdded outside\n',
  );
});

test('bad names show their refusal and change nothing on disk', async (t) => {
  const { app, ws } = await withWorkspace(t);
  mkdirSync(join(ws, 'Conversations'));
  mkdirSync(join(ws, 'old'));
  await reload(app);
  const before = readdirSync(ws).sort();

  for (const [name, text] of [
    ['a/b', 'A name cannot contain \\ / : * ? " < > | or start or end with a dot.'],
    ['x'.repeat(101), 'Use a shorter name.'],
  ]) {
    await clickText(app, 'New note', '.vz-tree-toolbar');
    await app.waitFor(() => document.activeElement?.classList.contains('vz-tree-input'));
    await type(app, '.vz-tree-input', name);
    await keys(app, ENTER);
    const shown = await app.waitFor(() => document.querySelector('.vz-tree-error')?.textContent);
    assert.equal(shown, text);
    await keys(app, '\uE00C');
  }

  await contextMenu(app, row('Conversations'));
  await clickText(app, 'New note', '.vz-menu');
  await app.waitFor(() => document.activeElement?.classList.contains('vz-tree-input'));
  await type(app, '.vz-tree-input', 'chat');
  await keys(app, ENTER);
  assert.equal(await app.waitFor(() => document.querySelector('.vz-tree-error')?.textContent), 'The Conversations folder holds conversations only.');
  await keys(app, '\uE00C');

  await contextMenu(app, row('old'));
  await clickText(app, 'Rename', '.vz-menu');
  await app.waitFor(() => document.activeElement?.classList.contains('vz-tree-input'));
  await app.execute(() => document.activeElement.select());
  await type(app, '.vz-tree-input', 'Conversations');
  await keys(app, ENTER);
  assert.equal(await app.waitFor(() => document.querySelector('.vz-tree-error')?.textContent), 'The Conversations folder holds conversations only.');
  assert.deepEqual(readdirSync(ws).sort(), before);
  assert.deepEqual(readdirSync(join(ws, 'Conversations')), []);
});

test('renaming a note renames its assets folder and rewrites its links; drags move files and refuse a folder into itself', async (t) => {
  const { app, ws } = await withWorkspace(t);
  mkdirSync(join(ws, 'Plan.assets'));
  writeFileSync(join(ws, 'Plan.assets', 'a.png'), 'png');
  writeFileSync(join(ws, 'Plan.md'), '# Plan\n![](Plan.assets/a.png)\n');
  mkdirSync(join(ws, 'a', 'b'), { recursive: true });
  writeFileSync(join(ws, 'loose.txt'), 'loose');
  await reload(app);

  // The note owns its assets folder: no row of its own, a toggle in the note's row.
  await app.waitFor(() => !!document.querySelector('.vz-tree-row[data-path="Plan.md"] .vz-assets-toggle'));
  assert.equal(await app.execute(() => !!document.querySelector('.vz-tree-row[data-path="Plan.assets"]')), false);
  await contextMenu(app, row('Plan.md'));
  await screenshot(app, 'tree-menu');
  await clickText(app, 'Rename', '.vz-menu');
  await app.waitFor(() => document.activeElement?.classList.contains('vz-tree-input'));
  // The field selects the name up to its extension.
  assert.deepEqual(await app.execute(() => [document.activeElement.selectionStart, document.activeElement.selectionEnd]), [0, 4]);
  await type(app, '.vz-tree-input', 'Plan 2');
  await keys(app, ENTER);
  await until(() => existsSync(join(ws, 'Plan 2.md')) && existsSync(join(ws, 'Plan 2.assets', 'a.png')), 'the renamed note and folder');
  await until(() => readFileSync(join(ws, 'Plan 2.md'), 'utf8') === '# Plan\n![](Plan%202.assets/a.png)\n', 'the rewritten link');
  assert.ok(!existsSync(join(ws, 'Plan.md')) && !existsSync(join(ws, 'Plan.assets')));

  // A file dragged onto a folder moves there.
  await app.waitFor(() => !!document.querySelector('.vz-tree-row[data-path="loose.txt"]'));
  await drag(app, row('loose.txt'), row('a'));
  await until(() => existsSync(join(ws, 'a', 'loose.txt')), 'the moved file');
  assert.ok(!existsSync(join(ws, 'loose.txt')));

  // The moved file is revealed inside its new folder; a folder dragged onto its own subfolder stays.
  await app.waitFor(() => !!document.querySelector('.vz-tree-row[data-path="a/loose.txt"]'));
  await app.waitFor(() => !!document.querySelector('.vz-tree-row[data-path="a/b"]'));
  await drag(app, row('a'), row('a/b'));
  await sleep(500);
  assert.ok(existsSync(join(ws, 'a', 'b')) && !existsSync(join(ws, 'a', 'b', 'a')));
});

test('deleting a note with attachments puts both in the trash', async (t) => {
  const { app, home, ws } = await withWorkspace(t);
  mkdirSync(join(ws, 'Note.assets', 'sub'), { recursive: true });
  writeFileSync(join(ws, 'Note.assets', 'x.png'), 'x');
  writeFileSync(join(ws, 'Note.assets', 'sub', 'y.png'), 'y');
  writeFileSync(join(ws, 'Note.md'), '![](Note.assets/x.png)');
  await reload(app);
  await contextMenu(app, row('Note.md'));
  await clickText(app, 'Delete', '.vz-menu');
  const text = await app.waitFor(() => document.querySelector('.vz-dialog .vz-check')?.textContent);
  assert.equal(text, 'Also delete its attachments (2 files)');
  assert.equal(await app.execute(() => document.querySelector('.vz-dialog h2').textContent), 'Delete “Note.md”?');
  await screenshot(app, 'delete-dialog');
  await clickText(app, 'Delete', '.vz-dialog');
  await until(() => !existsSync(join(ws, 'Note.md')) && !existsSync(join(ws, 'Note.assets')), 'both gone');
  const trash = join(home.env.XDG_DATA_HOME, 'Trash', 'files');
  await until(() => existsSync(trash) && readdirSync(trash).includes('Note.md') && readdirSync(trash).includes('Note.assets'), 'both in the trash');
});

test('five files give four tabs, restored after a reload; tabs tile side by side', async (t) => {
  const { app, ws } = await withWorkspace(t);
  for (const n of ['one', 'two', 'three', 'four', 'five']) writeFileSync(join(ws, `${n}.txt`), n);
  await reload(app);
  await clickText(app, 'one.txt', '.vz-tree');
  for (const n of ['two', 'three', 'four', 'five']) {
    const p = await centre(app, row(`${n}.txt`));
    await app.cmd('POST', '/actions', {
      actions: [
        { type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: CTRL }, { type: 'pause' }, { type: 'pause' }, { type: 'keyUp', value: CTRL }] },
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', x: p.x, y: p.y, duration: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }, { type: 'pause' }],
        },
      ],
    });
    await app.cmd('DELETE', '/actions');
  }
  await app.waitFor(() => document.querySelectorAll('.vz-tab').length === 4 && document.querySelector('.vz-tab[aria-selected="true"] .vz-tab-title').textContent === 'five.txt');
  assert.deepEqual(await tabTitles(app), ['one.txt', 'two.txt', 'three.txt', 'five.txt']);

  await reload(app);
  await app.waitFor(() => document.querySelectorAll('.vz-tab').length === 4);
  assert.deepEqual(await tabTitles(app), ['one.txt', 'two.txt', 'three.txt', 'five.txt']);
  assert.equal(await app.execute(() => document.querySelector('.vz-tab[aria-selected="true"] .vz-tab-title').textContent), 'five.txt');

  await clickText(app, 'Side by side', '.vz-layouts');
  await app.waitFor(() => document.querySelectorAll('.vz-tile').length === 4);
  await screenshot(app, 'tiled-panes');
  await clickText(app, 'Close tab: two.txt', '.vz-tiles');
  await app.waitFor(() => document.querySelectorAll('.vz-tile').length === 3);
  await keys(app, CTRL, 'o');
  await keys(app, CTRL);
});

test('the new-tab menu offers a new note and the recent files, and opens one', async (t) => {
  const { app, ws } = await withWorkspace(t);
  writeFileSync(join(ws, 'alpha.txt'), 'a');
  writeFileSync(join(ws, 'beta.txt'), 'b');
  await reload(app);
  await clickText(app, 'alpha.txt', '.vz-tree');
  await clickText(app, 'beta.txt', '.vz-tree');
  await clickText(app, 'New note, a file or the web', '.vz-tabs-cell');
  await app.waitFor(() => !!document.querySelector('.vz-newtab'));
  const items = await app.waitFor(() => {
    const all = [...document.querySelectorAll('.vz-newtab-item .vz-newtab-title')].map((e) => e.textContent);
    return all.length >= 2 ? all : null;
  });
  assert.deepEqual(items, ['New note', 'alpha.txt']);
  await screenshot(app, 'new-tab-menu');
  await clickText(app, 'alpha.txt', '.vz-newtab');
  await app.waitFor(() => document.querySelectorAll('.vz-tab').length === 2);
  assert.deepEqual(await tabTitles(app), ['beta.txt', 'alpha.txt']);
});

// Runs the program once to leave two workspaces behind (the second one open), then quits it.
async function twoWorkspaces(home) {
  const app = await startApp({ home });
  try {
    await ready(app);
    await newWorkspaceFromStart(app);
    const first = (await status(app)).workspacePath;
    await click(app, '.vz-ws-button');
    await clickText(app, 'New workspace…', '.vz-ws-menu');
    await app.waitFor(() => !!document.querySelector('.vz-dialog input'));
    await app.execute(() => (window.__varzoOldPage = true));
    await keys(app, ENTER);
    await app.waitFor(() => !window.__varzoOldPage && !document.getElementById('varzo-boot') && !!document.querySelector('.vz-files-pane'));
    return { first, second: (await status(app)).workspacePath };
  } finally {
    await app.quit();
  }
}

test('a file argument in a recent workspace switches to it and opens the file', async (t) => {
  const home = makeHome();
  t.after(() => removeHome(home));
  const { first } = await twoWorkspaces(home);
  writeFileSync(join(first, 'given.txt'), 'given');
  const app = await startApp({ home, file: join(first, 'given.txt') });
  t.after(() => app.quit());
  await app.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-tab'), { timeout: 30000 });
  assert.equal((await status(app)).workspacePath, first);
  assert.deepEqual(await tabTitles(app), ['given.txt']);
});

test('an outside file gets the bar, and "Add to workspace" copies it in', async (t) => {
  const home = makeHome();
  t.after(() => removeHome(home));
  const { second } = await twoWorkspaces(home);
  const outside = join(home.env.HOME, 'elsewhere');
  mkdirSync(outside);
  writeFileSync(join(outside, 'letter.txt'), 'Dear reader');
  const app = await startApp({ home, file: join(outside, 'letter.txt') });
  t.after(() => app.quit());
  await app.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-outside-bar'), { timeout: 30000 });
  assert.equal(
    await app.execute(() => document.querySelector('.vz-outside-bar span').textContent),
    'This file is not in the workspace. Changes are saved to the original file.',
  );
  await clickText(app, 'Add to workspace', '.vz-outside-bar');
  // The copy takes its name first and is then written: wait for its whole text.
  await until(() => existsSync(join(second, 'letter.txt')) && readFileSync(join(second, 'letter.txt'), 'utf8') === 'Dear reader', 'the copy');
  await app.waitFor(() => !document.querySelector('.vz-outside-bar') && document.querySelector('.vz-tab[aria-selected="true"]')?.title === 'letter.txt');
});

test('a second launch with a file hands it to the running program, which opens it', async (t) => {
  const home = makeHome();
  t.after(() => removeHome(home));
  const { second } = await twoWorkspaces(home);
  writeFileSync(join(second, 'later.txt'), 'later');
  const app = await startApp({ home, args: ['--single-instance'] });
  t.after(() => app.quit());
  await app.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-files-pane'), { timeout: 30000 });
  const launched = spawn(varzoBinary, [join(second, 'later.txt')], { env: { ...process.env, ...home.env }, stdio: 'ignore' });
  const code = await new Promise((resolve) => launched.on('exit', resolve));
  assert.equal(code, 0);
  await app.waitFor(() => document.querySelector('.vz-tab[aria-selected="true"]')?.title === 'later.txt', { timeout: 20000 });
});
