/**
 * Fakes of the page-file commands and the file plug-in over a temporary folder,
 * with the rules of the native side: plain names, BOM and CR LF handling, U+FFFD for invalid UTF-8,
 * null for an existing file that cannot be read, stat tokens "mtimeNs:size", the atomic writer
 * (hidden temp file, then rename; read-only targets refused; symlinks written through), and the
 * volume folder must exist.
 */
import * as fs from 'node:fs';
import { join } from 'node:path';
import { Worker } from 'node:worker_threads';
import { isPlainName } from '../repository/pageFile';
import type { PageFileCommands, PageRef } from '../../desktop/pageFiles';
import type { VaultStatus } from '../../desktop/vault';
import type { FileOps } from '../repository/fileOps';
import { tempDir } from '../../shared/testing/sqlTarget';

const FILE_WORKERS = 4;

/**
 * A file worker of the fake: the native side's rules for reading, stating and atomically writing
 * page files (BOM and CR LF, U+FFFD for invalid UTF-8, null for a file that cannot be read, stat
 * tokens, temporaries beside link-resolved targets, read-only targets refused, the folder must
 * exist), run synchronously on its own thread.
 */
const FILE_WORKER_SOURCE = `
const fs = require('node:fs');
const { dirname, join } = require('node:path');
const { parentPort } = require('node:worker_threads');
const decoder = new TextDecoder('utf-8');
const missing = (e) => e && e.code === 'ENOENT';
function read(path) {
  let bytes;
  try { bytes = fs.readFileSync(path); } catch (e) { return missing(e) ? '' : null; }
  let text = decoder.decode(bytes);
  if (text.startsWith('\\uFEFF')) text = text.slice(1);
  return text.replace(/\\r\\n/g, '\\n');
}
function stat(path) {
  try {
    const st = fs.statSync(path, { bigint: true });
    return (st.mtimeNs < 0n ? 0n : st.mtimeNs) + ':' + st.size;
  } catch (e) { return missing(e) ? '' : null; }
}
function stage({ target, name, text }, flush) {
  try {
    // A missing page answers without an exception: most files of a large batch are new.
    const lst = fs.lstatSync(target, { throwIfNoEntry: false });
    if (lst && lst.isSymbolicLink()) target = fs.realpathSync(target);
    const st = lst ? fs.statSync(target, { throwIfNoEntry: false }) : undefined;
    if (st && (st.mode & 0o222) === 0) return { error: target + ': Permission denied (os error 13)' };
  } catch (e) {
    if (!missing(e)) return { error: e.message };
  }
  const folder = dirname(target);
  if (!fs.existsSync(folder)) return { error: target + ': No such file or directory (os error 2)' };
  const tmp = join(folder, name);
  try {
    const fd = fs.openSync(tmp, 'w');
    fs.writeSync(fd, Buffer.from(text, 'utf8'));
    if (flush) fs.fsyncSync(fd);
    fs.closeSync(fd);
  } catch (e) {
    fs.rmSync(tmp, { force: true });
    return { error: target + ': ' + e.message };
  }
  return { tmp, target };
}
function rename({ tmp, target }) {
  try { fs.renameSync(tmp, target); return null; } catch (e) {
    fs.rmSync(tmp, { force: true });
    return target + ': ' + e.message;
  }
}
parentPort.on('message', ({ job, op, args }) => {
  try {
    const value = op === 'read' ? args.map(read) : op === 'stat' ? args.map(stat)
      : op === 'stage' ? args.items.map((x) => stage(x, args.flush))
      : op === 'flush' ? (require('node:child_process').execFileSync('sync', ['-f', args]), null) : args.map(rename);
    parentPort.postMessage({ job, ok: true, value });
  } catch (e) {
    parentPort.postMessage({ job, ok: false, value: e && e.message ? e.message : String(e) });
  }
});
`;

export interface FakeVault {
  root: string;
  wikiRoot: string;
  sourcesRoot: string;
  pages: PageFileCommands & { calls: { cmd: string; count: number }[] };
  files: FileOps;
  /** test helper: the file of a page */
  pagePath(tree: string, id: string): string;
  dispose(): void;
}

