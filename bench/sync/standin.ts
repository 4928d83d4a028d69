/**
 * The bench's account service stand-in, reached only over HTTP (the service and its admin
 * endpoints): in a child process of its own (`run --out`), as the service is another machine for
 * the program, or on the bench's own thread (VARZO_SYNC_STANDIN=thread), where its request
 * handling shares the thread with both homes' sync.
 */
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, watch } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startStandin, type StandinInfo } from '../../tools/account-standin/src/standin';
import type { LoggedRequest, Settings } from '../../tools/account-standin/src/state';
import { workerPool } from '../../ui/src/wiki/sync/pool';

export type StandinPlace = 'process' | 'thread';

export interface BenchStandin extends StandinInfo {
  place: StandinPlace;
  admin: { addUser(email: string, password: string): Promise<{ id: string; email: string }> };
  settings(change: Partial<Settings>): Promise<Settings>;
  clearRequests(): Promise<void>;
  /** the service's requests since the last clearing, without the admin endpoints' own */
  requests(): Promise<LoggedRequest[]>;
  /** the stored bytes of the account's objects, read with its access token */
  objects(token: string, paths: string[]): Promise<{ path: string; bytes: Uint8Array }[]>;
  close(): Promise<void>;
}

const ROOT = join(__dirname, '../..');

/** Starts `run --out` and waits for the file it renames into place once it listens. */
async function startChild(): Promise<{ info: StandinInfo; close(): Promise<void> }> {
  const dir = mkdtempSync(join(tmpdir(), 'varzo-bench-standin-'));
  const out = join(dir, 'standin.json');
  const child = spawn(join(ROOT, 'tools/account-standin/run'), ['--out', out], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d: Buffer) => (stderr += d.toString()));
  const exited = new Promise<number | null>((resolve) => child.on('exit', resolve));
  try {
    await new Promise<void>((resolve, reject) => {
      const watcher = watch(dir, () => {
        if (existsSync(out)) done();
      });
      const done = () => {
        watcher.close();
        resolve();
      };
      void exited.then((code) => {
        watcher.close();
        reject(new Error(`the stand-in ended (${code}) before it listened: ${stderr}`));
      });
      if (existsSync(out)) done();
    });
  } catch (e) {
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  const info = JSON.parse(readFileSync(out, 'utf8')) as StandinInfo;
  rmSync(dir, { recursive: true, force: true });
  return {
    info,
    async close() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

export async function startBenchStandin(place: StandinPlace): Promise<BenchStandin> {
  let info: StandinInfo;
  let stop: () => Promise<void>;
  if (place === 'process') {
    const c = await startChild();
    info = c.info;
    stop = () => c.close();
  } else {
    const s = await startStandin();
    info = s;
    stop = () => s.close();
  }
  const admin = async <T>(method: string, path: string, body?: unknown): Promise<T> => {
    const res = await fetch(`${info.serviceUrl}/__admin${path}`, {
      method,
      headers: { authorization: `Bearer ${info.adminToken}`, 'content-type': 'application/json' },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
    if (!res.ok) throw new Error(`admin ${method} ${path}: ${res.status}`);
    return (await res.json()) as T;
  };
  return {
    serviceUrl: info.serviceUrl, publicKey: info.publicKey, accountSiteUrl: info.accountSiteUrl, adminToken: info.adminToken, place,
    admin: { addUser: (email, password) => admin('POST', '/users', { email, password }) },
    settings: (change) => admin('PATCH', '/settings', change),
    clearRequests: async () => void (await admin('DELETE', '/requests')),
    requests: async () => (await admin<LoggedRequest[]>('GET', '/requests')).filter((r) => !r.path.startsWith('/__admin/')),
    objects: (token, paths) => workerPool(paths, 6, async (p) => {
      const res = await fetch(`${info.serviceUrl}/storage/v1/object/authenticated/backups/${p}`, { headers: { apikey: info.publicKey, authorization: `Bearer ${token}` } });
      if (!res.ok) throw new Error(`object ${p}: ${res.status}`);
      return { path: p, bytes: new Uint8Array(await res.arrayBuffer()) };
    }),
    close: stop,
  };
}
