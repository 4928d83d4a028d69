/**
 * Loading a 500-page volume through DesktopRepository: the page index, every body and the
 * page records (quizzes, language versions, highlights, review log), as a window's hydrate does.
 *
 * SQL target: the better-sqlite3 stand-in by default; set VARZO_SQL_PLUGIN_MODULE (see
 * ui/src/shared/testing/sqlTarget.ts) to run the same load against the native SQL plug-in.
 * Results are printed as one JSON line and written to bench/wiki-data/results-<target>.json.
 */
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createDesktopHarness } from '../../ui/src/wiki/testing/desktopHarness';
import { sampleNode, T0 } from '../../ui/src/wiki/testing/repositorySuite';
import { ScriptBatch, executeScript } from '../../ui/src/wiki/data/scriptBatch';
import { NODE_STATEMENT, nodeValues, QUIZ_STATEMENT, quizValues, REVIEW_TEMPLATE, reviewValues } from '../../ui/src/wiki/repository/rows';
import { pageFileText } from '../../ui/src/wiki/repository/pageFile';

declare const test: (name: string, fn: () => Promise<void>) => void;

const PAGES = 500;
const ROUNDS = Number(process.env.VARZO_BENCH_ROUNDS ?? 10);

test('load a 500-page volume', async () => {
  const h = await createDesktopHarness();
  try {
    const writer = h.window('main');
    const db = await writer.db();
    // seed: rows in one script, files through the page-file command
    const nodes = Array.from({ length: PAGES }, (_, i) =>
      sampleNode(`n_${String(i + 1).padStart(4, '0')}_ab${String(i % 100).padStart(2, '0')}`, {
        bodyMd: `# Page ${i}\n\n${'Lorem ipsum dolor sit amet. '.repeat(60)}`,
        tags: ['bench', `t${i % 7}`],
      }),
    );
    const batch = new ScriptBatch().add('BEGIN IMMEDIATE');
    batch.addRows(NODE_STATEMENT.template, nodes.map(nodeValues));
    batch.addRows(QUIZ_STATEMENT.template, nodes.flatMap((n) => [0, 1, 2].map((k) => quizValues({ id: `${n.id}_q${k}`, nodeId: n.id, kind: 'mcq', prompt: 'p', answer: 'a', options: ['a', 'b', 'c'] }, T0))));
    batch.addRows(REVIEW_TEMPLATE, nodes.flatMap((n) => [0, 1, 2, 3].map((k) => reviewValues({ nodeId: n.id, quizId: `${n.id}_q${k % 3}`, reviewedAt: T0, correct: k % 2 === 0 }))));
    batch.add('COMMIT');
    await executeScript(db, batch);
    const { files, pages } = h.vault;
    await files.mkdir(join(h.vault.wikiRoot, 't_0001'));
    for (const n of nodes) await pages.writeWikiPage('t_0001', n.id, pageFileText(n));

    const times: number[] = [];
    for (let r = 0; r < ROUNDS; r++) {
      const w = h.window(`win-${r}`);
      const t0 = performance.now();
      const index = await w.loadNodeIndex();
      const [bodies, quizzes, translations, annotations, review] = await Promise.all([
        w.loadBodies(index.map((n) => n.id)),
        w.loadQuizzes(),
        w.loadTranslations(),
        w.loadAnnotations(),
        w.loadReviewLog(),
      ]);
      times.push(performance.now() - t0);
      if (index.length !== PAGES || bodies.size !== PAGES || quizzes.length !== PAGES * 3 || review.length !== PAGES * 4) {
        throw new Error(`unexpected load: ${index.length} ${bodies.size} ${quizzes.length} ${translations.length} ${annotations.length} ${review.length}`);
      }
    }
    const sorted = [...times].sort((a, b) => a - b);
    const result = {
      target: h.target.name,
      pages: PAGES,
      rounds: ROUNDS,
      firstMs: Math.round(times[0]! * 10) / 10, // includes the window's opening (schema check, vault status)
      medianMs: Math.round(sorted[Math.floor(sorted.length / 2)]! * 10) / 10,
      maxMs: Math.round(sorted.at(-1)! * 10) / 10,
    };
    console.log(JSON.stringify(result));
    writeFileSync(join(__dirname, `results-${h.target.name}.json`), JSON.stringify(result, null, 2) + '\n');
  } finally {
    await h.dispose();
  }
});
