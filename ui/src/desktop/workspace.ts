// The workspace file commands used by the Sources view's finder.
import { invoke } from './transport';

export type Entry = { name: string; path: string; isDir: boolean; modified: number };
export type FileList = { files: Entry[]; truncated: boolean };

export const workspace = {
  listFiles: (args: { limit?: number; dir?: string } = {}) => invoke<FileList>('list_workspace_files', args),
  findFiles: (forms: string[], limit?: number) =>
    invoke<FileList>('find_workspace_files', limit === undefined ? { forms } : { forms, limit }),
};
