/**
 * Restoring a 2,000-page export with 20,000 answers through the journaled replace
 * (`replaceKnowledgeBase`: announce, journal, staged files, one commit script, moves), against
 * the reference of the same rows in one script plus the same page files through
 * `write_wiki_page` (16 at a time, as the restore writes), measured in the same run on the same SQL target and vault.
 * Results are printed as one JSON line and written to bench/restore/results-<target>.json.
 */
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createDesktopHarness } from '../../ui/src/wiki/testing/desktopHarness';
import { sampleNode, T0 } from '../../ui/src/wiki/testing/repositorySuite';
import { ScriptBatch, executeScript } from '../../ui/src/wiki/data/scriptBatch';
import { NODE_STATEMENT, nodeValues, QUIZ_STATEMENT, quizValues, REVIEW_TEMPLATE, reviewValues, TREE_STATEMENT, treeValues } from '../../ui/src/wiki/repository/rows';
import { pageFileText } from '../../ui/src/wiki/repository/pageFile';
import type { KnowledgeBaseExport } from '../../ui/src/wiki/records';
import { FILE_POOL, inPool } from '../../ui/src/wiki/repository/restore';

declare const test: (name: string, fn: () => Promise<void>) => void;

const PAGES = 2000;
const ANSWERS = 20_000;
const ROUNDS = Number(process.env.VARZO_BENCH_ROUNDS ?? 3);

function exportOf(round: number): KnowledgeBaseExport {
  const nodes = Array.from({ length: PAGES }, (_, i) =>
    sampleNode(`n_${String(i + 1).padStart(4, '0')}_r${String(i % 100).padStart(3, '0')}`, {
      bodyMd: `# Page ${i} of round ${round}\n\n${'Lorem ipsum dolor sit amet. '.repeat(40)}`,
      sortOrder: i,
    }),
  );
  const quizzes = nodes.flatMap((n) => [0, 1].map((k) => ({ id: `${n.id}_q${k}`, nodeId: n.id, kind: 'mcq', prompt: 'p', answer: 'a', options: ['a', 'b'] })));
  const reviewLog = Array.from({ length: ANSWERS }, (_, i) => ({ nodeId: nodes[i % PAGES]!.id, quizId: `${nodes[i % PAGES]!.id}_q${i % 2}`, reviewedAt: T0, correct: i % 3 !== 0 }));
  return {
    version: 2, nodes, sources: [], trees: [{ id: 't_0001', name: '', status: 'active', createdAt: T0, updatedAt: T0 }],
    quizzes, reviewLog, tombstones: [], translations: [], annotations: [], dailyStats: [], internalizedEvents: [],
  };
}

const median = (l: number[]) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)]!;

test('restore a 2,000-page export', async () => {
  const h = await createDesktopHarness();
  try {
    const journaled: number[] = [];
    const reference: number[] = [];
    for (let r = 0; r < ROUNDS; r++) {
      // the journaled replace, each round over the previous round's base
      const kb = exportOf(r);
      const repo = h.window(`win-${r}`);
      await repo.loadTrees();
      let t0 = performance.now();
      await repo.replaceKnowledgeBase(kb);
      journaled.push(performance.now() - t0);

      // the reference: the same rows in one script, the same files through write_wiki_page
      const ref = exportOf(r + 100);
      const db = await repo.db();
      t0 = performance.now();
      const b = new ScriptBatch().add('BEGIN IMMEDIATE');
      for (const t of ['quiz', 'review_log', 'nodes', 'trees']) b.add(`DELETE FROM ${t}`);
      b.addRows(TREE_STATEMENT.template, ref.trees.map(treeValues));
      b.addRows(NODE_STATEMENT.template, ref.nodes.map(nodeValues));
      b.addRows(QUIZ_STATEMENT.template, ref.quizzes.map((q) => quizValues(q, T0)));
      b.addRows(REVIEW_TEMPLATE, ref.reviewLog.map(reviewValues));
      b.add('COMMIT');
      await executeScript(db, b);
      await inPool(ref.nodes, FILE_POOL, (n) => h.vault.pages.writeWikiPage('t_0001', n.id, pageFileText(n)));
      reference.push(performance.now() - t0);

      const counts = await db.select<{ n: number; q: number; a: number; runs: number }>(
        'SELECT (SELECT COUNT(*) FROM nodes) AS n, (SELECT COUNT(*) FROM quiz) AS q, (SELECT COUNT(*) FROM review_log) AS a, (SELECT COUNT(*) FROM restore_run) AS runs',
      );
      const c = counts[0]!;
      if (Number(c.n) !== PAGES || Number(c.q) !== PAGES * 2 || Number(c.a) !== ANSWERS || Number(c.runs) !== 0) throw new Error(`unexpected rows: ${JSON.stringify(c)}`);
    }
    const result = {
      target: h.target.name,
      pages: PAGES,
      answers: ANSWERS,
      rounds: ROUNDS,
      journaledMs: Math.round(median(journaled)),
      referenceMs: Math.round(median(reference)),
      ratio: Math.round((median(journaled) / median(reference)) * 100) / 100,
    };
    console.log(JSON.stringify(result));
    writeFileSync(join(__dirname, `results-${h.target.name}.json`), JSON.stringify(result, null, 2) + '\n');
  } finally {
    await h.dispose();
  }
});
