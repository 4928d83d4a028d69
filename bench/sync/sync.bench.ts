/**
 * Shard sync of 5,000 pages in 10 volumes through the account service stand-in: a full push and a
 * full pull on a second home, then one changed page pushed and pulled. Each is set against the raw
 * transfer of the same objects (same count and sizes, as many requests, same parallelism) by fetch
 * through the same stand-in, in the same run, unshaped and at 100 Mbit/s with 10 ms per request.
 * Prints the ratios and bytes; writes bench/sync/results.json. The stand-in runs in a child process
 * of its own (VARZO_SYNC_STANDIN=thread: on this thread). With VARZO_SYNC_PAGE_CHECK set the homes
 * check downloaded parts on their own thread instead of on the part check workers.
 */
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { createHome, type Home } from '../../ui/src/wiki/testing/syncHome';
import { workerPool } from '../../ui/src/wiki/sync/pool';
import { headPaths, readHeadRow } from '../../ui/src/wiki/sync/parts';
import { startBenchStandin, type BenchStandin, type StandinPlace } from './standin';
import { PER_VOLUME, VOLUMES, changeOnePage, seed } from './fixture';

declare const test: (name: string, fn: () => Promise<void>) => void;

interface Traffic { requests: number; bytesUp: number; bytesDown: number }
async function traffic(s: BenchStandin): Promise<Traffic> {
  const r = await s.requests();
  return { requests: r.length, bytesUp: r.reduce((n, x) => n + x.bytesIn, 0), bytesDown: r.reduce((n, x) => n + x.bytesOut, 0) };
}

/**
 * The raw transfer of the same objects with as many requests as the sync made: the uploads (4 at a
 * time) and small row reads for the rest of the push's requests, then signed addresses in batches
 * of 100, the downloads (6 at a time) and small row reads for the rest of the pull's requests.
 */
async function rawTransfer(
  s: BenchStandin, h: Home, objects: { path: string; bytes: Uint8Array }[], tag: string, requests: { push: number; pull: number },
): Promise<{ upMs: number; downMs: number }> {
  const token = await h.client.accessToken();
  const headers = { apikey: s.publicKey, authorization: `Bearer ${token}` };
  const raw = (p: string) => `${h.uid}/raw-${tag}/${p.split('/').slice(1).join('/')}`;
  const rowRead = async () => {
    const res = await fetch(`${s.serviceUrl}/rest/v1/kb_head?select=version&user_id=eq.${h.uid}`, { headers });
    await res.arrayBuffer();
  };
  const signs = Math.ceil(objects.length / 100);
  const t0 = performance.now();
  await workerPool(objects, 4, async (o) => {
    const res = await fetch(`${s.serviceUrl}/storage/v1/object/backups/${raw(o.path)}`, { method: 'POST', headers: { ...headers, 'content-type': 'application/gzip', 'x-upsert': 'false' }, body: o.bytes });
    if (!res.ok) throw new Error(`raw upload ${res.status}`);
  });
  for (let i = objects.length; i < requests.push; i++) await rowRead();
  const t1 = performance.now();
  const urls = new Map<string, string>();
  for (let i = 0; i < objects.length; i += 100) {
    const res = await fetch(`${s.serviceUrl}/storage/v1/object/sign/backups`, {
      method: 'POST', headers: { ...headers, 'content-type': 'application/json' },
      body: JSON.stringify({ expiresIn: 60, paths: objects.slice(i, i + 100).map((o) => raw(o.path)) }),
    });
    for (const d of (await res.json()) as { path: string; signedURL: string }[]) urls.set(d.path, `${s.serviceUrl}/storage/v1${d.signedURL}`);
  }
  await workerPool(objects, 6, async (o) => {
    const res = await fetch(urls.get(raw(o.path))!);
    if ((await res.arrayBuffer()).byteLength !== o.bytes.length) throw new Error('raw download short');
  });
  for (let i = objects.length + signs; i < requests.pull; i++) await rowRead();
  return { upMs: t1 - t0, downMs: performance.now() - t1 };
}

