// Where the time of opening a 2,097,152-byte note goes, the note pane against the bare editor fed
// by the same read, in turns in one page (as bench/notes does): when the pane's shell is in the
// page, when the read answers, when the first lines are in the page, the first frame after them
// and the painted one; the native calls made during an opening; and what laying out each side's
// first screen costs on its own (its drawn lines copied into a fixed box and laid out at once:
// as drawn, without the elements that draw nothing (widget buffers and hidden marks), as plain
// text). Medians in ms. Figures for finding work, not a goal: the goal is bench/notes/run.sh.
// Usage: node bench/notes/build.mjs && VARZO_BINARY=<varzo> scripts/with-display node bench/notes/profile.mjs [rounds [traced]]
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { addPageHelpers, answered, createWorkspace, reloadToTreeRow, withProgram } from '../lib/program.mjs';
import { markdown } from './documents.mjs';

const rounds = Number(process.argv[2] ?? 15);
/** Openings of each side traced after the timed ones, their timelines printed. */
const traces = Number(process.argv[3] ?? 0);
const here = fileURLToPath(new URL('.', import.meta.url));

const result = await withProgram(
  async (app) => {
    const ws = await createWorkspace(app, { 'varzo.desktop.markdownMode': 'edit' });
    writeFileSync(join(ws, 'two.md'), markdown(2_097_152));
    await reloadToTreeRow(app, 'two.md');
    await addPageHelpers(app);
    await app.cmd('POST', '/execute/sync', { script: readFileSync(join(here, 'dist', 'bench.js'), 'utf8'), args: [] });
    return answered(
      await app.executeAsync(async (rounds, traces) => {
        const b = window.__notesBench;
        const { painted, median } = window.__bench;
        const calls = [];
        // Native calls, as the transport makes them over the page's channel.
        const channel = window.__varzo_ipc;
        if (channel)
          window.__varzo_ipc = (cmd, ...rest) => {
            const call = { cmd, start: performance.now(), end: null };
            calls.push(call);
            const answer = channel(cmd, ...rest);
            Promise.resolve(answer).finally(() => (call.end = performance.now()));
            return answer;
          };
        // What runs between a click and the painted lines: each animation-frame and timer
        // callback with its start and length, each task posted on a message port (the React
        // scheduler's), each batch of changes to the page, and the marks the page set.
        const trace = () => {
          const log = [];
          const t0 = performance.now();
          const where = () => {
            const line = (new Error().stack ?? '').split('\n').slice(2).find((l) => !l.includes('__notesTrace')) ?? '';
            return line.replace(/^.*\/assets\//, '').replace(/\?[^:]*/, '').slice(0, 60);
          };
          const saved = { raf: window.requestAnimationFrame, timeout: window.setTimeout, post: MessagePort.prototype.postMessage };
          const wrap = (kind, fn) => {
            const from = where();
            const asked = performance.now() - t0;
            return function __notesTrace(...args) {
              const start = performance.now();
              try {
                return fn.apply(this, args);
              } finally {
                log.push({ kind, from, asked, at: start - t0, ms: performance.now() - start });
              }
            };
          };
          window.requestAnimationFrame = (cb) => saved.raf.call(window, wrap('frame', cb));
          window.setTimeout = (cb, ms, ...rest) => saved.timeout.call(window, typeof cb === 'function' ? wrap(`timer ${ms ?? 0}`, cb) : cb, ms, ...rest);
          MessagePort.prototype.postMessage = function (...args) {
            log.push({ kind: 'post', from: where(), at: performance.now() - t0, ms: 0 });
            return saved.post.apply(this, args);
          };
          const seen = new MutationObserver((records) => log.push({ kind: `changes ${records.length}`, from: '', at: performance.now() - t0, ms: 0 }));
          seen.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
          performance.clearMarks();
          return () => {
            window.requestAnimationFrame = saved.raf;
            window.setTimeout = saved.timeout;
            MessagePort.prototype.postMessage = saved.post;
            seen.disconnect();
            for (const m of performance.getEntriesByType('mark')) log.push({ kind: `mark ${m.name}`, from: '', at: m.startTime - t0, ms: 0 });
            return log.sort((a, b) => a.at - b.at);
          };
        };
        const frames = async (at) => {
          await new Promise((r) => requestAnimationFrame(r));
          at.frame = performance.now();
          await new Promise((r) => requestAnimationFrame(r));
          at.painted = performance.now();
        };
        /** Times from t0 at which each check first held, watched on every change to the page. */
        const watch = (t0, checks) =>
          new Promise((resolve) => {
            const at = {};
            const look = () => {
              for (const [name, check] of Object.entries(checks)) if (at[name] === undefined && check()) at[name] = performance.now() - t0;
              if (Object.keys(at).length === Object.keys(checks).length) {
                seen.disconnect();
                resolve(at);
              }
            };
            const seen = new MutationObserver(look);
            seen.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
            look();
          });
        const tab = () => document.querySelector('.vz-tab-close');
        const closeTabs = async () => {
          while (tab()) {
            tab().click();
            await painted();
          }
        };
        const host = (width, height) => {
          const el = document.createElement('div');
          el.style.cssText = `position:fixed;left:300px;top:60px;width:${width}px;height:${height}px;overflow:auto;z-index:9999;background:var(--surface)`;
          document.body.append(el);
          return el;
        };
        const openPane = async (traced = false) => {
          await closeTabs();
          calls.length = 0;
          const stop = traced ? trace() : null;
          const t0 = performance.now();
          const seen = watch(t0, {
            shell: () => !!document.querySelector('.vz-note-pane'),
            lines: () => !!document.querySelector('.vz-note-editor .cm-line'),
          });
          document.querySelector('.vz-tree-row[data-path="two.md"]').click();
          const at = await seen;
          const times = {};
          await frames(times);
          if (stop) return stop();
          const read = calls.find((c) => c.cmd === 'read_workspace_file');
          return {
            shell: at.shell,
            read: read?.end == null ? NaN : read.end - t0,
            lines: at.lines,
            frame: times.frame - t0,
            painted: times.painted - t0,
            calls: calls.map((c) => c.cmd),
          };
        };
        const openBare = async (traced = false) => {
          await closeTabs();
          const el = host(800, 700);
          const stop = traced ? trace() : null;
          const t0 = performance.now();
          const text = await b.read('two.md');
          const read = performance.now() - t0;
          const view = b.bare(text, el);
          const lines = performance.now() - t0;
          const times = {};
          await frames(times);
          const log = stop?.();
          view.destroy();
          el.remove();
          await painted();
          if (log) return log;
          return { read, lines, frame: times.frame - t0, painted: times.painted - t0 };
        };
        /** Lays out a copy of drawn lines in a fixed box, `shape` applied to it first. */
        const layout = async (editor, width, shape) => {
          const times = [];
          for (let i = 0; i < 9; i++) {
            const box = host(width, 900);
            box.style.visibility = 'hidden';
            const copy = editor.cloneNode(true);
            shape(copy);
            await painted();
            const t0 = performance.now();
            box.append(copy);
            void box.offsetHeight;
            times.push(performance.now() - t0);
            box.remove();
          }
          return median(times);
        };
        const drawNothing = '.cm-content img.cm-widgetBuffer, .cm-content span[contenteditable="false"]:not([class]):empty';
        const asIs = () => {};
        const dropEmpty = (el) => el.querySelectorAll(drawNothing).forEach((e) => e.remove());
        const plain = (el) => el.querySelectorAll('.cm-line').forEach((line) => (line.textContent = line.textContent));

        await openPane();
        await openBare();
        const pane = [];
        const ref = [];
        for (let i = 0; i < rounds; i++) {
          pane.push(await openPane());
          ref.push(await openBare());
        }
        const timelines = [];
        for (let i = 0; i < traces; i++) timelines.push({ pane: await openPane(true), bare: await openBare(true) });
        const stages = (list) => Object.fromEntries(Object.keys(list[0]).filter((k) => k !== 'calls').map((k) => [k, median(list.map((r) => r[k]))]));

        // The first screens, drawn again: the pane's last opening and a bare editor on the same read.
        await openPane();
        const editor = document.querySelector('.vz-note-editor');
        const width = editor.getBoundingClientRect().width;
        const elements = (el) => el.querySelector('.cm-content').querySelectorAll('*').length;
        const paneLayout = {
          elements: elements(editor),
          drawingNothing: editor.querySelectorAll(drawNothing).length,
          lines: editor.querySelectorAll('.cm-line').length,
          asDrawn: await layout(editor, width, asIs),
          withoutEmpty: await layout(editor, width, dropEmpty),
          plainText: await layout(editor, width, plain),
        };
        await closeTabs();
        const el = host(800, 700);
        const view = b.bare(await b.read('two.md'), el);
        await painted();
        const bareLayout = { elements: elements(el), lines: el.querySelectorAll('.cm-line').length, asDrawn: await layout(el.querySelector('.cm-editor'), 800, asIs) };
        view.destroy();
        el.remove();
        return { pane: stages(pane), bare: stages(ref), calls: [...new Set(pane.flatMap((r) => r.calls))], paneLayout, bareLayout, timelines };
      }, rounds, traces),
    );
  },
  { scriptMs: 900_000 },
);

const row = (o) => Object.entries(o).map(([k, v]) => `${k} ${typeof v === 'number' ? v.toFixed(0) : v}`).join(', ');
console.log(`opening, ms from the tree click (median of ${rounds}): pane ${row(result.pane)}`);
console.log(`bare editor, ms from its read: ${row(result.bare)}`);
console.log(`native calls during the pane's openings: ${result.calls.join(', ')}`);
console.log(`first screen laid out alone, pane: ${row(result.paneLayout)}`);
console.log(`first screen laid out alone, bare editor: ${row(result.bareLayout)}`);
for (const [i, t] of result.timelines.entries()) {
  for (const side of ['pane', 'bare']) {
    const log = t[side];
    const count = (k) => log.filter((e) => e.kind.startsWith(k)).length;
    console.log(`traced opening ${i + 1}, ${side}: ${count('frame')} frame callbacks, ${count('timer')} timers, ${count('post')} posted tasks, ${count('changes')} batches of changes`);
    for (const e of log) console.log(`  ${e.at.toFixed(1).padStart(7)} ${e.kind}${e.ms >= 0.05 ? ` ${e.ms.toFixed(1)} ms` : ''}${e.asked !== undefined ? ` (asked at ${e.asked.toFixed(1)})` : ''} ${e.from}`);
  }
}
