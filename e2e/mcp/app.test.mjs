// The --mcp bridge against the real, running application (under Xvfb through WebKitWebDriver):
// the SDK client's requests reach the main page as "mcp-request" only once the page has called
// `mcp_ready`, and the page's `mcp_reply` answers come back to the client. A scripted responder
// in the page stands in for the interface's tool server.
//
// Run: VARZO_BIN=/path/to/varzo ../../scripts/with-display npm test
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const VARZO = path.resolve(process.env.VARZO_BIN ?? process.env.VARZO_BINARY ?? path.resolve(here, '../../build/varzo'));
process.env.VARZO_BINARY = VARZO; // read by the driver when it loads
const { makeHome, startApp } = await import('../lib/driver.mjs');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitForFile(file, timeout = 15000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    try {
      return fs.readFileSync(file, 'utf8');
    } catch {
      await sleep(100);
    }
  }
  throw new Error(`no ${file}`);
}

// Records every "mcp-request" the page receives, without taking the event hook away from the
// interface, and notes whether `mcp_ready` had been called by then.
function recordRequests() {
  window.__mcpSeen = [];
  window.__mcpReadyCalled = false;
  const next = window.__varzo_event;
  window.__varzo_event = (name, payload) => {
    if (name === 'mcp-request') {
      window.__mcpSeen.push({ ...payload, afterReady: window.__mcpReadyCalled });
      if (window.__mcpRespond) window.__mcpRespond(payload);
    }
    if (next) next(name, payload);
  };
  return true;
}

// The scripted tool server: answers initialize and tools/list through `mcp_reply`, then
// announces itself with `mcp_ready`.
async function respondAndOpenGate() {
  const ipc = async (cmd, args) => {
    const res = await fetch('/__ipc/' + encodeURIComponent(cmd), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(args),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`${cmd}: ${text}`);
    return JSON.parse(text);
  };
  window.__mcpReplies = [];
  window.__mcpRespond = (event) => {
    const msg = JSON.parse(event.line);
    if (msg.id === undefined) return;
    let answer;
    if (msg.method === 'initialize') {
      answer = {
        jsonrpc: '2.0',
        id: msg.id,
        result: {
          protocolVersion: msg.params.protocolVersion,
          capabilities: { tools: { listChanged: false } },
          serverInfo: { name: 'varzo-local', title: 'Varzo (this computer)', version: '0.1.0' },
        },
      };
    } else if (msg.method === 'tools/list') {
      answer = {
        jsonrpc: '2.0',
        id: msg.id,
        result: { tools: [{ name: 'page_answer', description: `conn ${event.conn}`, inputSchema: { type: 'object', properties: {} } }] },
      };
    } else {
      answer = { jsonrpc: '2.0', id: msg.id, error: { code: -32601, message: `Method not found: ${msg.method}` } };
    }
    // Trailing blanks and line ends are trimmed by the native side.
    ipc('mcp_reply', { conn: event.conn, line: JSON.stringify(answer) + '  \n' }).then(
      (r) => window.__mcpReplies.push({ id: msg.id, answer: r }),
      (e) => window.__mcpReplies.push({ id: msg.id, error: String(e.message) }),
    );
  };
  window.__mcpReadyCalled = true;
  return ipc('mcp_ready', {});
}

test('a bridge request reaches the page only after mcp_ready, and the page answers the SDK client', async (t) => {
  const home = makeHome();
  const app = await startApp({ home });
  let client;
  t.after(async () => {
    await client?.close().catch(() => {});
    await app.quit();
    home.remove();
  });

  const file = path.join(home.env.XDG_DATA_HOME, 'com.varzo.app', 'mcp-endpoint.json');
  const endpoint = JSON.parse(await waitForFile(file));
  assert.deepEqual(Object.keys(endpoint), ['port', 'token']);
  assert.match(endpoint.token, /^[0-9a-f]{32}$/);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);

  // The page must be the one that stays: wait until the interface has settled its first load.
  await app.waitFor(() => document.readyState === 'complete');
  assert.equal(await app.execute(recordRequests), true);

  // The launch record the agents are given names this executable and this endpoint file.
  const launch = await app.executeAsync(async () => {
    const res = await fetch('/__ipc/agent_mcp_bridge', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
    return JSON.parse(await res.text());
  });
  assert.equal(launch.error, undefined);
  assert.deepEqual(launch.value, { command: VARZO, args: ['--mcp', file, '--panel', 'main'] });

  client = new Client({ name: 'varzo-e2e', version: '0.0.1' });
  const env = { PATH: process.env.PATH, HOME: home.env.HOME };
  const transport = new StdioClientTransport({ command: VARZO, args: ['--mcp', file, '--panel', 'main'], env, stderr: 'pipe' });
  const connected = client.connect(transport);
  let settled = false;
  connected.then(() => (settled = true), () => (settled = true));

  // The gate is closed: initialize is held natively, the page sees nothing and the client waits.
  await sleep(2000);
  assert.deepEqual(await app.execute(() => window.__mcpSeen), []);
  assert.equal(settled, false);

  const ready = await app.executeAsync(respondAndOpenGate);
  assert.deepEqual(ready, { value: null });
  await connected;
  assert.equal(client.getServerVersion()?.name, 'varzo-local');

  const { tools } = await client.listTools();
  assert.equal(tools.length, 1);
  assert.equal(tools[0].name, 'page_answer');

  const seen = await app.execute(() => window.__mcpSeen);
  const methods = seen.map((e) => JSON.parse(e.line).method);
  assert.deepEqual(methods, ['initialize', 'notifications/initialized', 'tools/list']);
  for (const e of seen) {
    assert.equal(e.afterReady, true);
    assert.equal(e.panel, true);
    assert.equal(e.window, 'main');
    assert.equal(e.conn, seen[0].conn);
    assert.equal('chat' in e, false); // the main window holds no chat
  }
  assert.equal(tools[0].description, `conn ${seen[0].conn}`);
  const replies = await app.waitFor(() => (window.__mcpReplies.length === 2 ? window.__mcpReplies : null));
  assert.deepEqual(replies.map((r) => r.answer), [null, null]);

  // Once the bridge is gone, a late answer to its connection is refused with "closed".
  await client.close();
  client = undefined;
  const late = await app.executeAsync(async (conn) => {
    for (let i = 0; i < 50; i++) {
      const res = await fetch('/__ipc/mcp_reply', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ conn, line: '{}' }),
      });
      if (!res.ok) return await res.text();
      await new Promise((r) => setTimeout(r, 100));
    }
    return 'still open';
  }, seen[0].conn);
  assert.equal(late.value, 'closed');
});

