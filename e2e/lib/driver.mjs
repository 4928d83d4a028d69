// A small W3C WebDriver client that drives the real varzo binary through WebKitWebDriver.
// Every app gets its own driver process and, unless told otherwise, fresh HOME and XDG folders.

import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, chmodSync, readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const here = new URL('.', import.meta.url).pathname;
export const repoRoot = resolve(here, '../..');
export const varzoBinary = process.env.VARZO_BINARY ?? join(repoRoot, 'build', 'varzo');

function freePort() {
  return new Promise((ok, fail) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', fail);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => ok(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `fn` (sync or async) until it gives a truthy value, which it answers.
export async function waitUntil(what, fn, timeout = 15000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Fresh per-test home with the XDG folders inside it.
export function makeHome() {
  const root = mkdtempSync(join(tmpdir(), 'varzo-e2e-'));
  const env = {
    HOME: join(root, 'home'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_RUNTIME_DIR: join(root, 'runtime'),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
  chmodSync(env.XDG_RUNTIME_DIR, 0o700);
  // The GL shader cache is written late by helper processes; the tests need none.
  env.MESA_SHADER_CACHE_DISABLE = 'true';
  return { root, env, remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }) };
}

// Removes a home, retrying while the program's last cache writes settle after it has quit.
export async function removeHome(home) {
  for (let i = 0; ; i++) {
    try {
      home.remove();
      return;
    } catch (e) {
      if (i >= 20) throw e;
      await sleep(250);
    }
  }
}

// Starts the program in a fresh home for one test; the test's end quits it and removes the home.
export async function withApp(t, options = {}) {
  const home = makeHome();
  const app = await startApp({ ...options, home });
  t.after(async () => {
    await app.quit();
    await removeHome(home);
  });
  return { app, home };
}

class Session {
  constructor(base, id, driver) {
    this.base = base;
    this.id = id;
    this.driver = driver;
  }

  async cmd(method, path, body) {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
    return json.value;
  }

  execute(fn, ...args) {
    return this.cmd('POST', '/execute/sync', { script: `return (${fn}).apply(null, arguments);`, args });
  }

  // `fn` returns a promise; its value (or its rejection as {error}) comes back.
  executeAsync(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve((${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
        .then((value) => done({ value }), (e) => done({ error: String(e && e.message !== undefined ? e.message : e) }));`;
    return this.cmd('POST', '/execute/async', { script, args });
  }

  // A command of the real program, called from the current window's page over the app scheme:
  // {value} (parsed) or {error} (its text).
  async invoke(command, args = {}) {
    const r = await this.executeAsync(
      async (command, args) => {
        const res = await fetch('/__ipc/' + encodeURIComponent(command), {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify(args),
        });
        const text = await res.text();
        if (!res.ok) throw new Error(text);
        return text;
      },
      command,
      args,
    );
    return 'value' in r ? { value: JSON.parse(r.value) } : r;
  }

  url() {
    return this.cmd('GET', '/url');
  }

  // Writes what the window shows as a PNG file.
  async screenshot(path) {
    const { writeFileSync } = await import('node:fs');
    writeFileSync(path, Buffer.from(await this.cmd('GET', '/screenshot'), 'base64'));
  }

  navigate(url) {
    return this.cmd('POST', '/url', { url });
  }

  async waitFor(fn, { timeout = 15000, interval = 100 } = {}, ...args) {
    const end = Date.now() + timeout;
    let last;
    while (Date.now() < end) {
      try {
        last = await this.execute(fn, ...args);
        if (last) return last;
      } catch (e) {
        last = e;
      }
      await sleep(interval);
    }
    throw new Error(`timed out waiting for ${fn}: last ${last}`);
  }

  // The process id of the program the driver started (its child).
  programPid() {
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
        const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        if (ppid === this.driver.pid && readlinkSync(`/proc/${entry}/exe`) === resolve(varzoBinary)) return Number(entry);
      } catch {
        // the process ended meanwhile
      }
    }
    throw new Error('the program is not running');
  }

  async quit() {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' });
    } catch {
      // the driver may already be gone
    }
    await this.driver.stop();
  }
}

// `file` is handed to the program as its first argument (the file it opens); `args` follow the
// automation switch.
export async function startApp({ home, args = [], file } = {}) {
  const port = await freePort();
  const env = { ...process.env, ...(home?.env ?? {}) };
  // Its own process group, so stopping it also ends the program it started.
  const proc = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((r) => proc.on('exit', r));
  const driver = {
    pid: proc.pid,
    async stop() {
      const group = (signal) => {
        try {
          process.kill(-proc.pid, signal);
        } catch {
          // the group is gone already
        }
      };
      proc.kill('SIGTERM');
      await Promise.race([exited, sleep(5000)]);
      // Whatever of the group outlives the driver (a program it started) gets a moment to
      // finish its writes, then is ended.
      for (let i = 0; i < 30; i++) {
        try {
          process.kill(-proc.pid, 0);
        } catch {
          return;
        }
        await sleep(100);
      }
      group('SIGKILL');
    },
  };
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      const res = await fetch(`${base}/status`);
      if (res.ok) break;
    } catch {
      // not listening yet
    }
    if (i > 100) throw new Error(`WebKitWebDriver did not start: ${stderr}`);
    await sleep(100);
  }
  const res = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: varzoBinary, args: [...(file ? [file] : []), '--automation', ...args] },
        },
      },
    }),
  });
  const json = await res.json();
  if (!res.ok) {
    await driver.stop();
    throw new Error(`no session: ${JSON.stringify(json.value)} ${stderr}`);
  }
  const session = new Session(base, json.value.sessionId, driver);
  await session.waitFor(() => document.readyState === 'complete' && location.protocol === 'varzo:');
  return session;
}
