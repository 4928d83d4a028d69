// The --mcp bridge against the real, running application (under Xvfb through WebKitWebDriver):
// the SDK client's requests reach the main page as "mcp-request" once its tool server has called
// `mcp_ready`, and the page's `mcp_reply` answers come back to the client. (The gate that holds
// requests until then is shown by the endpoint's own tests.)
//
// Run: VARZO_BIN=/path/to/varzo ../../scripts/with-display npm test
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { lineSocket, recordRequests } from './connections.mjs';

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

test('a bridge request reaches the page, and the page\'s tool server answers the SDK client', async (t) => {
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
  await client.connect(transport);
  assert.equal(client.getServerVersion()?.name, 'varzo-local');

  const { tools } = await client.listTools();
  assert.equal(tools.length, 21);
  assert.equal(tools[0].name, 'varzo_browse_wiki');

  const seen = await app.execute(() => window.__mcpSeen);
  const methods = seen.map((e) => JSON.parse(e.line).method);
  assert.deepEqual(methods, ['initialize', 'notifications/initialized', 'tools/list']);
  for (const e of seen) {
    assert.equal(e.panel, true);
    assert.equal(e.window, 'main');
    assert.equal(e.conn, seen[0].conn);
    assert.equal('chat' in e, false); // the main window holds no chat
  }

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
  const answer = JSON.parse(await other.line(60000));
  assert.equal(answer.id, 7);
  assert.equal(answer.result.tools[0].name, 'varzo_browse_wiki');

  // (a busy machine can take a while to carry 64 MiB through)
  assert.equal(await big.line(120000),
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