async function headObjects(s: BenchStandin, h: Home, paths?: string[]): Promise<{ path: string; bytes: Uint8Array }[]> {
  const head = readHeadRow(h.uid, (await h.cloud.readHead(h.uid))!);
  const token = await h.client.accessToken();
  if (!token) throw new Error('the home is not signed in');
  return s.objects(token, paths ?? headPaths(h.uid, head.parts));
}

/** Times one sync of `h`, with the service's requests it made. */
async function timedSync(s: BenchStandin, h: Home): Promise<{ ms: number; traffic: Traffic }> {
  await s.clearRequests();
  const t = performance.now();
  await h.sync.sync();
  const ms = performance.now() - t;
  return { ms, traffic: await traffic(s) };
}

async function round(place: StandinPlace, shaped: boolean) {
  const s = await startBenchStandin(place);
  const email = 'bench@example.test';
  const options = process.env.VARZO_SYNC_PAGE_CHECK ? { checkWorkers: null } : {};
  // The stand-in is closed however the round ends (a home that cannot be made included).
  const homes: Home[] = [];
  try {
    if (shaped) await s.settings({ link: { bitsPerSecond: 100e6, requestDelayMs: 10 } });
    const a = await createHome(s, email, options);
    homes.push(a);
    const b = await createHome(s, email, options);
    homes.push(b);
    await seed(a);
    const { ms: pushMs, traffic: pushTraffic } = await timedSync(s, a);
    const { ms: pullMs, traffic: pullTraffic } = await timedSync(s, b);
    if ((await b.document()).nodes.length !== VOLUMES * PER_VOLUME) throw new Error('the pull did not bring every page');
    const all = await headObjects(s, a);
    // The second home's own starter volume record may win the merge; the first takes it in
    // (untimed) so that the one-page case moves only that page.
    await a.sync.sync();
    const fullRaw = await rawTransfer(s, a, all, 'full', { push: pushTraffic.requests, pull: pullTraffic.requests });

    const before = new Set(headPaths(a.uid, readHeadRow(a.uid, (await a.cloud.readHead(a.uid))!).parts));
    await changeOnePage(a);
    const { ms: incPushMs, traffic: incPushTraffic } = await timedSync(s, a);
    const { ms: incPullMs, traffic: incPullTraffic } = await timedSync(s, b);
    const moved = headPaths(a.uid, readHeadRow(a.uid, (await a.cloud.readHead(a.uid))!).parts).filter((p) => !before.has(p));
    const incRaw = await rawTransfer(s, a, await headObjects(s, a, moved), 'inc', { push: incPushTraffic.requests, pull: incPullTraffic.requests });
    return {
      standin: place,
      shaped,
      load: loadavg()[0],
      objects: all.length,
      objectBytes: all.reduce((n, o) => n + o.bytes.length, 0),
      full: { pushMs, pullMs, rawUpMs: fullRaw.upMs, rawDownMs: fullRaw.downMs, ratio: (pushMs + pullMs) / (fullRaw.upMs + fullRaw.downMs), push: pushTraffic, pull: pullTraffic },
      incremental: { moved: moved.length, pushMs: incPushMs, pullMs: incPullMs, rawUpMs: incRaw.upMs, rawDownMs: incRaw.downMs, ratio: (incPushMs + incPullMs) / (incRaw.upMs + incRaw.downMs), push: incPushTraffic, pull: incPullTraffic },
    };
  } finally {
    for (const h of homes) await h.dispose();
    await s.close();
  }
}

// The homes' SQL: the stand-in on this thread, or the native plug-in through the IPC harness
// (VARZO_SQL_PLUGIN_MODULE), answering from its own process as it answers the program's page.
const sql = process.env.VARZO_SQL_PLUGIN_MODULE ? 'native' : 'stand-in';
const place: StandinPlace = process.env.VARZO_SYNC_STANDIN === 'thread' ? 'thread' : 'process';

test('shard sync of 5,000 pages in 10 volumes', async () => {
  const results = [await round(place, false), await round(place, true)].map((r) => ({ ...r, sql }));
  console.log(JSON.stringify(results));
  writeFileSync(join(__dirname, sql === 'native' ? 'results-native.json' : 'results.json'), JSON.stringify(results, null, 2) + '\n');
});
