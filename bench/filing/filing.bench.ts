/**
 * Filing through the store against the same writes done directly, in the same run:
 *   - a 200-page item with 3 quizzes per page through `commitIngest` ("Add to wiki"),
 *   - a 200-operation changeset accepted through `applyChangeset`,
 * each timed until every row and page file is written; the reference writes the same rows in one
 * script and the same files through `write_wiki_page`. Printed as one JSON line and written to
 * bench/filing/results-<target>.json.
 */
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createDesktopHarness } from '../../ui/src/wiki/testing/desktopHarness';
import { ScriptBatch, executeScript } from '../../ui/src/wiki/data/scriptBatch';
import { NODE_STATEMENT, nodeValues, QUIZ_STATEMENT, quizValues } from '../../ui/src/wiki/repository/rows';
import { pageFileText } from '../../ui/src/wiki/repository/pageFile';
import { memoryStorage } from '../../ui/src/wiki/memory/storage';
import { createWiki } from '../../ui/src/wiki/store';
import { candidatesFromPayload } from './payloads';

declare const test: (name: string, fn: () => Promise<void>) => void;

const PAGES = 200;
const ROUNDS = Number(process.env.VARZO_BENCH_ROUNDS ?? 3);
const quiet = { error() {}, warn() {} };
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

test('filing 200 pages and accepting 200 changes', async () => {
  const filing: number[] = [];
  const filingRef: number[] = [];
  const changes: number[] = [];
  const changesRef: number[] = [];
  let target = '';
  for (let round = 0; round < ROUNDS; round++) {
    const h = await createDesktopHarness();
    target = h.target.name;
    try {
      const repo = h.window('main');
      const wiki = createWiki({ repository: repo, storage: memoryStorage(), log: quiet });
      await wiki.hydrate();
      const { candidates, item } = candidatesFromPayload(PAGES, round);
      let t0 = performance.now();
      const r = await wiki.commitIngest(candidates, { title: 'Bench', summary: 'A bench run.' }, item);
      await repo.idle?.();
      filing.push(performance.now() - t0);
      if (r.persisted.length !== PAGES) throw new Error(`filed ${r.persisted.length}`);

      const ops = r.persisted.map((e) => ({ kind: 'update_page', target: { id: e.page.id }, body_md: `${e.page.bodyMd}\n\nOne more paragraph.` }));
      const cs = { id: 'local_agent_bench', source: 'claude', createdAt: new Date().toISOString(), payload: { type: 'changeset', ops } };
      t0 = performance.now();
      const c = await wiki.applyChangeset(cs);
      await repo.idle?.();
      changes.push(performance.now() - t0);
      if (c.outcome !== 'applied' || c.pageIds.length !== PAGES) throw new Error(`changeset ${c.outcome} ${c.pageIds.length}`);

      // The reference: the same rows in one script, the same files through the page-file command.
      const ref = h.window('win-ref');
      const db = await ref.db();
      const pages = r.persisted.map((e) => ({ ...e.page, id: e.page.id.replace(/^n_/, 'r_') }));
      const quizzes = wiki.get().quizzes.map((q) => ({ ...q, id: q.id.replace(/^n_/, 'r_'), nodeId: q.nodeId.replace(/^n_/, 'r_') }));
      t0 = performance.now();
      const batch = new ScriptBatch().add('BEGIN IMMEDIATE');
      batch.addRows(NODE_STATEMENT.template, pages.map(nodeValues));
      batch.addRows(QUIZ_STATEMENT.template, quizzes.map((q) => quizValues(q, new Date().toISOString())));
      batch.add('COMMIT');
      await executeScript(db, batch);
      for (const p of pages) await h.vault.pages.writeWikiPage('t_0001', p.id, pageFileText(p));
      filingRef.push(performance.now() - t0);

      t0 = performance.now();
      const again = new ScriptBatch().add('BEGIN IMMEDIATE');
      again.addRows(NODE_STATEMENT.template, pages.map((p) => nodeValues({ ...p, bodyMd: p.bodyMd + '\n\nOne more paragraph.' })));
      again.add('COMMIT');
      await executeScript(db, again);
      for (const p of pages) await h.vault.pages.writeWikiPage('t_0001', p.id, pageFileText({ ...p, bodyMd: p.bodyMd + '\n\nOne more paragraph.' }));
      changesRef.push(performance.now() - t0);
    } finally {
      await h.dispose();
    }
  }
  const result = {
    target,
    pages: PAGES,
    rounds: ROUNDS,
    filingMs: Math.round(median(filing)),
    filingReferenceMs: Math.round(median(filingRef)),
    filingRatio: Math.round((median(filing) / median(filingRef)) * 100) / 100,
    changesetMs: Math.round(median(changes)),
    changesetReferenceMs: Math.round(median(changesRef)),
    changesetRatio: Math.round((median(changes) / median(changesRef)) * 100) / 100,
  };
  console.log(JSON.stringify(result));
  writeFileSync(join(__dirname, `results-${target}.json`), JSON.stringify(result, null, 2) + '\n');
});
