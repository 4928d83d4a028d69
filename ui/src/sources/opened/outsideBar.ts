// The bar over a tab that shows a file from outside the workspace: copy it into the
// workspace, or open its folder as the workspace.
import type { OpenedFolder } from '../../desktop/files';
import type { VaultProblem } from '../../desktop/vault';
import { OPEN_AFTER_SWITCH } from './takeOpened';

export const outsideTexts = {
  en: {
    'desktop.sources.outside.notice': 'This file is not in the workspace. Changes are saved to the original file.',
    'desktop.sources.outside.add': 'Add to workspace',
    'desktop.sources.outside.adding': 'Copying…',
    'desktop.sources.outside.addFailed': 'Could not copy the file into the workspace.',
    'desktop.sources.outside.openFolder': 'Open its folder as workspace',
    'desktop.sources.outside.close': 'Close',
  },
  de: {
    'desktop.sources.outside.notice':
      'Diese Datei liegt nicht im Arbeitsbereich. Änderungen werden in der Originaldatei gespeichert.',
    'desktop.sources.outside.add': 'Zum Arbeitsbereich hinzufügen',
    'desktop.sources.outside.adding': 'Wird kopiert…',
    'desktop.sources.outside.addFailed': 'Die Datei konnte nicht in den Arbeitsbereich kopiert werden.',
    'desktop.sources.outside.openFolder': 'Ordner als Arbeitsbereich öffnen',
    'desktop.sources.outside.close': 'Schließen',
  },
  zh: {
    'desktop.sources.outside.notice': '此文件不在工作区中。更改会保存到原文件。',
    'desktop.sources.outside.add': '添加到工作区',
    'desktop.sources.outside.adding': '正在复制…',
    'desktop.sources.outside.addFailed': '无法将文件复制到工作区。',
    'desktop.sources.outside.openFolder': '将其所在文件夹作为工作区打开',
    'desktop.sources.outside.close': '关闭',
  },
} as const;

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
