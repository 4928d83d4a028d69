// The loopback stand-in of the hosted account service for the end-to-end tests: started alone
// with `run --out`, its settings written as the home's account.json, its admin endpoints asked.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, existsSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repoRoot, waitUntil } from './driver.mjs';

export async function startStandin(t) {
  const dir = mkdtempSync(join(tmpdir(), 'varzo-standin-'));
  const out = join(dir, 'standin.json');
  const proc = spawn(join(repoRoot, 'tools/account-standin/run'), ['--out', out], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((r) => proc.on('exit', r));
  t.after(async () => {
    proc.kill('SIGTERM');
    await exited;
    rmSync(dir, { recursive: true, force: true });
  });
  await waitUntil(`the account stand-in (${stderr})`, () => existsSync(out) && readFileSync(out, 'utf8').length > 0, 30000);
  const info = JSON.parse(readFileSync(out, 'utf8'));
  const admin = async (method, path, body) => {
    const res = await fetch(`${info.serviceUrl}/__admin${path}`, {
      method, headers: { authorization: `Bearer ${info.adminToken}`, 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`admin ${method} ${path}: ${res.status}`);
    return res.json();
  };
  return { info, admin };
}

// The home's account.json naming the stand-in.
export function writeAccountSettings(home, info, extra = {}) {
  const config = join(home.env.XDG_CONFIG_HOME, 'com.varzo.app');
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, 'account.json'), JSON.stringify({ serviceUrl: info.serviceUrl, publicKey: info.publicKey, accountSiteUrl: info.accountSiteUrl, ...extra }));
}
