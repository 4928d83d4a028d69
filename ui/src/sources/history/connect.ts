// Start-up of the file history: each window connects it to the shared database and the native
// part store; the main window forgets histories of files gone for 30 days, 60 s after start.
import { versionParts } from '../../desktop/files';
import { vault } from '../../desktop/vault';
import { workspace } from '../../desktop/workspace';
import type { StartupHooks } from '../../frame/registry';
import type { OpenDatabase } from '../../shared/sqlDatabase';
import type { SourcesRuntime } from '../runtime';
import type { FileHistoryService, PathCheck } from './fileHistory';
import { FileVersionStore } from './fileVersions';
import { historyRuntime } from './runtime';

export type CleanupPorts = {
  openWorkspace(): Promise<string | null>;
  listRoot(): Promise<unknown>;
  stamp(path: string): Promise<unknown>;
};

const nativePorts: CleanupPorts = {
  openWorkspace: async () => (await vault.status()).workspacePath ?? null,
  listRoot: () => workspace.list(''),
  stamp: (path) => workspace.stamp(path),
};

/** The start-up clean-up: drop gone histories of the open workspace, then prune the part store. */
export async function pruneAtStart(history: Pick<FileHistoryService, 'dropGoneHistories' | 'prunePartStore'>, ports: CleanupPorts = nativePorts): Promise<void> {
  const open = await ports.openWorkspace();
  if (open === null) return;
  await ports.listRoot();
  const check: PathCheck = async (path) => {
    if ((await ports.openWorkspace().catch(() => null)) !== open) return 'unknown';
    try {
      await ports.stamp(path);
      return 'present';
    } catch (error) {
      return error === 'notFound' ? 'gone' : 'unknown';
    }
  };
  await history.dropGoneHistories(open, check);
  await history.prunePartStore();
}

export function fileHistoryHooks(rt: SourcesRuntime, database: OpenDatabase | undefined): Pick<StartupHooks, 'connectFileHistory' | 'pruneFileHistory'> {
  if (!database) return {};
  const history = historyRuntime().service;
  return {
    connectFileHistory: () => {
      history.connect(new FileVersionStore(database), versionParts);
      rt.connectHistory(history);
    },
    pruneFileHistory: rt.isMain ? () => pruneAtStart(history) : undefined,
  };
}
