import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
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
