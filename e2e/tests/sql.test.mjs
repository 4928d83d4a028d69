import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { bundleForPage, loadIntoPage } from '../lib/bundle.mjs';
import { withApp } from '../lib/driver.mjs';

test('the page loads a database, binds "$2, $1" by number and reads the rows back; ungranted commands are refused', async (t) => {
  const { app, home } = await withApp(t);

  const result = await app.executeAsync(async () => {
    const invoke = async (cmd, args) => {
      const res = await fetch('/__ipc/' + encodeURIComponent(cmd), {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(args),
      });
      const text = await res.text();
      return res.ok ? { ok: JSON.parse(text) } : { error: text };
    };
    const db = 'sqlite:e2e.db';
    const out = {};
    out.load = await invoke('plugin:sql|load', { db });
    out.create = await invoke('plugin:sql|execute', {
      db,
      query: 'CREATE TABLE notes (id INTEGER PRIMARY KEY, title TEXT NOT NULL, score REAL)',
      values: [],
    });
    out.insert = await invoke('plugin:sql|execute', {
      db,
      query: 'INSERT INTO notes (title, score) VALUES ($2, $1); INSERT INTO notes (title, score) VALUES ($2 || $2, $1 * 2)',
      values: [1.5, 'first'],
    });
    out.select = await invoke('plugin:sql|select', {
      db,
      query: 'SELECT id, title, score, typeof(score) AS kind FROM notes WHERE score >= $1 ORDER BY id',
      values: [1],
    });
    out.failed = await invoke('plugin:sql|execute', { db, query: 'INSERT INTO notes (title) VALUES ($1)', values: [null] });
    out.refused = await invoke('plugin:updater|check', {});
    out.close = await invoke('plugin:sql|close', { db });
    return out;
  });
  assert.equal(result.error, undefined);
  const r = result.value;
  assert.deepEqual(r.load, { ok: 'sqlite:e2e.db' });
  assert.deepEqual(r.create, { ok: [0, 0] });
  assert.deepEqual(r.insert, { ok: [2, 2] });
  assert.deepEqual(r.select, {
    ok: [
      { id: 1, title: 'first', score: 1.5, kind: 'real' },
      { id: 2, title: 'firstfirst', score: 3, kind: 'real' },
    ],
  });
  assert.match(r.failed.error, /NOT NULL constraint failed: notes\.title/);
  assert.deepEqual(r.refused, { error: 'Command plugin:updater|check not allowed by ACL' });
  assert.deepEqual(r.close, { ok: true });
  assert.ok(existsSync(join(home.env.XDG_CONFIG_HOME, 'com.varzo.app', 'e2e.db')), 'the database file is in the config folder');
});

test('the interface client reads packed rows over the message channel exactly as the object form has them', async (t) => {
  const { app } = await withApp(t);
  await loadIntoPage(app, await bundleForPage('__sqlClient', [
    "export * from 'ui/src/desktop/sql.ts';",
    "export { invoke } from 'ui/src/desktop/transport.ts';",
  ]));
  const result = await app.executeAsync(async () => {
    const { sql, invoke } = window.__sqlClient;
    const db = 'sqlite:e2e.db';
    const objects = async (query) => {
      const res = await fetch('/__ipc/plugin%3Asql%7Cselect', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ db, query, values: [] }) });
      return JSON.parse(await res.text());
    };
    await sql.load(db);
    await sql.execute(db, 'CREATE TABLE t (id INTEGER PRIMARY KEY, v)', []);
    await sql.execute(db, 'INSERT INTO t (v) VALUES ($1), ($2), ($3), (NULL), (x\'00ff\'), ($4), (9223372036854775807), ($5), (-0.0)', [
      '', 'caf\u00e9 \u4e2d\u6587 \u{1F600}', 'a\u0000b"\\\n', 12.5, '\ufeffBOM \u2028 \u{10FFFF}',
    ]);
    // Short: the list of texts comes as JSON text. Longer: as strings of their own.
    const short = "SELECT id, v FROM t ORDER BY id; SELECT 1 WHERE 0; SELECT CAST(x'41eda080ff' AS TEXT) AS bad, 'x' AS d, 2 AS d";
    const query = short + "; SELECT printf('%.*c', 20000, 'z') || '\u00e9' AS long";
    const wide = "SELECT printf('%.*c', 17000000, 'y') || '\u00e9' AS big";
    const answer = async (query) => window.__varzo_ipc('plugin:sql|select', JSON.stringify({ db, query, shape: 'packed' }));
    const texts = await answer(query);
    const rows = await sql.select(db, query, []);
    const shortRows = await sql.select(db, short, []);
    const big = await sql.select(db, wide, []);
    return {
      carried: typeof texts === 'object' && Array.isArray(texts.texts) && texts.texts.every((s) => typeof s === 'string'),
      shortCarried: typeof (await answer(short)),
      // A long answer waits under a ticket and comes over the app scheme as a JSON list.
      ticket: typeof (await answer(wide)),
      rows,
      objects: await objects(query),
      same: JSON.stringify(rows) === JSON.stringify(await objects(query)) && Object.is(rows[8].v, -0),
      shortSame: JSON.stringify(shortRows) === JSON.stringify(await objects(short)) && Object.is(shortRows[8].v, -0),
      big: [big.length, big[0].big.length, big[0].big.slice(-2)],
      through: (await invoke('plugin:sql|select', { db, query: 'SELECT 1 AS one', shape: 'packed' })).length,
    };
  });
  assert.equal(result.error, undefined);
  const r = result.value;
  assert.equal(r.carried, true, 'the texts come as strings of their own');
  assert.equal(r.shortCarried, 'string');
  assert.equal(r.ticket, 'number');
  assert.deepEqual(r.rows, r.objects);
  assert.equal(r.same, true);
  assert.equal(r.shortSame, true);
  assert.deepEqual(r.rows.slice(0, 3).map((row) => row.v), ['', 'caf\u00e9 \u4e2d\u6587 \u{1F600}', 'a\u0000b"\\\n']);
  assert.deepEqual(r.rows.at(-2), { bad: 'A\ufffd\ufffd\ufffd\ufffd', d: 2 });
  assert.equal(r.rows.at(-1).long, 'z'.repeat(20000) + '\u00e9');
  assert.deepEqual(r.big, [1, 17000001, 'y\u00e9']);
  assert.equal(r.through, 2, 'the blocks and the coded integer');
});

