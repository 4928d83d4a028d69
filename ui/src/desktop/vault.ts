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

/** Why a workspace could not be opened, as the views show it. */
export type VaultProblem = 'unknown' | 'missing' | 'drive' | 'wiki' | 'system' | 'notPicked';
const VAULT_PROBLEMS: readonly string[] = ['unknown', 'missing', 'drive', 'wiki', 'system', 'notPicked'];

/** Keeps a known problem code; any other failure text means the folder is missing. */
export function vaultProblem(error: unknown): VaultProblem {
  return typeof error === 'string' && VAULT_PROBLEMS.includes(error) ? (error as VaultProblem) : 'missing';
}

export type Problem<P> = { problem: P };
export type NameRefusal = 'empty' | 'tooLong' | 'exists' | 'invalid';
export type Relocation = 'restarting' | 'same' | 'nested' | 'notEmpty' | 'failed';

const folded = <T>(call: Promise<T>): Promise<T | Problem<VaultProblem>> =>
  call.catch((error: unknown) => ({ problem: vaultProblem(error) }));

let firstStatus: Promise<VaultStatus> | null = null;

export const vault = {
  status: () => invoke<VaultStatus>('vault_status'),
  /** The first answer of `vault_status`, kept for the start-up code. */
  firstStatus: () => {
    firstStatus ??= vault.status().catch((error: unknown) => {
      firstStatus = null;
      throw error;
    });
    return firstStatus;
  },
  listRecent: () => invoke<RecentWorkspace[]>('list_recent_workspaces'),
  open: (path: string) => folded(invoke<VaultStatus>('open_workspace', { path })),
  /** Opens the folder chosen by the last `pickWorkspaceFolder`. */
  openPicked: () => folded(invoke<VaultStatus>('open_picked_workspace')),
  /** Creates a workspace of that name in the default place, or in the last picked location. */
  create: (name: string, inPicked: boolean): Promise<VaultStatus | { refused: NameRefusal } | Problem<VaultProblem>> =>
    invoke<VaultStatus>('create_workspace', { name, inPicked }).catch((error: unknown) =>
      error === 'empty' || error === 'tooLong' || error === 'exists' || error === 'invalid'
        ? { refused: error }
        : { problem: vaultProblem(error) },
    ),
  forget: (path: string) => invoke<null>('forget_workspace', { path }),
  close: () => invoke<null>('close_workspace'),
  /** Shows a vault folder ("workspace", ...) in the file manager. */
  openFolder: (which: string) => invoke<null>('open_vault_folder', { which }),
  /** Native folder dialogs; null when cancelled. */
  pickVaultFolder: () => invoke<VaultStatus | null>('pick_vault_folder'),
  pickWorkspaceFolder: (): Promise<{ path: string } | null | Problem<VaultProblem>> =>
    folded(invoke<string | null>('pick_workspace_folder').then((path) => (path === null ? null : { path }))),
  pickWorkspaceLocation: () => invoke<string | null>('pick_workspace_location'),
  /** Moves the vault to the picked place at the next start and restarts. */
  relocate: (): Promise<Relocation> =>
    invoke<null>('relocate_vault').then(
      () => 'restarting' as const,
      (error: unknown) => (error === 'same' || error === 'nested' || error === 'notEmpty' ? error : 'failed'),
    ),
  revealKeptCopy: (name: string) => invoke<null>('reveal_kept_copy', { name }),
};

export const isProblem = <P>(answer: unknown): answer is Problem<P> =>
  typeof answer === 'object' && answer !== null && 'problem' in answer;
