// The port through which saves, moves and deletes keep and follow file versions. The file
// history connects it; until then every operation does nothing.

export type FileHistory = {
  /** Keeps the text a change is about to replace, spaced 120 s apart per path; answers whether the text is now in history. */
  keepTextVersion(workspace: string, path: string, text: string, source?: string | null): Promise<boolean>;
  /** The same without the spacing. */
  keepTextNow(workspace: string, path: string, text: string): Promise<boolean>;
  moveFileVersions(workspace: string, from: string, to: string): Promise<void>;
  deleteFileVersions(workspace: string, path: string): Promise<void>;
};

const nothing = async () => {};
const notKept = async () => false;

export const UNCONNECTED_HISTORY: FileHistory = {
  keepTextVersion: notKept,
  keepTextNow: notKept,
  moveFileVersions: nothing,
  deleteFileVersions: nothing,
};
