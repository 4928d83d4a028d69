// The tool server of the real program, driven by the MCP SDK client through the real bridge
// (`varzo --mcp <endpoint> --panel <window>`): the catalogue, the reading tools on seeded
// volumes of 100 and 101 pages, a save landing in `agent_inbox`, the refusals, page opening in
// the main window and in a second one, and a volume switch confirmed in the main window.
//
// Run: VARZO_BIN=/path/to/varzo ../../scripts/with-display npm test
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const VARZO = path.resolve(process.env.VARZO_BIN ?? process.env.VARZO_BINARY ?? path.resolve(here, '../../build/varzo'));
process.env.VARZO_BINARY = VARZO; // read by the driver when it loads
const { makeHome, removeHome, startApp } = await import('../lib/driver.mjs');
const { ready, reload, clickSelector } = await import('../lib/frame.mjs');
const { T0, call, select, sql } = await import('../lib/wiki.mjs');
const shots = process.env.VARZO_SCREENSHOTS;

const TOOLS = [
  'varzo_browse_wiki', 'varzo_search_wiki', 'varzo_resolve_pages', 'varzo_read_page', 'varzo_list_pages_to_review', 'varzo_save_notes',
  'varzo_translate_page', 'varzo_suggest_edits', 'varzo_list_volumes', 'varzo_search_shelf', 'varzo_open_page', 'varzo_manage_volume',
  'varzo_search_files', 'varzo_read_file', 'varzo_open_file', 'varzo_propose_note_edit', 'varzo_note_edit_status', 'varzo_draw',
  'varzo_office_find', 'varzo_office_propose', 'varzo_office_review',
];

// Volumes, and pages {id, title, category, tree, summary, body, quiz} as rows and page files (a
// page with a quiz prompt has been read once and has that true-or-false question).
async function seed(app, pages, trees = []) {
  const { wikiRoot } = await call(app, 'vault_status', {});
  for (const t of trees) {
    await sql(app, 'INSERT OR REPLACE INTO trees (id, name, status, created_at, archived_at, updated_at) VALUES ($1, $2, $3, $4, $5, $4)', [
      t.id, t.name, t.status, T0, t.status === 'archived' ? '2026-03-01T00:00:00.000Z' : null,
    ]);
  }
  for (const [i, p] of pages.entries()) {
    const tree = p.tree ?? 't_0001';
    fs.mkdirSync(path.join(wikiRoot, tree), { recursive: true });
    await sql(
      app,
      `INSERT OR REPLACE INTO nodes (id, title, category_path, summary, tree_id, md_path, sort_order, created_at, updated_at, view_count, first_viewed_at, last_viewed_at)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $8, $9, $10, $10)`,
      [p.id, p.title, p.category, p.summary ?? '', tree, `${tree}/${p.id}.md`, (i + 1) * 1000000, T0, p.quiz ? 1 : 0, p.quiz ? T0 : null],
    );
    if (p.quiz) {
      await sql(app, "INSERT OR REPLACE INTO quiz (id, node_id, kind, prompt, answer, created_at) VALUES ($1, $2, 'truefalse', $3, 'true', $4)", [`${p.id}_q0`, p.id, p.quiz, T0]);
    }
    fs.writeFileSync(path.join(wikiRoot, tree, `${p.id}.md`), `---\nid: ${p.id}\ntitle: ${JSON.stringify(p.title)}\n---\n${p.body ?? `Body of ${p.title}.`}\n`);
  }
}

const numbered = (n, from = 0) =>
  Array.from({ length: n }, (_, k) => {
    const i = from + k;
    return { id: `n_${String(i).padStart(4, '0')}`, title: `Topic page ${i}`, category: `Chapter ${Math.floor(i / 10)}`, summary: `Summary ${i}` };
  });

const endpointFile = (home) => path.join(home.env.XDG_DATA_HOME, 'com.varzo.app', 'mcp-endpoint.json');

async function connect(home, name, panel = 'main') {
  const client = new Client({ name, version: '1.0.0' });
  const transport = new StdioClientTransport({
    command: VARZO,
    args: ['--mcp', endpointFile(home), '--panel', panel],
    env: { PATH: process.env.PATH, HOME: home.env.HOME },
    stderr: 'pipe',
  });
  await client.connect(transport);
  return client;
}

// The program in a fresh home with the tour done; the test's end closes its clients and quits it.
async function started(t) {
  const home = makeHome();
  const app = await startApp({ home });
  const clients = [];
  t.after(async () => {
    for (const c of clients) await c.close().catch(() => {});
    await app.quit();
    await removeHome(home);
  });
  await ready(app);
  return { app, home, clients };
}

const textOf = (r) => r.content.map((c) => c.text ?? '').join('');
const handles = (app) => app.cmd('GET', '/window/handles');

