// Typed wrappers, one family per concern. The rest of the interface calls these, never invoke().
import { emit, invoke, listen } from './transport';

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

export type UpdateStateName = 'idle' | 'checking' | 'upToDate' | 'unavailable' | 'downloading' | 'ready' | 'failed';
export type UpdateState = { state: UpdateStateName; version?: string };

export type FileStamp = { size: number; modified: number };

export const boot = {
  elapsed: () => invoke<number>('boot_elapsed'),
  shown: () => invoke<null>('boot_shown'),
};

export const facts = {
  os: () => invoke<string>('desktop_os'),
  capabilities: () => invoke<Partial<Capabilities>>('desktop_capabilities'),
};

export const windows = {
  open: (route: string) => invoke<string>('open_app_window', { route }),
  setRoute: (route: string) => invoke<null>('set_window_route', { route }),
  focus: (label: string) => invoke<boolean>('focus_app_window', { label }),
  labels: () => invoke<string[]>('app_window_labels'),
  close: () => invoke<null>('close_app_window'),
  keepOpen: () => invoke<null>('keep_app_window_open'),
  quit: () => invoke<null>('quit_app'),
};

export const update = {
  state: () => invoke<UpdateState>('update_state'),
  check: () => invoke<UpdateState>('update_check'),
  restart: () => invoke<null>('update_restart'),
};

export const clipboard = {
  readText: () => invoke<string | null>('read_clipboard_text'),
  readPng: () => invoke<ArrayBuffer | null>('read_clipboard_png'),
};

export const files = {
  stamp: (path: string) => invoke<FileStamp>('workspace_file_stamp', { path }),
};

export const keptCopies = {
  reveal: (name: string) => invoke<null>('reveal_kept_copy', { name }),
};

export const app = {
  version: () => invoke<string>('plugin:app|version'),
};

export const opener = {
  openUrl: (url: string) => invoke<null>('plugin:opener|open_url', { url }),
};

// The framework's window and web-view plug-ins, addressed by window label.
export const windowApi = {
  setMinSize: (label: string, width: number, height: number) =>
    invoke<null>('plugin:window|set_min_size', { label, value: { Logical: { width, height } } }),
  setZoom: (label: string, factor: number) => invoke<null>('plugin:webview|set_webview_zoom', { label, value: factor }),
  unminimize: (label: string) => invoke<null>('plugin:window|unminimize', { label }),
  setFocus: (label: string) => invoke<null>('plugin:window|set_focus', { label }),
  startDragging: (label: string) => invoke<null>('plugin:window|start_dragging', { label }),
};

export const events = { listen, emit };
