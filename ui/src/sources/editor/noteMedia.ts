// Media in notes: names of pasted images, relative links between workspace paths, online-video
// addresses, and where inserted image lines go.
import { fileKind } from '../files/kind';

/** The extension of a pasted image by its media type (png for any other type). */
const IMAGE_EXT: Record<string, string> = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'image/svg+xml': 'svg',
  'image/bmp': 'bmp',
};

export const PASTED_IMAGE_TYPES = Object.keys(IMAGE_EXT);

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/**
 * The stored name of the `index`-th image of one paste into the note `noteName`: the note's
 * name without extension made safe for a file name, then the local time (one second later for
 * each further image) and the extension of the image's type.
 */
export function pastedImageName(noteName: string, type: string, at: Date, index = 0): string {
  let stem = noteName.replace(/\.[^.]*$/, (ext, offset: number) => (offset === 0 ? ext : ''));
  stem = [...stem]
    .filter((c) => !'\\/:*?"<>|'.includes(c) && c.charCodeAt(0) >= 0x20 && c.charCodeAt(0) !== 0x7f)
    .join('')
    .trim()
    .replace(/\s+/g, '-')
    .replace(/^\.+/, '');
  if (!stem) stem = 'image';
  stem = [...stem].slice(0, 60).join('');
  const t = new Date(at.getTime() + index * 1000);
  const date = `${t.getFullYear()}${pad(t.getMonth() + 1)}${pad(t.getDate())}`;
  const time = `${pad(t.getHours())}${pad(t.getMinutes())}${pad(t.getSeconds())}`;
  return `${stem}-${date}-${time}.${IMAGE_EXT[type] ?? 'png'}`;
}

