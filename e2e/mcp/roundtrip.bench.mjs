// MCP round trip through the bridge, the application's endpoint and the main page (a scripted
// responder answering through `mcp_reply`), against a minimal stdio MCP server written with the
// same SDK, measured in the same run: tools/list calls from the SDK client, p50 and p99.
//
// Run: VARZO_BIN=/path/to/varzo ../../scripts/with-display node roundtrip.bench.mjs [calls]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const VARZO = path.resolve(process.env.VARZO_BIN ?? process.env.VARZO_BINARY ?? path.resolve(here, '../../build/varzo'));
process.env.VARZO_BINARY = VARZO;
const { makeHome, startApp } = await import('../lib/driver.mjs');
const CALLS = Number(process.argv[2] ?? 2000);
const WARMUP = 200;

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

async function measure(transport) {
  const client = new Client({ name: 'varzo-bench', version: '0.0.1' });
  await client.connect(transport);
  for (let i = 0; i < WARMUP; i++) await client.listTools();
  const times = [];
  for (let i = 0; i < CALLS; i++) {
    const t0 = process.hrtime.bigint();
    await client.listTools();
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  await client.close();
  times.sort((a, b) => a - b);
  return { p50: quantile(times, 0.5), p99: quantile(times, 0.99) };
}

// The page's stand-in tool server, installed in the main window.
function installResponder() {
  // As the interface's invoke sends a small JSON call: over the message channel when the page has it.
  const reply = (conn, line) => {
    const args = JSON.stringify({ conn, line });
    if (typeof window.__varzo_ipc === 'function') return window.__varzo_ipc('mcp_reply', args);
    return fetch('/__ipc/mcp_reply', { method: 'POST', headers: { 'content-type': 'application/json' }, body: args });
  };
  const next = window.__varzo_event;
  window.__varzo_event = (name, payload) => {
    if (name === 'mcp-request') {
      const msg = JSON.parse(payload.line);
      if (msg.id !== undefined) {
        const result = msg.method === 'initialize'
          ? { protocolVersion: msg.params.protocolVersion, capabilities: { tools: { listChanged: false } }, serverInfo: { name: 'varzo-local', version: '0.1.0' } }
          : { tools: [{ name: 'page_answer', description: 'page', inputSchema: { type: 'object', properties: {} } }] };
        void reply(payload.conn, JSON.stringify({ jsonrpc: '2.0', id: msg.id, result }));
      }
    }
    if (next) next(name, payload);
  };
  return fetch('/__ipc/mcp_ready', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' }).then((r) => r.text());
}

const home = makeHome();
const app = await startApp({ home });
try {
  const file = path.join(home.env.XDG_DATA_HOME, 'com.varzo.app', 'mcp-endpoint.json');
  for (let i = 0; i < 150 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
  await app.executeAsync(installResponder);
  const env = { PATH: process.env.PATH, HOME: home.env.HOME };
  const reference = await measure(new StdioClientTransport({ command: process.execPath, args: [path.join(here, 'stdio-server.mjs')], env }));
  const varzo = await measure(new StdioClientTransport({ command: VARZO, args: ['--mcp', file, '--panel', 'main'], env }));
  const result = {
    calls: CALLS,
    reference_ms: reference,
    varzo_ms: varzo,
    ratio_p50: +(varzo.p50 / reference.p50).toFixed(2),
    ratio_p99: +(varzo.p99 / reference.p99).toFixed(2),
  };
  console.log(JSON.stringify(result, null, 2));
} finally {
  await app.quit();
  home.remove();
}
