// Subtitles of a media file: the .vtt or .srt file beside it, its cues, the WebVTT text the video
// element gets, and the transcript's times and current cue.

export type Cue = { start: number; end: number; text: string };

const stem = (name: string) => name.replace(/\.[^.]*$/, '');
const fold = (name: string) => name.normalize('NFC').toLowerCase();

/** The subtitle file among a folder's file names: the media name's stem with ".vtt", else ".srt". */
export function findSubtitleName(mediaName: string, names: readonly string[]): string | null {
  const base = fold(stem(mediaName));
  for (const ext of ['.vtt', '.srt']) {
    const hit = names.find((n) => fold(n) === base + ext);
    if (hit !== undefined) return hit;
  }
  return null;
}

const TIME = /^(?:(\d+):)?(\d+):(\d+)(?:[.,](\d{1,3}))?$/;

/** Seconds of "[h:]m:s[.fff]" (a fraction after "." or ","), or null. */
export function parseTime(text: string): number | null {
  const m = TIME.exec(text.trim());
  if (!m) return null;
  const [, h, min, s, frac] = m;
  return Number(h ?? 0) * 3600 + Number(min) * 60 + Number(s) + (frac ? Number(`0.${frac}`) : 0);
}

const TAG = /<\/?(?:b|i|u|s|c|v|lang|ruby|rt|font)(?:[.\s][^>]*)?>/gi;
const STAMP = /<\d+(?::\d+)+(?:[.,]\d+)?>/g;
const ENTITIES: Record<string, string> = {
  amp: '&',
  lt: '<',
  gt: '>',
  nbsp: '\u00a0',
  quot: '"',
  apos: "'",
  lrm: '\u200e',
  rlm: '\u200f',
};
const ENTITY = /&(amp|lt|gt|nbsp|quot|apos|lrm|rlm);/gi;

function cueText(lines: readonly string[]): string {
  return lines
    .map((line) => line.replace(TAG, '').replace(STAMP, '').replace(ENTITY, (_, name: string) => ENTITIES[name.toLowerCase()]!).trim())
    .filter((line) => line !== '')
    .join(' ');
}

/** The cues of a WebVTT or SubRip text, by start time. */
export function parseSubtitles(text: string): Cue[] {
  const cues: Cue[] = [];
  const blocks = text.replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n').split(/\n[ \t]*\n/);
  for (const block of blocks) {
    const lines = block.split('\n');
    const at = lines.findIndex((l) => l.includes('-->'));
    if (at < 0) continue;
    const line = lines[at]!;
    const arrow = line.indexOf('-->');
    const start = parseTime(line.slice(0, arrow));
    const end = parseTime(line.slice(arrow + 3).trim().split(/\s+/)[0] ?? '');
    if (start === null || end === null) continue;
    const body = cueText(lines.slice(at + 1));
    if (body !== '') cues.push({ start, end, text: body });
  }
  return cues.sort((a, b) => a.start - b.start);
}

const two = (n: number) => String(n).padStart(2, '0');

function vttTime(seconds: number): string {
  const ms = Math.round(seconds * 1000);
  const h = Math.floor(ms / 3_600_000);
  const m = Math.floor((ms % 3_600_000) / 60_000);
  const s = Math.floor((ms % 60_000) / 1000);
  return `${two(h)}:${two(m)}:${two(s)}.${String(ms % 1000).padStart(3, '0')}`;
}

const escape = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

/** The cues again as a WebVTT text. */
export function toWebVtt(cues: readonly Cue[]): string {
  return 'WEBVTT\n\n' + cues.map((c) => `${vttTime(c.start)} --> ${vttTime(c.end)}\n${escape(c.text)}\n`).join('\n');
}

/** A transcript time: minutes:seconds, from one hour on hours:minutes:seconds. */
export function transcriptTime(seconds: number): string {
  const total = Math.floor(seconds);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

/** The index of the cue playing at `time`: the last one starting at or before it, if not yet ended; else -1. */
export function currentCue(cues: readonly Cue[], time: number): number {
  let lo = 0;
  let hi = cues.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (cues[mid]!.start <= time) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found >= 0 && time < cues[found]!.end ? found : -1;
}
