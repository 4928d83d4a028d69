// MCP round trip through the bridge, the application's endpoint and the main page (a scripted
// responder answering through `mcp_reply`), against a minimal stdio MCP server written with the
// same SDK, measured in the same run: tools/list calls from the SDK client, p50 and p99, and the
// load average of the machine meanwhile.
//
// Run: VARZO_BIN=/path/to/varzo ../../scripts/with-display node roundtrip.bench.mjs [calls]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const VARZO = path.resolve(process.env.VARZO_BIN ?? process.env.VARZO_BINARY ?? path.resolve(here, '../../build/varzo'));
process.env.VARZO_BINARY = VARZO;
const { makeHome, startApp } = await import('../lib/driver.mjs');
const { ready } = await import('../lib/frame.mjs');
const { inTurns } = await import('./turns.mjs');
const CALLS = Number(process.argv[2] ?? 2000);
// Enough calls for the reference server's JIT to settle: its round trip keeps falling for the first
// thousand or so.
const WARMUP = 1000;

// Both servers are timed in turns of 100 calls each, so that both meet the same load.
async function measure(transports) {
  const clients = [];
  for (const transport of transports) {
    const client = new Client({ name: 'varzo-bench', version: '0.0.1' });
    await client.connect(transport);
    clients.push(client);
  }
  const times = await inTurns(clients, { count: CALLS, warmup: WARMUP, round: 100, call: (client) => client.listTools() });
  for (const client of clients) await client.close();
  return times;
}

// The page's stand-in tool server, installed in the main window. When the page reads its
// connections itself it takes the port over from the interface's tool server; otherwise it
// answers the "mcp-request" events, which the interface's server then no longer sees.
async function installResponder() {
  const answer = (msg) => {
    const result = msg.method === 'initialize'
      ? { protocolVersion: msg.params.protocolVersion, capabilities: { tools: { listChanged: false } }, serverInfo: { name: 'varzo-local', version: '0.1.0' } }
      : { tools: [{ name: 'page_answer', description: 'page', inputSchema: { type: 'object', properties: {} } }] };
    return JSON.stringify({ jsonrpc: '2.0', id: msg.id, result });
  };
  const ready = await fetch('/__ipc/mcp_ready', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' }).then((r) => r.json());
  const port = window.__varzoMcpPort;
  if (ready === 'port' && port) {
    port.ready((conn, line) => {
      const msg = JSON.parse(line);
      if (msg.id === undefined) return;
      port.reply(conn, answer(msg), () => {});
    });
    return 'port';
  }
  // As the interface's invoke sends a small JSON call: over the message channel when the page has it.
  const reply = (conn, line) => {
    const args = JSON.stringify({ conn, line });
    if (typeof window.__varzo_ipc === 'function') return window.__varzo_ipc('mcp_reply', args);
    return fetch('/__ipc/mcp_reply', { method: 'POST', headers: { 'content-type': 'application/json' }, body: args });
  };
  const next = window.__varzo_event;
  window.__varzo_event = (name, payload) => {
    if (name !== 'mcp-request') {
      if (next) next(name, payload);
      return;
    }
    const msg = JSON.parse(payload.line);
    if (msg.id === undefined) return;
    void reply(payload.conn, answer(msg));
  };
  return 'events';
}

const home = makeHome();
const app = await startApp({ home });
try {
  const file = path.join(home.env.XDG_DATA_HOME, 'com.varzo.app', 'mcp-endpoint.json');
  for (let i = 0; i < 150 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
  // The first start's guided tour keeps the page drawing: it is dismissed first, as a user would.
  await ready(app);
  const route = (await app.executeAsync(installResponder)).value;
  const env = { PATH: process.env.PATH, HOME: home.env.HOME };
  const load = os.loadavg()[0];
  const [reference, varzo] = await measure([
    new StdioClientTransport({ command: process.execPath, args: [path.join(here, 'stdio-server.mjs')], env }),
    new StdioClientTransport({ command: VARZO, args: ['--mcp', file, '--panel', 'main'], env }),
  ]);
  const result = {
    calls: CALLS,
    route,
    load: +((load + os.loadavg()[0]) / 2).toFixed(1),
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
