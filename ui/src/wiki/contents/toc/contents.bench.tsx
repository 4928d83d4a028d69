/**
 * A 5,000-page knowledge base (ten volumes of 500, 15,000 quizzes, 50,000 answers) loaded into the
 * WikiStore and the contents view drawn, against the data layer's raw load of the same rows and
 * bodies (the page index, the active volume's bodies and records, its answers) in the same run.
 * "Drawn" is the first frame (every chapter row and the first sections' pages); the time until
 * all 500 page rows are drawn, frame by frame, is printed beside it.
 * Prints one JSON line and writes bench/contents/results.json. Run with bench/contents/run.sh.
 */
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Profiler, act } from 'react';
import { createRoot } from 'react-dom/client';
import { MemoryRouter } from 'react-router';
import { I18nextProvider } from 'react-i18next';
import { createDesktopHarness } from '../../testing/desktopHarness';
import { sampleNode, T0 } from '../../testing/repositorySuite';
import { ScriptBatch, executeScript } from '../../data/scriptBatch';
import { NODE_STATEMENT, nodeValues, QUIZ_STATEMENT, quizValues, REVIEW_TEMPLATE, reviewValues } from '../../repository/rows';
import { pageFileText } from '../../repository/pageFile';
import { createWiki } from '../../store';
import { memoryStorage } from '../../memory/storage';
import { addWikiTexts } from '../../texts';
import { testTexts } from '../../../frame/testing/render';
import TocPage from './TocPage';

import { bench, describe } from 'vitest';
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const VOLUMES = 10;
const PER = 500;
const ROUNDS = Number(process.env.VARZO_BENCH_ROUNDS ?? 5);
const median = (l: number[]) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)]!;

async function measure(): Promise<void> {
  const h = await createDesktopHarness();
  try {
    const writer = h.window('main');
    const db = await writer.db();
    const trees = Array.from({ length: VOLUMES }, (_, v) => `t_${String(v + 1).padStart(4, '0')}`);
    const nodes = trees.flatMap((tree, v) =>
      Array.from({ length: PER }, (_, i) =>
        sampleNode(`n_${String(v * PER + i + 1).padStart(5, '0')}_bnch`, {
          treeId: tree,
          categoryPath: `Chapter ${i % 12}/Part ${i % 3}`,
          sortOrder: (i + 1) * 1_000_000,
          bodyMd: `# Page ${i}\n\n${'Lorem ipsum dolor sit amet. '.repeat(140)}`,
        }),
      ),
    );
    const batch = new ScriptBatch().add('BEGIN IMMEDIATE');
    for (const [v, id] of trees.entries()) {
      batch.add(`INSERT OR REPLACE INTO trees (id, name, status, created_at, updated_at, archived_at) VALUES ('${id}', 'Volume ${v}', '${v === 0 ? 'active' : 'archived'}', '${T0}', '${T0}', ${v === 0 ? 'NULL' : `'${T0}'`})`);
    }
    batch.addRows(NODE_STATEMENT.template, nodes.map(nodeValues));
    batch.addRows(QUIZ_STATEMENT.template, nodes.flatMap((n) => [0, 1, 2].map((k) => quizValues({ id: `${n.id}_q${k}`, nodeId: n.id, kind: 'truefalse', prompt: 'p', answer: 'true' }, T0))));
    batch.addRows(REVIEW_TEMPLATE, nodes.flatMap((n) => Array.from({ length: 10 }, (_, k) => reviewValues({ nodeId: n.id, quizId: `${n.id}_q${k % 3}`, reviewedAt: T0, correct: k % 3 !== 0 }))));
    batch.add('COMMIT');
    await executeScript(db, batch);
    for (const t of trees) await h.vault.files.mkdir(join(h.vault.wikiRoot, t));
    for (const n of nodes) await h.vault.pages.writeWikiPage(n.treeId, n.id, pageFileText(n));
    const texts = testTexts();
    addWikiTexts(texts);

    const ours: number[] = [];
    const raw: number[] = [];
    const hydrated: number[] = [];
    const full: number[] = [];
    const firstRows: number[] = [];
    for (let r = 0; r < ROUNDS; r++) {
      // The data layer alone: what the store's load reads.
      const w = h.window(`raw-${r}`);
      await w.db();
      let t0 = performance.now();
      const index = await w.loadNodeIndex();
      const active = index.filter((n) => n.treeId === 't_0001').map((n) => n.id);
      const [bodies, records, answers] = await Promise.all([w.loadBodies(active), w.loadNodeRecords(active), w.loadReviewLogFor(active)]);
      raw.push(performance.now() - t0);
      if (index.length !== VOLUMES * PER || bodies.size !== PER || records.quizzes.length !== PER * 3 || answers.length !== PER * 10) {
        throw new Error(`unexpected raw load: ${index.length} ${bodies.size} ${records.quizzes.length} ${answers.length}`);
      }

      // The store loaded and the contents view drawn.
      const repo = h.window(`store-${r}`);
      await repo.db();
      const wiki = createWiki({ repository: repo, storage: memoryStorage(), now: () => Date.parse('2026-07-20T10:00:00.000Z') });
      const el = document.createElement('div');
      document.body.append(el);
      const root = createRoot(el);
      t0 = performance.now();
      await wiki.hydrate();
      hydrated.push(performance.now() - t0);
      // The first commit of the view is its first frame; React stamps it with performance.now().
      let firstCommit = 0;
      let first = 0;
      const onRender = (_id: string, phase: string, _a: number, _b: number, _s: number, commitTime: number) => {
        if (phase !== 'mount' || firstCommit) return;
        firstCommit = commitTime;
        first = el.querySelectorAll('[data-page]').length;
      };
      await act(async () =>
        root.render(
          <I18nextProvider i18n={texts}>
            <MemoryRouter initialEntries={['/toc']}>
              <Profiler id="toc" onRender={onRender}>
                <TocPage wiki={wiki} />
              </Profiler>
            </MemoryRouter>
          </I18nextProvider>,
        ),
      );
      ours.push(firstCommit - t0);
      if (first === 0) throw new Error('the first frame drew no page rows');
      // The remaining sections follow frame by frame.
      while (el.querySelector('.toc-tree')?.getAttribute('data-drawn') !== 'all') {
        await act(async () => new Promise<void>((r) => requestAnimationFrame(() => r())));
      }
      full.push(performance.now() - t0);
      firstRows.push(first);
      const rows = el.querySelectorAll('[data-page]').length;
      if (rows !== PER) throw new Error(`the contents view drew ${rows} page rows`);
      act(() => root.unmount());
      el.remove();
    }
    const result = {
      pages: VOLUMES * PER,
      rounds: ROUNDS,
      storeAndViewMs: Math.round(median(ours)),
      firstRows: median(firstRows),
      allRowsMs: Math.round(median(full)),
      hydrateMs: Math.round(median(hydrated)),
      rawLoadMs: Math.round(median(raw)),
      ratio: Math.round((median(ours) / median(raw)) * 100) / 100,
      allRowsRatio: Math.round((median(full) / median(raw)) * 100) / 100,
    };
    console.log(JSON.stringify(result));
    writeFileSync(join(process.cwd(), '..', 'bench', 'contents', 'results.json'), JSON.stringify(result, null, 2) + '\n');
  } finally {
    await h.dispose();
  }
}

await measure();

describe('contents view', () => {
  bench('measured above', () => {});
});
