// The --mcp bridge driven by the official MCP TypeScript SDK client (StdioClientTransport
// starting `varzo --mcp ...`), against no application and against a fake application endpoint
// (a loopback listener that writes mcp-endpoint.json and answers like the page-side tool server).
//
// Run: VARZO_BIN=/path/to/varzo node --test bridge.test.mjs   (default: ../../build/varzo)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import crypto from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const VARZO = process.env.VARZO_BIN ?? process.env.VARZO_BINARY ?? path.resolve(here, '../../build/varzo');
const OFFLINE = 'Varzo is not running. Open the Varzo app on this computer and try again.';

function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'varzo-e2e-mcp-'));
}

function client() {
  return new Client({ name: 'varzo-e2e', version: '0.0.1' });
}

// A stand-in for the running application: the MCP endpoint plus a scripted
// responder in place of the page's tool server.
async function fakeApplication(dir) {
  const token = crypto.randomBytes(16).toString('hex');
  const handshakes = [];
  const server = net.createServer((socket) => {
    let buffer = '';
    let shaken = false;
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      buffer += chunk;
      let nl;
      while ((nl = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, nl).replace(/\r$/, '');
        buffer = buffer.slice(nl + 1);
        if (!shaken) {
          handshakes.push(line);
          if (!line.startsWith(token)) { socket.destroy(); return; }
          shaken = true;
          continue;
        }
        if (!line.trim()) continue;
        const msg = JSON.parse(line);
        if (msg.id === undefined) continue; // notifications
        let result;
        if (msg.method === 'initialize') {
          result = {
            protocolVersion: msg.params?.protocolVersion ?? '2025-06-18',
            capabilities: { tools: {} },
            serverInfo: { name: 'varzo-local', title: 'Varzo (this computer)', version: '0.1.0' },
          };
        } else if (msg.method === 'tools/list') {
          result = { tools: [{ name: 'wiki_search', description: 'Search the wiki', inputSchema: { type: 'object', properties: {} } }] };
        } else {
          socket.write(JSON.stringify({ jsonrpc: '2.0', id: msg.id, error: { code: -32601, message: 'no such method' } }) + '\n');
          continue;
        }
        socket.write(JSON.stringify({ jsonrpc: '2.0', id: msg.id, result }) + '\n');
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const file = path.join(dir, 'mcp-endpoint.json');
  fs.writeFileSync(file, JSON.stringify({ port: server.address().port, token }), { mode: 0o600 });
  return { file, handshakes, token, close: () => new Promise((r) => server.close(r)) };
}

test('with no application running, initialize gets the offline error that asks to open the application', async () => {
  const c = client();
  const transport = new StdioClientTransport({ command: VARZO, args: ['--mcp', path.join(tempDir(), 'missing.json')], stderr: 'pipe' });
  await assert.rejects(c.connect(transport), (err) => {
    assert.equal(err.code, -32000);
    assert.match(err.message, new RegExp(OFFLINE.replace(/\./g, '\\.')));
    return true;
  });
  await c.close().catch(() => {});
});

test('with no endpoint argument at all the bridge is offline too', async () => {
  const c = client();
  const transport = new StdioClientTransport({ command: VARZO, args: ['--mcp'], env: { PATH: process.env.PATH }, stderr: 'pipe' });
  await assert.rejects(c.connect(transport), /Varzo is not running/);
  await c.close().catch(() => {});
});

test('against the running application, initialize and tools/list round-trip', async () => {
  const app = await fakeApplication(tempDir());
  try {
    const c = client();
    // No DISPLAY: the bridge mode needs none.
    const env = { PATH: process.env.PATH, HOME: process.env.HOME ?? '/' };
    const transport = new StdioClientTransport({ command: VARZO, args: ['--mcp', app.file, '--panel', 'win-2'], env, stderr: 'pipe' });
    await c.connect(transport);
    assert.equal(c.getServerVersion()?.name, 'varzo-local');
    const { tools } = await c.listTools();
    assert.deepEqual(tools.map((t) => t.name), ['wiki_search']);
    assert.deepEqual(app.handshakes, [`${app.token} panel win-2`]);
    await c.close();
  } finally {
    await app.close();
  }
});
