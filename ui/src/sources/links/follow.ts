// Following a note link: resolve it against the note list (or the finder), open what it names,
// or create the note it names. Answers nothing on success, else a problem code.
import { resolveLink, buildIndex, type NoteIndex } from './linkPicker';

export type FollowDeps = {
  index: () => Promise<NoteIndex>;
  /** Paths of notes and files named `name` anywhere in the workspace (`find_workspace_notes`). */
  find: (name: string) => Promise<string[]>;
  /** Creates a note; answers its path, or a refusal code. */
  create: (dir: string, name: string) => Promise<{ path: string } | { problem: string }>;
  isNote: (path: string) => boolean;
  /** Whether a name looks like a file of a known kind other than a note. */
  isFileName: (name: string) => boolean;
  /** Opens a path from the note: in a new tab with the note as origin, or in the note's tab. */
  open: (path: string, from: string, newTab: boolean) => void;
  refreshTree: () => void;
  linux?: boolean;
};

const parentOf = (p: string) => (p.includes('/') ? p.slice(0, p.lastIndexOf('/')) : '');

export async function followLink(deps: FollowDeps, target: string, notePath: string, newTab: boolean): Promise<string | null> {
  const t = target.replace(/\\/g, '/').trim();
  let path = resolveLink(await deps.index(), t, notePath, deps.linux ?? true);
  if (!path) {
    const last = t.split('/').filter(Boolean).pop() ?? '';
    const found = last ? await deps.find(last).catch(() => []) : [];
    if (found.length) path = resolveLink(buildIndex(found), t, notePath, deps.linux ?? true);
  }
  if (path) {
    deps.open(path, notePath, newTab || !deps.isNote(path));
    return null;
  }
  const name = t.split('/').filter(Boolean).pop() ?? '';
  if (!name) return 'fileMissing';
  if (deps.isFileName(name)) return 'fileMissing';
  const dir = t.includes('/') ? t.replace(/^\/+/, '').split('/').slice(0, -1).join('/') : parentOf(notePath);
  const made = await deps.create(dir, name);
  let created: string;
  if ('problem' in made) {
    if (made.problem !== 'exists') return made.problem;
    created = `${dir ? dir + '/' : ''}${/\.md$/i.test(name) ? name : name + '.md'}`;
  } else created = made.path;
  deps.refreshTree();
  deps.open(created, notePath, newTab);
  return null;
}
