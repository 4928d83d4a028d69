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

/** Why an entry could not be created, renamed or moved, as the views show it. */
export type EntryProblem = 'empty' | 'tooLong' | 'invalid' | 'exists' | 'conversations' | 'outside' | 'notFound';
const ENTRY_PROBLEMS: readonly string[] = ['empty', 'tooLong', 'invalid', 'exists', 'conversations', 'outside'];

/** Keeps a known refusal; any other failure text means the entry was not found. */
export function entryProblem(error: unknown): EntryProblem {
  return typeof error === 'string' && ENTRY_PROBLEMS.includes(error) ? (error as EntryProblem) : 'notFound';
}

export type EntryAnswer = { path: string } | { problem: EntryProblem };
export type CreateKind = 'note' | 'drawing' | 'folder';

const CREATE_COMMAND: Record<CreateKind, string> = {
  note: 'create_workspace_note',
  drawing: 'create_workspace_drawing',
  folder: 'create_workspace_folder',
};

const entry = (call: Promise<string>): Promise<EntryAnswer> =>
  call.then(
    (path) => ({ path }),
    (error: unknown) => ({ problem: entryProblem(error) }),
  );

/** A name's composed form, then its decomposed form when that differs. */
function forms(name: string): string[] {
  const nfc = name.normalize('NFC');
  const nfd = name.normalize('NFD');
  return nfc === nfd ? [nfc] : [nfc, nfd];
}

const unique = (items: string[]) => [...new Set(items)];

export const workspace = {
  listFiles: (args: { limit?: number; dir?: string } = {}) => invoke<FileList>('list_workspace_files', args),
  findFiles: (forms: string[], limit?: number) =>
    invoke<FileList>('find_workspace_files', limit === undefined ? { forms } : { forms, limit }),
  list: (dir: string) => invoke<Entry[]>('list_workspace', { dir }),
  listTreeFolder: (dir: string, byTime?: boolean) => invoke<Listing>('list_tree_folder', { dir, byTime }),
  listNotes: (files = false) => invoke<string[]>('list_workspace_notes', { files }),
  /** Asks once per name form (names from the file system may come decomposed) and joins the answers. */
  findNotes: async (name: string, files = false) => {
    const answers = await Promise.all(forms(name).map((form) => invoke<string[]>('find_workspace_notes', { name: form, files })));
    return unique(answers.flat());
  },
  readFile: (path: string) => invoke<string>('read_workspace_file', { path }),
  readDocument: (path: string) => invoke<ArrayBuffer>('read_workspace_document', { path }),
  readImage: (path: string) => invoke<ArrayBuffer>('read_workspace_image', { path }),
  readPdf: (path: string) => invoke<ArrayBuffer>('read_workspace_pdf', { path }),
  stamp: (path: string) => invoke<FileStamp>('workspace_file_stamp', { path }),
  /** Largest image, in bytes, the image reader answers. */
  imageLimit: () => invoke<number>('workspace_image_limit'),
  /** `recreate`: write even when the file has gone meanwhile. */
  writeText: (path: string, content: string, recreate = false) =>
    invoke<null>('write_workspace_text', recreate ? { path, content, recreate } : { path, content }),
  writeDocument: (path: string, bytes: BodyInit, recreate = false) =>
    invoke<null>(
      'write_workspace_document',
      raw(bytes, { 'x-path': encodeURIComponent(path), ...(recreate ? { 'x-recreate': '1' } : {}) }),
    ),
  /** Creates a note, drawing or folder; answers its workspace path or why not. */
  create: (kind: CreateKind, dir: string, name: string) => entry(invoke<string>(CREATE_COMMAND[kind], { dir, name })),
  /** Moving and renaming answer the entry's new workspace path or why not. */
  moveEntry: (path: string, dir: string) => entry(invoke<string>('move_workspace_entry', { path, dir })),
  renameEntry: (path: string, name: string) => entry(invoke<string>('rename_workspace_entry', { path, name })),
  deleteEntry: (path: string) => invoke<Deleted>('delete_workspace_entry', { path }),
  revealEntry: (path: string) => invoke<null>('reveal_workspace_entry', { path }),
  revealWikiEntry: (path: string) => invoke<null>('reveal_wiki_entry', { path }),
  /** Every term's composed form, then the decomposed ones, each once. */
  search: (terms: string[], limit?: number) => {
    const all = terms.map(forms);
    const asked = unique([...all.map((f) => f[0]!), ...all.flatMap((f) => f.slice(1))]);
    return invoke<Searched>('search_workspace', { terms: asked, limit });
  },
};
