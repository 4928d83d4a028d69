// Drawings in the real program: a rectangle drawn on the whiteboard is saved into the file, and
// an outside edit made while drawing ends in the file's history while the own scene is written.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { click, ipc, keys, pointer, reload, row, screenshot, until, withWorkspace } from '../lib/sources.mjs';

const DB = 'sqlite:varzo.db';
const CANVAS = '.vz-drawing-pane canvas.interactive';

async function versions(app, path) {
  await ipc(app, 'plugin:sql|load', { db: DB });
  return ipc(app, 'plugin:sql|select', { db: DB, query: 'SELECT content FROM file_version WHERE path = $1 ORDER BY created_at DESC, id DESC', values: [path] });
}

const shapes = (text) => {
  try {
    return JSON.parse(text).elements.filter((e) => !e.isDeleted).map((e) => e.type);
  } catch {
    return null;
  }
};

// Draws a rectangle with the toolbar's tool and a drag across the canvas.
async function rectangle(app, from, to) {
  const box = await app.execute((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top) };
  }, CANVAS);
  // The tool is a hidden radio input inside its button.
  await app.execute(() => document.querySelector('.vz-drawing-pane [data-testid="toolbar-rectangle"]').click());
  await pointer(app, [
    { type: 'pointerMove', x: box.x + from.x, y: box.y + from.y, duration: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', x: box.x + (from.x + to.x) / 2, y: box.y + (from.y + to.y) / 2, duration: 80 },
    { type: 'pointerMove', x: box.x + to.x, y: box.y + to.y, duration: 80 },
    { type: 'pointerUp', button: 0 },
  ]);
}

test('a drawn rectangle is saved, and an outside edit while drawing goes to the history', async (t) => {
  const { app, ws } = await withWorkspace(t);
  const file = join(ws, 'sketch.excalidraw');
  writeFileSync(file, '');
  writeFileSync(join(ws, 'odd.excalidraw'), '{}');
  await reload(app);
  await click(app, row('sketch.excalidraw'));
  await app.waitFor((s) => !!document.querySelector(s), { timeout: 30000 }, CANVAS);

  await rectangle(app, { x: 520, y: 260 }, { x: 720, y: 400 });
  await until(() => JSON.stringify(shapes(readFileSync(file, 'utf8'))) === '["rectangle"]', 'the rectangle in the file', 20000);
  const saved = JSON.parse(readFileSync(file, 'utf8'));
  assert.equal(saved.type, 'excalidraw');
  await app.waitFor(() => document.querySelector('.vz-drawing-pane[data-edited]') !== null);
  await screenshot(app, 'drawing');

  // The component's context menu shows as the program's: grouped, deleting last.
  const menu = await app.executeAsync(async (s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    document.querySelector(s).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: r.left + 620, clientY: r.top + 330 }));
    for (let i = 0; i < 100 && !document.querySelector('.vz-menu'); i++) await new Promise((ok) => requestAnimationFrame(ok));
    return [...document.querySelectorAll('.vz-menu > [role^="menuitem"], .vz-menu > .vz-menu-sub > [role="menuitem"]')].map((e) => e.textContent.replace('›', '').trim());
  }, CANVAS);
  assert.equal(menu.error, undefined);
  assert.ok(menu.value.includes('Arrange'), `the arrange group: ${JSON.stringify(menu.value)}`);
  assert.match(menu.value.at(-1), /^Delete/);
  await keys(app, '\uE00C');

  // Another program writes the file while the user draws a second shape.
  const theirs = JSON.stringify({ type: 'excalidraw', version: 2, elements: [{ id: 'outside1', type: 'ellipse', x: 0, y: 0, width: 50, height: 50, version: 1, versionNonce: 1, isDeleted: false }], appState: {}, files: {} });
  writeFileSync(file, theirs);
  await rectangle(app, { x: 800, y: 260 }, { x: 940, y: 380 });
  await until(() => JSON.stringify(shapes(readFileSync(file, 'utf8'))) === '["rectangle","rectangle"]', 'the own scene written over the outside edit', 20000);
  const kept = (await versions(app, 'sketch.excalidraw')).map((v) => v.content);
  assert.ok(kept.includes(theirs), 'the outside version is in the history');

  // A file that is no drawing says so.
  await click(app, row('odd.excalidraw'));
  const text = await app.waitFor(() => document.querySelector('.vz-drawing-pane [role="alert"]')?.textContent ?? null);
  assert.equal(text, 'This file is not a drawing Varzo can open.');
});
