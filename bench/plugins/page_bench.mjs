// The SQL plug-in through the page of the real program: a 10,000-row select (the answer read
// and parsed as the page's invoke does, each part timed), in the column form the interface asks
// for and in the object form, the column form again of rows with a character outside ASCII, and small single-row inserts and "SELECT 1" calls, one call at a
// time.
// Prints one JSON line: {columnForm, objectForm, accentedForm (the column form of rows whose
// titles hold a character outside ASCII): {ms, answerMs, readMs, parseMs, decodeMs,
// bytes}, smallSelectsPerSecond, insertsPerSecond, directInsertsPerSecond}.
// Usage: VARZO_BINARY=<varzo> node bench/plugins/page_bench.mjs   (under a display)
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { makeHome, startApp } from '../../e2e/lib/driver.mjs';
import { ready } from '../../e2e/lib/frame.mjs';

const Database = createRequire(import.meta.url)('../../ui/node_modules/better-sqlite3');

const home = makeHome();
const app = await startApp({ home });
try {
  // The first start's guided tour and first-run writes keep the page busy: they are done first.
  await ready(app);
  await app.cmd('POST', '/timeouts', { script: 600_000 });
  const result = await app.executeAsync(async () => {
    // As the interface's invoke: over the message channel when the page has it (a raw or long
    // answer then waits under a ticket and streams from the app scheme), otherwise on the app
    // scheme; the answer read as text, then parsed. `parts` gets the time to the answer (to
    // the channel's reply and the scheme's headers), to its whole text, and of the parse.
    const invoke = async (cmd, args, parts) => {
      const t0 = performance.now();
      const text = JSON.stringify(args);
      let res;
      if (typeof window.__varzo_ipc === 'function') {
        const answer = await window.__varzo_ipc(cmd, text);
        if (Array.isArray(answer)) throw new Error(answer[0]);
        if (typeof answer === 'string') {
          const t1 = performance.now();
          const value = JSON.parse(answer);
          if (parts) parts.push({ answerMs: t1 - t0, readMs: 0, parseMs: performance.now() - t1, bytes: answer.length });
          return value;
        }
        res = await fetch('/__answer/' + answer, { method: 'POST' });
      } else {
        res = await fetch('/__ipc/' + encodeURIComponent(cmd), { method: 'POST', headers: { 'content-type': 'application/json' }, body: text });
      }
      const t1 = performance.now();
      const body = await res.text();
      const t2 = performance.now();
      if (!res.ok) throw new Error(body);
      const value = JSON.parse(body);
      if (parts) parts.push({ answerMs: t1 - t0, readMs: t2 - t1, parseMs: performance.now() - t2, bytes: body.length });
      return value;
    };
    const db = 'sqlite:bench.db';
    await invoke('plugin:sql|load', { db });
    // the table and rows of the direct side (bench/plugins/sql_bench.cpp)
    await invoke('plugin:sql|execute', {
      db,
      values: [],
      query:
        'CREATE TABLE pages(id INTEGER PRIMARY KEY, title TEXT, body TEXT, score REAL);' +
        'CREATE TABLE small(id INTEGER PRIMARY KEY, k TEXT, v INTEGER);' +
        'CREATE TABLE accented(id INTEGER PRIMARY KEY, title TEXT, body TEXT, score REAL);' +
        'BEGIN;' +
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) " +
        "INSERT INTO pages SELECT i, 'Page ' || i, printf('%.*c', 80, 'x'), i * 0.5 FROM n;" +
        "INSERT INTO accented SELECT id, title || ' \u00e9', body, score FROM pages;" +
        'COMMIT',
    });
    const objects = { db, query: 'SELECT id, title, body, score FROM pages WHERE id > $1 ORDER BY id', values: [0] };
    // The column form, as the interface's client asks for it and makes the row records
    // (ui/src/desktop/sql.ts, rowsOfBlocks: one block here).
    const columns = { ...objects, shape: 'columns' };
    const records = ([{ columns: names, rows }]) => {
      const out = new Array(rows.length);
      for (let r = 0; r < rows.length; r++) {
        const values = rows[r];
        const row = {};
        for (let j = 0; j < names.length; j++) row[names[j]] = values[j];
        out[r] = row;
      }
      return out;
    };
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    // The two forms take turns, so both meet the same load.
    // The same rows with one character outside ASCII in every title, in the column form.
    const accented = { ...columns, query: columns.query.replace('FROM pages', 'FROM accented') };
    const forms = { objects: { times: [], parts: [] }, columns: { times: [], parts: [] }, accented: { times: [], parts: [] } };
    for (let i = 0; i < 3; i++) await invoke('plugin:sql|select', objects), await invoke('plugin:sql|select', columns);
    for (let i = 0; i < 15; i++) {
      for (const [name, args] of [['objects', objects], ['columns', columns], ['accented', accented]]) {
        const parts = [];
        const t0 = performance.now();
        let rows = await invoke('plugin:sql|select', args, parts);
        if (name !== 'objects') {
          const t1 = performance.now();
          rows = records(rows);
          parts[0].decodeMs = performance.now() - t1;
        }
        forms[name].times.push(performance.now() - t0);
        forms[name].parts.push(parts[0]);
        if (rows.length !== 10000 || rows[9999].id !== 10000 || rows[9999].score !== 5000) throw new Error('unexpected rows');
      }
    }
    const summary = ({ times, parts }) => {
      const out = { ms: median(times) };
      for (const key of ['answerMs', 'readMs', 'parseMs', 'decodeMs', 'bytes']) out[key] = median(parts.map((p) => p[key] ?? 0));
      return out;
    };
    const objectForm = summary(forms.objects);
    const columnForm = summary(forms.columns);
    const accentedForm = summary(forms.accented);

    for (let i = 0; i < 50; i++) await invoke('plugin:sql|execute', { db, query: 'INSERT INTO small(k, v) VALUES ($1, $2)', values: ['key', i] });
    const smalls = 1000;
    const t1 = performance.now();
    for (let i = 0; i < smalls; i++) await invoke('plugin:sql|select', { db, query: 'SELECT 1 AS one', values: [] });
    const smallMs = performance.now() - t1;
    window.__benchInvoke = invoke;
    const [{ synchronous }] = await invoke('plugin:sql|select', { db, query: 'PRAGMA synchronous', values: [] });
    return { objectForm, columnForm, accentedForm, smallSelectsPerSecond: smalls / (smallMs / 1000), synchronous };
  });
  if (result.error) throw new Error(result.error);

  // One-row inserts wait for the disk, whose speed drifts on a shared machine: rounds of inserts
  // through the page take turns with the same inserts into the same file from here (SQLite
  // directly, through better-sqlite3, in its default full-sync mode like the plug-in).
  const direct = new Database(join(home.env.XDG_CONFIG_HOME, 'com.varzo.app', 'bench.db'));
  direct.pragma('busy_timeout = 5000');
  // better-sqlite3 is built to sync less in write-ahead-log mode; here it syncs as the plug-in does.
  direct.pragma(`synchronous = ${Number(result.value.synchronous)}`);
  if (direct.pragma('synchronous', { simple: true }) !== result.value.synchronous) throw new Error('synchronous differs');
  const insert = direct.prepare('INSERT INTO small(k, v) VALUES (?, ?)');
  const round = 100;
  let pageMs = 0;
  let directMs = 0;
  for (let r = 0; r < 10; r++) {
    const page = await app.executeAsync(async (n) => {
      const t0 = performance.now();
      for (let i = 0; i < n; i++) {
        await window.__benchInvoke('plugin:sql|execute', { db: 'sqlite:bench.db', query: 'INSERT INTO small(k, v) VALUES ($1, $2)', values: ['key', i] });
      }
      return performance.now() - t0;
    }, round);
    if (page.error) throw new Error(page.error);
    pageMs += page.value;
    const t0 = performance.now();
    for (let i = 0; i < round; i++) insert.run('key', i);
    directMs += performance.now() - t0;
  }
  direct.close();
  console.log(JSON.stringify({ ...result.value, insertsPerSecond: (10 * round) / (pageMs / 1000), directInsertsPerSecond: (10 * round) / (directMs / 1000) }));
} finally {
  await app.quit();
  home.remove();
}
