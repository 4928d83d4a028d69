// Exchange with the rest of the system: drops, attachments, pasted files and images, files
// handed in from outside, the media relay, system fonts, the clipboard, the stored parts of
// file versions, and the system's handler for addresses.
import { invoke, listen, raw } from './transport';
import { vaultProblem, type VaultProblem } from './vault';

export type ImportReport = { copied: string[]; skipped: string[] };
export type AttachCheck = { count: number; conflicts: string[]; folders: string[]; tooLarge: string[] };
export type OnConflict = 'replace' | 'keepBoth' | 'useExisting' | 'cancel';
export type NoteImagesReport = { copied: string[]; skipped: string[]; tooLarge: string[]; failed: string[] };
export type OpenRequest = { key: string; workspace?: string; rel?: string };
export type OpenedFolder = { status: { workspacePath: string | null } & Record<string, unknown>; rel: string };
export type SystemFont = {
  script: 'sc' | 'tc' | 'ja' | 'ko';
  key: string;
  bold: boolean;
  path: string;
  index: number | null;
  face: string | null;
};

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// The native drop may be recorded a moment after the page hears of it: "nothingDropped" is
// retried every 50 ms, 11 calls in all; any other error ends at once.
export async function withDrop<T>(call: () => Promise<T>, wait: (ms: number) => Promise<void> = sleep): Promise<T> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await call();
    } catch (error) {
      if (error !== 'nothingDropped' || attempt >= 11) throw error;
      await wait(50);
    }
  }
}

// One native file picker at a time: a second call while one is open answers null at once.
let pickerOpen = false;
async function onePicker<T>(pick: () => Promise<T | null>): Promise<T | null> {
  if (pickerOpen) return null;
  pickerOpen = true;
  try {
    return await pick();
  } finally {
    pickerOpen = false;
  }
}

export const files = {
  importDropped: (dir: string, paths: string[]) =>
    withDrop(() => invoke<ImportReport>('import_dropped', { dir, paths })),
  attachDropped: (paths: string[]) => withDrop(() => invoke<AttachCheck>('attach_dropped', { paths })),
  dropNoteImages: (paths: string[], note?: string) =>
    withDrop(() => invoke<NoteImagesReport>('drop_note_images', note === undefined ? { paths } : { paths, note })),
  readDroppedImage: (path: string) => withDrop(() => invoke<ArrayBuffer>('read_dropped_image', { path })),
  attachClipboard: (text?: string) =>
    invoke<AttachCheck | null>('attach_clipboard', text === undefined ? {} : { text }),
  pickAttachments: () => onePicker(() => invoke<AttachCheck | null>('pick_attachments')),
  checkAttachments: () => invoke<AttachCheck>('check_attachments'),
  attachPending: (onConflict: OnConflict) => invoke<ImportReport>('attach_pending', { onConflict }),
  /** Stages each pasted file in order, then answers what attaching them would do. */
  stagePasted: async (pasted: readonly { name: string; bytes: BodyInit }[]) => {
    for (const [index, { name, bytes }] of pasted.entries()) {
      await invoke<null>('stage_pasted', raw(bytes, { 'x-index': String(index), 'x-name': encodeURIComponent(name) }));
    }
    return invoke<AttachCheck>('check_attachments');
  },
  copyFile: (path: string) => invoke<null>('copy_workspace_file', { path }),
  pasteFiles: (dir: string) => invoke<ImportReport>('paste_workspace_files', { dir }),
  pickNoteFiles: (kind: 'image' | 'video' | 'audio', note?: string) =>
    onePicker(() => invoke<NoteImagesReport | null>('pick_note_files', note === undefined ? { kind } : { kind, note })),
  savePastedImage: (name: string, note: string, bytes: BodyInit) =>
    invoke<string>(
      'save_pasted_image',
      raw(bytes, { 'x-name': encodeURIComponent(name), 'x-note': encodeURIComponent(note) }),
    ),
  takeOpened: () => invoke<OpenRequest[]>('take_opened_files'),
  /** Opens the folder of a file from outside as the workspace; a refusal comes as a vault problem. */
  openOpenedFolder: (key: string): Promise<OpenedFolder | { problem: VaultProblem }> =>
    invoke<OpenedFolder>('open_opened_folder', { key }).catch((error: unknown) => ({ problem: vaultProblem(error) })),
  addOpenedToWorkspace: (key: string) => invoke<string>('add_opened_to_workspace', { key }),
  mediaRelay: () => invoke<string | null>('media_relay'),
  systemCjkFonts: () => invoke<SystemFont[]>('system_cjk_fonts'),
  readSystemFont: (path: string) => invoke<ArrayBuffer>('read_system_font', { path }),
};

export type AttachProgress = { name: string; done: number; total: number };

export const fileEvents = {
  /** Progress of a running attach. */
  onAttachProgress: (callback: (progress: AttachProgress) => void) => listen<AttachProgress>('attach-progress', callback),
  /** Files were handed to the running program. */
  onOpenFile: (callback: () => void) => listen('open-file', () => callback()),
};

export const clipboard = {
  readText: () => invoke<string | null>('read_clipboard_text'),
  /** An empty buffer when the clipboard holds no PNG image. */
  readPng: () => invoke<ArrayBuffer>('read_clipboard_png'),
};

/** One stored part of a file version: its name (the content hash) and its bytes. */
export type VersionPart = { name: string; bytes: Uint8Array };

/** The upload body: a 4-byte big-endian header length, the header "name:length,...", then the parts' bytes. */
export function partsUpload(parts: readonly VersionPart[]): Uint8Array<ArrayBuffer> {
  const header = new TextEncoder().encode(parts.map((p) => `${p.name}:${p.bytes.length}`).join(','));
  const total = 4 + header.length + parts.reduce((n, p) => n + p.bytes.length, 0);
  const out = new Uint8Array(total);
  new DataView(out.buffer).setUint32(0, header.length);
  out.set(header, 4);
  let at = 4 + header.length;
  for (const p of parts) {
    out.set(p.bytes, at);
    at += p.bytes.length;
  }
  return out;
}

export const versionParts = {
  put: (parts: readonly VersionPart[]) => invoke<null>('put_version_parts', raw(partsUpload(parts))),
  /** The parts' bytes concatenated in the order asked (a name asked twice comes twice). */
  read: (names: string[]) => invoke<ArrayBuffer>('read_version_parts', { hashes: names }),
  /** The names not stored, in the order asked, each once. */
  missing: (names: string[]) => invoke<string[]>('version_parts_missing', { hashes: names }),
  /** Removes every stored part not kept; answers how many were removed. */
  prune: (keep: string[]) => invoke<number>('prune_version_parts', { keep }),
};

export const opener = {
  openUrl: (url: string) => invoke<null>('plugin:opener|open_url', { url }),
};

// The address a media element loads a target from: through the relay when the platform has
// one (its base already carries the run's token), else the "workspace-media" scheme.
export function mediaAddress(target: string, relayBase: string | null): string {
  const encoded = encodeURIComponent(target);
  return relayBase ? relayBase + encoded : `workspace-media://localhost/${encoded}`;
}
