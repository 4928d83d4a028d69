// The bar over a tab that shows a file from outside the workspace: copy it into the
// workspace, or open its folder as the workspace.
import type { OpenedFolder } from '../../desktop/files';
import type { VaultProblem } from '../../desktop/vault';
import { OPEN_AFTER_SWITCH } from './takeOpened';

export type BarPorts = {
  runTabChange: () => Promise<void>;
  whenWritten: (key: string) => Promise<void>;
  addOpened: (key: string) => Promise<string>;
  openOpenedFolder: (key: string) => Promise<OpenedFolder | { problem: VaultProblem }>;
  flushAll: () => Promise<boolean>;
  refreshTree: () => Promise<void> | void;
  reveal: (path: string) => void;
  openTab: (target: string) => void;
  closeTab: (key: string) => void;
  storage: Pick<Storage, 'setItem'>;
  reload: () => void;
};

export type BarOutcome =
  | { ok: true }
  | { ok: false; message: 'desktop.sources.outside.addFailed' | 'desktop.workspace.problem.unsaved' }
  | { ok: false; problem: VaultProblem };

export async function addToWorkspace(key: string, ports: BarPorts): Promise<BarOutcome> {
  try {
    await ports.runTabChange();
    await ports.whenWritten(key);
    const path = await ports.addOpened(key);
    await ports.refreshTree();
    ports.reveal(path);
    ports.openTab(path);
    ports.closeTab(key);
    return { ok: true };
  } catch {
    return { ok: false, message: 'desktop.sources.outside.addFailed' };
  }
}

export async function openFolderAsWorkspace(key: string, ports: BarPorts): Promise<BarOutcome> {
  if (!(await ports.flushAll())) return { ok: false, message: 'desktop.workspace.problem.unsaved' };
  const answer = await ports.openOpenedFolder(key);
  if ('problem' in answer) return { ok: false, problem: answer.problem };
  if (answer.status.workspacePath !== null) {
    ports.storage.setItem(OPEN_AFTER_SWITCH, JSON.stringify({ workspace: answer.status.workspacePath, rel: answer.rel }));
  }
  ports.reload();
  return { ok: true };
}
