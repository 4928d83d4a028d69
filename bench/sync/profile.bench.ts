/**
 * A CPU profile of the bench's pushes (VARZO_SYNC_PROFILE=1; skipped otherwise): the full push of
 * the seeded home and then a one-page push, each profiled alone on this thread (the service in its
 * own process), with the self time grouped by function and by module. VARZO_SYNC_PROFILE_SHAPED=1
 * shapes the link as the bench's shaped line does; VARZO_SYNC_PROFILE_OUT=DIR writes each
 * `.cpuprofile`. VARZO_SYNC_PROFILE=timeline prints, instead of a profile, when each SQL call,
 * look for outside edits, row export, part encoding and service request of the pushes began and
 * ended (ms from the sync's start), without the profiler's cost. VARZO_SYNC_NO_WORKERS=1 names and
 * gzips the parts on this thread instead of the push workers. VARZO_SYNC_PROFILE=pull profiles the
 * full pull of a second home and then a one-page pull instead, with this thread's CPU time beside
 * each; VARZO_SYNC_PROFILE=pull-cpu prints that CPU time alone, without the profiler, for
 * VARZO_SYNC_PROFILE_RUNS second homes (3 unless told).
 */
import { readFileSync, writeFileSync } from 'node:fs';
import { Session } from 'node:inspector/promises';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { createHome, type Home } from '../../ui/src/wiki/testing/syncHome';
import type { SqlDatabase } from '../../ui/src/shared/sqlDatabase';
import { startBenchStandin } from './standin';
import { changeOnePage, seed } from './fixture';

declare const test: { skipIf(c: boolean): (name: string, fn: () => Promise<void>) => void };

interface ProfileNode { id: number; callFrame: { functionName: string; url: string; lineNumber: number }; children?: number[] }
interface Profile { nodes: ProfileNode[]; samples: number[]; timeDeltas: number[] }

function moduleOf(url: string): string {
  if (url === '') return '(native)';
  const pkg = /node_modules\/((?:@[^/]+\/)?[^/]+)/.exec(url);
  if (pkg) return pkg[1]!;
  if (url.startsWith('node:')) return url;
  const src = /\/(ui\/src\/.*|tools\/.*|bench\/.*)$/.exec(url);
  return src ? src[1]! : url;
}

function summary(p: Profile, top = 40): string {
  const self = new Map<number, number>();
  for (let i = 0; i < p.samples.length; i++) self.set(p.samples[i]!, (self.get(p.samples[i]!) ?? 0) + (p.timeDeltas[i] ?? 0) / 1000);
  const byFn = new Map<string, number>();
  const byModule = new Map<string, number>();
  let total = 0;
  for (const n of p.nodes) {
    const ms = self.get(n.id) ?? 0;
    total += ms;
    const m = moduleOf(n.callFrame.url);
    const fn = `${n.callFrame.functionName || '(anonymous)'} ${m}:${n.callFrame.lineNumber + 1}`;
    byFn.set(fn, (byFn.get(fn) ?? 0) + ms);
    byModule.set(m, (byModule.get(m) ?? 0) + ms);
  }
  const list = (m: Map<string, number>) => [...m].sort((a, b) => b[1] - a[1]).slice(0, top).map(([k, ms]) => `  ${ms.toFixed(1).padStart(7)} ms  ${k}`).join('\n');
  return `total ${total.toFixed(0)} ms\nby module:\n${list(byModule)}\nby function:\n${list(byFn)}`;
}

interface Span { what: string; start: number; end: number }

/** Records the calls of the named methods of `target` as spans (from `zero()`). */
function traced<T extends object>(target: T, methods: string[], spans: Span[], zero: () => number, label: (name: string, args: unknown[]) => string = (n) => n): void {
  const o = target as unknown as Record<string, (...a: unknown[]) => unknown>;
  for (const name of methods) {
    const f = o[name];
    if (typeof f !== 'function') continue;
    o[name] = function (this: unknown, ...args: unknown[]) {
      const span = { what: label(name, args), start: performance.now() - zero(), end: Number.NaN };
      spans.push(span);
      const r = f.apply(this, args);
      const done = () => void (span.end = performance.now() - zero());
      if (r instanceof Promise) r.then(done, done);
      else done();
      return r;
    };
  }
}

function timelineOf(spans: Span[]): string {
  return spans
    .sort((a, b) => a.start - b.start)
    .map((s) => `  ${s.start.toFixed(1).padStart(7)} ${s.end.toFixed(1).padStart(7)} ${(s.end - s.start).toFixed(1).padStart(6)}  ${s.what}`)
    .join('\n');
}

