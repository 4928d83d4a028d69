// The port through which saves, moves and deletes keep and follow file versions. The file
// history connects it; until then every operation does nothing.

export type FileHistory = {
  /** Keeps the text a change is about to replace, spaced 120 s apart per path. */
  keepTextVersion(workspace: string, path: string, text: string, source?: string | null): Promise<void>;
  /** The same without the spacing. */
  keepTextNow(workspace: string, path: string, text: string): Promise<void>;
  moveFileVersions(workspace: string, from: string, to: string): Promise<void>;
  deleteFileVersions(workspace: string, path: string): Promise<void>;
};

const nothing = async () => {};

export const UNCONNECTED_HISTORY: FileHistory = {
  keepTextVersion: nothing,
  keepTextNow: nothing,
  moveFileVersions: nothing,
  deleteFileVersions: nothing,
};
