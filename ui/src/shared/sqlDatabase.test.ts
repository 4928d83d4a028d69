// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { sqlCommands } from '../desktop/sql';
import { loadSqlDatabase, selectByIds, slices, type SqlDatabase } from './sqlDatabase';
import { createSqlTarget, openWindowDb, type SqlTarget } from './testing/sqlTarget';

let target: SqlTarget;
let db: SqlDatabase;
beforeEach(async () => {
  target = await createSqlTarget();
  db = await openWindowDb(target);
  await db.execute('CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT, b REAL, c INTEGER)');
});
afterEach(async () => target.dispose());

describe('SqlDatabase over the SQL commands', () => {
  it('sends the plug-in commands with db, query and values', async () => {
    const sent: [string, unknown][] = [];
    const d = await loadSqlDatabase(sqlCommands(async (cmd, args) => {
      sent.push([cmd, args]);
      if (cmd === 'plugin:sql|load') return 'sqlite:varzo.db';
      if (cmd === 'plugin:sql|execute') return [3, 7];
      if (cmd === 'plugin:sql|close') return true;
      return ['[{"columns":["n"],"rows":1,"cols":[{"values":[1]}]}]'];
    }));
    expect(d.handle).toBe('sqlite:varzo.db');
    expect(await d.execute('X')).toEqual({ rowsAffected: 3, lastInsertId: 7 });
    expect(await d.select('Y', ['v'])).toEqual([{ n: 1 }]);
    expect(await d.close()).toBe(true);
    expect(sent).toEqual([
      ['plugin:sql|load', { db: 'sqlite:varzo.db' }],
      ['plugin:sql|execute', { db: 'sqlite:varzo.db', query: 'X', values: [] }],
      ['plugin:sql|select', { db: 'sqlite:varzo.db', query: 'Y', shape: 'packed', values: ['v'] }],
      ['plugin:sql|close', { db: 'sqlite:varzo.db' }],
    ]);
  });

  it('a rejection with a text becomes an Error with that message', async () => {
    const d = await loadSqlDatabase(sqlCommands(async (cmd) => {
      if (cmd === 'plugin:sql|load') return 'sqlite:x.db';
      throw 'error returned from database: (code: 1) duplicate column name: a';
    }));
    await expect(d.execute('ALTER TABLE t ADD COLUMN a')).rejects.toThrow(/duplicate column/);
  });

  it.each([
    ['$2 before $1', 'INSERT INTO t (a, c) VALUES ($2, $1)', [5, 'x'], { a: 'x', c: 5 }],
    ['repeated $1', 'INSERT INTO t (a, c) VALUES ($1 || $1, length($1))', ['ab'], { a: 'abab', c: 2 }],
    ['null', 'INSERT INTO t (a, c) VALUES ($1, $2)', [null, 1], { a: null, c: 1 }],
  ])('binding: %s', async (_n, sql, values, expected) => {
    await db.execute(sql, values);
    expect(await db.select('SELECT a, c FROM t')).toEqual([expected]);
  });

  it('numbers bind as reals; integer affinity keeps 5.5 and stores 3.0 as 3', async () => {
    await db.execute('INSERT INTO t (c) VALUES ($1), ($2)', [5.5, 3]);
    expect(await db.select('SELECT c, typeof(c) AS ty FROM t ORDER BY id')).toEqual([
      { c: 5.5, ty: 'real' },
      { c: 3, ty: 'integer' },
    ]);
    expect(await db.select('SELECT typeof($1) AS ty', [3])).toEqual([{ ty: 'real' }]);
  });

  it('answer shapes: rows affected and last insert id; aliases, pragmas and SELECT *', async () => {
    expect(await db.execute("INSERT INTO t (a) VALUES ('x'), ('y')")).toEqual({ rowsAffected: 2, lastInsertId: 2 });
    expect((await db.execute("UPDATE t SET a = 'z' WHERE a = 'nothing'")).rowsAffected).toBe(0);
    expect(await db.select('SELECT COUNT(*) AS n FROM t WHERE a = $1', ['x'])).toEqual([{ n: 1 }]);
    expect(await db.select('PRAGMA user_version')).toEqual([{ user_version: 0 }]);
    expect(await db.select('SELECT * FROM t WHERE id = 1')).toEqual([{ id: 1, a: 'x', b: null, c: null }]);
  });

  it('several statements in one execute draw from one list; the first failure ends the call', async () => {
    await db.execute("INSERT INTO t (a) VALUES ($1);\nINSERT INTO t (a) VALUES ($2 || ';')", ['p', 'q']);
    expect(await db.select('SELECT a FROM t ORDER BY id')).toEqual([{ a: 'p' }, { a: 'q;' }]);
    await expect(db.execute("INSERT INTO t (a) VALUES ('r');\nINSERT INTO nope VALUES (1);\nINSERT INTO t (a) VALUES ('s')")).rejects.toThrow('no such table: nope');
    expect(await db.select('SELECT a FROM t ORDER BY id')).toEqual([{ a: 'p' }, { a: 'q;' }, { a: 'r' }]);
  });

  it('a second window gets the same handle and sees committed rows at once', async () => {
    const w2 = await openWindowDb(target);
    expect(w2.handle).toBe(db.handle);
    await db.execute("INSERT INTO t (a) VALUES ('seen')");
    expect(await w2.select('SELECT a FROM t')).toEqual([{ a: 'seen' }]);
  });

  it('a new file is in WAL mode with foreign keys on', async () => {
    expect(await db.select('PRAGMA journal_mode')).toEqual([{ journal_mode: 'wal' }]);
    expect(await db.select('PRAGMA foreign_keys')).toEqual([{ foreign_keys: 1 }]);
  });

  it('reading 1,234 ids issues three statements of 500, 500 and 234 placeholders', async () => {
    const ids = Array.from({ length: 1234 }, (_, i) => `id${i}`);
    expect(slices(ids).map((s) => s.length)).toEqual([500, 500, 234]);
    const before = target.standIn!.calls.length;
    await selectByIds(db, ids, (inList) => `SELECT a FROM t WHERE a IN (${inList})`);
    const calls = target.standIn!.calls.slice(before);
    expect(calls.map((c) => c.values!.length)).toEqual([500, 500, 234]);
    expect(calls[2]!.query!.endsWith('$234)')).toBe(true);
  });
});