async function profiled(session: Session, name: string, run: () => Promise<unknown>): Promise<void> {
  await session.post('Profiler.start');
  const t = performance.now();
  await run();
  const ms = performance.now() - t;
  const { profile } = (await session.post('Profiler.stop')) as unknown as { profile: Profile };
  const out = process.env.VARZO_SYNC_PROFILE_OUT;
  if (out) writeFileSync(join(out, `${name}.cpuprofile`), JSON.stringify(profile));
  console.log(`---- ${name}: ${ms.toFixed(0)} ms\n${summary(profile)}`);
}

const mode = process.env.VARZO_SYNC_PROFILE;
const timeline = mode === 'timeline';
const pulls = mode === 'pull' || mode === 'pull-cpu';

/** This thread's time on a core so far (ms), from the kernel's scheduler figures. */
function threadCpuMs(): number {
  return Number(readFileSync(`/proc/self/task/${process.pid}/schedstat`, 'utf8').split(' ')[0]) / 1e6;
}

test.skipIf(!pulls)('profile of the pulls', async () => {
  const s = await startBenchStandin('process');
  if (process.env.VARZO_SYNC_PROFILE_SHAPED) await s.settings({ link: { bitsPerSecond: 100e6, requestDelayMs: 10 } });
  const email = 'profile@example.test';
  const a = await createHome(s, email);
  const session = new Session();
  session.connect();
  const run = async (name: string, sync: () => Promise<unknown>) => {
    const cpu = threadCpuMs();
    const t = performance.now();
    if (mode === 'pull') await profiled(session, name, sync);
    else await sync();
    console.log(`---- ${name}: ${(performance.now() - t).toFixed(0)} ms, this thread's CPU ${(threadCpuMs() - cpu).toFixed(0)} ms (load ${loadavg()[0].toFixed(1)})`);
  };
  try {
    await seed(a);
    await a.sync.sync();
    if (mode === 'pull') {
      await session.post('Profiler.enable');
      await session.post('Profiler.setSamplingInterval', { interval: 100 });
    }
    const runs = mode === 'pull' ? 1 : Number(process.env.VARZO_SYNC_PROFILE_RUNS ?? 3);
    let b: Home | null = null;
    for (let i = 0; i < runs; i++) {
      await b?.dispose();
      b = await createHome(s, email);
      const home = b;
      await run(`full-pull ${i + 1}`, () => home.sync.sync());
    }
    // The second home's starter volume goes back to the first, so that one page alone moves.
    await a.sync.sync();
    await changeOnePage(a);
    await a.sync.sync();
    const home = b!;
    await run('one-page-pull', () => home.sync.sync());
    await b?.dispose();
  } finally {
    session.disconnect();
    await a.dispose();
    await s.close();
  }
});

test.skipIf(!mode || pulls)('profile of the pushes', async () => {
  const s = await startBenchStandin('process');
  if (process.env.VARZO_SYNC_PROFILE_SHAPED) await s.settings({ link: { bitsPerSecond: 100e6, requestDelayMs: 10 } });
  let a: Home | null = null;
  const session = new Session();
  session.connect();
  const spans: Span[] = [];
  let t0 = 0;
  const zero = () => t0;
  const sqlLabel = (name: string, args: unknown[]) => `sql ${name} ${String(args[0]).replace(/\s+/g, ' ').slice(0, 90)}`;
  const wrapDb = (db: SqlDatabase) => {
    traced(db, ['select', 'execute'], spans, zero, sqlLabel);
    return db;
  };
  const run = async (name: string, sync: () => Promise<unknown>) => {
    if (!timeline) return profiled(session, name, sync);
    spans.length = 0;
    t0 = performance.now();
    await sync();
    console.log(`---- ${name}: ${(performance.now() - t0).toFixed(0)} ms\n${timelineOf(spans)}`);
  };
  try {
    a = await createHome(s, 'profile@example.test', { ...(timeline ? { wrapDb } : {}), ...(process.env.VARZO_SYNC_NO_WORKERS ? { pushWorkers: null } : {}) });
    await seed(a);
    if (timeline) {
      traced(a.repo, ['markExternalEdits', 'exportSyncRows', 'loadSyncMarks', 'loadSyncWatermark', 'markSyncPushed'], spans, zero);
      traced(a.cloud, ['readHead', 'upload', 'commit', 'signedInUid'], spans, zero, (n, args) => (n === 'upload' ? `upload ${String(args[0]).split('/').slice(-2).join('/')}` : n));
      if (a.sync.ctx.pushWorkers) traced(a.sync.ctx.pushWorkers, ['start', 'encode'], spans, zero);
    } else {
      await session.post('Profiler.enable');
      await session.post('Profiler.setSamplingInterval', { interval: 100 });
    }
    const home = a;
    await run('full-push', () => home.sync.sync());
    await changeOnePage(home);
    await run('one-page-push', () => home.sync.sync());
  } finally {
    session.disconnect();
    await a?.dispose();
    await s.close();
  }
});
