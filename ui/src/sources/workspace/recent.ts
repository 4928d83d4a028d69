// The recent workspaces, and opening one or a picked folder through the switch handshake.
import { useCallback, useEffect, useState } from 'react';
import { vault, type RecentWorkspace } from '../../desktop/vault';
import { runSwitch, type SwitchOutcome, type SwitchPorts } from './switching';

export function useRecentWorkspaces(): { recent: RecentWorkspace[]; reload: () => void } {
  const [recent, setRecent] = useState<RecentWorkspace[]>([]);
  const reload = useCallback(() => {
    vault.listRecent().then(setRecent, () => setRecent([]));
  }, []);
  useEffect(reload, [reload]);
  return { recent, reload };
}

export const openRecent = (path: string, ports?: SwitchPorts): Promise<SwitchOutcome> => runSwitch(() => vault.open(path), ports);

/** Asks for a folder; null when cancelled, else the switch's outcome. */
export async function openFolder(ports?: SwitchPorts): Promise<SwitchOutcome> {
  const picked = await vault.pickWorkspaceFolder();
  if (picked === null) return null;
  if ('problem' in picked) return picked.problem;
  return runSwitch(() => vault.openPicked(), ports);
}

/** Paths compared as this platform compares them: exactly, less trailing separators. */
export const samePath = (a: string, b: string) => a.replace(/\/+$/, '') === b.replace(/\/+$/, '');
