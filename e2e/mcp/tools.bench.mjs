// The tool server's two most used reading tools on a 100-page volume, through bridge, endpoint,
// the main page and its wiki store (`varzo_browse_wiki` and `varzo_read_page`), against an SDK
// `McpServer` on stdio giving the same results, measured in the same run: p50 and p99 per tool.
//
// Run: VARZO_BIN=/path/to/varzo ../../scripts/with-display node tools.bench.mjs [calls]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const VARZO = path.resolve(process.env.VARZO_BIN ?? process.env.VARZO_BINARY ?? path.resolve(here, '../../build/varzo'));
process.env.VARZO_BINARY = VARZO;
const { makeHome, removeHome, startApp } = await import('../lib/driver.mjs');
const { ready, reload } = await import('../lib/frame.mjs');
const { T0, call, sql } = await import('../lib/wiki.mjs');
const { inTurns } = await import('./turns.mjs');
const CALLS = Number(process.argv[2] ?? 300);
const WARMUP = 30;
const CALLS_OF = {
  browse: { name: 'varzo_browse_wiki', arguments: {} },
  read: { name: 'varzo_read_page', arguments: { title: 'Topic page 42' } },
};

const textOf = (r) => r.content.map((c) => c.text ?? '').join('');

// Both servers are timed in turns of 50 calls each, so that both meet the same load.
const measure = (clients, request) => inTurns(clients, { count: CALLS, warmup: WARMUP, round: 50, call: (client) => client.callTool(request) });

const home = makeHome();
const app = await startApp({ home });
const out = {};
let load = 0;
try {
  await ready(app);
  const { wikiRoot } = await call(app, 'vault_status', {});
  fs.mkdirSync(path.join(wikiRoot, 't_0001'), { recursive: true });
  const body = 'A paragraph of the page body with some words in it. '.repeat(40);
  for (let i = 0; i < 100; i++) {
    const id = `n_${String(i).padStart(4, '0')}`;
    await sql(app, `INSERT INTO nodes (id, title, category_path, summary, tree_id, md_path, sort_order, created_at, updated_at) VALUES ($1, $2, $3, $4, 't_0001', $5, $6, $7, $7)`, [
      id, `Topic page ${i}`, `Chapter ${Math.floor(i / 10)}`, `Summary of page ${i}`, `t_0001/${id}.md`, (i + 1) * 1000000, T0,
    ]);
    fs.writeFileSync(path.join(wikiRoot, 't_0001', `${id}.md`), `---\nid: ${id}\ntitle: "Topic page ${i}"\n---\n${body}\n`);
  }
  await reload(app);

  const varzo = new Client({ name: 'varzo-bench', version: '0.0.1' });
  const endpoint = path.join(home.env.XDG_DATA_HOME, 'com.varzo.app', 'mcp-endpoint.json');
  await varzo.connect(new StdioClientTransport({ command: VARZO, args: ['--mcp', endpoint, '--panel', 'main'], env: { PATH: process.env.PATH, HOME: home.env.HOME } }));
  // The reference answers with the very results the program gave: the same bytes go over the wire.
  const results = {};
  for (const [key, request] of Object.entries(CALLS_OF)) results[key] = await varzo.callTool(request);
  const resultsFile = path.join(os.tmpdir(), `varzo-bench-results-${process.pid}.json`);
  fs.writeFileSync(resultsFile, JSON.stringify(results));
  const reference = new Client({ name: 'varzo-bench', version: '0.0.1' });
  await reference.connect(new StdioClientTransport({ command: process.execPath, args: [path.join(here, 'tools-reference-server.mjs'), resultsFile] }));
  load = os.loadavg()[0];
  for (const [key, request] of Object.entries(CALLS_OF)) {
    if (JSON.stringify(await reference.callTool(request)) !== JSON.stringify(results[key])) throw new Error(`the reference answers ${key} differently`);
    const [v, r] = await measure([varzo, reference], request);
    out[request.name] = { varzo_ms: v, reference_ms: r, ratio_p50: +(v.p50 / r.p50).toFixed(2), ratio_p99: +(v.p99 / r.p99).toFixed(2), chars: textOf(results[key]).length };
  }
  load = +((load + os.loadavg()[0]) / 2).toFixed(1);
  await varzo.close();
  await reference.close();
  fs.rmSync(resultsFile, { force: true });
} finally {
  await app.quit();
  await removeHome(home);
}
console.log(JSON.stringify({ calls: CALLS, load, tools: out }));
