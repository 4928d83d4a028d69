/**
 * The native file services as the Repository uses them: the page-file IPC commands and the file
 * plug-in's operations within the vault's scope. The desktop wiring passes invoke-backed
 * implementations; tests pass the fakes of ui/src/wiki/testing/pageFileFake.ts.
 */
import type { InvokeFn } from '../data/sqlDatabase';

export interface VaultStatus {
  folder: string;
  wikiRoot: string;
  sourcesRoot: string;
  workspace?: string | null;
  workspacePath?: string | null;
}

/** [volume id, page id] */
export type PageRef = [string, string];

export interface PageFileCommands {
  vaultStatus(): Promise<VaultStatus>;
  /** text per page ("" missing or not plain; null when it exists but cannot be read) */
  readWikiPages(pages: PageRef[]): Promise<(string | null)[]>;
  /** "mtimeNs:size" per page ("" missing or not plain; null on other failures) */
  statWikiPages(pages: PageRef[]): Promise<(string | null)[]>;
  writeWikiPage(tree: string, id: string, text: string): Promise<void>;
}

/** The file plug-in's operations (within the vault's scope). */
export interface FileOps {
  exists(path: string): Promise<boolean>;
  mkdir(path: string): Promise<void>; // with parents
  readTextFile(path: string): Promise<string>;
  writeTextFile(path: string, text: string): Promise<void>;
  copyFile(from: string, to: string): Promise<void>;
  rename(from: string, to: string): Promise<void>;
  remove(path: string): Promise<void>;
  stat(path: string): Promise<{ size: number; mtimeMs: number }>;
}

export function invokePageFileCommands(invoke: InvokeFn): PageFileCommands {
  return {
    async vaultStatus() {
      return (await invoke('vault_status')) as VaultStatus;
    },
    async readWikiPages(pages) {
      return (await invoke('read_wiki_pages', { pages })) as (string | null)[];
    },
    async statWikiPages(pages) {
      return (await invoke('stat_wiki_pages', { pages })) as (string | null)[];
    },
    async writeWikiPage(tree, id, text) {
      try {
        await invoke('write_wiki_page', { tree, id, text });
      } catch (e) {
        throw e instanceof Error ? e : new Error(String(e));
      }
    },
  };
}

/** Page-file calls carry at most 1,000 pages. */
export const PAGE_CALL_LIMIT = 1000;