test('long packed answers give the same records through the web process extension and through the reply, value kind by value kind', async (t) => {
  const { app } = await withApp(t);
  await loadIntoPage(app, await bundleForPage('__sqlClient', ["export * from 'ui/src/desktop/sql.ts';"]));
  const result = await app.executeAsync(async () => {
    const { sql } = window.__sqlClient;
    const db = 'sqlite:routes.db';
    const objects = async (query) => {
      const res = await fetch('/__ipc/plugin%3Asql%7Cselect', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ db, query, values: [] }) });
      return JSON.parse(await res.text());
    };
    await sql.load(db);
    // Each statement a column kind of the packed form; the first makes the answer long enough
    // (over 64 KiB) for the extension's route.
    const query = [
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) SELECT i - 1500 AS id, i * 0.1 AS r, " +
        "-i * 1e-310 AS tiny, 'caf\u00e9 ' || i AS t, printf('%.*c', 20, 'x') AS plain, " +
        "CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN x'00ff' WHEN 2 THEN i * 2.5 ELSE 'v' || char(0) END AS mixed FROM n",
      'SELECT column1 AS z, column2 AS big FROM (VALUES (-0.0, 4503599627370495), (5e-324, -4503599627370496), ' +
        '(1.7976931348623157e308, 9007199254740993), (0.30000000000000004, 9223372036854775807))',
      "SELECT column1 AS r FROM (VALUES (0.5), (-0.0), (1e999), (2.0), (3), ('x'), (NULL))",
      "SELECT '' AS e, '\ufeff\u2028\u4e2d\u{1F600}' AS wide, CAST(x'41eda080ff' AS TEXT) AS bad, NULL AS n, x'' AS b, 1 AS d, 2 AS d",
    ].join('; ');
    let taken = 0;
    const answers = window.__varzoAnswers;
    const { take } = answers;
    answers.take = (...args) => (taken++, take(...args));
    const mapped = await sql.select(db, query, []);
    answers.take = take;
    window.__varzoAnswers = undefined;
    let replied;
    try {
      replied = await sql.select(db, query, []);
    } finally {
      window.__varzoAnswers = answers;
    }
    const negativeZero = (rows) => Object.is(rows.find((row) => 'z' in row).z, -0) && Object.is(rows.filter((row) => 'r' in row && !('id' in row))[1].r, -0);
    return {
      taken,
      count: mapped.length,
      mappedSame: JSON.stringify(mapped) === JSON.stringify(await objects(query)),
      repliedSame: JSON.stringify(replied) === JSON.stringify(mapped),
      negativeZero: [negativeZero(mapped), negativeZero(replied)],
      reals: mapped.slice(3000, 3004).map((row) => row.z),
      last: mapped.at(-1),
      first: mapped[0],
    };
  });
  assert.equal(result.error, undefined);
  const r = result.value;
  assert.equal(r.taken, 1, 'the long answer came through the extension');
  assert.equal(r.count, 3000 + 4 + 7 + 1);
  assert.equal(r.mappedSame, true, 'the extension route gives the object form');
  assert.equal(r.repliedSame, true, 'the reply route gives the same');
  assert.deepEqual(r.negativeZero, [true, true]);
  assert.deepEqual(r.reals, [0, 5e-324, 1.7976931348623157e308, 0.30000000000000004]);
  assert.deepEqual(r.last, { e: '', wide: '\ufeff\u2028\u4e2d\u{1F600}', bad: 'A\ufffd\ufffd\ufffd\ufffd', n: null, b: [], d: 2 });
  assert.deepEqual(r.first, { id: -1499, r: 0.1, tiny: -1e-310, t: 'caf\u00e9 1', plain: 'x'.repeat(20), mixed: [0, 255] });
});
