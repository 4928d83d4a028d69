// The vault and its workspaces: where they are, choosing, creating, opening and forgetting a
// workspace, and moving the whole vault.
import { invoke } from './transport';

export interface VaultStatus {
  folder: string;
  wikiRoot: string;
  sourcesRoot: string;
  /** Display name of the open workspace; null when none is open. */
  workspace?: string | null;
  workspacePath?: string | null;
}

export type RecentWorkspace = { name: string; path: string; exists: boolean };

export const vault = {
  status: () => invoke<VaultStatus>('vault_status'),
  listRecent: () => invoke<RecentWorkspace[]>('list_recent_workspaces'),
  open: (path: string) => invoke<VaultStatus>('open_workspace', { path }),
  /** Opens the folder chosen by the last `pickWorkspaceFolder`. */
  openPicked: () => invoke<VaultStatus>('open_picked_workspace'),
  /** Creates a workspace of that name in the default place, or in the last picked location. */
  create: (name: string, inPicked: boolean) => invoke<VaultStatus>('create_workspace', { name, inPicked }),
  forget: (path: string) => invoke<null>('forget_workspace', { path }),
  close: () => invoke<null>('close_workspace'),
  /** Shows a vault folder ("workspace", ...) in the file manager. */
  openFolder: (which: string) => invoke<null>('open_vault_folder', { which }),
  /** Native folder dialogs; null when cancelled. */
  pickVaultFolder: () => invoke<VaultStatus | null>('pick_vault_folder'),
  pickWorkspaceFolder: () => invoke<string | null>('pick_workspace_folder'),
  pickWorkspaceLocation: () => invoke<string | null>('pick_workspace_location'),
  /** Moves the vault to the picked place and restarts. */
  relocate: () => invoke<null>('relocate_vault'),
  revealKeptCopy: (name: string) => invoke<null>('reveal_kept_copy', { name }),
};
