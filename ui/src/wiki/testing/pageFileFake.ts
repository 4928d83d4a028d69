/**
 * Fakes of the page-file commands and the file plug-in over a temporary folder,
 * with the rules of the native side: plain names, BOM and CR LF handling, U+FFFD for invalid UTF-8,
 * null for an existing file that cannot be read, stat tokens "mtimeNs:size", the atomic writer
 * (hidden temp file, then rename; read-only targets refused; symlinks written through), and the
 * volume folder must exist.
 */
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import * as fs from 'node:fs';
import { dirname, join } from 'node:path';
import { isPlainName } from '../repository/pageFile';
import type { PageFileCommands, PageRef } from '../../desktop/pageFiles';
import type { VaultStatus } from '../../desktop/vault';
import type { FileOps } from '../repository/fileOps';
import { tempDir } from '../../shared/testing/sqlTarget';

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
  const decoder = new TextDecoder('utf-8');
  const execFileAsync = promisify(execFile);

  const readOne = ([tree, id]: PageRef): string | null => {
    if (!isPlainName(tree) || !isPlainName(id)) return '';
    const p = pagePath(tree, id);
    let bytes: Buffer;
    try {
      bytes = fs.readFileSync(p);
    } catch (e) {
      return (e as NodeJS.ErrnoException).code === 'ENOENT' ? '' : null;
    }
    let text = decoder.decode(bytes);
    if (text.startsWith('\uFEFF')) text = text.slice(1);
    return text.replace(/\r\n/g, '\n');
  };

  const statOne = ([tree, id]: PageRef): string | null => {
    if (!isPlainName(tree) || !isPlainName(id)) return '';
    try {
      const st = fs.statSync(pagePath(tree, id), { bigint: true });
      const ns = st.mtimeNs < 0n ? 0n : st.mtimeNs;
      return `${ns}:${st.size}`;
    } catch (e) {
      return (e as NodeJS.ErrnoException).code === 'ENOENT' ? '' : null;
    }
  };

  let tmpCounter = 0;
  interface Staged { tmp: string; target: string }
  /** The atomic writer's first step: the text in a hidden temporary beside the target. */
  const stage = (tree: string, id: string, text: string, flush: boolean): Staged => {
    if (!isPlainName(tree) || !isPlainName(id)) throw new Error(`not a page file: ${tree}/${id}`);
    let target = pagePath(tree, id);
    try {
      // A missing page answers without an exception: most files of a large batch are new.
      const lst = fs.lstatSync(target, { throwIfNoEntry: false });
      if (lst?.isSymbolicLink()) target = fs.realpathSync(target);
      const st = lst ? fs.statSync(target, { throwIfNoEntry: false }) : undefined;
      if (st && (st.mode & 0o222) === 0) throw new Error(`${target}: Permission denied (os error 13)`);
    } catch (e) {
      if ((e as NodeJS.ErrnoException).code !== 'ENOENT') throw e instanceof Error ? e : new Error(String(e));
    }
    const folder = dirname(target);
    if (!fs.existsSync(folder)) throw new Error(`${target}: No such file or directory (os error 2)`);
    const tmp = join(folder, `.${id}.md.${process.pid}.${tmpCounter++}.tmp`);
    try {
      const fd = fs.openSync(tmp, 'w');
      fs.writeSync(fd, Buffer.from(text, 'utf8'));
      if (flush) fs.fsyncSync(fd);
      fs.closeSync(fd);
    } catch (e) {
      fs.rmSync(tmp, { force: true });
      throw new Error(`${target}: ${(e as Error).message}`, { cause: e });
    }
    return { tmp, target };
  };
  const renameOver = ({ tmp, target }: Staged) => {
    try {
      fs.renameSync(tmp, target);
    } catch (e) {
      fs.rmSync(tmp, { force: true });
      throw new Error(`${target}: ${(e as Error).message}`, { cause: e });
    }
  };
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
      const entry = { gen: ++started, done: execFileAsync('sync', ['-f', path]).then(() => undefined) };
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
      await Promise.resolve();
      return list.map(readOne);
    },
    async statWikiPages(list) {
      calls.push({ cmd: 'stat_wiki_pages', count: list.length });
      if (list.length > 1000) throw new Error('too many pages');
      await Promise.resolve();
      return list.map(statOne);
    },
    async writeWikiPage(tree, id, text) {
      calls.push({ cmd: 'write_wiki_page', count: 1 });
      await Promise.resolve();
      renameOver(stage(tree, id, text, true));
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
        await Promise.resolve();
        staged = list.map(([tree, id], i) => {
          try {
            return stage(tree, id, texts[i]!, false);
          } catch (e) {
            return e as Error;
          }
        });
      } finally {
        writing.delete(written);
        wrote();
      }
      // One flush of the file system for the whole call, shared with the calls writing at the
      // same time, as the native side does.
      const first = staged.find((x): x is Staged => !(x instanceof Error));
      if (first) {
        const needed = started + 1;
        await Promise.all(writing);
        await flushFrom(needed, first.tmp);
      }
      return staged.map((x) => {
        if (x instanceof Error) return x.message;
        try {
          renameOver(x);
          return null;
        } catch (e) {
          return (e as Error).message;
        }
      });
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
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}
