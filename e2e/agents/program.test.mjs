// The real program with the pinned agent CLIs, offline: provider status, the opencode key and
// the sign-outs through its commands, an opencode run on its own local agent server forked for
// real, and a claude run whose control answer and MCP client reach the main page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { binDir, request, skip, until } from './clis.mjs';

const { makeHome, removeHome, startApp } = await import('../lib/driver.mjs');
const { call } = await import('../lib/wiki.mjs');
const { ready } = await import('../lib/frame.mjs');

// A stand-in for the DeepSeek CLI, which is not on npm: an npm tree whose bin/dsh sits beside a
// bin/node answering v24.9.0.
function fakeDsh(root) {
  const bin = path.join(root, 'dsh-tree', 'bin');
  const pkg = path.join(root, 'dsh-tree', 'lib', 'node_modules', '@deepseek-ai', 'dsh', 'lib');
  fs.mkdirSync(bin, { recursive: true });
  fs.mkdirSync(pkg, { recursive: true });
  fs.writeFileSync(path.join(bin, 'node'), '#!/bin/sh\nif [ "$1" = --version ]; then echo v24.9.0; exit 0; fi\nexit 1\n', { mode: 0o755 });
  fs.writeFileSync(path.join(bin, 'dsh'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  fs.writeFileSync(path.join(pkg, 'bin.js'), '');
  return bin;
}

// The program in a fresh home, the CLIs on its PATH (the DeepSeek stand-in last, after the real
// node that codex's launcher needs), the main page ready.
async function started(t) {
  const home = makeHome();
  home.env.PATH = `${binDir}:${process.env.PATH}:${fakeDsh(home.root)}`;
  const app = await startApp({ home });
  t.after(async () => {
    await app.quit();
    await removeHome(home);
  });
  await ready(app);
  // A local agent server may take most of its 30 s start limit on a loaded computer.
  await app.cmd('POST', '/timeouts', { script: 120000 });
  return { app, home };
}

const authFile = (home) => path.join(home.env.XDG_DATA_HOME, 'opencode', 'auth.json');

test('provider status, the opencode key and every sign-out through the program', { skip }, async (t) => {
  const { app, home } = await started(t);
  const providers = await call(app, 'agent_providers');
  assert.deepEqual(providers, [
    { id: 'claude', installed: true, signedIn: false },
    { id: 'codex', installed: true, signedIn: false },
    { id: 'deepseek', installed: true, signedIn: false, nodeVersion: '24.9.0' },
    { id: 'opencode', installed: true, signedIn: false, credentials: 0 },
  ]);

  assert.equal(await call(app, 'agent_opencode_key', { key: '  sk-offline-test\n' }), true);
  assert.deepEqual(JSON.parse(fs.readFileSync(authFile(home), 'utf8')), { opencode: { type: 'api', key: 'sk-offline-test' } });
  const opencode = (await call(app, 'agent_providers')).find((p) => p.id === 'opencode');
  assert.deepEqual(opencode, { id: 'opencode', installed: true, signedIn: true, credentials: 1 });

  for (const provider of ['claude', 'codex', 'opencode', 'deepseek']) {
    assert.equal(await call(app, 'agent_logout', { provider }), true, provider);
  }
  assert.deepEqual(JSON.parse(fs.readFileSync(authFile(home), 'utf8')), {});
});

// The local agent server of the program's opencode run: its port from the command line, its
// password from the environment the program gave it.
function runServer() {
  for (const pid of fs.readdirSync('/proc').filter((e) => /^\d+$/.test(e))) {
    try {
      const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      if (!args.includes('acp') || !args.includes('--port')) continue;
      const env = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      const password = env.find((e) => e.startsWith('OPENCODE_SERVER_PASSWORD='))?.slice(25);
      return { port: Number(args[args.indexOf('--port') + 1]), password, hostname: args[args.indexOf('--hostname') + 1] };
    } catch {
      // the process ended meanwhile
    }
  }
  return undefined;
}

const json = async (answer) => JSON.parse((await answer).body);

test('an opencode run serves its own password-protected API, and the program forks its session for real', { skip }, async (t) => {
  const { app } = await started(t);
  await call(app, 'create_workspace', { name: 'Agent work', inPicked: false });
  const run = await call(app, 'agent_start', { opts: { provider: 'opencode' } });
  const { port, password, hostname } = await until('the run\'s opencode acp', async () => runServer());
  assert.equal(hostname, '127.0.0.1');
  await until('its API', async () => (await request(port, password, 'GET', '/provider/auth')).status === 200, 60000);
  assert.equal((await request(port, 'guess', 'GET', '/session')).status, 401);

  const session = (await json(request(port, password, 'POST', '/session', {}))).id;
  const prompt = await request(port, password, 'POST', `/session/${session}/prompt_async`, { parts: [{ type: 'text', text: 'Hello' }] });
  assert.equal(prompt.status, 204, prompt.body);
  const messages = () => json(request(port, password, 'GET', `/session/${session}/message`));
  await until('the stored user message', async () => (await messages()).some((m) => m.info.role === 'user'));

  await assert.rejects(call(app, 'agent_opencode_fork', { run, session: 'ses_a/b' }), /bad session/);
  const forked = await call(app, 'agent_opencode_fork', { run, session });
  assert.match(forked, /^ses_/);
  assert.notEqual(forked, session);
  // Forked before the only user message: the new session starts empty, the old one keeps it.
  assert.deepEqual(await json(request(port, password, 'GET', `/session/${forked}/message`)), []);
  assert.ok((await messages()).some((m) => m.info.role === 'user'));
  await call(app, 'agent_stop', { run });
});

// Keeps every agent and MCP event the page receives, leaving the interface's own hook in place.
function recordEvents() {
  window.__agentEvents = [];
  const next = window.__varzo_event;
  window.__varzo_event = (name, payload) => {
    if (name.startsWith('agent-') || name === 'mcp-request') window.__agentEvents.push({ name, payload });
    if (next) next(name, payload);
  };
  return true;
}

test('claude: its control answer and its MCP client reach the main page; the tools in its system init', { skip }, async (t) => {
  const { app } = await started(t);
  await call(app, 'create_workspace', { name: 'Agent work', inPicked: false });
  await app.execute(recordEvents);
  const run = await call(app, 'agent_start', { opts: { permissionMode: 'default', systemPrompt: 'Be brief.' } });
  await call(app, 'agent_write', {
    run, line: JSON.stringify({ type: 'control_request', request_id: 'init-1', request: { subtype: 'initialize' } }),
  });
  const lines = () => app.execute(() => window.__agentEvents.filter((e) => e.name === 'agent-line').map((e) => e.payload.line));
  const answer = await until('the control answer', async () =>
    (await lines()).map((l) => JSON.parse(l)).find((m) => m.type === 'control_response'), 60000);
  assert.equal(answer.response.request_id, 'init-1');
  assert.equal(answer.response.subtype, 'success');
  assert.ok(answer.response.response.models.length > 0);
  assert.ok(answer.response.response.models.every((m) => typeof m.value === 'string'));

  const requests = () => app.execute(() => window.__agentEvents.filter((e) => e.name === 'mcp-request').map((e) => e.payload));
  const first = await until('its MCP client', async () => (await requests())[0], 60000);
  assert.equal(first.panel, true);
  assert.equal(first.window, 'main');
  console.log('mcp methods', (await requests()).map((r) => JSON.parse(r.line).method));

  // A first message makes it report its tools; the answer itself would need the API.
  await call(app, 'agent_write', { run, line: JSON.stringify({ type: 'user', message: { role: 'user', content: 'Hello' } }) });
  const init = await until('its system init', async () =>
    (await lines()).map((l) => JSON.parse(l)).find((m) => m.type === 'system' && m.subtype === 'init'), 60000);
  console.log(JSON.stringify(init.mcp_servers), init.tools.filter((n) => n.startsWith('mcp__')));
  await call(app, 'agent_stop', { run });
});
