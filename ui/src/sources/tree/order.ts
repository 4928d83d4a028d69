// The file tree's order of a folder and which notes own an assets folder beside them.
import type { Entry } from '../../desktop/workspace';
import { extensionOf } from '../files/kind';
import { childPath, parentOf } from '../files/names';

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** Folders first, then files; newest first with sort "time"; then by name. Placed paths lead their group. */
export function sortEntries(entries: readonly Entry[], sort: 'name' | 'time', placed: readonly string[] = []): Entry[] {
  const lifted = new Set(placed);
  const rank = (e: Entry) => (e.isDir ? 0 : 2) + (lifted.has(e.path) ? 0 : 1);
  return [...entries].sort(
    (a, b) => rank(a) - rank(b) || (sort === 'time' ? b.modified - a.modified : 0) || collator.compare(a.name, b.name),
  );
}

const MARKDOWN = new Set(['md', 'markdown']);
const HTML = new Set(['html', 'htm']);

/** The assets folder name of a note or page ("Plan.md" -> "Plan.assets"); null for other files. */
export function assetsName(fileName: string): string | null {
  const ext = extensionOf(fileName);
  if (!MARKDOWN.has(ext) && !HTML.has(ext)) return null;
  const stem = fileName.slice(0, fileName.length - ext.length - 1).replace(/[. ]+$/, '').replace(/^\.+/, '');
  return (stem === '' ? 'note' : stem) + '.assets';
}

/** The workspace path of a file's assets folder, whether or not it exists. */
export function assetsPathOf(path: string): string | null {
  const slash = path.lastIndexOf('/');
  const name = assetsName(path.slice(slash + 1));
  return name === null ? null : childPath(parentOf(path), name);
}

/**
 * Which files of one folder own an assets folder: it must exist beside them, and a Markdown
 * note takes it before an HTML page of the same stem. Answers file path -> folder path.
 */
export function ownedAssets(entries: readonly Entry[]): Map<string, string> {
  const folders = new Map(entries.filter((e) => e.isDir).map((e) => [e.name, e.path]));
  const owners = new Map<string, Entry>();
  for (const e of entries) {
    if (e.isDir) continue;
    const name = assetsName(e.name);
    if (name === null || !folders.has(name)) continue;
    const taken = owners.get(name);
    if (taken && (MARKDOWN.has(extensionOf(taken.name)) || !MARKDOWN.has(extensionOf(e.name)))) continue;
    owners.set(name, e);
  }
  return new Map([...owners].map(([name, e]) => [e.path, folders.get(name)!]));
}
