// Every change of the open workspace runs inside the window protocol's switch handshake: the
// other windows save and pause first, and a success reloads every window.
import { isProblem, vault, type VaultStatus } from '../../desktop/vault';
import { windowProtocol } from '../../frame/registry';

/** A switch's outcome: the new status (the window reloads), a problem or refusal code, "unsaved", or null for nothing done. */
export type SwitchOutcome = VaultStatus | string | null;

export type SwitchPorts = {
  switchWorkspace: <T>(action: () => Promise<T>) => Promise<T | 'unsaved'>;
};

const protocolPorts = (): SwitchPorts => ({
  switchWorkspace: (action) => {
    const p = windowProtocol();
    if (p) return p.switchWorkspace(action);
    return action();
  },
});

/** Answers a code for a refused command, so that only a real switch counts as one. */
const codeOf = (answer: unknown): SwitchOutcome => {
  if (answer === null || answer === undefined) return null;
  if (isProblem<string>(answer)) return answer.problem;
  if (typeof answer === 'object' && 'refused' in answer) return (answer as { refused: string }).refused;
  return answer as VaultStatus;
};

export async function runSwitch(action: () => Promise<unknown>, ports: SwitchPorts = protocolPorts()): Promise<SwitchOutcome> {
  return ports.switchWorkspace(async () => codeOf(await action()));
}

export const MAX_NAME_TRIES = 99;

/** Creates a workspace; an empty name takes the default and, when that exists, " (1)" to " (99)". */
export async function createWorkspace(typed: string, fallback: string, inPicked: boolean, ports?: SwitchPorts): Promise<SwitchOutcome> {
  const name = typed.trim();
  return runSwitch(async () => {
    let answer = await vault.create(name === '' ? fallback : name, inPicked);
    for (let n = 1; name === '' && n <= MAX_NAME_TRIES && codeOf(answer) === 'exists'; n++) {
      answer = await vault.create(`${fallback} (${n})`, inPicked);
    }
    return answer;
  }, ports);
}

/** The message key of a switch's failure code. */
export function switchMessageKey(code: string): string {
  if (['empty', 'tooLong', 'invalid', 'exists'].includes(code)) return `desktop.workspace.nameRefused.${code}`;
  if (['unknown', 'missing', 'drive', 'wiki', 'system', 'notPicked', 'unsaved'].includes(code)) return `desktop.workspace.problem.${code}`;
  return 'desktop.workspace.problem.missing';
}
