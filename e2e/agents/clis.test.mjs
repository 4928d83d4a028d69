// The pinned agent CLIs themselves, offline in a fresh home: the facts the program relies on
// when it probes, signs out and starts a local agent server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { makeHome, removeHome } from '../lib/driver.mjs';
import { cli, cliEnv, freePort, request, run, skip, start, until, versions } from './clis.mjs';

async function freshHome(t) {
  const home = makeHome();
  t.after(() => removeHome(home));
  return home;
}

test('the namespace has no way out: only loopback answers', { skip }, async () => {
  const outside = await new Promise((resolve) => {
    const socket = net.connect({ host: '1.1.1.1', port: 443 });
    socket.on('connect', () => { socket.destroy(); resolve('connected'); });
    socket.on('error', (e) => resolve(e.code));
  });
  assert.equal(outside, 'ENETUNREACH');
  const port = await freePort();
  assert.ok(port > 0);
});

test('the pinned versions, signed-out status and sign-outs', { skip }, async (t) => {
  const env = cliEnv(await freshHome(t));
  const cases = [
    [cli.claude, ['--version'], 0, `${versions['@anthropic-ai/claude-code']} (Claude Code)`],
    [cli.codex, ['--version'], 0, `codex-cli ${versions['@openai/codex']}`],
    [cli.opencode, ['--version'], 0, versions['opencode-ai']],
    [cli.codex, ['login', 'status'], 1, null],
    [cli.claude, ['auth', 'logout'], 0, null],
    [cli.codex, ['logout'], 0, null],
  ];
  for (const [file, args, code, first] of cases) {
    const r = await run(file, args, env);
    assert.equal(r.code, code, `${args.join(' ')}: ${r.stderr}`);
    if (first !== null) assert.equal(r.stdout.trim().split('\n')[0], first);
  }
  const status = await run(cli.claude, ['auth', 'status', '--json'], env);
  assert.equal(status.code, 1);
  assert.equal(JSON.parse(status.stdout).loggedIn, false);
});

test('opencode serve: the older API behind its password; a key stored and deleted', { skip }, async (t) => {
  const home = await freshHome(t);
  const port = await freePort();
  const password = 'a1b2c3d4e5f60718';
  const server = start(cli.opencode, ['serve', '--hostname', '127.0.0.1', '--port', String(port)],
    cliEnv(home, { OPENCODE_SERVER_PASSWORD: password }));
  t.after(() => server.stop());
  const auth = await until('opencode serve', async () => {
    const r = await request(port, password, 'GET', '/provider/auth');
    return r.status === 200 && r;
  }, 60000);
  assert.equal(typeof JSON.parse(auth.body), 'object');
  // No JSON at /api/info: the older generation of the API.
  const info = await request(port, password, 'GET', '/api/info');
  assert.match(info.type, /text\/html/);
  assert.equal((await request(port, 'wrong', 'GET', '/provider/auth')).status, 401);

  const put = await request(port, password, 'PUT', '/auth/opencode', { type: 'api', key: 'sk-offline-test' });
  assert.deepEqual([put.status, put.body], [200, 'true']);
  const del = await request(port, password, 'DELETE', '/auth/opencode');
  assert.deepEqual([del.status, del.body], [200, 'true']);
});
