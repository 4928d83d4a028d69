// Note links ("[[target]]", "[[target|label]]") and workspace files: resolving a target from a
// note, the shortest text that links back to a path, and the rows of the link picker.

export type NoteIndex = {
  paths: readonly string[];
  /** Stem (path without ".md", NFC, lower-cased) to the first path with it. */
  byStem: Map<string, string>;
  /** Stem with its case kept. */
  byExact: Map<string, string>;
  /** File name without ".md" (NFC, lower-cased) to every path with it. */
  byName: Map<string, string[]>;
};

const stripMd = (p: string) => p.replace(/\.md$/i, '');
const nfc = (s: string) => s.normalize('NFC');
const lower = (s: string) => nfc(s).toLowerCase();
const nameOf = (p: string) => p.slice(p.lastIndexOf('/') + 1);
const folderOf = (p: string) => (p.includes('/') ? p.slice(0, p.lastIndexOf('/')) : '');

export function buildIndex(paths: readonly string[]): NoteIndex {
  const byStem = new Map<string, string>();
  const byExact = new Map<string, string>();
  const byName = new Map<string, string[]>();
  for (const p of paths) {
    const stem = nfc(stripMd(p));
    if (!byStem.has(stem.toLowerCase())) byStem.set(stem.toLowerCase(), p);
    if (!byExact.has(stem)) byExact.set(stem, p);
    const name = lower(stripMd(nameOf(p)));
    byName.set(name, [...(byName.get(name) ?? []), p]);
  }
  return { paths, byStem, byExact, byName };
}

/** Characters that cannot stand in a link target. */
export const UNLINKABLE = /[[\]|#]/;

export function resolveLink(index: NoteIndex, target: string, notePath: string, linux = true): string | null {
  const t = target.replace(/\\/g, '/').trim();
  const exactKey = nfc(stripMd(t.replace(/^\/+/, '')).trim());
  const key = exactKey.toLowerCase();
  if (!key) return null;
  const asPath = () => (linux ? index.byExact.get(exactKey) : undefined) ?? index.byStem.get(key) ?? null;
  if (t.startsWith('/')) return asPath();
  let candidates: string[];
  if (t.includes('/')) {
    const direct = asPath();
    if (direct) return direct;
    candidates = index.paths.filter((p) => lower(stripMd(p)).endsWith('/' + key));
  } else candidates = [...(index.byName.get(key) ?? [])];
  if (linux && candidates.length > 1) {
    const exact = candidates.filter((p) => {
      const stem = nfc(stripMd(p));
      return stem === exactKey || stem.endsWith('/' + exactKey);
    });
    if (exact.length) candidates = exact;
  }
  if (!candidates.length) return null;
  if (candidates.length === 1) return candidates[0]!;
  const here = folderOf(notePath);
  const local = candidates.find((p) => folderOf(p) === here);
  if (local) return local;
  return [...candidates].sort(
    (a, b) => a.split('/').length - b.split('/').length || a.length - b.length || a.localeCompare(b),
  )[0]!;
}

/** The shortest text that resolves back to `path` from the note, or null. */
export function shortestLink(index: NoteIndex, path: string, notePath: string, linux = true): string | null {
  for (const text of [stripMd(nameOf(path)), stripMd(path), '/' + stripMd(path)]) {
    if (!UNLINKABLE.test(text) && resolveLink(index, text, notePath, linux) === path) return text;
  }
  return null;
}

/** A label as written in a link: "[", "]", "|" and line breaks made blanks, runs of blanks collapsed. */
export function cleanLabel(label: string): string {
  return label.replace(/[[\]|\r\n]/g, ' ').replace(/ {2,}/g, ' ').trim();
}

/** The link text "[[target]]" or "[[target|label]]" (the label only when it differs from the target). */
export function linkText(target: string, label?: string): string {
  const l = label ? cleanLabel(label) : '';
  return l && l !== target ? `[[${target}|${l}]]` : `[[${target}]]`;
}

export type PickerRow =
  | { kind: 'web'; url: string }
  | { kind: 'file'; path: string; name: string; folder: string; link: string | null }
  | { kind: 'new'; name: string; refusal: 'unlinkable' | 'badName' | null };

export const PICKER_LIMIT = 200;
const BAD_NAME = /[\\:*?"<>]/;

export function isWebAddress(text: string): boolean {
  return /^(https?:\/\/|www\.)[^\s]+\.[^\s]+/i.test(text.trim()) || /^https?:\/\/\S+$/i.test(text.trim());
}

/**
 * The picker's rows for a query: names containing it (those starting with it first, notes
 * before other files, the current note last of its group), then paths containing it; at most
 * 200. A web address first when allowed; "New note" last when nothing of that name exists.
 */
export function pickerRows(
  index: NoteIndex,
  query: string,
  notePath: string,
  o: { web: boolean; isFileName: (name: string) => boolean; linux?: boolean },
): PickerRow[] {
  const q = lower(stripMd(query.trim()));
  const rows: PickerRow[] = [];
  if (o.web && isWebAddress(query) && !/\.md$/i.test(query.trim())) rows.push({ kind: 'web', url: query.trim() });
  const row = (path: string): PickerRow => ({
    kind: 'file',
    path,
    name: nameOf(path),
    folder: folderOf(path),
    link: shortestLink(index, path, notePath, o.linux ?? true),
  });
  const order = (paths: string[]) =>
    [...paths].sort((a, b) => rank(a) - rank(b) || 0);
  const rank = (p: string) => (p === notePath ? 2 : /\.md$/i.test(p) ? 0 : 1);
  const names = index.paths.filter((p) => lower(stripMd(nameOf(p))).includes(q));
  const starting = names.filter((p) => lower(stripMd(nameOf(p))).startsWith(q));
  const inner = names.filter((p) => !starting.includes(p));
  const byPath = q ? index.paths.filter((p) => !names.includes(p) && lower(p).includes(q)) : [];
  for (const p of [...order(starting), ...order(inner), ...byPath]) {
    if (rows.filter((r) => r.kind === 'file').length >= PICKER_LIMIT) break;
    rows.push(row(p));
  }
  const name = query.trim();
  if (name && !o.isFileName(name) && !(o.web && isWebAddress(name))) {
    const exists = resolveLink(index, name, notePath, o.linux ?? true);
    if (!exists || !/\.md$/i.test(exists) || lower(stripMd(nameOf(exists))) !== lower(stripMd(nameOf(name)))) {
      rows.push({ kind: 'new', name, refusal: UNLINKABLE.test(name) ? 'unlinkable' : BAD_NAME.test(name) ? 'badName' : null });
    }
  }
  return rows;
}
