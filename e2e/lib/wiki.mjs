// Wiki pages for the end-to-end tests: rows written through the SQL plug-in into varzo.db and
// page files written into the vault's wiki folder, then the interface reloaded onto a page.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// A command of the real program; its answer, or a throw naming the command.
export async function call(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  if ('error' in r) throw new Error(`${cmd}: ${r.error}`);
  return r.value;
}

export const sql = (app, query, values = []) => call(app, 'plugin:sql|execute', { db: 'sqlite:varzo.db', query, values });
export const select = (app, query, values = []) => call(app, 'plugin:sql|select', { db: 'sqlite:varzo.db', query, values });

const q = (s) => JSON.stringify(String(s));
export const T0 = '2026-07-01T08:00:00.000Z';

// Writes each page's row and file; the pages belong to the first volume.
export async function seedPages(app, pages) {
  const { wikiRoot } = await call(app, 'vault_status', {});
  mkdirSync(join(wikiRoot, 't_0001'), { recursive: true });
  for (const [i, p] of pages.entries()) {
    const page = { category: '', summary: '', links: [], locked: false, provenance: 'llm_unverified', ...p };
    await sql(
      app,
      `INSERT OR REPLACE INTO nodes (id, title, category_path, summary, links, tree_id, md_path, provenance, locked, sort_order, created_at, updated_at)
       VALUES ($1, $2, $3, $4, $5, 't_0001', $6, $7, $8, $9, $10, $10)`,
      [page.id, page.title, page.category, page.summary, JSON.stringify(page.links), `t_0001/${page.id}.md`, page.provenance, page.locked ? 1 : 0, (i + 1) * 1000000, T0],
    );
    const front = [
      '---', `id: ${page.id}`, `title: ${q(page.title)}`, `category_path: ${q(page.category)}`, `summary: ${q(page.summary)}`, 'tags: []',
      `provenance: ${page.provenance}`, `locked: ${page.locked}`, 'flag: none', `created_at: ${T0}`, `updated_at: ${T0}`, '---',
    ];
    writeFileSync(join(wikiRoot, 't_0001', `${page.id}.md`), `${front.join('\n')}\n${page.body}\n`);
  }
  return wikiRoot;
}

// Loads the interface anew at "/node/<id>" and waits until the page view shows it.
export async function openPage(app, id) {
  await app.execute((to) => {
    window.__varzoOldPage = true;
    history.replaceState(null, '', '/node/' + to);
    location.reload();
  }, id);
  await app.waitFor((to) => !window.__varzoOldPage && !!document.querySelector(`.vz-node-page[data-node-id="${to}"] .vz-page, .vz-node-missing`), { timeout: 30000 }, id);
}

// Loads the interface anew at `path` and waits until `ready` (a function run in the page) holds.
export async function openAt(app, path, ready, timeout = 60000) {
  await app.execute((p) => {
    window.__varzoOldPage = true;
    history.replaceState(null, '', p);
    location.reload();
  }, path);
  await app.waitFor((r) => !window.__varzoOldPage && !document.getElementById('varzo-boot') && new Function(`return (${r})()`)(), { timeout }, ready.toString());
}
