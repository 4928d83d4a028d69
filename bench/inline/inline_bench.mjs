// A long wiki page drawn in the real program's page view with 200 highlights, against the same
// page without them, alternated in the same run; each timed from navigation until its last
// block is drawn (and, with highlights, every mark is in). Prints one JSON line.
// Usage: VARZO_BINARY=<varzo> node bench/inline/inline_bench.mjs   (under a display)
import { seedPages, sql, T0 } from '../../e2e/lib/wiki.mjs';
import { addPageHelpers, answered, withProgram } from '../lib/program.mjs';

const ROUNDS = 7;
const HIGHLIGHTS = 200;
const WORDS = 'memory model review stability retrieval page concept volume chapter answer quiz recall spacing interval'.split(' ');

function longBody() {
  const parts = [];
  let n = 0;
  for (let s = 0; s < 30; s++) {
    parts.push(`## Section ${s + 1} of the study`);
    for (let p = 0; p < 7; p++) {
      const line = [];
      for (let w = 0; w < 45; w++) {
        line.push(WORDS[(s * 7 + p * 3 + w) % WORDS.length]);
        if (w === 20) line.push(`point ${n++} of the study`);
        if (w === 30) line.push('**bold words**');
      }
      parts.push(line.join(' ') + '.');
    }
  }
  return { body: parts.join('\n\n'), points: n };
}

const r = await withProgram(async (app) => {
  const { body, points } = longBody();
  const marked = 'n_0001_benc';
  const plain = 'n_0002_benc';
  await seedPages(app, [
    { id: marked, title: 'Marked Study', category: 'Bench', summary: '', body },
    { id: plain, title: 'Plain Study', category: 'Bench', summary: '', body },
  ]);
  for (let i = 0; i < HIGHLIGHTS; i++) {
    const k = Math.floor((i * points) / HIGHLIGHTS);
    await sql(app, 'INSERT INTO annotations (id, node_id, quote, prefix, suffix, note, color, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $8)', [
      `bench-${i}`, marked, `point ${k} of the study`, '', '', i % 3 === 0 ? 'a note' : '', ['powder', 'sage', 'sand', 'blush'][i % 4], T0,
    ]);
  }
  // Load the wiki with the rows above, then start from the contents.
  await app.execute(() => {
    window.__varzoOldPage = true;
    history.replaceState(null, '', '/toc');
    location.reload();
  });
  await app.waitFor(() => !window.__varzoOldPage && !document.getElementById('varzo-boot') && !!document.querySelector('.vz-rail'), { timeout: 30000 });
  await addPageHelpers(app);

  const measured = await app.executeAsync(async (rounds, marked, plain, highlights) => {
    const { painted, median } = window.__bench;
    const until = (ready, what = 'the page') => new Promise((resolve, reject) => {
      const end = performance.now() + 60_000;
      const check = () => (ready() ? resolve() : performance.now() > end ? reject(new Error(`never drawn: ${what}`)) : requestAnimationFrame(check));
      check();
    });
    const go = (path) => {
      history.pushState({ usr: null, key: String(Math.random()), idx: history.length }, '', path);
      dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
    };
    const page = (id) => document.querySelector(`.vz-node-page[data-node-id="${id}"] .vz-page`);
    // Every block of the page has drawn its text.
    const drawn = (id) => {
      const p = page(id);
      if (!p) return false;
      const blocks = p.querySelectorAll('.md-body');
      return blocks.length >= 30 && [...blocks].every((b) => b.firstElementChild);
    };
    const open = async (id, marks) => {
      go('/toc');
      await until(() => !document.querySelector('.vz-node-page'));
      await painted();
      const t0 = performance.now();
      go(`/node/${id}`);
      await until(() => drawn(id) && page(id).querySelectorAll('mark.varzo-annot').length === marks, `${id} with ${marks} marks`);
      await painted();
      return performance.now() - t0;
    };
    await open(marked, highlights);
    await open(plain, 0);
    const runs = { marked: [], plain: [] };
    for (let i = 0; i < rounds; i++) {
      runs.marked.push(await open(marked, highlights));
      runs.plain.push(await open(plain, 0));
    }
    return { marked: median(runs.marked), plain: median(runs.plain) };
  }, ROUNDS, marked, plain, HIGHLIGHTS);
  return answered(measured);
});
console.log(JSON.stringify({ highlights: HIGHLIGHTS, ...r, ratio: r.marked / r.plain }));
