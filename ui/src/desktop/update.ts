// Self-update: its state, a check, and the restart into the new version.
import { invoke } from './transport';

export type UpdateStateName = 'idle' | 'checking' | 'upToDate' | 'unavailable' | 'downloading' | 'ready' | 'failed';
export type UpdateState = { state: UpdateStateName; version?: string };

export const update = {
  state: () => invoke<UpdateState>('update_state'),
  check: () => invoke<UpdateState>('update_check'),
  restart: () => invoke<null>('update_restart'),
  /** Restarts the program as it is, without an update. */
  appRestart: () => invoke<null>('app_restart'),
};