test('the tool server answers the SDK client from the real wiki: reading, saving, refusals, opening pages and volumes', async (t) => {
  const { app, home, clients } = await started(t);
  await seed(
    app,
    [
      ...numbered(98),
      { id: 'cells_bio', title: 'Cells', category: 'Biology', summary: 'The unit of life', body: 'Cells are the unit of life.' },
      { id: 'cells_chem', title: 'Cells', category: 'Chemistry/Batteries', summary: 'Galvanic cells' },
      { id: 'old_1', title: 'Mitosis', category: 'Biology', tree: 't_0002', summary: 'Cell division' },
    ],
    [{ id: 't_0001', name: 'Now', status: 'active' }, { id: 't_0002', name: 'Spring', status: 'archived' }],
  );
  await reload(app);

  const client = await connect(home, 'claude-code');
  clients.push(client);
  assert.deepEqual(client.getServerVersion(), { name: 'varzo-local', title: 'Varzo (this computer)', version: '0.1.0' });
  assert.match(client.getInstructions(), /## Volumes and the app window \(this computer only\)/);
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((x) => x.name), TOOLS);
  const { type, minimum, maximum } = tools.find((x) => x.name === 'varzo_office_find').inputSchema.properties.limit;
  assert.deepEqual({ type, minimum, maximum }, { type: 'integer', minimum: 1, maximum: 500 });

  // Reading a volume of exactly 100 pages.
  const browse = textOf(await client.callTool({ name: 'varzo_browse_wiki', arguments: {} }));
  assert.match(browse, /CATEGORY "Chapter 0":/);
  assert.match(browse, /"Topic page 97" \(Summary 97\)/);
  assert.doesNotMatch(browse, /TIERED/);
  const search = await client.callTool({ name: 'varzo_search_wiki', arguments: { query: 'topic page 42' } });
  assert.equal(search.structuredContent.hits[0].title, 'Topic page 42');
  const resolve = textOf(await client.callTool({ name: 'varzo_resolve_pages', arguments: { drafts: [{ title: 'Cells' }] } }));
  assert.match(resolve, /^Draft 1: "Cells"/);
  assert.match(resolve, /SAME TITLE/);
  const read = await client.callTool({ name: 'varzo_read_page', arguments: { title: 'Cells', category_path: 'Biology' } });
  assert.match(textOf(read), /^# Cells {2}\(category: Biology\)\nid: cells_bio/);
  assert.equal(read.structuredContent.body_md.trim(), 'Cells are the unit of life.');
  const chapter = textOf(await client.callTool({ name: 'varzo_read_page', arguments: { category_path: 'Chapter 3' } }));
  assert.match(chapter, /^Chapter "Chapter 3" — 10 pages\./);
  const review = await client.callTool({ name: 'varzo_list_pages_to_review', arguments: {} });
  assert.equal(review.structuredContent.total, 100);
  assert.equal(review.structuredContent.counts.to_read, 100);

  // A tool whose arguments are missing refuses without failing the protocol.
  const draw = await client.callTool({ name: 'varzo_draw', arguments: {} });
  assert.equal(draw.isError, true);

  // save_notes: a pending row on disk with the receipt; the same page again keeps one pending copy.
  const page = (body) => ({ title: 'Ribosome', category_path: 'Biology', summary: 'Protein factory', body_md: body, quizzes: [{ kind: 'truefalse', prompt: 'Ribosomes make proteins', answer: true }] });
  const saved = await client.callTool({ name: 'varzo_save_notes', arguments: { nodes: [page('Ribosomes build proteins.')] } });
  assert.match(textOf(saved), /^\*\*Saved to your Varzo inbox · 1 page\*\*\n\nNew pages \(1\)\n- Ribosome {2}· {2}Biology/);
  let rows = await select(app, 'SELECT id, source, status, payload FROM agent_inbox ORDER BY created_at');
  assert.equal(rows.length, 1);
  assert.equal(rows[0].status, 'pending');
  assert.equal(rows[0].source, 'claude');
  assert.match(rows[0].id, /^local_agent_[0-9a-z]+$/);
  assert.equal(JSON.parse(rows[0].payload).nodes[0].title, 'Ribosome');
  await client.callTool({ name: 'varzo_save_notes', arguments: { nodes: [page('Ribosomes build proteins from mRNA.')] } });
  rows = await select(app, 'SELECT status, payload FROM agent_inbox ORDER BY created_at');
  assert.deepEqual(rows.map((r) => r.status), ['superseded', 'pending']);
  assert.match(JSON.parse(rows[1].payload).nodes[0].body_md, /from mRNA/);

  // Refusals of the writing tools.
  const huge = await client.callTool({ name: 'varzo_suggest_edits', arguments: { ops: [{ kind: 'update_page', target: { id: 'cells_bio' }, body_md: 'x'.repeat(270_000) }] } });
  assert.equal(huge.isError, true);
  assert.equal(textOf(huge), 'Could not prepare changes: changeset exceeds 256KB');
  const translate = await client.callTool({ name: 'varzo_translate_page', arguments: { page: 'Cells', lang: 'de', body_md: 'Zellen' } });
  assert.equal(translate.isError, true);
  assert.match(textOf(translate), /"Biology" and "Chemistry\/Batteries"\. I will not guess/);
  assert.equal((await select(app, 'SELECT id FROM agent_inbox')).length, 2);

  // open_page in the main window, for a main-panel connection.
  const opened = await client.callTool({ name: 'varzo_open_page', arguments: { title: 'Topic page 7' } });
  assert.match(textOf(opened), /^Opened "Topic page 7" \[id: n_0007\] for the user\./);
  await app.waitFor(() => location.pathname === '/node/n_0007');

  // rename happens at once.
  const renamed = await client.callTool({ name: 'varzo_manage_volume', arguments: { action: 'rename', volume: 'Spring', name: 'Spring term' } });
  assert.equal(textOf(renamed), 'Renamed the volume to "Spring term".');
  assert.deepEqual(await select(app, "SELECT name FROM trees WHERE id = 't_0002'"), [{ name: 'Spring term' }]);

  // activate: the dialog asks in the main window; declining changes nothing.
  const dialog = '[data-testid="agent-confirm"]';
  let pending = client.callTool({ name: 'varzo_manage_volume', arguments: { action: 'activate', volume: 't_0002' } });
  await app.waitFor((sel) => !!document.querySelector(sel), {}, dialog);
  const asked = await app.execute((sel) => document.querySelector(sel).textContent, dialog);
  assert.match(asked, /Reload this volume\?.*bring back the volume "Spring term" \(1 page\)/);
  if (shots) {
    for (const theme of ['light', 'dark']) {
      await app.execute((th) => document.documentElement.classList.toggle('dark', th === 'dark'), theme);
      await app.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(null)))));
      await app.screenshot(path.join(shots, `mcp-volume-confirm-${theme}.png`));
    }
    await app.execute(() => document.documentElement.classList.remove('dark'));
  }
  await clickSelector(app, `${dialog} .qv-btn:not(.qv-btn-primary)`);
  const declined = await pending;
  assert.match(textOf(declined), /^The user said no in Varzo's window\. Nothing changed\./);
  assert.deepEqual(await select(app, "SELECT status FROM trees WHERE id = 't_0002'"), [{ status: 'archived' }]);

  // Confirming switches the active volume on disk.
  pending = client.callTool({ name: 'varzo_manage_volume', arguments: { action: 'activate', volume: 'Spring term' } });
  await app.waitFor((sel) => !!document.querySelector(sel), {}, dialog);
  await clickSelector(app, `${dialog} .qv-btn-primary`);
  const done = await pending;
  assert.match(textOf(done), /^Done: the user confirmed in Varzo, and CURRENT "Spring term" is now the current volume\./);
  assert.deepEqual(
    (await select(app, "SELECT id, status FROM trees WHERE id IN ('t_0001', 't_0002') ORDER BY id")).map((r) => r.status),
    ['archived', 'active'],
  );
  await app.waitFor((sel) => !document.querySelector(sel), {}, dialog);
});

