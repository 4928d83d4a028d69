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

const TOOLS = [
  'varzo_browse_wiki', 'varzo_search_wiki', 'varzo_resolve_pages', 'varzo_read_page', 'varzo_list_pages_to_review', 'varzo_save_notes',
  'varzo_translate_page', 'varzo_suggest_edits', 'varzo_list_volumes', 'varzo_search_shelf', 'varzo_open_page', 'varzo_manage_volume',
  'varzo_search_files', 'varzo_read_file', 'varzo_open_file', 'varzo_propose_note_edit', 'varzo_note_edit_status', 'varzo_draw',
  'varzo_office_find', 'varzo_office_propose', 'varzo_office_review',
];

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

// Keeps every agent and MCP event the page receives and every MCP answer it sends, leaving the
// interface's own hook and transport in place.
function recordEvents() {
  window.__agentEvents = [];
  window.__mcpReplies = [];
  const next = window.__varzo_event;
  window.__varzo_event = (name, payload) => {
    if (name.startsWith('agent-') || name === 'mcp-request') window.__agentEvents.push({ name, payload });
    if (next) next(name, payload);
  };
  const keep = (line) => window.__mcpReplies.push(JSON.parse(line));
  const channel = window.__varzo_ipc;
  if (channel) {
    // A long reply line travels beside the arguments' JSON (`key` "line", `apart` the line).
    window.__varzo_ipc = (cmd, text, key, apart) => {
      if (cmd === 'mcp_reply') keep(key === 'line' ? apart : JSON.parse(text).line);
      return channel(cmd, text, key, apart);
    };
  }
  const send = window.fetch;
  window.fetch = (url, init) => {
    if (String(url).endsWith('/__ipc/mcp_reply')) keep(JSON.parse(init.body).line);
    return send(url, init);
  };
  // Replies to the connections the main window's web process reads itself go through its port,
  // which the page gets once its tool server is ready.
  const wrapPort = () => {
    const port = window.__varzoMcpPort;
    if (!port) return false;
    const reply = port.reply;
    port.reply = (conn, line, done) => {
      const mine = reply.call(port, conn, line, done);
      if (mine) keep(line);
      return mine;
    };
    return true;
  };
  if (!wrapPort()) {
    const timer = setInterval(() => wrapPort() && clearInterval(timer), 5);
  }
  return true;
}

// The page's agent output lines, parsed, and the MCP requests it received, each parsed with its
// connection's panel and window.
const agentLines = (app) => app.execute(() => window.__agentEvents.filter((e) => e.name === 'agent-line').map((e) => e.payload.line))
  .then((lines) => lines.map((l) => JSON.parse(l)));
const mcpRequests = (app) => app.execute(() => window.__agentEvents.filter((e) => e.name === 'mcp-request').map((e) => e.payload))
  .then((list) => list.map((p) => ({ ...JSON.parse(p.line), panel: p.panel, window: p.window })));
const mcpReplies = (app) => app.execute(() => window.__mcpReplies);
const clientOf = (requests) => requests.find((r) => r.method === 'initialize')?.params.clientInfo.name;

