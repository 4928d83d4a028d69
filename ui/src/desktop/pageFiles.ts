// The wiki's page files: read, stat and write pages of the wiki root, and clean up restore temps.
import { invoke } from './transport';
import { vault, type VaultStatus } from './vault';

/** [volume id, page id] */
export type PageRef = [string, string];

/** A call carries at most 1,000 pages. */
export const PAGE_CALL_LIMIT = 1000;

export interface PageFileCommands {
  vaultStatus(): Promise<VaultStatus>;
  /** text per page ("" missing or not plain; null when it exists but cannot be read) */
  readWikiPages(pages: PageRef[]): Promise<(string | null)[]>;
  /** "mtimeNs:size" per page ("" missing or not plain; null on other failures) */
  statWikiPages(pages: PageRef[]): Promise<(string | null)[]>;
  /** Rejects with an Error whose message is the page file's path and the reason. */
  writeWikiPage(tree: string, id: string, text: string): Promise<void>;
  /**
   * At most 1,000 pages, each written as `writeWikiPage` writes it, with one flush of the disk for
   * all: null per written page, else the reason `writeWikiPage` would give.
   */
  writeWikiPages?(pages: PageRef[], texts: string[]): Promise<(string | null)[]>;
  /** Removes `wikiRoot`/folder/name restore temps (names ending ".restore-tmp"); true per entry that is gone. */
  removeRestoreTemps(temps: [string, string][]): Promise<boolean[]>;
}

export const pageFiles: PageFileCommands = {
  vaultStatus: vault.status,
  readWikiPages: (pages) => invoke<(string | null)[]>('read_wiki_pages', { pages }),
  statWikiPages: (pages) => invoke<(string | null)[]>('stat_wiki_pages', { pages }),
  async writeWikiPage(tree, id, text) {
    try {
      await invoke('write_wiki_page', { tree, id, text });
    } catch (e) {
      throw e instanceof Error ? e : new Error(String(e));
    }
  },
  writeWikiPages: (pages, texts) => invoke<(string | null)[]>('write_wiki_pages', { pages, texts }),
  removeRestoreTemps: (temps) => invoke<boolean[]>('remove_restore_temps', { temps }),
};
