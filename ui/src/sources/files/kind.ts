// What kind of file a workspace path names, by its extension: every view picks its viewer or
// editor from this.
import { languageOfExtension } from './languages';

export type FileKind =
  | 'note'
  | 'drawing'
  | 'web'
  | 'pdf'
  | 'word'
  | 'sheet'
  | 'slides'
  | 'csv'
  | 'image'
  | 'video'
  | 'audio'
  | 'text'
  | 'code'
  | 'other';

/** Order in filters and menus; `other` is never listed. */
export const KIND_ORDER: readonly Exclude<FileKind, 'other'>[] = [
  'note',
  'drawing',
  'web',
  'pdf',
  'word',
  'sheet',
  'slides',
  'csv',
  'image',
  'video',
  'audio',
  'text',
  'code',
];

export type TextKind = { kind: 'markdown' } | { kind: 'plain' } | { kind: 'code'; language: string };

const IMAGE_TYPES: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  svg: 'image/svg+xml',
};
const VIDEO = new Set(['mp4', 'm4v', 'webm', 'mov']);
const AUDIO = new Set(['mp3', 'm4a', 'aac', 'wav', 'ogg', 'oga', 'opus', 'flac']);
const BY_EXTENSION: Readonly<Record<string, FileKind>> = {
  pdf: 'pdf',
  docx: 'word',
  odt: 'word',
  xlsx: 'sheet',
  csv: 'csv',
  pptx: 'slides',
};

/** The last path segment ("/" or "\" separated). */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? path : path.slice(cut + 1);
}

/** Lower-cased text after the last "." of the last segment; empty without one. */
export function extensionOf(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

export function textKindOf(path: string): TextKind | null {
  const ext = extensionOf(path);
  if (ext === 'md' || ext === 'markdown') return { kind: 'markdown' };
  if (ext === 'txt' || ext === 'srt' || ext === 'vtt') return { kind: 'plain' };
  const language = ext === '' ? undefined : languageOfExtension(ext);
  return language === undefined ? null : { kind: 'code', language };
}

export function fileKind(path: string): FileKind {
  const ext = extensionOf(path);
  if (ext === 'mhtml' || ext === 'mht' || ext === 'html' || ext === 'htm') return 'web';
  const text = textKindOf(path);
  if (text?.kind === 'markdown') return 'note';
  if (ext === 'excalidraw') return 'drawing';
  if (text?.kind === 'plain') return 'text';
  if (text?.kind === 'code') return 'code';
  if (ext in IMAGE_TYPES) return 'image';
  if (VIDEO.has(ext)) return 'video';
  if (AUDIO.has(ext)) return 'audio';
  return BY_EXTENSION[ext] ?? 'other';
}

/** A saved web page: ".mhtml"/".mht" anywhere, or with the "html" save format an ".html"/".htm" directly in "Websites". */
export function isSavedWebPage(path: string, webSaveFormat: string): boolean {
  const ext = extensionOf(path);
  if (ext === 'mhtml' || ext === 'mht') return true;
  if (webSaveFormat !== 'html' || (ext !== 'html' && ext !== 'htm')) return false;
  const parts = path.split('/');
  return parts.length === 2 && parts[0] === 'Websites';
}

export function imageMediaType(path: string): string {
  return IMAGE_TYPES[extensionOf(path)] ?? 'application/octet-stream';
}

/** A file's name as shown: a drawing without ".excalidraw". */
export function displayName(path: string): string {
  const name = baseName(path);
  return /\.excalidraw$/i.test(name) ? name.slice(0, -'.excalidraw'.length) : name;
}

/** A tab's title for a file: the name without ".md", ".markdown" or ".excalidraw". */
export function fileTitle(path: string): string {
  return displayName(path).replace(/\.(md|markdown)$/i, '');
}
