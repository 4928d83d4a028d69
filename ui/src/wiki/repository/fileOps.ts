/**
 * The file plug-in's operations within the vault's scope, as the Repository uses them beside
 * the page-file commands. Tests pass the fakes of ui/src/wiki/testing/pageFileFake.ts.
 */
export interface FileOps {
  exists(path: string): Promise<boolean>;
  mkdir(path: string): Promise<void>; // with parents
  /** Makes one folder whose parent exists; fails when the path exists already. */
  makeFolder(path: string): Promise<void>;
  readTextFile(path: string): Promise<string>;
  writeTextFile(path: string, text: string): Promise<void>;
  copyFile(from: string, to: string): Promise<void>;
  rename(from: string, to: string): Promise<void>;
  remove(path: string): Promise<void>;
  stat(path: string): Promise<{ size: number; mtimeMs: number }>;
}
