// The citation registry of a page body: its footnote definitions "[^n]: …" with their label,
// address and date. Definitions that only say there is no source are dropped.

export type Citation = { n: number; label: string; url?: string; raw: string };
export type Citations = Map<number, Citation>;

const DEFINITION = /^[ \t]*\[\^(\d+)\]:[ \t]*(.*)$/gm;
const WHOLE_LINK = /^\[([^\]]*)\]\(([^)]*)\)$/;
const URL_IN_TEXT = /https?:\/\/[^\s)\]>]+/;
const trailing = (url: string) => url.replace(/[.,;]+$/, '');
const NO_SOURCE = /no source|no external source|no reference/;

function parseEntry(n: number, raw: string): Citation | null {
  const whole = WHOLE_LINK.exec(raw);
  if (whole) {
    const target = trailing(whole[2]!.trim());
    if (/^https?:\/\//i.test(target)) return { n, label: whole[1]!.trim() || target, url: target, raw };
  }
  const found = URL_IN_TEXT.exec(raw);
  if (found) {
    const url = trailing(found[0]);
    let label = raw.slice(0, found.index) + raw.slice(found.index + found[0].length);
    for (let before = ''; before !== label; ) {
      before = label;
      label = label.replace(/\(\s*\)|\[\s*\]|<\s*>/g, '').replace(/^[\s:,\-–—()[\]<>"'“”‘’]+|[\s:,\-–—()[\]<>"'“”‘’]+$/g, '');
    }
    return { n, label: label || url, url, raw };
  }
  const bare = raw.toLowerCase().replace(/^[\p{P}\s]+|[\p{P}\s]+$/gu, '');
  if (bare === '' || bare === 'none' || bare === 'n/a' || bare === 'na' || NO_SOURCE.test(bare)) return null;
  return { n, label: raw, raw };
}

const cache = new Map<string, Citations>();

/** The registry of a body, computed once per text. */
export function citationRegistry(body: string): Citations {
  const hit = cache.get(body);
  if (hit) return hit;
  const out: Citations = new Map();
  for (const m of body.matchAll(DEFINITION)) {
    const text = m[2]!.trim();
    if (!text) continue;
    const entry = parseEntry(Number(m[1]), text);
    if (entry && !out.has(entry.n)) out.set(entry.n, entry);
  }
  if (cache.size > 64) cache.clear();
  cache.set(body, out);
  return out;
}

/** The date an entry shows: a YYYY-MM-DD of 1900 to 2099 in its label, else a year, else null. */
export function citationDate(label: string): string | null {
  const day = /\b(19|20)\d{2}-\d{2}-\d{2}\b/.exec(label);
  if (day) return day[0];
  const year = /\b(19|20)\d{2}\b/.exec(label);
  return year ? year[0] : null;
}

export const CITATION_MARKER = /\[\^(\d+)\]/g;
