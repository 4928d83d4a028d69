// The notes benchmarks in the real program, each against a reference measured in the same page:
//  1. a 10 MB document in the live Markdown editor against a bare CodeMirror editor with the
//     Markdown language: mounting, then 200 keystrokes in the middle, keydown to the next frame;
//  2. opening a 2,097,152-byte note from the tree until its first lines are painted, against the
//     bare editor fed by the same read;
//  3. read mode of a note against bare markdown-it with DOMPurify over the same read.
// Prints one JSON line. Usage: VARZO_BINARY=<varzo> node bench/notes/notes_bench.mjs (under a display)
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { addPageHelpers, answered, createWorkspace, reloadToTreeRow, withProgram } from '../lib/program.mjs';
import { markdown } from './documents.mjs';

const ROUNDS = 5;
/** Openings of each kind: a median of nine holds on a busy machine. */
const OPENS = 9;
const KEYS = 200;
const here = fileURLToPath(new URL('.', import.meta.url));

const times = await withProgram(
  async (app) => {
    const ws = await createWorkspace(app, { 'varzo.desktop.markdownMode': 'edit' });
    const big = markdown(10 * 1024 * 1024);
    writeFileSync(join(ws, 'big.md'), big);
    writeFileSync(join(ws, 'two.md'), markdown(2_097_152));
    writeFileSync(join(ws, 'read.md'), markdown(400_000));
    await reloadToTreeRow(app, 'read.md');
    await addPageHelpers(app);
    // The benchmark's script runs in the page as a script of the session, beside the program's own.
    await app.cmd('POST', '/execute/sync', { script: readFileSync(join(here, 'dist', 'bench.js'), 'utf8'), args: [] });

    // Each part, and each round of the editor's, runs in a call of its own, so that a busy machine
    // keeps every call within the driver's answer time; the page, with what it has loaded, stays
    // from one call to the next. The calls answer the times; the medians are taken here.
    const part = (which, round) =>
      app.executeAsync(
        async (which, round, rounds, keys, bigText) => {
          const b = window.__notesBench;
          const { painted, inPage: until } = window.__bench;
          const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
          const host = (cls) => {
            const el = document.createElement('div');
            el.className = cls;
            el.style.cssText = 'position:fixed;left:300px;top:60px;width:800px;height:700px;overflow:auto;z-index:9999;background:var(--surface)';
            document.body.append(el);
            return el;
          };
          const tab = () => document.querySelector('.vz-tab-close');
          const closeTabs = async () => {
            while (tab()) {
              tab().click();
              await painted();
            }
          };
          const openFromTree = async (path, ready) => {
            await closeTabs();
            const t0 = performance.now();
            document.querySelector(`.vz-tree-row[data-path="${path}"]`).click();
            await until(ready);
            await painted();
            return performance.now() - t0;
          };

          if (which === 'editor') {
            // 1. Mounting a 10 MB document and typing in its middle.
            if (bigText !== null) window.__notesBenchText = bigText;
            const text = window.__notesBenchText;
            const editor = async (kind) => {
              const el = host(kind === 'live' ? 'cm-live' : '');
              const t0 = performance.now();
              const view = b[kind](text, el);
              await painted();
              const mount = performance.now() - t0;
              const at = Math.floor(view.state.doc.length / 2);
              view.focus();
              view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
              await painted();
              const lat = [];
              for (let i = 0; i < keys; i++) {
                const pos = view.state.selection.main.head;
                const k0 = performance.now();
                view.dispatch({ changes: { from: pos, insert: 'a' }, selection: { anchor: pos + 1 }, userEvent: 'input.type', scrollIntoView: true });
                await frame();
                lat.push(performance.now() - k0);
              }
              view.destroy();
              el.remove();
              await painted();
              return { mount, lat };
            };
            if (round === 0) {
              // Load the note pane (and its styles) and both editors once before measuring.
              await openFromTree('read.md', () => !!document.querySelector('.vz-note-editor .cm-line'));
              await editor('bare');
            }
            const live = await editor('live');
            const bare = await editor('bare');
            return { mountLive: [live.mount], mountBare: [bare.mount], keyLive: live.lat, keyBare: bare.lat };
          }

          if (which === 'open') {
            // 2. Opening a 2 MiB note from the tree, against the bare editor fed by the same read.
            const open = { pane: [], bare: [] };
            for (let i = 0; i < rounds; i++) {
              open.pane.push(await openFromTree('two.md', () => !!document.querySelector('.vz-note-editor .cm-line')));
              await closeTabs();
              const el = host('');
              const t0 = performance.now();
              const text = await b.read('two.md');
              const view = b.bare(text, el);
              await painted();
              open.bare.push(performance.now() - t0);
              view.destroy();
              el.remove();
              // The pane's next opening starts, as the bare editor's did, on a painted page.
              await painted();
            }
            return { openPane: open.pane, openBare: open.bare };
          }

          // 3. Read mode against bare markdown-it with DOMPurify.
          localStorage.setItem('varzo.desktop.markdownMode', 'read');
          const read = { pane: [], bare: [] };
          for (let i = 0; i < rounds; i++) {
            read.pane.push(await openFromTree('read.md', () => document.querySelectorAll('.vz-note-read [data-src]').length > 100));
            await closeTabs();
            const el = host('md-body');
            const t0 = performance.now();
            const text = await b.read('read.md');
            b.bareRender(text, el);
            await painted();
            read.bare.push(performance.now() - t0);
            el.remove();
            await painted();
          }
          localStorage.setItem('varzo.desktop.markdownMode', 'edit');
          return { readPane: read.pane, readBare: read.bare };
        },
        which,
        round,
        which === 'editor' ? ROUNDS : OPENS,
        KEYS,
        which === 'editor' && round === 0 ? big : null,
      );
    const times = {};
    const calls = [...Array.from({ length: ROUNDS }, (_, i) => ['editor', i]), ['open', 0], ['read', 0]];
    for (const [which, round] of calls) {
      for (const [name, xs] of Object.entries(answered(await part(which, round)))) (times[name] ??= []).push(...xs);
    }
    return times;
  },
  { scriptMs: 900_000 },
);
const sorted = (xs) => [...xs].sort((x, y) => x - y);
const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
const p95 = (xs) => sorted(xs)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];
console.log(
  JSON.stringify({
    mountLive: median(times.mountLive),
    mountBare: median(times.mountBare),
    keyLive50: median(times.keyLive),
    keyBare50: median(times.keyBare),
    keyLive95: p95(times.keyLive),
    keyBare95: p95(times.keyBare),
    openPane: median(times.openPane),
    openBare: median(times.openBare),
    readPane: median(times.readPane),
    readBare: median(times.readBare),
  }),
);
