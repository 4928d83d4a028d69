// Agent runs of the real program: agent_start builds claude's command with the program's MCP
// server, agent_write reaches the agent, its output comes back as "agent-line", and the bridge
// that the agent starts from its MCP configuration arrives at the main page as "mcp-request".
// A small stand-in plays claude (e2e/fixtures/fake-claude.mjs), installed where claude installs
// itself (~/.local/bin).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { repoRoot, varzoBinary, withApp } from '../lib/driver.mjs';

// Calls a command from the main page; answers the parsed value, or throws its error text.
const call = async (app, cmd, args) => {
  const r = await app.executeAsync(async (cmd, args) => {
    const res = await fetch('/__ipc/' + encodeURIComponent(cmd), {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(text);
    return text;
  }, cmd, args);
  if ('error' in r) throw new Error(`${cmd}: ${r.error}`);
  return JSON.parse(r.value);
};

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

test('agent_start runs claude with the program\'s MCP server; its lines and its bridge reach the page', async (t) => {
  const { app, home } = await withApp(t);
  const bin = path.join(home.env.HOME, '.local', 'bin');
  fs.mkdirSync(bin, { recursive: true });
  fs.copyFileSync(path.join(repoRoot, 'e2e/fixtures/fake-claude.mjs'), path.join(bin, 'claude'));
  fs.chmodSync(path.join(bin, 'claude'), 0o755);
  const ws = (await call(app, 'create_workspace', { name: 'Agent work', inPicked: false })).workspacePath;
  await app.execute(recordEvents);

  await assert.rejects(call(app, 'agent_start', { opts: { provider: 'gemini' } }), /bad provider/);
  const run = await call(app, 'agent_start', { opts: { permissionMode: 'acceptEdits', systemPrompt: 'Be brief.' } });
  assert.equal(typeof run, 'number');

  await call(app, 'agent_write', {
    run, line: JSON.stringify({ type: 'control_request', request_id: 'init-1', request: { subtype: 'initialize' } }),
  });
  const answer = await app.waitFor(() => window.__agentEvents.find((e) => e.name === 'agent-line'));
  assert.equal(answer.payload.run, run);
  const response = JSON.parse(answer.payload.line);
  assert.equal(response.type, 'control_response');
  assert.equal(response.response.request_id, 'init-1');
  assert.deepEqual(response.response.response.models.map((m) => m.value), ['default', 'opus']);

  const recorded = JSON.parse(fs.readFileSync(path.join(home.env.HOME, 'claude-args.json'), 'utf8'));
  assert.equal(fs.realpathSync(recorded.cwd), fs.realpathSync(ws));
  const args = recorded.args;
  assert.deepEqual(args.slice(0, 13), ['-p', '--input-format', 'stream-json', '--output-format', 'stream-json',
    '--verbose', '--include-partial-messages', '--permission-prompts', 'host', '--permission-prompt-tool', 'stdio',
    '--permission-mode', 'acceptEdits']);
  const server = JSON.parse(args[args.indexOf('--mcp-config') + 1]).mcpServers.varzo;
  assert.equal(fs.realpathSync(server.command), fs.realpathSync(varzoBinary));
  assert.deepEqual([server.args[0], server.args[2], server.args[3]], ['--mcp', '--panel', 'main']);
  assert.ok(server.args[1].endsWith('mcp-endpoint.json'), server.args[1]);
  assert.equal(args[args.indexOf('--append-system-prompt') + 1], 'Be brief.');
  assert.deepEqual(args.slice(-2), ['--disallowedTools', 'mcp__claude_ai_Varzo']);

  // The bridge the agent started connects for the main window's panel.
  await call(app, 'mcp_ready', {});
  const request = await app.waitFor(() => window.__agentEvents.find((e) => e.name === 'mcp-request'));
  assert.equal(request.payload.panel, true);
  assert.equal(request.payload.window, 'main');
  assert.equal(JSON.parse(request.payload.line).method, 'initialize');

  await call(app, 'agent_stop', { run });
  const exit = await app.waitFor(() => window.__agentEvents.find((e) => e.name === 'agent-exit'));
  assert.equal(exit.payload.run, run);
  assert.equal(exit.payload.code, null); // killed
  await assert.rejects(call(app, 'agent_write', { run, line: '{}' }), /not running/);
});
