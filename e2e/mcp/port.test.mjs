// The main window's web process reading the bridge connections itself (through the extension
// the program writes into its private runtime folder), and the program serving them when the
// extension cannot be put there.
//
// Run: VARZO_BIN=/path/to/varzo ../../scripts/with-display node --test port.test.mjs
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
process.env.VARZO_BINARY = VARZO;
const { makeHome, startApp, waitUntil } = await import('../lib/driver.mjs');

async function endpointOf(home) {
  const file = path.join(home.env.XDG_DATA_HOME, 'com.varzo.app', 'mcp-endpoint.json');
  await waitUntil('the endpoint file', () => fs.existsSync(file));
  return { file, ...JSON.parse(fs.readFileSync(file, 'utf8')) };
}

const list = (id) => JSON.stringify({ jsonrpc: '2.0', id, method: 'tools/list' }) + '\n';

// A reply line written through the program's own relay.
const replyThroughProgram = (app, conn, line) => app.invoke('mcp_reply', { conn, line });

test('the web process reads a connection the program does not hold, and it survives a reload of the page', async (t) => {
  const home = makeHome();
  const app = await startApp({ home });
  let s;
  t.after(async () => {
    s?.socket.destroy();
    await app.quit();
    home.remove();
  });
  const endpoint = await endpointOf(home);

  // The extension lies alone in a private folder named after its hash.
  const top = path.join(home.env.XDG_RUNTIME_DIR, 'varzo-webext');
  const folders = fs.readdirSync(top);
  assert.equal(folders.length, 1);
  assert.match(folders[0], /^[0-9a-f]{64}$/);
  assert.deepEqual(fs.readdirSync(path.join(top, folders[0])), ['libvarzo-mcp-port.so']);
  for (const dir of [top, path.join(top, folders[0])]) assert.equal(fs.statSync(dir).mode & 0o777, 0o700);

  await app.waitFor(() => document.readyState === 'complete');
  assert.equal(await app.execute(recordRequests), true);
  s = lineSocket(endpoint.port);
  await s.connected;
  s.socket.write(`${endpoint.token} panel main\n` + list(1));
  const first = JSON.parse(await s.line());
  assert.equal(first.id, 1);
  assert.equal(first.result.tools.length, 21);
  const [seen] = await app.execute(() => window.__mcpSeen);
  assert.equal(seen.panel, true);
  assert.equal(seen.window, 'main');

  // The program's relay has no such connection: its reply is refused while the bridge is connected.
  assert.deepEqual(await replyThroughProgram(app, seen.conn, '{"probe":1}'), { error: 'closed' });

  // Requests sent as the page reloads and once the new page has loaded are answered in order on
  // the same connection.
  await app.execute(() => {
    setTimeout(() => location.reload(), 0);
    return true;
  });
  s.socket.write(list(2));
  await app.waitFor(() => window.__mcpSeen === undefined && document.readyState === 'complete');
  s.socket.write(list(3));
  for (const id of [2, 3]) {
    const answer = JSON.parse(await s.line());
    assert.equal(answer.id, id);
    assert.equal(answer.result.tools.length, 21);
  }
});

test('when the extension cannot be put into a private folder the program serves the connections', async (t) => {
  const home = makeHome();
  // A folder others may change is never used.
  const foreign = path.join(home.env.XDG_RUNTIME_DIR, 'varzo-webext');
  fs.mkdirSync(foreign);
  fs.chmodSync(foreign, 0o777);
  const app = await startApp({ home });
  let client;
  let s;
  t.after(async () => {
    s?.socket.destroy();
    await client?.close().catch(() => {});
    await app.quit();
    home.remove();
  });
  const endpoint = await endpointOf(home);
  await app.waitFor(() => document.readyState === 'complete');
  assert.deepEqual(fs.readdirSync(foreign), []);

  client = new Client({ name: 'varzo-e2e', version: '0.0.1' });
  await client.connect(new StdioClientTransport({
    command: VARZO,
    args: ['--mcp', endpoint.file, '--panel', 'main'],
    env: { PATH: process.env.PATH, HOME: home.env.HOME },
  }));
  assert.equal(client.getServerVersion()?.name, 'varzo-local');
  assert.equal((await client.listTools()).tools.length, 21);

  // The connection is the program's: a line written through its relay reaches the bridge.
  assert.equal(await app.execute(recordRequests), true);
  s = lineSocket(endpoint.port);
  await s.connected;
  s.socket.write(`${endpoint.token} panel main\n` + list(1));
  assert.equal(JSON.parse(await s.line()).id, 1);
  const [seen] = await app.execute(() => window.__mcpSeen);
  assert.deepEqual(await replyThroughProgram(app, seen.conn, '{"probe":1}'), { value: null });
  assert.equal(await s.line(), '{"probe":1}');
});
