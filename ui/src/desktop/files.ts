// Wrappers of the transfer, opened-file, media, font and clipboard commands.
import { invoke, raw } from './transport';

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

export const files = {
  importDropped: (dir: string, paths: string[]) =>
    withDrop(() => invoke<ImportReport>('import_dropped', { dir, paths })),
  attachDropped: (paths: string[]) => withDrop(() => invoke<AttachCheck>('attach_dropped', { paths })),
  dropNoteImages: (paths: string[], note?: string) =>
    withDrop(() => invoke<NoteImagesReport>('drop_note_images', note === undefined ? { paths } : { paths, note })),
  readDroppedImage: (path: string) => withDrop(() => invoke<ArrayBuffer>('read_dropped_image', { path })),
  attachClipboard: (text?: string) =>
    invoke<AttachCheck | null>('attach_clipboard', text === undefined ? {} : { text }),
  pickAttachments: () => invoke<AttachCheck | null>('pick_attachments'),
  checkAttachments: () => invoke<AttachCheck>('check_attachments'),
  attachPending: (onConflict: OnConflict) => invoke<ImportReport>('attach_pending', { onConflict }),
  stagePasted: (index: number, name: string, bytes: BodyInit) =>
    invoke<null>('stage_pasted', raw(bytes, { 'x-index': String(index), 'x-name': encodeURIComponent(name) })),
  copyFile: (path: string) => invoke<null>('copy_workspace_file', { path }),
  pasteFiles: (dir: string) => invoke<ImportReport>('paste_workspace_files', { dir }),
  pickNoteFiles: (kind: 'image' | 'video' | 'audio', note?: string) =>
    invoke<NoteImagesReport | null>('pick_note_files', note === undefined ? { kind } : { kind, note }),
  savePastedImage: (name: string, note: string, bytes: BodyInit) =>
    invoke<string>(
      'save_pasted_image',
      raw(bytes, { 'x-name': encodeURIComponent(name), 'x-note': encodeURIComponent(note) }),
    ),
  takeOpened: () => invoke<OpenRequest[]>('take_opened_files'),
  openOpenedFolder: (key: string) => invoke<OpenedFolder>('open_opened_folder', { key }),
  addOpenedToWorkspace: (key: string) => invoke<string>('add_opened_to_workspace', { key }),
  mediaRelay: () => invoke<string | null>('media_relay'),
  systemCjkFonts: () => invoke<SystemFont[]>('system_cjk_fonts'),
  readSystemFont: (path: string) => invoke<ArrayBuffer>('read_system_font', { path }),
  clipboardText: () => invoke<string | null>('read_clipboard_text'),
  clipboardPng: () => invoke<ArrayBuffer>('read_clipboard_png'),
};

// The address a media element loads a target from: through the relay when the platform has
// one (its base already carries the run's token), else the "workspace-media" scheme.
export function mediaAddress(target: string, relayBase: string | null): string {
  const encoded = encodeURIComponent(target);
  return relayBase ? relayBase + encoded : `workspace-media://localhost/${encoded}`;
}
