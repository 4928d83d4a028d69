// The SQL plug-in through the page of the real program, in turns with the same statements in
// SQLite directly (C++, the system's SQLite as the plug-in links it, on a file the plug-in made:
// write-ahead log, its default `synchronous`; bench/plugins/sql_bench.cpp), so both meet the same
// load:
// - a 10,000-row select: packed, as the interface's client asks for it (ui/src/desktop/sql.ts,
//   bundled from the source into the page, its own invoke and decoding), and the JSON forms it
//   replaced (the column form made into records by the client's `rowsOfBlocks`, the object form),
//   each part timed, the packed form also as the mean of a run of 10 back-to-back calls; the
//   packed form again with its texts in the reply message, as a page without
//   the web process's answers gets them; the packed and column forms again of rows with a
//   character outside ASCII;
// - "SELECT 1" and one-row inserts through the client, one call at a time, in small turns with the
//   bare echo's small calls (bench/ipc: `ipc_bench bare --small --serve`, its mean round trip) and
//   the same statements in SQLite directly (bench/plugins/sql_direct.cpp); both references run for
//   the whole bench and the three sides take turns of 100 calls, their order rotating, so that a
//   burst of load or a slow disk flush meets every side alike.
// Prints one JSON line: {packed, packedInReply, columns, objects, packedAccented, columnsAccented: {ms,
// answerMs, parseMs, decodeMs, bytes}, packedRunMs, smallSelectMs, insertMs, answers (whether the
// page had the web process's answers), direct: {selectMs, rowsMs, accentedMs, selectOneMs, insertMs,
// echoMs}, turns: [{smallSelectMs, insertMs, selectOneMs, insertDirectMs, echoMs}], selectTurns:
// [{packedRunMs, selectMs}]} (medians over the turns, and each turn's figures).
// Usage: VARZO_BINARY=<varzo> VARZO_BENCH=<varzo_bench> VARZO_IPC_BENCH=<ipc_bench> VARZO_SQL_DIRECT=<sql_direct>
//   node bench/plugins/page_bench.mjs   (under a display)
import { execFileSync, spawn } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { bundleForPage, loadIntoPage } from '../../e2e/lib/bundle.mjs';
import { repoRoot } from '../../e2e/lib/driver.mjs';
import { answered, withProgram } from '../lib/program.mjs';

const client = await bundleForPage('__sqlClient', [
  "export * from 'ui/src/desktop/sql.ts';",
  "export { invoke } from 'ui/src/desktop/transport.ts';",
]);

const directBench = process.env.VARZO_BENCH ?? `${repoRoot}/build/bench/varzo_bench`;
const ipcBench = process.env.VARZO_IPC_BENCH ?? `${repoRoot}/build/bench/ipc_bench`;
const sqlDirect = process.env.VARZO_SQL_DIRECT ?? `${repoRoot}/build/bench/sql_direct`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// One turn of the direct side: ms per statement of each.
function directTurn() {
  const out = execFileSync(
    directBench,
    ['--benchmark_filter=BM_(Select10kDirect|Select10kDirectRows|Select10kAccentedDirect)/', '--benchmark_min_time=0.1', '--benchmark_format=json'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] },
  );
  const ms = {};
  for (const b of JSON.parse(out).benchmarks) ms[b.name.split('/')[0]] = 1000 / b.items_per_second;
  return {
    selectMs: ms.BM_Select10kDirect * 10000,
    rowsMs: ms.BM_Select10kDirectRows * 10000,
    accentedMs: ms.BM_Select10kAccentedDirect * 10000,
  };
}

// A helper process kept running: each line written is answered by one line.
function lineServer(command, args) {
  const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'ignore'] });
  const waiting = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const next = waiting.shift();
    if (!next) return;
    if (line.startsWith('{"error"')) next.reject(new Error(`${command}: ${line}`));
    else next.resolve(line);
  });
  child.on('exit', () => {
    for (const w of waiting.splice(0)) w.reject(new Error(`${command} ended`));
  });
  return {
    ask: (line) => new Promise((resolve, reject) => {
      waiting.push({ resolve, reject });
      child.stdin.write(line + '\n');
    }),
    close: () => new Promise((resolve) => {
      child.on('exit', resolve);
      child.stdin.end();
    }),
  };
}

const SMALL_CALLS = 100;
const SMALL_TURNS = 30;

