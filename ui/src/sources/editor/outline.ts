// The outline of a note: its headings of levels 1 to 3, the level the pill counts, and which
// heading is current.

export type Heading = { level: number; text: string; offset: number };

/** Heading text without images, tags, link and emphasis marks, and code backticks. */
export function plainHeading(text: string): string {
  return text
    .replace(/!\[[^\]]*\]\([^)]*\)/g, '')
    .replace(/\[\[([^\]|#]*)(?:#[^\]|]*)?(?:\|([^\]]*))?\]\]/g, (_m, target: string, label?: string) => label ?? target)
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/(^|\s)#[\p{L}\p{N}_/-]+/gu, '$1')
    .replace(/(\*{1,3}|_{1,3}|~~|==)(\S(?:.*?\S)?)\1/g, '$2')
    .replace(/\s+/g, ' ')
    .trim();
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/** Lines that can open or close a fence or be a heading; other lines are never looked at. */
const CANDIDATE = /^(?: {0,3}(?:`{3,}|~{3,})|#{1,3}[ \t])[^\n]*/gm;

/** The "#", "##" and "###" headings of a note's text, outside fenced code and front matter. */
export function noteHeadings(text: string): Heading[] {
  const out: Heading[] = [];
  let start = 0;
  const front = /^---[ \t]*\r?\n/.exec(text);
  if (front) {
    const end = /^(?:---|\.\.\.)[ \t]*\r?$/m;
    const rest = text.slice(front[0].length);
    const m = end.exec(rest);
    if (m) {
      const close = front[0].length + m.index + m[0].length;
      start = text.indexOf('\n', close) === -1 ? text.length : text.indexOf('\n', close) + 1;
    }
  }
  let fence: string | null = null;
  CANDIDATE.lastIndex = start;
  for (let m = CANDIDATE.exec(text); m; m = CANDIDATE.exec(text)) {
    const line = m[0].replace(/\r$/, '');
    const f = FENCE.exec(line);
    if (fence) {
      if (f && f[1]![0] === fence[0] && f[1]!.length >= fence.length && !line.slice(f[0].length).trim()) fence = null;
    } else if (f) fence = f[1]!;
    else {
      const h = /^(#{1,3})[ \t]+(.+)$/.exec(line);
      if (h) {
        const t = plainHeading(h[2]!.replace(/[ \t]+#+[ \t]*$/, ''));
        if (t) out.push({ level: h[1]!.length, text: t, offset: m.index });
      }
    }
  }
  return out;
}

/** The level the pill counts: the smallest present, unless only one heading has it, then the next. */
export function mainLevel(headings: readonly Heading[]): number | null {
  const levels = [...new Set(headings.map((h) => h.level))].sort();
  if (!levels.length) return null;
  const top = levels[0]!;
  if (headings.filter((h) => h.level === top).length === 1 && levels.length > 1) return levels[1]!;
  return top;
}

/** Whether the pill shows: at least 3 headings and content more than 2.5 times the view's height. */
export function pillShown(count: number, contentHeight: number, viewHeight: number): boolean {
  return count >= 3 && contentHeight > 2.5 * viewHeight;
}

/**
 * The current main-level heading: the last one at or above the probe line (56 px below the
 * bar), the last one when scrolled to the bottom; with its number among them.
 */
export function currentHeading(tops: readonly number[], probe: number, atBottom: boolean): number {
  if (!tops.length) return -1;
  if (atBottom) return tops.length - 1;
  let at = 0;
  tops.forEach((top, i) => {
    if (top <= probe) at = i;
  });
  return at;
}
