// scratch: timeline of one shaped round
import { performance } from 'node:perf_hooks';
import { Session } from 'node:inspector/promises';
import { writeFileSync } from 'node:fs';
import { startStandin } from '../../tools/account-standin/src/standin';
import { createHome, type Home } from '../../ui/src/wiki/testing/syncHome';
import { page, volume } from '../../ui/src/wiki/testing/syncFixtures';
import { ScriptBatch, executeScript } from '../../ui/src/wiki/data/scriptBatch';
import { TREE_STATEMENT, treeValues } from '../../ui/src/wiki/repository/rows';
import { copyNode } from '../../ui/src/wiki/repository/repository';
declare const test: (name: string, fn: () => Promise<void>) => void;
const VOLUMES = 10, PER_VOLUME = 500;
const volumeId = (v: number) => `t_${String(v + 1).padStart(4, '0')}`;
async function seed(h: Home) {
  const db = await h.repo.db();
  const batch = new ScriptBatch().add('BEGIN IMMEDIATE');
  batch.addRows(TREE_STATEMENT.template, Array.from({ length: VOLUMES }, (_, v) => volume(volumeId(v), v === 0 ? {} : { status: 'archived', name: `Shelf ${v}` })).map(treeValues));
  batch.add('COMMIT');
  await executeScript(db, batch);
  const nodes = Array.from({ length: VOLUMES * PER_VOLUME }, (_, k) => page(`n_${String(k + 1).padStart(4, '0')}_ab${String(k % 100).padStart(2, '0')}`, {
    treeId: volumeId(Math.floor(k / PER_VOLUME)), title: `Page ${k}`, bodyMd: `# Page ${k}\n\n${'Lorem ipsum dolor sit amet, consectetur. '.repeat(25)}${k}`,
  }));
  await h.repo.writeBatch({ nodes });
  await h.wiki.hydrate();
}
let t0 = 0; let log: string[] = []; let on = false;
(globalThis as any).__fakeLog = (m: string) => ev('fake ' + m);
const ev = (s: string) => { if (on) log.push(`${(performance.now() - t0).toFixed(0).padStart(5)} ${s}`); };
function wrap(obj: any, name: string, label: string, detail?: (a: any[]) => string) {
  const f = obj[name]; if (typeof f !== 'function') return;
  let n = 0;
  obj[name] = async function (...a: any[]) {
    const i = n++; const d = detail ? detail(a) : '';
    ev(`> ${label}#${i} ${d}`);
    try { return await f.apply(this, a); } finally { ev(`< ${label}#${i}`); }
  };
}
function instrument(h: Home) {
  for (const m of ['exportSyncRows', 'writeBatch', 'markExternalEdits', 'loadSyncMarks', 'loadRowsById', 'loadNodeRecords', 'loadReviewLogFor', 'loadTrees', 'loadTombstones', 'loadSources', 'loadDailyStats', 'loadNodeIndex', 'loadBodies', 'markSyncPushed', 'upsertTree', 'loadPageVolumes'])
    wrap(h.repo, m, `repo.${m}`);
  const p = h.h.vault.pages as any;
  wrap(p, 'readWikiPages', 'read', (a) => String(a[0].length));
  wrap(p, 'statWikiPages', 'stat', (a) => String(a[0].length));
  wrap(p, 'writeWikiPages', 'write', (a) => String(a[0].length));
  wrap(h.cloud, 'readHead', 'head'); wrap(h.cloud, 'commit', 'commit'); wrap(h.cloud, 'prepareDownloads', 'sign');
  wrap(h.cloud, 'upload', 'up', (a) => a[0].split('/').slice(-1)[0]); wrap(h.cloud, 'download', 'down', (a) => a[0].split('/').slice(-2).join('/'));
  wrap(h.wiki, 'applySyncedRows', 'applySyncedRows'); wrap(h.wiki, 'hydrate', 'hydrate');
  const sql = h.h.target.sql as any;
  wrap(sql, 'execute', 'sqlx', (a) => a[1].slice(0, 40).replace(/\s+/g, ' ')); wrap(sql, 'select', 'sqls', (a) => a[1].slice(0, 40).replace(/\s+/g, ' '));
}
async function timed(label: string, f: () => Promise<unknown>) {
  log = []; on = true; t0 = performance.now();
  const e0 = performance.eventLoopUtilization();
  const prof = process.env.PROF ? new Session() : null;
  if (prof) { prof.connect(); await prof.post('Profiler.enable'); await prof.post('Profiler.setSamplingInterval', { interval: 100 }); await prof.post('Profiler.start'); }
  await f();
  if (prof) { const { profile } = await prof.post('Profiler.stop'); writeFileSync(`/tmp/s8/${label.replace(/ /g, '-')}.cpuprofile`, JSON.stringify(profile)); prof.disconnect(); }
  const e = performance.eventLoopUtilization(e0);
  on = false;
  console.log(`=== ${label} ${(performance.now() - t0).toFixed(0)} ms, loop busy ${(e.utilization * 100).toFixed(0)}%\n${log.join('\n')}`);
}
test('profile', async () => {
  const s = await startStandin();
  s.admin.settings({ link: { bitsPerSecond: 100e6, requestDelayMs: 10 } });
  const a = await createHome(s, 'p@example.test'); const b = await createHome(s, 'p@example.test');
  await seed(a); instrument(a); instrument(b);
  await timed('full push', () => a.sync.sync());
  await timed('full pull', () => b.sync.sync());
  await a.sync.sync();
  const one = (await a.repo.loadNodeIndex()).find((n) => n.treeId === volumeId(0))!;
  const body = (await a.repo.loadBodies([one.id])).get(one.id)!;
  await a.writePage({ ...copyNode(one, `${body}\nChanged.`), updatedAt: new Date(Date.now() + 60_000).toISOString() });
  await timed('one push', () => a.sync.sync());
  await timed('one pull', () => b.sync.sync());
  await a.dispose(); await b.dispose(); await s.close();
});
