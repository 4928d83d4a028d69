// The structure of a page body: the lead before the first heading, then level-2 and level-3
// sections with their ids. Headings inside fenced code do not count.

export type Range = { from: number; to: number };

export type Section = {
  level: 2 | 3;
  text: string;
  id: string;
  content: string;
  /** The heading starts with "Added (": a block appended by an import. */
  appended: boolean;
  headingRange: Range;
  contentRange: Range | null;
};

export type PageSections = { lead: string; leadRange: Range | null; sections: Section[]; topSectionCount: number };

const FENCE = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const HEADING = /^(#{2,3})[ \t]+(.*?)[ \t]*#*[ \t]*$/;
const HEADING_START = /^#{2,3}[ \t]+\S/;

/** The heading text as an id: lower case, letters, digits, "_", CJK and "-" kept, blanks as "-". */
export function sectionSlug(text: string): string {
  const kept = text
    .toLowerCase()
    .trim()
    .replace(/[^a-z0-9_\u4e00-\u9fa5\- ]/g, '')
    .replace(/ /g, '-')
    .replace(/-+/g, '-')
    .replace(/^-+|-+$/g, '');
  return kept === '' ? 'section' : kept;
}

/** Trims `text[from, to)` and answers the trimmed text with its range (null when empty). */
function trimmed(text: string, from: number, to: number): { text: string; range: Range | null } {
  let a = from;
  let b = to;
  while (a < b && /\s/.test(text[a]!)) a++;
  while (b > a && /\s/.test(text[b - 1]!)) b--;
  return a === b ? { text: '', range: null } : { text: text.slice(a, b), range: { from: a, to: b } };
}

const cache = new Map<string, PageSections>();

/** The section model of a body, computed once per text. */
export function pageSections(body: string): PageSections {
  const hit = cache.get(body);
  if (hit) return hit;
  const found = parseSections(body);
  if (cache.size > 64) cache.clear();
  cache.set(body, found);
  return found;
}

export function parseSections(body: string): PageSections {
  const heads: { level: 2 | 3; text: string; start: number; end: number }[] = [];
  let fence: { char: string; size: number } | null = null;
  let offset = 0;
  for (const raw of body.split('\n')) {
    const start = offset;
    offset += raw.length + 1;
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    if (fence) {
      const close = new RegExp(`^ {0,3}\\${fence.char}{${fence.size},}[ \\t]*$`);
      if (close.test(line)) fence = null;
      continue;
    }
    const f = FENCE.exec(line);
    if (f && !(f[1]![0] === '`' && f[2]!.includes('`'))) {
      fence = { char: f[1]![0]!, size: f[1]!.length };
      continue;
    }
    if (!HEADING_START.test(line)) continue;
    const m = HEADING.exec(line)!;
    heads.push({ level: m[1]!.length as 2 | 3, text: m[2]!.trim(), start, end: Math.min(start + raw.length, body.length) });
  }
  const lead = trimmed(body, 0, heads[0]?.start ?? body.length);
  const used = new Map<string, number>();
  const sections = heads.map((h, i): Section => {
    const content = trimmed(body, h.end, heads[i + 1]?.start ?? body.length);
    const slug = sectionSlug(h.text);
    const n = (used.get(slug) ?? 0) + 1;
    used.set(slug, n);
    return {
      level: h.level,
      text: h.text,
      id: n === 1 ? slug : `${slug}-${n}`,
      content: content.text,
      appended: /^added\s*\(/i.test(h.text),
      headingRange: { from: h.start, to: h.end },
      contentRange: content.range,
    };
  });
  return { lead: lead.text, leadRange: lead.range, sections, topSectionCount: sections.filter((s) => s.level === 2).length };
}

const REFERENCE_HEADINGS = new Set(['references', 'referenzen', 'quellen', '参考', '参考资料', '参考文献']);
const DEFINITION_LINE = /^\s*\[\^\d+\]:/m;

/** A level-2 section with a reference heading whose content holds a footnote definition. */
export function isReferencesSection(s: Section): boolean {
  return s.level === 2 && REFERENCE_HEADINGS.has(s.text.trim().toLowerCase()) && DEFINITION_LINE.test(s.content);
}

export const COLLAPSED_KEY = 'varzo.collapsedSections';

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem'> | null | undefined;

function readAll(storage: Storage): Record<string, string[]> {
  try {
    const v: unknown = JSON.parse(storage?.getItem(COLLAPSED_KEY) ?? '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, string[]>) : {};
  } catch {
    return {};
  }
}

/** The collapsed section ids under a collapse key (page id, or page id ":" language). */
export function readCollapsed(storage: Storage, key: string): string[] {
  const list = readAll(storage)[key];
  return Array.isArray(list) ? list.filter((x): x is string => typeof x === 'string') : [];
}

export function writeCollapsed(storage: Storage, key: string, ids: readonly string[]): void {
  const all = readAll(storage);
  if (ids.length) all[key] = [...ids];
  else delete all[key];
  try {
    storage?.setItem(COLLAPSED_KEY, JSON.stringify(all));
  } catch {
    // the state holds for this page only
  }
}
