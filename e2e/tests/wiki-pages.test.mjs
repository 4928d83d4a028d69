import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { withApp } from '../lib/driver.mjs';
import { call } from '../lib/wiki.mjs';

test('many page files in one call: each written or refused as a single write would be, no temporary left', async (t) => {
  const { app } = await withApp(t);
  const { wikiRoot } = await call(app, 'vault_status', {});
  const folder = join(wikiRoot, 't_0001');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'n_0002_ro00.md'), 'keep');
  chmodSync(join(folder, 'n_0002_ro00.md'), 0o444);
  const ids = Array.from({ length: 40 }, (_, i) => `n_${String(i + 10).padStart(4, '0')}_abcd`);
  const pages = [...ids.map((id) => ['t_0001', id]), ['t_0001', '..'], ['t_0001', 'n_0002_ro00']];
  const texts = [...ids.map((id) => `body of ${id}\n`), 'x', 'x'];
  const answers = await call(app, 'write_wiki_pages', { pages, texts });
  assert.deepEqual(answers, [...ids.map(() => null), 'not a page file: t_0001/..', `${join(folder, 'n_0002_ro00.md')}: permission denied`]);
  for (const id of ids) assert.equal(readFileSync(join(folder, `${id}.md`), 'utf8'), `body of ${id}\n`);
  assert.equal(readFileSync(join(folder, 'n_0002_ro00.md'), 'utf8'), 'keep');
  assert.deepEqual(readdirSync(folder).filter((n) => n.startsWith('.')), []);
  assert.deepEqual(await call(app, 'read_wiki_pages', { pages: [['t_0001', ids[0]]] }), [`body of ${ids[0]}\n`]);
  const uneven = await app.invoke('write_wiki_pages', { pages: [['t_0001', ids[0]]], texts: [] });
  assert.equal(uneven.error, 'pages and texts differ in length');
});