test('claude: its control answer and its MCP client reach the main page; the tools in its system init', { skip }, async (t) => {
  const { app } = await started(t);
  await call(app, 'create_workspace', { name: 'Agent work', inPicked: false });
  await app.execute(recordEvents);
  const run = await call(app, 'agent_start', { opts: { permissionMode: 'acceptEdits', systemPrompt: 'Be brief.' } });
  await call(app, 'agent_write', {
    run, line: JSON.stringify({ type: 'control_request', request_id: 'init-1', request: { subtype: 'initialize' } }),
  });
  const answer = await until('the control answer', async () => (await agentLines(app)).find((m) => m.type === 'control_response'), 60000);
  assert.equal(answer.response.request_id, 'init-1');
  assert.equal(answer.response.subtype, 'success');
  assert.ok(answer.response.response.models.length > 0);
  assert.ok(answer.response.response.models.every((m) => typeof m.value === 'string' && m.value));

  // Its MCP client: "server/discover" first, answered "method not found", then initialize.
  const requests = await until('its initialize', async () => {
    const list = await mcpRequests(app);
    return clientOf(list) && list;
  }, 60000);
  assert.ok(requests.every((r) => r.panel === true && r.window === 'main'));
  assert.deepEqual(requests.slice(0, 2).map((r) => r.method), ['server/discover', 'initialize']);
  assert.equal(clientOf(requests), 'claude-code');
  const discover = (await mcpReplies(app)).find((r) => r.id === requests[0].id);
  assert.equal(discover.error.code, -32601);

  // A first message makes it report its tools; the answer itself would need the API.
  await call(app, 'agent_write', { run, line: JSON.stringify({ type: 'user', message: { role: 'user', content: 'Hello' } }) });
  const init = await until('its system init', async () =>
    (await agentLines(app)).find((m) => m.type === 'system' && m.subtype === 'init'), 60000);
  assert.deepEqual(init.mcp_servers.map(({ name, status }) => ({ name, status })), [{ name: 'varzo', status: 'connected' }]);
  assert.deepEqual(init.tools.filter((n) => n.startsWith('mcp__')).sort(), TOOLS.map((n) => `mcp__varzo__${n}`).sort());
  await call(app, 'agent_stop', { run });
});

test('codex: its app server reports the program\'s MCP server ready; its client name', { skip }, async (t) => {
  const { app } = await started(t);
  await call(app, 'create_workspace', { name: 'Agent work', inPicked: false });
  await app.execute(recordEvents);
  const run = await call(app, 'agent_start', { opts: { provider: 'codex', permissionMode: 'acceptEdits', systemPrompt: '' } });
  const send = (message) => call(app, 'agent_write', { run, line: JSON.stringify({ jsonrpc: '2.0', ...message }) });
  await send({ id: 1, method: 'initialize', params: { clientInfo: { name: 'varzo', title: null, version: '1' }, capabilities: null } });
  await until('its initialize answer', async () => (await agentLines(app)).find((m) => m.id === 1 && m.result), 60000);
  await send({ method: 'initialized' });
  await send({ id: 2, method: 'thread/start', params: {} });
  const status = await until('varzo ready', async () => (await agentLines(app)).find((m) =>
    m.method === 'mcpServer/startupStatus/updated' && m.params.name === 'varzo' && m.params.status !== 'starting'), 90000);
  assert.equal(status.params.status, 'ready', JSON.stringify(status.params));
  const requests = await mcpRequests(app);
  assert.equal(clientOf(requests), 'codex-mcp-client');
  assert.ok(requests.every((r) => r.panel === true && r.window === 'main'));
  await call(app, 'agent_stop', { run });
});

test('opencode acp: its MCP client initializes and lists the tools; its client name', { skip }, async (t) => {
  const { app } = await started(t);
  await app.execute(recordEvents);
  const { workspacePath } = await call(app, 'create_workspace', { name: 'Agent work', inPicked: false });
  const run = await call(app, 'agent_start', { opts: { provider: 'opencode' } });
  // An ACP session makes it connect its MCP servers.
  const send = (message) => call(app, 'agent_write', { run, line: JSON.stringify({ jsonrpc: '2.0', ...message }) });
  await send({ id: 1, method: 'initialize', params: { protocolVersion: 1, clientCapabilities: {} } });
  await until('its initialize answer', async () => (await agentLines(app)).find((m) => m.id === 1 && m.result), 60000);
  await send({ id: 2, method: 'session/new', params: { cwd: workspacePath, mcpServers: [] } });
  const requests = await until('initialize and tools/list', async () => {
    const list = await mcpRequests(app);
    return list.some((r) => r.method === 'tools/list') && list;
  }, 90000);
  assert.equal(requests[0].method, 'initialize');
  assert.equal(clientOf(requests), 'opencode');
  assert.ok(requests.every((r) => r.panel === true && r.window === 'main'));
  const list = (await mcpReplies(app)).find((r) => r.id === requests.find((q) => q.method === 'tools/list').id);
  assert.deepEqual(list.result.tools.map((tool) => tool.name), TOOLS);
  await call(app, 'agent_stop', { run });
});
