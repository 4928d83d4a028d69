// The open workspace's files: listing, finding, reading, writing, creating, moving, deleting,
// revealing and searching them. Paths are workspace paths ("ext:" keys name files opened from
// outside). An optional argument left undefined is left out of the call.
import { invoke, raw } from './transport';

export type Entry = { name: string; path: string; isDir: boolean; modified: number };
export type FileList = { files: Entry[]; truncated: boolean };
/** One folder of the file tree; `more` counts the entries left out by the cap. */
export type Listing = { entries: Entry[]; more: number };
export type FileStamp = { size: number; modified: number };
export type Deleted = 'trash' | 'permanent';
export type FileHit = {
  path: string;
  title: string;
  modified: number;
  size: number;
  score: number;
  matched: string[];
  snippet: string;
};
export type Searched = { hits: FileHit[]; partial: boolean; searched: number };

export const workspace = {
  listFiles: (args: { limit?: number; dir?: string } = {}) => invoke<FileList>('list_workspace_files', args),
  findFiles: (forms: string[], limit?: number) =>
    invoke<FileList>('find_workspace_files', limit === undefined ? { forms } : { forms, limit }),
  list: (dir: string) => invoke<Entry[]>('list_workspace', { dir }),
  listTreeFolder: (dir: string, byTime?: boolean) => invoke<Listing>('list_tree_folder', { dir, byTime }),
  listNotes: (files?: boolean) => invoke<string[]>('list_workspace_notes', { files }),
  findNotes: (name: string, files?: boolean) => invoke<string[]>('find_workspace_notes', { name, files }),
  readFile: (path: string) => invoke<string>('read_workspace_file', { path }),
  readDocument: (path: string) => invoke<ArrayBuffer>('read_workspace_document', { path }),
  readImage: (path: string) => invoke<ArrayBuffer>('read_workspace_image', { path }),
  readPdf: (path: string) => invoke<ArrayBuffer>('read_workspace_pdf', { path }),
  stamp: (path: string) => invoke<FileStamp>('workspace_file_stamp', { path }),
  /** Largest image, in bytes, the image reader answers. */
  imageLimit: () => invoke<number>('workspace_image_limit'),
  /** `recreate`: write even when the file has gone meanwhile. */
  writeText: (path: string, content: string, recreate?: boolean) =>
    invoke<null>('write_workspace_text', { path, content, recreate }),
  writeDocument: (path: string, bytes: BodyInit, recreate = false) =>
    invoke<null>(
      'write_workspace_document',
      raw(bytes, { 'x-path': encodeURIComponent(path), ...(recreate ? { 'x-recreate': '1' } : {}) }),
    ),
  /** The creators answer the new entry's workspace path. */
  createNote: (dir: string, name: string) => invoke<string>('create_workspace_note', { dir, name }),
  createDrawing: (dir: string, name: string) => invoke<string>('create_workspace_drawing', { dir, name }),
  createFolder: (dir: string, name: string) => invoke<string>('create_workspace_folder', { dir, name }),
  /** Moving and renaming answer the entry's new workspace path. */
  moveEntry: (path: string, dir: string) => invoke<string>('move_workspace_entry', { path, dir }),
  renameEntry: (path: string, name: string) => invoke<string>('rename_workspace_entry', { path, name }),
  deleteEntry: (path: string) => invoke<Deleted>('delete_workspace_entry', { path }),
  revealEntry: (path: string) => invoke<null>('reveal_workspace_entry', { path }),
  revealWikiEntry: (path: string) => invoke<null>('reveal_wiki_entry', { path }),
  search: (terms: string[], limit?: number) => invoke<Searched>('search_workspace', { terms, limit }),
};