export function createFakeVault(options: { createRoots?: boolean } = {}): FakeVault {
  const root = tempDir('varzo-vault-');
  const wikiRoot = join(root, 'Wiki');
  const sourcesRoot = join(root, 'Sources');
  if (options.createRoots !== false) {
    fs.mkdirSync(wikiRoot, { recursive: true });
    fs.mkdirSync(sourcesRoot, { recursive: true });
  }
  const calls: { cmd: string; count: number }[] = [];
  const pagePath = (tree: string, id: string) => join(wikiRoot, tree, `${id}.md`);

  // The many-page calls do their file work on worker threads, one file after another per call,
  // as the native side does on its workers, so that calls made side by side overlap.
  const lanes: { worker: Worker; busy: number }[] = [];
  const waiting = new Map<number, { resolve(v: unknown): void; reject(e: Error): void }>();
  let nextJob = 0;
  const startWorker = () => {
    const worker = new Worker(FILE_WORKER_SOURCE, { eval: true });
    worker.unref();
    worker.on('message', ({ job, ok, value }: { job: number; ok: boolean; value: unknown }) => {
      const w = waiting.get(job);
      waiting.delete(job);
      if (ok) w?.resolve(value);
      else w?.reject(new Error(String(value)));
    });
    return { worker, busy: 0 };
  };
  // The flush of the file system runs on a thread of its own, as the native writer flushes on
  // the worker of the call that runs it.
  let flusher: { worker: Worker; busy: number } | null = null;
  const onWorker = <R>(op: string, args: unknown): Promise<R> => {
    if (op !== 'flush' && lanes.length < FILE_WORKERS) lanes.push(startWorker());
    const lane = op === 'flush' ? (flusher ??= startWorker()) : lanes.reduce((a, b) => (b.busy < a.busy ? b : a));
    const job = nextJob++;
    lane.busy++;
    return new Promise<R>((resolve, reject) => {
      waiting.set(job, { resolve: resolve as (v: unknown) => void, reject });
      lane.worker.postMessage({ job, op, args });
    }).finally(() => void lane.busy--);
  };
  const plain = ([tree, id]: PageRef) => isPlainName(tree) && isPlainName(id);

  let tmpCounter = 0;
  interface Staged { tmp: string; target: string }
  /** The atomic writer's first step for many pages: each text in a hidden temporary beside its target. */
  const stageMany = async (list: PageRef[], texts: string[], flush: boolean): Promise<(Staged | Error)[]> => {
    const items = list.map(([tree, id], i) => (plain([tree, id])
      ? { target: pagePath(tree, id), name: `.${id}.md.${process.pid}.${tmpCounter++}.tmp`, text: texts[i]! }
      : null));
    const done = await onWorker<({ tmp: string; target: string } | { error: string } | null)[]>('stage', { items: items.filter((x) => x !== null), flush });
    let k = 0;
    return items.map((x, i) => {
      if (x === null) return new Error(`not a page file: ${list[i]![0]}/${list[i]![1]}`);
      const r = done[k++]!;
      return 'error' in r! ? new Error(r.error) : r!;
    });
  };
  /** The atomic writer's last step: each temporary renamed over its target; the error text or null. */
  const renameMany = (staged: Staged[]) => onWorker<(string | null)[]>('rename', staged);

  // The native writer's shared flush: a call waits for a flush of the file system that began
  // after its temporaries were written, and a flush waits for the calls already writing theirs,
  // so calls made side by side share one.
  let started = 0;
  let running: { gen: number; done: Promise<void> } | null = null;
  let last: { gen: number; done: Promise<void> } | null = null;
  const writing = new Set<Promise<void>>();
  const flushFrom = async (needed: number, path: string): Promise<void> => {
    for (;;) {
      if (last && last.gen >= needed) return last.done;
      if (running) {
        const r = running;
        await r.done.catch(() => undefined);
        if (r.gen >= needed) return r.done;
        continue;
      }
      const entry = { gen: ++started, done: onWorker<null>('flush', path).then(() => undefined) };
      running = entry;
      void entry.done.catch(() => undefined).then(() => {
        if (running === entry) running = null;
        if (!last || last.gen < entry.gen) last = entry;
      });
    }
  };
  const pages: FakeVault['pages'] = {
    calls,
    async vaultStatus(): Promise<VaultStatus> {
      calls.push({ cmd: 'vault_status', count: 0 });
      return { folder: root, wikiRoot, sourcesRoot, workspace: null, workspacePath: null };
    },
    async readWikiPages(list) {
      calls.push({ cmd: 'read_wiki_pages', count: list.length });
      if (list.length > 1000) throw new Error('too many pages');
      const texts = await onWorker<(string | null)[]>('read', list.filter(plain).map(([tree, id]) => pagePath(tree, id)));
      let k = 0;
      return list.map((ref) => (plain(ref) ? texts[k++]! : ''));
    },
    async statWikiPages(list) {
      calls.push({ cmd: 'stat_wiki_pages', count: list.length });
      if (list.length > 1000) throw new Error('too many pages');
      const stats = await onWorker<(string | null)[]>('stat', list.filter(plain).map(([tree, id]) => pagePath(tree, id)));
      let k = 0;
      return list.map((ref) => (plain(ref) ? stats[k++]! : ''));
    },
    async writeWikiPage(tree, id, text) {
      calls.push({ cmd: 'write_wiki_page', count: 1 });
      const [staged] = await stageMany([[tree, id]], [text], true);
      if (staged instanceof Error) throw staged;
      const [error] = await renameMany([staged!]);
      if (error) throw new Error(error);
    },
    async writeWikiPages(list, texts) {
      calls.push({ cmd: 'write_wiki_pages', count: list.length });
      if (list.length > 1000) throw new Error(`too many pages: ${list.length} (at most 1000)`);
      // Announced as writing before it waits its turn, so that a flush begun meanwhile waits for it.
      let wrote!: () => void;
      const written = new Promise<void>((resolve) => (wrote = resolve));
      writing.add(written);
      let staged: (Staged | Error)[];
      try {
        staged = await stageMany(list, texts, false);
      } finally {
        writing.delete(written);
        wrote();
      }
      // One flush of the file system for the whole call, shared with the calls writing at the
      // same time, as the native side does.
      const ready = staged.filter((x): x is Staged => !(x instanceof Error));
      if (ready.length > 0) {
        const needed = started + 1;
        await Promise.all(writing);
        await flushFrom(needed, ready[0]!.tmp);
      }
      const renamed = await renameMany(ready);
      let k = 0;
      return staged.map((x) => (x instanceof Error ? x.message : renamed[k++]!));
    },
    async removeRestoreTemps(temps) {
      calls.push({ cmd: 'remove_restore_temps', count: temps.length });
      await Promise.resolve();
      return temps.map(([folder, name]) => {
        if (!isPlainName(folder) || !isPlainName(name) || !name.endsWith('.restore-tmp')) return false;
        const p = join(wikiRoot, folder, name);
        try {
          if (fs.lstatSync(p).isDirectory()) return false;
          fs.unlinkSync(p);
          return true;
        } catch (e) {
          return (e as NodeJS.ErrnoException).code === 'ENOENT';
        }
      });
    },
  };

  const files: FileOps = {
    async exists(p) {
      return fs.existsSync(p);
    },
    async mkdir(p) {
      fs.mkdirSync(p, { recursive: true });
    },
    async makeFolder(p) {
      fs.mkdirSync(p);
    },
    async readTextFile(p) {
      return fs.readFileSync(p, 'utf8');
    },
    async writeTextFile(p, text) {
      fs.writeFileSync(p, text, 'utf8');
    },
    async copyFile(a, b) {
      fs.copyFileSync(a, b);
    },
    async rename(a, b) {
      fs.renameSync(a, b);
    },
    async remove(p) {
      const st = fs.statSync(p);
      if (st.isDirectory()) fs.rmdirSync(p); // fails when not empty, like the plug-in without recursive
      else fs.unlinkSync(p);
    },
    async stat(p) {
      const st = fs.statSync(p);
      return { size: st.size, mtimeMs: st.mtimeMs };
    },
  };

  return {
    root,
    wikiRoot,
    sourcesRoot,
    pages,
    files,
    pagePath,
    dispose() {
      for (const { worker } of [...lanes.splice(0), ...(flusher ? [flusher] : [])]) void worker.terminate();
      flusher = null;
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}
