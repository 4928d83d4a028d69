// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ScriptBatch, executeScript, jsonRowsPiece } from './scriptBatch';
import type { SqlValue } from '../../shared/sqlDatabase';
import { ensureSchema } from './ensureSchema';
import { createSqlTarget, openWindowDb, recordingLogger, type SqlTarget } from '../../shared/testing/sqlTarget';

describe('ScriptBatch.add renumbering', () => {
  it('a batch holding 10 values: $2/$1 become $12/$11, p and q at positions 11 and 12', () => {
    const b = new ScriptBatch();
    b.add('INSERT INTO t VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10)', [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    b.add('UPDATE t SET v = $2 WHERE id = $1', ['p', 'q']);
    expect(b.statements[1]).toBe('UPDATE t SET v = $12 WHERE id = $11');
    expect(b.values.slice(10)).toEqual(['p', 'q']);
  });

  it('leaves JSON paths alone and joins with ";\\n"', () => {
    const b = new ScriptBatch().add('BEGIN IMMEDIATE').add("SELECT json_extract($1, '$[0]'), json_extract($1, '$.id')", ['x']);
    b.add('SELECT $1', ['y']);
    expect(b.toSql()).toBe("BEGIN IMMEDIATE;\nSELECT json_extract($1, '$[0]'), json_extract($1, '$.id');\nSELECT $2");
  });
});

describe('ScriptBatch.addRows', () => {
  const T = 'INSERT INTO restore_step (run_id, kind, src, dst, page_id) VALUES (?,?,?,?,?)';
  const rows = (n: number, w: number) => Array.from({ length: n }, (_, i) => Array.from({ length: w }, (_, j) => `${i}.${j}`));

  it.each([
    [450, 5, [199, 199, 52]],
    [3, 1200, [1, 1, 1]],
    [249, 4, [249]],
    [250, 4, [249, 1]],
    [33, 30, [33]],
    [34, 30, [33, 1]],
  ])('%i rows of %i values -> statements of %j rows', (n, w, expected) => {
    const b = new ScriptBatch().add('BEGIN IMMEDIATE');
    b.addRows(T, rows(n, w));
    const counts = b.statements.slice(1).map((s) => (s.match(/\(\$/g) ?? []).length);
    expect(counts).toEqual(expected);
    expect(b.values).toHaveLength(n * w);
    expect(b.statements[1]!.startsWith('INSERT INTO restore_step (run_id, kind, src, dst, page_id) VALUES ($1,$2')).toBe(true);
  });

  it('numbers continue from values already held and keep the tail', () => {
    const b = new ScriptBatch().add('SELECT $1', ['a']);
    b.addRows('INSERT INTO internalize_history (id, kind, json) VALUES (?,?,?) ON CONFLICT(kind, id) DO UPDATE SET json = excluded.json', [
      ['1', 'event', '{}'],
      ['2', 'event', '{}'],
    ]);
    expect(b.statements[1]).toBe(
      'INSERT INTO internalize_history (id, kind, json) VALUES ($2,$3,$4),($5,$6,$7) ON CONFLICT(kind, id) DO UPDATE SET json = excluded.json',
    );
  });

  it('an empty list appends nothing and adds no values', () => {
    const b = new ScriptBatch();
    b.addRows(T, []);
    expect(b.statements).toEqual([]);
    expect(b.values).toEqual([]);
  });

  it('an INSERT from a SELECT is not a template', () => {
    const t = 'INSERT INTO t (a) SELECT ? WHERE true';
    expect(() => new ScriptBatch().addRows(t, [[1]])).toThrow(`Not a single-row INSERT template: ${t}`);
  });
});

describe('ScriptBatch.addJsonRows', () => {
  let target: SqlTarget;
  afterEach(async () => target.dispose());

  const T = 'INSERT INTO t (id, a, b, c) VALUES (?,?,?,?) ON CONFLICT(id) DO UPDATE SET a = excluded.a, b = excluded.b, c = excluded.c';
  const rows: (string | number | null)[][] = [
    ['p1', 'it\'s "quoted" \\ and ü 字 😀', 1.5, 7],
    ['p2', '007', 3, null],
    ['p3', '[1, {"x": 2}]', -0.25, 9007199254740991],
    ['p4', null, 1e21, 0],
    ['p1', 'second p1 wins', 2, 8],
    ['p5', '', 0, -3],
  ];

  it('stores every row as the multi-row insert does: values, types, upserts and order', async () => {
    target = await createSqlTarget();
    const db = await openWindowDb(target);
    const read = async (table: string) => db.select(`SELECT id, a, typeof(a) AS ta, b, typeof(b) AS tb, c, typeof(c) AS tc FROM ${table} ORDER BY id`);
    await db.execute('CREATE TABLE t (id TEXT PRIMARY KEY, a, b REAL, c INTEGER)');
    await executeScript(db, new ScriptBatch().add('BEGIN IMMEDIATE').addRows(T, rows).add('COMMIT'));
    const expected = await read('t');
    await db.execute('DELETE FROM t');
    const b = new ScriptBatch().add('BEGIN IMMEDIATE').add('SELECT $1', ['held']).addJsonRows(T, rows).add('COMMIT');
    expect(b.statements).toHaveLength(4);
    expect(b.values).toHaveLength(2);
    await executeScript(db, b);
    expect(await read('t')).toEqual(expected);
    expect(expected.find((r) => r.id === 'p1')).toMatchObject({ a: 'second p1 wins', c: 8 });
    expect(expected.find((r) => r.id === 'p2')).toMatchObject({ a: '007', ta: 'text' });
  });

  // Columns every row shares go once; what is stored must not change with it, nor with which
  // values may be shared (a -0, a real, a lone surrogate and a NUL stay in the JSON).
  it.each([
    ['null, a text, a negative integer', [null, 'same text', -3]],
    ['zero, an empty text, a large safe integer', [0, '', 9007199254740991]],
    ['values kept in the JSON', [-0, 1.5, 'lone \uD800 surrogate']],
    ['a NUL and a real beyond the integers', ['a\u0000b', 1e21, 2]],
  ] as [string, SqlValue[]][])('columns shared by every row (%s) store as their extraction from the JSON does', async (_name, same) => {
    target = await createSqlTarget();
    const db = await openWindowDb(target);
    const read = () => db.select('SELECT id, a, typeof(a) AS ta, b, typeof(b) AS tb, c, typeof(c) AS tc, d, typeof(d) AS td FROM u ORDER BY id');
    await db.execute('CREATE TABLE u (id TEXT PRIMARY KEY, a, b, c INTEGER, d TEXT)');
    const U = 'INSERT INTO u (id, a, b, c, d) VALUES (?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET a = excluded.a, b = excluded.b, c = excluded.c, d = excluded.d';
    const shared = ['p1', 'p2', 'p3'].map((id, i) => [id, same[0]!, same[1]!, same[2]!, `d${i}`]);
    const each = [0, 1, 2, 3, 4].map((i) => `json_extract(value, '$[${i}]')`).join(', ');
    await db.execute(`INSERT INTO u (id, a, b, c, d) SELECT ${each} FROM json_each($1)`, [JSON.stringify(shared)]);
    const expected = await read();
    await db.execute('DELETE FROM u');
    const b = new ScriptBatch().add('BEGIN IMMEDIATE').addJsonRows(U, shared).add('COMMIT');
    await executeScript(db, b);
    expect(await read()).toEqual(expected);
    // the JSON holds the id, the last column and whatever could not be shared
    const json = JSON.parse(String(b.values.at(-1))) as unknown[][];
    const kept = same.filter((v) => (typeof v === 'number' && (!Number.isSafeInteger(v) || Object.is(v, -0))) || (typeof v === 'string' && (/[\uD800-\uDFFF]/.test(v) || v.includes('\u0000'))));
    expect(json.map((r) => r.length)).toEqual([2 + kept.length, 2 + kept.length, 2 + kept.length]);
  });

  it('rows that share every column still insert once each, by the first column', async () => {
    target = await createSqlTarget();
    const db = await openWindowDb(target);
    await db.execute('CREATE TABLE t (id TEXT PRIMARY KEY, a, b REAL, c INTEGER)');
    await executeScript(db, new ScriptBatch().add('BEGIN IMMEDIATE').addJsonRows(T, [['p1', 'x', 2, 3], ['p1', 'x', 2, 3]]).add('COMMIT'));
    expect(await db.select('SELECT id, a, b, typeof(b) AS tb, c, typeof(c) AS tc FROM t')).toEqual([{ id: 'p1', a: 'x', b: 2, tb: 'real', c: 3, tc: 'integer' }]);
  });

  // A piece made ahead of its script is taken only for its very rows; else the rows given are written.
  it.each<[string, (r: SqlValue[][]) => SqlValue[][], string]>([
    ['the same row objects', (r) => r, T],
    ['a row of the same values but another object', (r) => [...r.slice(0, -1), [...r.at(-1)!]], T],
    ['one row fewer', (r) => r.slice(1), T],
    ['a row changed in its place', (r) => r.map((x, i) => (i === 2 ? ['p3', 'other', 1, 2] : x)), T],
    ['another template', (r) => r, T.replace(' ON CONFLICT(id) DO UPDATE SET a = excluded.a, b = excluded.b, c = excluded.c', '')],
  ])('rows added from a piece made ahead (%s) are the statement addJsonRows makes of them, numbered in place', (name, change, template) => {
    const piece = jsonRowsPiece(T, rows);
    const given = change(rows);
    const written = vi.spyOn(ScriptBatch.prototype, 'addJsonRows');
    const from = new ScriptBatch().add('BEGIN IMMEDIATE').add('SELECT $1, $2', ['held', 2]).addJsonRowsFrom(template, given, piece).add('COMMIT');
    expect(written).toHaveBeenCalledTimes(name === 'the same row objects' ? 0 : 1);
    written.mockRestore();
    const plain = new ScriptBatch().add('BEGIN IMMEDIATE').add('SELECT $1, $2', ['held', 2]).addJsonRows(template, given).add('COMMIT');
    expect([from.statements, from.values]).toEqual([plain.statements, plain.values]);
  });

  it('no piece is made of no rows', () => {
    expect(jsonRowsPiece(T, [])).toBeNull();
    expect(new ScriptBatch().addJsonRowsFrom(T, [], null).statements).toEqual([]);
  });

  it('appends nothing for no rows and refuses rows of the wrong width or a non-template', () => {
    const b = new ScriptBatch();
    expect(b.addJsonRows(T, []).statements).toEqual([]);
    expect(() => b.addJsonRows(T, [['p1', 'a', 1]])).toThrow('Row of 3 values for a template of 4');
    expect(() => b.addJsonRows('INSERT INTO t (a) SELECT ? WHERE true', [[1]])).toThrow('Not a single-row INSERT template');
  });
});

describe('executeScript', () => {
  let target: SqlTarget;
  afterEach(async () => target.dispose());

  it('a failing third statement leaves nothing behind and blocks no other window', async () => {
    target = await createSqlTarget({ poolSize: 4, busyTimeoutMs: 200 });
    const w1 = await openWindowDb(target);
    const w2 = await openWindowDb(target);
    await ensureSchema(w1);
    const log = recordingLogger();
    const b = new ScriptBatch()
      .add('BEGIN IMMEDIATE')
      .add("INSERT INTO tombstones (id, kind, deleted_at) VALUES ($1, 'node', $2)", ['a', 't'])
      .add("INSERT INTO tombstones (id, kind, deleted_at) VALUES ($1, 'node', $2)", ['b', 't'])
      .add('INSERT INTO tombstones (id, kind, deleted_at) VALUES ($1, $2, NULL)', ['c', 'node'])
      .add('COMMIT');
    await expect(executeScript(w1, b, log)).rejects.toThrow('NOT NULL constraint failed: tombstones.deleted_at');
    expect(log.warnings).toEqual([]);
    expect(await w2.select('SELECT id FROM tombstones')).toEqual([]);
    // the write lock is free for any window
    const ok = new ScriptBatch().add('BEGIN IMMEDIATE').add("INSERT INTO tombstones (id, kind, deleted_at) VALUES ('z', 'node', 't')").add('COMMIT');
    await executeScript(w2, ok);
    expect(await w1.select('SELECT id FROM tombstones')).toEqual([{ id: 'z' }]);
  });

  it('a failed script leaves no transaction behind in the pool, so the next write lands and stays', async () => {
    target = await createSqlTarget({ poolSize: 3, busyTimeoutMs: 100 });
    const w1 = await openWindowDb(target);
    await w1.execute('CREATE TABLE t (a TEXT NOT NULL)');
    await expect(w1.execute("BEGIN IMMEDIATE;\nINSERT INTO t VALUES ('x');\nINSERT INTO t VALUES (NULL);\nCOMMIT")).rejects.toThrow('NOT NULL');
    await w1.execute("INSERT INTO t VALUES ('y')");
    let rolledBack = 0;
    for (let i = 0; i < 3; i++) await w1.execute('ROLLBACK').then(() => rolledBack++, () => undefined);
    expect(rolledBack).toBe(0); // no connection of the pool still held the transaction
    expect(await w1.select('SELECT a FROM t')).toEqual([{ a: 'y' }]);
  });

  it('warns when no clean state can be confirmed', async () => {
    target = await createSqlTarget({ poolSize: 2, busyTimeoutMs: 1 });
    const w1 = await openWindowDb(target);
    const log = recordingLogger();
    target.standIn!.failWhen = (q) => (q === 'BEGIN IMMEDIATE;\nROLLBACK' || q === 'ROLLBACK' || q.includes('boom') ? 'database is locked' : undefined);
    await expect(executeScript(w1, new ScriptBatch().add('SELECT boom'), log)).rejects.toThrow('database is locked');
    expect(log.warnings).toEqual(["[restore] a failed restore's transaction could not be confirmed rolled back"]);
    const sent = target.standIn!.calls.map((c) => c.query);
    expect(sent.filter((q) => q === 'ROLLBACK')).toHaveLength(72);
    expect(sent.filter((q) => q === 'BEGIN IMMEDIATE;\nROLLBACK')).toHaveLength(6);
  });
});