const LINK_ESCAPES = /[ ()<>[\]#%]/g;

/** Percent-encodes blank, "(" and ")" (upper-case hex), as a pasted video address is written. */
export function encodeVideoLink(url: string): string {
  return url.replace(/[ ()]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
}

/** Percent-encodes blank, parentheses, angle and square brackets, "#" and "%" (upper-case hex). */
export function encodeLinkPath(path: string): string {
  return path.replace(LINK_ESCAPES, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
}

const folderOf = (path: string) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');

/** The segments of the way from a file's folder to a workspace path: ".." for each folder not shared, then the rest. */
export function relativeSegments(fromFile: string, target: string): string[] {
  const from = folderOf(fromFile).split('/').filter(Boolean);
  const to = target.split('/').filter(Boolean);
  let common = 0;
  while (common < from.length && common < to.length - 1 && from[common] === to[common]) common++;
  return [...Array<string>(from.length - common).fill('..'), ...to.slice(common)];
}

/** The link from a note to a workspace path: ".." for each folder of the note not shared, then the rest. */
export function relativeLink(notePath: string, target: string): string {
  return encodeLinkPath(relativeSegments(notePath, target).join('/'));
}

export type LinkTarget =
  | { kind: 'workspace'; path: string }
  | { kind: 'outside'; path: string }
  /** An address with another scheme, or a data address: not a file. */
  | { kind: 'address' }
  /** A relative link that climbs out of the workspace. */
  | { kind: 'unresolved' };

function decode(s: string): string {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

/** What a link in a note names, resolved against the note's folder. */
export function resolveFromNote(notePath: string, link: string): LinkTarget {
  const l = link.trim();
  if (/^file:/i.test(l)) {
    let path = decode(l.replace(/^file:(\/\/[^/]*)?/i, ''));
    if (/^\/[A-Za-z]:/.test(path)) path = path.slice(1);
    return { kind: 'outside', path };
  }
  if (/^[a-z][a-z0-9+.-]*:/i.test(l)) return { kind: 'address' };
  const decoded = decode(l.split(/[?#]/)[0]!);
  if (decoded.startsWith('/') || decoded.startsWith('\\') || /^[A-Za-z]:[\\/]/.test(decoded)) return { kind: 'outside', path: decoded };
  const parts = folderOf(notePath).split('/').filter(Boolean);
  for (const seg of decoded.split(/[\\/]/)) {
    if (!seg || seg === '.') continue;
    if (seg === '..') {
      if (!parts.length) return { kind: 'unresolved' };
      parts.pop();
    } else parts.push(seg);
  }
  return { kind: 'workspace', path: parts.join('/') };
}

export function mediaKindOf(path: string): 'video' | 'audio' | null {
  const kind = fileKind(path);
  return kind === 'video' || kind === 'audio' ? kind : null;
}

/** The online-video service's host names and embed address (settings of the program). */
export const VIDEO_SERVICE = {
  shortHost: 'youtu.be',
  hosts: ['youtube.com'],
  privacyHost: 'youtube-nocookie.com',
  embedBase: 'https://www.youtube-nocookie.com/embed/',
};

export type VideoRef = { id: string; start: number };

const VIDEO_ID = /^[A-Za-z0-9_-]{11}$/;

/** Seconds of a "t" or "start" value: "90", "90s" or "1h2m3s"; anything else is 0. */
export function videoStart(value: string | null): number {
  if (!value) return 0;
  const plain = /^(\d+)s?$/.exec(value);
  if (plain) return Number(plain[1]);
  const hms = /^(?:(\d+)h)?(?:(\d+)m)?(?:(\d+)s)?$/.exec(value);
  if (!hms || (!hms[1] && !hms[2] && !hms[3])) return 0;
  return Number(hms[1] ?? 0) * 3600 + Number(hms[2] ?? 0) * 60 + Number(hms[3] ?? 0);
}

/** The video an address names on the online-video service, or null. */
export function parseVideoAddress(text: string, service = VIDEO_SERVICE): VideoRef | null {
  const s = text.trim();
  if (!/^https?:\/\/\S+$/i.test(s)) return null;
  let url: URL;
  try {
    url = new URL(s);
  } catch {
    return null;
  }
  const host = url.hostname.toLowerCase();
  const segments = url.pathname.split('/').filter(Boolean);
  const start = videoStart(url.searchParams.get('t') ?? url.searchParams.get('start'));
  let id: string | undefined;
  if (host === service.shortHost || host === `www.${service.shortHost}`) id = segments[0];
  else {
    const known = [...service.hosts.flatMap((h) => [h, `www.${h}`, `m.${h}`, `music.${h}`]), service.privacyHost, `www.${service.privacyHost}`];
    if (!known.includes(host)) return null;
    if (segments[0] === 'watch' && segments.length === 1) id = url.searchParams.get('v') ?? undefined;
    else if (['shorts', 'embed', 'live', 'v'].includes(segments[0] ?? '')) id = segments[1];
  }
  return id && VIDEO_ID.test(id) ? { id, start } : null;
}

/** The embedded player's address: through the relay when there is one, else the privacy-enhanced embed. */
export function embedAddress(ref: VideoRef, relay: string | null, service = VIDEO_SERVICE): string {
  if (relay) return `${relay}?id=${ref.id}${ref.start > 0 ? `&start=${ref.start}` : ''}`;
  return `${service.embedBase}${ref.id}${ref.start > 0 ? `?start=${ref.start}` : ''}`;
}

/** The image line of a link. */
export const imageLine = (link: string) => `![](${link})`;

export type Insertion = { from: number; insert: string; caret: number };

/**
 * Image lines inserted at `pos` of `text`: separated by blank lines; a blank line before them
 * when text precedes them on the line (one break when the line is empty and the line before has
 * text); after them a blank line when text follows, nothing when the next line is empty, else
 * one break. The caret ends after the insertion.
 */
export function layoutInsertion(text: string, pos: number, lines: string[]): Insertion {
  const lineStart = text.lastIndexOf('\n', pos - 1) + 1;
  let lineEnd = text.indexOf('\n', pos);
  if (lineEnd < 0) lineEnd = text.length;
  const before = text.slice(lineStart, pos);
  const after = text.slice(pos, lineEnd);
  const body = lines.join('\n\n');
  let head = '';
  if (before.trim()) head = '\n\n';
  else if (!text.slice(lineStart, lineEnd).trim() && lineStart > 0) {
    const prevStart = text.lastIndexOf('\n', lineStart - 2) + 1;
    if (text.slice(prevStart, lineStart - 1).trim()) head = '\n';
  }
  let tail: string;
  if (after.trim()) tail = '\n\n';
  else {
    const nextStart = lineEnd + 1;
    const hasNext = lineEnd < text.length;
    const nextEnd = text.indexOf('\n', nextStart);
    const next = hasNext ? text.slice(nextStart, nextEnd < 0 ? text.length : nextEnd) : null;
    tail = next !== null && !next.trim() ? '' : '\n';
  }
  const insert = head + body + tail;
  return { from: pos, insert, caret: pos + head.length + body.length };
}
