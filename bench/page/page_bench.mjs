// A 6,000-word page with 50 formulas, 10 diagrams and 200 links in a 500-page volume, opened in
// the real program's page view: the time until its text is drawn with every formula, and until
// its last diagram is drawn, against markdown-it with KaTeX over the same text and
// `mermaid.render` of the same diagrams, evaluated in the same page. Prints one JSON line.
// Usage: VARZO_BINARY=<varzo> node bench/page/page_bench.mjs REF_SCRIPT   (under a display)
import { readFileSync } from 'node:fs';
import { openPage, seedPages } from '../../e2e/lib/wiki.mjs';
import { addPageHelpers, answered, withProgram } from '../lib/program.mjs';

const ROUNDS = 5;
const refScript = readFileSync(process.argv[2], 'utf8');

const WORDS = 'memory model review stability retrieval page concept volume chapter answer quiz recall spacing interval'.split(' ');
function bigBody() {
  const diagrams = [];
  const parts = [];
  let words = 0;
  let formulas = 0;
  let links = 0;
  for (let s = 0; s < 20; s++) {
    parts.push(`## Section ${s + 1} of the study`);
    for (let p = 0; p < 6; p++) {
      const line = [];
      for (let w = 0; w < 50; w++) {
        line.push(WORDS[(s * 7 + p * 3 + w) % WORDS.length]);
        words++;
        if (w === 10 && formulas < 50) line.push(`$x_{${formulas}} = \\frac{a_{${formulas++}}}{b + \\sqrt{c}}$`);
        if ((w === 20 || w === 30) && links < 200) line.push(`[source ${links}](https://example.com/${links++})`);
        if (w === 40) line.push(`Concept ${String((s * 6 + p) % 499 + 1).padStart(3, '0')}`);
      }
      parts.push(line.join(' ') + '.');
    }
    while (links < (s + 1) * 10) parts.push(`See [reference ${links}](https://example.com/r/${links++}).`);
    if (s % 2 === 0) {
      const d = `graph TD\n  A${s}[Start ${s}] --> B${s}{Check}\n  B${s} -->|yes| C${s}[Keep]\n  B${s} -->|no| D${s}[Review]\n  D${s} --> E${s}[Recall]\n  E${s} --> A${s}`;
      diagrams.push(d);
      parts.push('```mermaid\n' + d + '\n```');
    }
  }
  return { body: parts.join('\n\n'), diagrams, words, formulas, links };
}

await withProgram(async (app) => {
  const big = bigBody();
  const pages = [{ id: 'n_0500_benc', title: 'The Study', category: 'Bench', summary: 'A long page.', body: big.body }];
  for (let i = 1; i < 500; i++) {
    const n = String(i).padStart(3, '0');
    pages.push({ id: `n_${String(i).padStart(4, '0')}_benc`, title: `Concept ${n}`, category: `Bench/Part ${i % 10}`, summary: `Page ${n}.`, body: `Short page ${n}.` });
  }
  await seedPages(app, pages);
  await openPage(app, 'n_0500_benc');
  await app.cmd('POST', '/execute/sync', { script: refScript, args: [] });
  await addPageHelpers(app);

  const measured = await app.executeAsync(async (rounds, body, diagrams) => {
    const { painted: frame, everyFrame: until, median } = window.__bench;
    const go = (path) => {
      history.pushState({ usr: null, key: String(Math.random()), idx: history.length }, '', path);
      dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
    };
    const page = () => document.querySelector('.vz-node-page[data-node-id="n_0500_benc"] .vz-page');
    const ours = async () => {
      go('/toc');
      await until(() => !page());
      await frame();
      const t0 = performance.now();
      go('/node/n_0500_benc');
      await until(() => page() && page().querySelectorAll('.katex').length >= 50);
      await frame();
      const text = performance.now() - t0;
      await until(() => page().querySelectorAll('figure.md-diagram-drawn, figure.md-diagram-failed').length === diagrams.length);
      await frame();
      return { text, diagrams: performance.now() - t0 - text };
    };
    const { MarkdownIt, katex, mermaid } = window.__varzoBenchRef;
    // The reference text goes on screen over the page, in the same width and text styles.
    const box = document.createElement('div');
    box.className = 'md-body';
    box.style.cssText = 'position:fixed;left:0;top:0;bottom:0;width:780px;overflow:hidden;z-index:50;background:var(--bg)';
    document.body.append(box);
    const refText = async () => {
      const t0 = performance.now();
      const md = new MarkdownIt({ linkify: true });
      let html = md.render(body.replace(/```mermaid[\s\S]*?```/g, ''));
      html = html.replace(/\$([^$]+)\$/g, (_m, tex) => katex.renderToString(tex, { throwOnError: false }));
      box.innerHTML = html;
      void box.offsetHeight;
      await frame();
      const ms = performance.now() - t0;
      box.textContent = '';
      return ms;
    };
    mermaid.initialize({ startOnLoad: false, securityLevel: 'strict', htmlLabels: false, flowchart: { htmlLabels: false } });
    let counter = 0;
    const refDiagrams = async () => {
      const t0 = performance.now();
      for (const d of diagrams) {
        const { svg } = await mermaid.render(`bench-ref-${++counter}`, d);
        const img = document.createElement('img');
        img.src = 'data:image/svg+xml;base64,' + btoa(unescape(encodeURIComponent(svg)));
        box.append(img);
      }
      await frame();
      const ms = performance.now() - t0;
      box.textContent = '';
      return ms;
    };
    await ours();
    await refText();
    await refDiagrams();
    const runs = { oursText: [], oursDiagrams: [], refText: [], refDiagrams: [] };
    for (let i = 0; i < rounds; i++) {
      const o = await ours();
      runs.oursText.push(o.text);
      runs.oursDiagrams.push(o.diagrams);
      runs.refText.push(await refText());
      runs.refDiagrams.push(await refDiagrams());
    }
    return Object.fromEntries(Object.entries(runs).map(([k, v]) => [k, median(v)]));
  }, ROUNDS, big.body, big.diagrams);
  const r = answered(measured);
  console.log(JSON.stringify({
    words: big.words, formulas: big.formulas, diagrams: big.diagrams.length, links: big.links, ...r,
    textRatio: r.oursText / r.refText, diagramRatio: r.oursDiagrams / r.refDiagrams,
  }));
});
