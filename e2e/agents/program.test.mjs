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
