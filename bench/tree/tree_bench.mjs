// The file tree opening a folder of 10,000 entries in the real program: from the click until
// its 5,000 rows and the "more" row are painted, against the bare `list_tree_folder` call plus
// the same rows as plain DOM, in the same page. Prints one JSON line {treeMs, bareMs, ratio}.
// Usage: VARZO_BINARY=<varzo> node bench/tree/tree_bench.mjs   (under a display)
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { addPageHelpers, answered, createWorkspace, reloadToTreeRow, withProgram } from '../lib/program.mjs';

const ROUNDS = 7;
const result = await withProgram(async (app) => {
  // A workspace holding "big", a folder of 10,000 files; the page reloads into it.
  const ws = await createWorkspace(app);
  mkdirSync(join(ws, 'big'));
  for (let i = 0; i < 10000; i++) writeFileSync(join(ws, 'big', `note ${String(i).padStart(5, '0')}.md`), '');
  await reloadToTreeRow(app, 'big');
  await addPageHelpers(app);

  const measured = await app.executeAsync(async (rounds) => {
    const { painted, inPage, everyFrame, median } = window.__bench;
    const row = () => document.querySelector('.vz-tree-row[data-path="big"]');
    const group = () => document.querySelector('[role="group"][data-drop-dir="big"]');
    const tree = async () => {
      const t0 = performance.now();
      row().click();
      // Like the plain rows: from the moment the rows are in the page to the frame after the next.
      await inPage(() => group()?.querySelectorAll('.vz-tree-row').length === 5000 && !!group().querySelector('.vz-tree-more'));
      await painted();
      const ms = performance.now() - t0;
      row().click();
      await everyFrame(() => !group());
      await painted();
      return ms;
    };
    const bare = async () => {
      const box = document.createElement('div');
      document.querySelector('.vz-tree').append(box);
      const t0 = performance.now();
      const res = await fetch('/__ipc/list_tree_folder', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ dir: 'big', byTime: false }),
      });
      const listing = await res.json();
      // The same row as the tree draws: the indent, the icon and the name.
      const icon = document.querySelector('.vz-tree-row .vz-kind');
      for (const e of listing.entries) {
        const div = document.createElement('div');
        div.className = 'vz-tree-row';
        div.style.paddingLeft = '22px';
        div.append(document.createElement('span'), icon.cloneNode(true));
        const name = document.createElement('span');
        name.className = 'vz-tree-name';
        name.textContent = e.name;
        div.append(name);
        box.append(div);
      }
      const more = document.createElement('div');
      more.textContent = `${listing.more} more`;
      box.append(more);
      await painted();
      const ms = performance.now() - t0;
      box.remove();
      await painted();
      return ms;
    };
    await tree();
    await bare();
    const t = [];
    const b = [];
    for (let i = 0; i < rounds; i++) {
      t.push(await tree());
      b.push(await bare());
    }
    return { treeMs: median(t), bareMs: median(b) };
  }, ROUNDS);
  return answered(measured);
});
const { treeMs, bareMs } = result;
console.log(JSON.stringify({ treeMs, bareMs, ratio: treeMs / bareMs }));