// The peak resident size of a process in MiB (VmHWM), and its reset.
const peakMiB = (pid) => Number(/VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
const resetPeak = (pid) => fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');

// A connection that reads lines and tells when it is closed.
function lineSocket(port) {
  const socket = net.connect(port, '127.0.0.1');
  const lines = [];
  const waiters = [];
  let rest = '';
  const closed = new Promise((ok) => socket.on('close', ok));
  socket.on('error', () => {});
  socket.on('data', (d) => {
    rest += d.toString('utf8');
    for (let nl; (nl = rest.indexOf('\n')) >= 0; rest = rest.slice(nl + 1)) lines.push(rest.slice(0, nl));
    while (waiters.length && lines.length) waiters.shift()(lines.shift());
  });
  const line = (ms = 30000) =>
    lines.length ? Promise.resolve(lines.shift()) : Promise.race([new Promise((ok) => waiters.push(ok)), sleep(ms).then(() => '<timeout>')]);
  return { socket, line, closed, connected: new Promise((ok) => socket.once('connect', ok)) };
}

test('a request line of 1 GiB gets one error and ends its connection; memory stays bounded and others are answered', async (t) => {
  const home = makeHome();
  const app = await startApp({ home });
  const sockets = [];
  t.after(async () => {
    for (const s of sockets) s.socket.destroy();
    await app.quit();
    home.remove();
  });
  const endpoint = JSON.parse(await waitForFile(path.join(home.env.XDG_DATA_HOME, 'com.varzo.app', 'mcp-endpoint.json')));
  await app.waitFor(() => document.readyState === 'complete');
  assert.equal(await app.execute(recordRequests), true);
  assert.deepEqual(await app.executeAsync(respondAndOpenGate), { value: null });

  const big = lineSocket(endpoint.port);
  const other = lineSocket(endpoint.port);
  sockets.push(big, other);
  await Promise.all([big.connected, other.connected]);
  big.socket.write(endpoint.token + '\n');
  other.socket.write(endpoint.token + '\n');
  const pid = app.programPid();
  resetPeak(pid);
  const before = peakMiB(pid);

  // One line of 1 GiB, written a piece at a time from one buffer, until the program ends it.
  const piece = Buffer.alloc(1 << 20, 'x');
  let sent = 0;
  let stopped = false;
  big.closed.then(() => (stopped = true));
  const writing = (async () => {
    big.socket.write('{"jsonrpc":"2.0","id":1,"method":"tools/call","params":"');
    while (!stopped && sent < 1 << 30) {
      sent += piece.length;
      if (!big.socket.write(piece)) await Promise.race([new Promise((ok) => big.socket.once('drain', ok)), big.closed]);
    }
  })();
  // The other connection is served while the long line arrives.
  while (!stopped && sent < 16 << 20) await sleep(10);
  other.socket.write('{"jsonrpc":"2.0","id":7,"method":"tools/list"}\n');
  const answer = JSON.parse(await other.line());
  assert.equal(answer.id, 7);
  assert.equal(answer.result.tools[0].name, 'page_answer');

  assert.equal(await big.line(),
    '{"error":{"code":-32600,"message":"request line longer than 67108864 bytes"},"id":null,"jsonrpc":"2.0"}');
  await Promise.race([big.closed, sleep(30000)]);
  assert.equal(stopped, true, 'the long line\'s connection is closed');
  await writing;
  assert.ok(sent < 1 << 30, `${sent} bytes sent`);
  const grown = peakMiB(pid) - before;
  console.log(`the program's peak grew by ${grown.toFixed(0)} MiB while ${(sent / 2 ** 20).toFixed(0)} MiB of one line were sent`);
  assert.ok(grown < 256, `peak grew by ${grown} MiB`);

  // Still served after the long line's connection is gone.
  other.socket.write('{"jsonrpc":"2.0","id":8,"method":"tools/list"}\n');
  assert.equal(JSON.parse(await other.line()).id, 8);
  const lines = (await app.execute(() => window.__mcpSeen)).map((e) => JSON.parse(e.line).id);
  assert.deepEqual(lines, [7, 8]);
});