test('a volume of 101 pages is browsed as a tiered overview, a win-1 panel opens pages in win-1, and no page opens over a quiz', async (t) => {
  const { app, home, clients } = await started(t);
  await seed(app, numbered(101).map((p, i) => (i < 3 ? { ...p, quiz: `Claim ${i}` } : p)));
  await reload(app);

  const client = await connect(home, 'codex-mcp-client');
  clients.push(client);
  const browse = textOf(await client.callTool({ name: 'varzo_browse_wiki', arguments: {} }));
  assert.match(browse, /^Your wiki is large \(101 pages across 11 top-level categories\), so this is a TIERED overview/);
  const read = textOf(await client.callTool({ name: 'varzo_read_page', arguments: { title: 'Topic page 100' } }));
  assert.match(read, /^# Topic page 100 {2}\(category: Chapter 10\)/);

  // A second window, and a connection of its panel: the page opens there, not in the main window.
  const first = await handles(app);
  assert.equal(await call(app, 'open_app_window', { route: '/toc' }), 'win-1');
  let second;
  for (let i = 0; i < 100 && !second; i++) {
    second = (await handles(app)).find((h) => !first.includes(h));
    if (!second) await new Promise((r) => setTimeout(r, 100));
  }
  await app.cmd('POST', '/window', { handle: second });
  await app.waitFor(() => !document.getElementById('varzo-boot') && !!document.querySelector('.vz-frame .vz-rail'), { timeout: 30000 });
  const win = await connect(home, 'opencode', 'win-1');
  clients.push(win);
  const opened = await win.callTool({ name: 'varzo_open_page', arguments: { id: 'n_0042' } });
  assert.match(textOf(opened), /^Opened "Topic page 42" \[id: n_0042\] for the user\./);
  assert.equal(opened.structuredContent.screen.view, 'page');
  await app.waitFor(() => location.pathname === '/node/n_0042');
  await app.cmd('POST', '/window', { handle: first[0] });
  assert.notEqual(await app.execute(() => location.pathname), '/node/n_0042');

  // Mid-quiz in the main window: the page is not opened and the quiz stays on screen.
  await app.execute(() => {
    window.__varzoOldPage = true;
    history.replaceState(null, '', '/internalize');
    location.reload();
  });
  await app.waitFor(() => !window.__varzoOldPage && !!document.querySelector('.iz-round [data-round-start]'), { timeout: 30000 });
  await clickSelector(app, '[data-round-start]');
  await app.waitFor(() => !!document.querySelector('.iz-overlay [data-quiz-card]'));
  const mainPanel = await connect(home, 'codex-mcp-client');
  clients.push(mainPanel);
  const busy = await mainPanel.callTool({ name: 'varzo_open_page', arguments: { title: 'Topic page 5' } });
  assert.equal(busy.isError, true);
  assert.match(textOf(busy), /They are in the middle of an edit or a quiz there, and leaving the page would lose it\. Nothing was opened\./);
  assert.equal(await app.execute(() => location.pathname), '/internalize');
  assert.equal(await app.execute(() => !!document.querySelector('.iz-overlay [data-quiz-card]')), true);
});

test('a workspace drawing named in a saved page is drawn by the whiteboard into an svg fence; an empty one is refused', async (t) => {
  const { app, home, clients } = await started(t);
  const { workspacePath } = await call(app, 'create_workspace', { name: 'Figures work', inPicked: false });
  const shape = { x: 0, y: 0, width: 140, height: 60, angle: 0, strokeColor: '#1e1e1e', backgroundColor: 'transparent', fillStyle: 'solid', strokeWidth: 2, roughness: 1, opacity: 100, seed: 7, version: 1, versionNonce: 1, isDeleted: false, groupIds: [], boundElements: null, link: null, locked: false };
  fs.mkdirSync(path.join(workspacePath, 'Figures'), { recursive: true });
  fs.writeFileSync(path.join(workspacePath, 'Figures', 'flow.excalidraw'), JSON.stringify({
    type: 'excalidraw', version: 2, source: 'test',
    elements: [
      { ...shape, id: 'box', type: 'rectangle' },
      { ...shape, id: 'label', type: 'text', x: 20, y: 18, width: 80, height: 25, text: 'Ribosome', originalText: 'Ribosome', fontSize: 20, fontFamily: 5, textAlign: 'left', verticalAlign: 'top', containerId: null, autoResize: true, lineHeight: 1.25 },
    ],
    appState: { viewBackgroundColor: '#ffffff' }, files: {},
  }));
  fs.writeFileSync(path.join(workspacePath, 'Figures', 'blank.excalidraw'), JSON.stringify({ type: 'excalidraw', elements: [] }));

  const client = await connect(home, 'claude-code');
  clients.push(client);
  const page = (title, body_md) => ({ title, category_path: 'Biology', summary: 'A figure', body_md, quizzes: [] });
  const drawn = await client.callTool({ name: 'varzo_save_notes', arguments: { nodes: [page('Translation', 'See the figure.\n\n![Flow](Figures/flow.excalidraw)')] } });
  assert.notEqual(drawn.isError, true, textOf(drawn));
  const [row] = await select(app, "SELECT payload FROM agent_inbox WHERE status = 'pending'");
  const body = JSON.parse(row.payload).nodes[0].body_md;
  assert.match(body, /^See the figure\.\n\n```svg\n<svg[\s>][\s\S]*<title>Flow<\/title>[\s\S]*Ribosome[\s\S]*<\/svg>\n```$/);
  assert.doesNotMatch(body, /<image\b|data:image\/(?!svg)/);

  const blank = await client.callTool({ name: 'varzo_save_notes', arguments: { nodes: [page('Blank', '![x](Figures/blank.excalidraw)')] } });
  assert.equal(blank.isError, true);
  assert.match(textOf(blank), /The drawing Figures\/blank\.excalidraw is empty\./);
  assert.equal((await select(app, 'SELECT id FROM agent_inbox')).length, 1);
});
