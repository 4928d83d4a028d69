// The pinned agent CLIs of this folder, and what their tests share: a fresh home, running a CLI
// to its end, a free loopback port, and the reason the tests skip when there is no private
// network namespace (see ./offline).
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const binDir = path.join(here, 'node_modules', '.bin');
export const cli = { claude: path.join(binDir, 'claude'), codex: path.join(binDir, 'codex'), opencode: path.join(binDir, 'opencode') };
export const versions = JSON.parse(fs.readFileSync(path.join(here, 'package.json'), 'utf8')).dependencies;

// Where the tests cannot be shown offline they skip with this reason instead of passing.
export const skip = process.env.VARZO_OFFLINE === '1' ? false : process.env.VARZO_OFFLINE_SKIP || 'not run through ./offline';

for (const [name, file] of Object.entries(cli)) {
  if (!skip && !fs.existsSync(file)) throw new Error(`${name} is not installed in ${binDir}: run scripts/install-deps`);
}

// The environment of a CLI in `home`: nothing of the caller's but PATH (with the CLIs first).
export function cliEnv(home, extra = {}) {
  return { PATH: `${binDir}:${process.env.PATH}`, ...home.env, ...extra };
}

// Runs a CLI to its end: {code, stdout, stderr}.
export function run(file, args, env, timeout = 60000) {
  return new Promise((resolve) => {
    execFile(file, args, { env, timeout, cwd: env.HOME }, (error, stdout, stderr) => {
      resolve({ code: error ? (typeof error.code === 'number' ? error.code : null) : 0, stdout, stderr });
    });
  });
}

export function freePort() {
  return new Promise((ok, fail) => {
    const srv = net.createServer();
    srv.on('error', fail);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => ok(port));
    });
  });
}

// A long-running CLI in its own process group; `stop()` ends the whole group.
export function start(file, args, env) {
  const child = spawn(file, args, { env, cwd: env.HOME, stdio: ['pipe', 'pipe', 'pipe'], detached: true });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { out += d; });
  const exited = new Promise((r) => child.on('exit', r));
  return {
    child,
    output: () => out,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
      }
      await exited;
    },
  };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `fn` until it gives a truthy value, which it answers.
export async function until(what, fn, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn().catch(() => undefined);
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// An HTTP request to a local agent server with its Basic password: {status, type, body}.
export async function request(port, password, method, route, body) {
  const res = await fetch(`http://127.0.0.1:${port}${route}`, {
    signal: AbortSignal.timeout(10000),
    method,
    headers: {
      authorization: 'Basic ' + Buffer.from(`opencode:${password}`).toString('base64'),
      ...(body === undefined ? {} : { 'content-type': 'application/json' }),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, type: res.headers.get('content-type') ?? '', body: await res.text() };
}
