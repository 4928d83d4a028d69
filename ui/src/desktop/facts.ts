// What the native side tells of itself: the platform, its capabilities, the boot timing and
// the application's identity.
import { invoke } from './transport';

export type DesktopOs = 'windows' | 'macos' | 'linux';

export type Capabilities = {
  fileClipboard: boolean;
  spellCheck: boolean;
  trash: boolean;
  webEval: boolean;
  openMhtml: boolean;
  webSaveFormat: string;
  dropInPhysicalPixels: boolean;
  dragInPage: boolean;
  selfUpdate: boolean;
  mediaRelay: boolean;
};

export const facts = {
  os: () => invoke<string>('desktop_os'),
  capabilities: () => invoke<Partial<Capabilities>>('desktop_capabilities'),
  /** The id of this run of the program, the same for every window. */
  appInstanceId: () => invoke<string>('app_instance_id'),
  appVersion: () => invoke<string>('plugin:app|version'),
};

export const boot = {
  /** Milliseconds since the native boot frame was first drawn. */
  elapsed: () => invoke<number>('boot_elapsed'),
  shown: () => invoke<null>('boot_shown'),
};