await withProgram(async (app) => {
  await loadIntoPage(app, client);
  const setup = await app.executeAsync(async () => {
    const { sql } = window.__sqlClient;
    const db = 'sqlite:bench.db';
    await sql.load(db);
    // the table and rows of the direct side (bench/plugins/sql_bench.cpp)
    await sql.execute(
      db,
      'CREATE TABLE pages(id INTEGER PRIMARY KEY, title TEXT, body TEXT, score REAL);' +
        'CREATE TABLE small(id INTEGER PRIMARY KEY, k TEXT, v INTEGER);' +
        'CREATE TABLE accented(id INTEGER PRIMARY KEY, title TEXT, body TEXT, score REAL);' +
        'BEGIN;' +
        'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) ' +
        "INSERT INTO pages SELECT i, 'Page ' || i, printf('%.*c', 80, 'x'), i * 0.5 FROM n;" +
        "INSERT INTO accented SELECT id, title || ' \u00e9', body, score FROM pages;" +
        'COMMIT',
      [],
    );
    // One turn of the page side: the select in every form, then small calls. Each part's time:
    // to the answer (the texts as they arrive; for JSON forms the text before its parse), the
    // parse, the records.
    window.__benchTurn = async (selects, run) => {
      const { invoke, rowsOfBlocks, rowsOfPacked } = window.__sqlClient;
      // As the client's invoke, but keeping the JSON text to time its parse apart.
      const jsonText = async (args) => {
        const answer = await window.__varzo_ipc('plugin:sql|select', JSON.stringify(args));
        if (typeof answer === 'string') return answer;
        if (Array.isArray(answer)) throw new Error(answer[0]);
        const res = await fetch('/__answer/' + answer, { method: 'POST' });
        if (!res.ok) throw new Error(await res.text());
        return res.text();
      };
      const query = (table) => ({ db, query: `SELECT id, title, body, score FROM ${table} WHERE id > $1 ORDER BY id`, values: [0] });
      const forms = {
        packed: async (parts, table = 'pages') => {
          const texts = await invoke('plugin:sql|select', { ...query(table), shape: 'packed' });
          const t1 = performance.now();
          const rows = rowsOfPacked(texts);
          parts.decodeMs = performance.now() - t1;
          parts.bytes = texts.reduce((n, t) => n + t.length, 0);
          return rows;
        },
        columns: async (parts, table = 'pages') => {
          const text = await jsonText({ ...query(table), shape: 'columns' });
          const t1 = performance.now();
          const blocks = JSON.parse(text);
          const t2 = performance.now();
          const rows = rowsOfBlocks(blocks);
          parts.parseMs = t2 - t1;
          parts.decodeMs = performance.now() - t2;
          parts.bytes = text.length;
          return rows;
        },
        objects: async (parts) => {
          const text = await jsonText(query('pages'));
          const t1 = performance.now();
          const rows = JSON.parse(text);
          parts.parseMs = performance.now() - t1;
          parts.bytes = text.length;
          return rows;
        },
      };
      // The same call without the web process's answers, as a page without the extension makes it.
      const withoutAnswers = async (run) => {
        const kept = window.__varzoAnswers;
        window.__varzoAnswers = undefined;
        try {
          return await run();
        } finally {
          window.__varzoAnswers = kept;
        }
      };
      const runs = [
        ['packed', (p) => forms.packed(p)],
        ['packedInReply', (p) => withoutAnswers(() => forms.packed(p))],
        ['columns', (p) => forms.columns(p)],
        ['objects', (p) => forms.objects(p)],
        ['packedAccented', (p) => forms.packed(p, 'accented')],
        ['columnsAccented', (p) => forms.columns(p, 'accented')],
      ];
      const out = {};
      for (let i = 0; i < selects; i++) {
        for (const [name, run] of runs) {
          const parts = {};
          const t0 = performance.now();
          const rows = await run(parts);
          parts.ms = performance.now() - t0;
          // The answer's time: up to the moment the form's own parsing starts.
          parts.answerMs = parts.ms - (parts.parseMs ?? 0) - (parts.decodeMs ?? 0);
          if (rows.length !== 10000 || rows[9999].id !== 10000 || rows[9999].score !== 5000 || rows[9999].body.length !== 80) throw new Error('unexpected rows');
          (out[name] ??= []).push(parts);
        }
      }
      // The packed select again in a run of back-to-back calls, timed as one and divided: a mean
      // finer than the page clock's 1 ms steps, taken as the direct side's is (a mean over a
      // loop of calls).
      const t = performance.now();
      for (let i = 0; i < run; i++) {
        const rows = await forms.packed({});
        if (rows.length !== 10000) throw new Error('unexpected rows');
      }
      out.packedRunMs = (performance.now() - t) / run;
      return out;
    };
    // One small turn of the page side: ms per call of "SELECT 1", then of a one-row insert.
    let inserted = 0;
    window.__benchSmall = async (calls) => {
      let t = performance.now();
      for (let i = 0; i < calls; i++) await sql.select(db, 'SELECT 1 AS one', []);
      const smallSelectMs = (performance.now() - t) / calls;
      t = performance.now();
      for (let i = 0; i < calls; i++) await sql.execute(db, 'INSERT INTO small(k, v) VALUES ($1, $2)', ['key', ++inserted]);
      return { smallSelectMs, insertMs: (performance.now() - t) / calls };
    };
    await window.__benchTurn(2, 10); // warm-up
    await window.__benchSmall(50);
    return { answers: typeof window.__varzoAnswers === 'object' };
  });
  const { answers } = answered(setup);

  const page = {};
  const direct = [];
  const selectTurns = [];
  for (let turn = 0; turn < 11; turn++) {
    const got = answered(await app.executeAsync(async () => window.__benchTurn(2, 10)));
    for (const [key, value] of Object.entries(got)) page[key] = (page[key] ?? []).concat(value);
    direct.push(directTurn());
    selectTurns.push({ packedRunMs: got.packedRunMs, selectMs: direct.at(-1).selectMs });
  }

  const echo = lineServer(ipcBench, ['bare', `${repoRoot}/bench/ipc/page.js`, '--small', '--serve']);
  const sqlite = lineServer(sqlDirect, [path.join(os.tmpdir(), `varzo-sql-direct-${process.pid}`)]);
  const sides = {
    page: async () => answered(await app.executeAsync(async (calls) => window.__benchSmall(calls), SMALL_CALLS)),
    echo: async () => ({ echoMs: JSON.parse(await echo.ask(JSON.stringify({ part: 'small', batches: SMALL_CALLS / 20 }))).meanMs }),
    direct: async () => ({
      selectOneMs: Number(await sqlite.ask(`select ${SMALL_CALLS}`)),
      insertDirectMs: Number(await sqlite.ask(`insert ${SMALL_CALLS}`)),
    }),
  };
  const turns = [];
  try {
    // A new echo's round trip takes seconds to settle (in its first turns three to six times its
    // later one): it runs alone for 5 s first, and then each side one turn, none of them counted.
    await echo.ask(JSON.stringify({ part: 'warmup', small: true }));
    for (const start = Date.now(); Date.now() - start < 5000;) await sides.echo();
    for (const side of Object.values(sides)) await side();
    const order = Object.keys(sides);
    for (let turn = 0; turn < SMALL_TURNS; turn++) {
      const got = {};
      for (let i = 0; i < order.length; i++) Object.assign(got, await sides[order[(turn + i) % order.length]]());
      turns.push(got);
    }
  } finally {
    await echo.close();
    await sqlite.close();
  }
  const summary = (parts) => {
    const out = {};
    for (const key of ['ms', 'answerMs', 'parseMs', 'decodeMs', 'bytes']) out[key] = median(parts.map((p) => p[key] ?? 0));
    return out;
  };
  const result = { direct: {}, answers };
  for (const name of ['packed', 'packedInReply', 'columns', 'objects', 'packedAccented', 'columnsAccented']) result[name] = summary(page[name]);
  result.packedRunMs = median(page.packedRunMs);
  result.smallSelectMs = median(turns.map((t) => t.smallSelectMs));
  result.insertMs = median(turns.map((t) => t.insertMs));
  for (const key of Object.keys(direct[0])) result.direct[key] = median(direct.map((d) => d[key]));
  result.direct.selectOneMs = median(turns.map((t) => t.selectOneMs));
  result.direct.insertMs = median(turns.map((t) => t.insertDirectMs));
  result.direct.echoMs = median(turns.map((t) => t.echoMs));
  result.turns = turns;
  result.selectTurns = selectTurns;
  console.log(JSON.stringify(result));
});
