// What the file tree does to the workspace: create, rename, move, delete, import dropped
// files, copy and paste, each guarded by the save coordination and followed by the stores,
// the other windows and the link rebasing of moved notes and pages.
import type { ImportReport } from '../../desktop/files';
import type { Deleted, Entry, EntryAnswer, EntryProblem } from '../../desktop/workspace';
import { baseName, extensionOf } from '../files/kind';
import { childPath, dateName, isAtOrUnder, parentOf } from '../files/names';
import type { SaveCoordination } from '../saves/coordination';
import { deleteEntry, SOURCES_MOVED, unsavedBlock, type MovedEvent, type PathFollowers } from '../saves/entries';
import type { CreateKind, SourcesState } from '../state/sourcesState';
import { assetsName, ownedAssets } from './order';
import { rebaseHtml, rebaseMarkdown, type RebaseMove } from './rebase';

export type TreePorts = {
  create: (kind: CreateKind, dir: string, name: string) => Promise<EntryAnswer>;
  rename: (path: string, name: string) => Promise<EntryAnswer>;
  move: (path: string, dir: string) => Promise<EntryAnswer>;
  remove: (path: string) => Promise<Deleted>;
  list: (dir: string) => Promise<Entry[]>;
  readText: (path: string) => Promise<string>;
  writeText: (path: string, content: string) => Promise<unknown>;
  importDropped: (dir: string, paths: string[]) => Promise<ImportReport>;
  paste: (dir: string) => Promise<ImportReport>;
  copy: (path: string) => Promise<unknown>;
  emit: (event: string, payload: unknown) => Promise<unknown>;
  saves: SaveCoordination;
  state: SourcesState;
  followers: PathFollowers;
  label: string;
  workspace: () => string;
  hasTrash: () => boolean;
  t: (key: string, values?: Record<string, unknown>) => string;
};

export const MAX_DATE_TRIES = 99;
const REBASED = new Set(['md', 'markdown', 'html', 'htm']);

const nameOf = (path: string) => baseName(path);

/** The message of a create refusal ("invalid" and the listed codes; anything else as "notFound"). */
export function createRefusal(t: TreePorts['t'], problem: EntryProblem): string {
  return t(`desktop.sources.createRefused.${problem}`);
}

/** Creates an entry; an empty note or drawing name takes today's date, then " (1)" to " (99)". Answers the path or the refusal text. */
export async function createEntry(
  ports: TreePorts,
  kind: CreateKind,
  dir: string,
  typed: string,
  today = dateName(),
): Promise<{ path: string } | { refused: string }> {
  const name = typed.trim();
  const dated = name === '' && kind !== 'folder';
  let answer = await ports.create(kind, dir, dated ? today : name);
  for (let n = 1; dated && n <= MAX_DATE_TRIES && 'problem' in answer && answer.problem === 'exists'; n++) {
    answer = await ports.create(kind, dir, `${today} (${n})`);
  }
  if ('problem' in answer) return { refused: createRefusal(ports.t, answer.problem) };
  return answer;
}

/** The assets folder a file owns, looked up beside it; null when it owns none. */
export async function ownedAssetsOf(ports: TreePorts, path: string): Promise<string | null> {
  if (assetsName(nameOf(path)) === null) return null;
  try {
    return ownedAssets(await ports.list(parentOf(path))).get(path) ?? null;
  } catch {
    return null;
  }
}

async function blockedText(ports: TreePorts, kind: 'rename' | 'move', ...paths: string[]): Promise<string | null> {
  const block = await unsavedBlock(ports.saves, ...paths);
  if (!block) return null;
  const name = nameOf(block.path);
  if (block.code === 'gone') return ports.t('desktop.sources.goneBlocks', { name });
  return ports.t(kind === 'rename' ? 'desktop.sources.renameRefused.unsaved' : 'desktop.sources.moveUnsaved', { name });
}

/** The state, this window's stores and the other windows learn of a move. */
export async function afterMove(ports: TreePorts, from: string, to: string): Promise<void> {
  ports.state.moved(from, to);
  // Saves queued for the old path are stale now.
  ports.saves.bumpGeneration(from);
  const workspace = ports.workspace();
  const event: MovedEvent = { from, to, workspace, by: ports.label };
  await Promise.all([ports.emit(SOURCES_MOVED, event).catch(() => {}), ports.followers.moved(workspace, from, to)]);
}

// Every Markdown and HTML file at or below a workspace path, listed folder by folder.
async function textFilesUnder(ports: TreePorts, path: string, isFolder: boolean): Promise<string[]> {
  if (!isFolder) return REBASED.has(extensionOf(path)) ? [path] : [];
  const out: string[] = [];
  const queue = [path];
  while (queue.length > 0) {
    const dir = queue.shift()!;
    for (const e of await ports.list(dir)) {
      if (e.isDir) queue.push(e.path);
      else if (REBASED.has(extensionOf(e.name))) out.push(e.path);
    }
  }
  return out;
}

/**
 * Rewrites the links of the moved entry's notes and pages (already at `to`) so they name the
 * same files. Each rewrite is a job of the file's write queue that reads inside the job, so it
 * never races an open editor's save. Answers the first failure, or null.
 */
export async function rebaseLinks(
  ports: TreePorts,
  from: string,
  to: string,
  isFolder: boolean,
  assets: { from: string; to: string } | null,
): Promise<unknown> {
  const stays = parentOf(from) === parentOf(to);
  if (stays && !isFolder && !assets) return null;
  if (stays && isFolder) return null;
  const moves = [{ from, to }, ...(assets ? [assets] : [])];
  let failure: unknown = null;
  let targets: string[];
  try {
    targets = await textFilesUnder(ports, to, isFolder);
  } catch (error) {
    return error;
  }
  for (const now of targets) {
    const before = isFolder ? from + now.slice(to.length) : from;
    const move: RebaseMove = { oldPath: before, newPath: now, moves };
    const rewrite = ['html', 'htm'].includes(extensionOf(now)) ? rebaseHtml : rebaseMarkdown;
    try {
      await ports.saves.enqueueWrite(now, async () => {
        const text = await ports.readText(now);
        const next = rewrite(text, move);
        if (next !== text) await ports.writeText(now, next);
      });
    } catch (error) {
      failure ??= error;
    }
  }
  return failure;
}

/** The name a rename gives, keeping a file's extension when the new name has none. */
export function renamedName(oldName: string, typed: string, isDir: boolean): string {
  const name = typed.trim();
  if (isDir) return name;
  const ext = extensionOf(oldName);
  return ext !== '' && !name.includes('.') ? `${name}.${ext}` : name;
}

export type Outcome = { ok: true; path: string } | { ok: false; message: string | null };

/** Renames an entry (with the assets folder a note owns); a refusal answers the text shown under the field. */
export async function renameEntry(ports: TreePorts, path: string, typed: string, isDir: boolean): Promise<Outcome> {
  const name = typed.trim();
  if (name === '' || name === nameOf(path)) return { ok: false, message: null };
  const assets = isDir ? null : await ownedAssetsOf(ports, path);
  const predicted = childPath(parentOf(path), renamedName(nameOf(path), name, isDir));
  const blocked = await blockedText(ports, 'rename', ...[path, predicted, assets].filter((p): p is string => p !== null));
  if (blocked) return { ok: false, message: blocked };
  const answer = await ports.rename(path, name);
  if ('problem' in answer) {
    const message =
      answer.problem === 'notFound' ? ports.t('desktop.sources.renameRefused.notFound') : createRefusal(ports.t, answer.problem);
    return { ok: false, message };
  }
  const to = answer.path;
  if (assets) {
    const wanted = assetsName(nameOf(to));
    if (wanted !== null && wanted !== nameOf(assets)) {
      const moved = await ports.rename(assets, wanted);
      if ('problem' in moved) ports.state.setTreeNotice(ports.t('desktop.sources.notice.assetsStayed', { name: wanted }));
      else {
        const failure = await rebaseLinks(ports, path, to, false, { from: assets, to: moved.path });
        if (failure !== null) ports.state.setTreeNotice(ports.t('desktop.sources.notice.linksFailed', { name: nameOf(to) }));
        await afterMove(ports, assets, moved.path);
      }
    }
  }
  await afterMove(ports, path, to);
  ports.state.refreshTree();
  return { ok: true, path: to };
}

/** Whether an entry may be dropped into a folder: not its own folder, not itself, not below itself. */
export function canMoveInto(path: string, dir: string): boolean {
  return parentOf(path) !== dir && !isAtOrUnder(dir, path);
}

/** Moves an entry into a folder by dragging; notices tell what went wrong. */
export async function moveEntry(ports: TreePorts, path: string, isDir: boolean, dir: string): Promise<string | null> {
  if (!canMoveInto(path, dir)) return null;
  const name = nameOf(path);
  const notice = (key: string, values?: Record<string, unknown>) => ports.state.setTreeNotice(ports.t(key, values));
  const assets = isDir ? null : await ownedAssetsOf(ports, path);
  const blocked = await blockedText(ports, 'move', ...[path, childPath(dir, name), assets].filter((p): p is string => p !== null));
  if (blocked) {
    ports.state.setTreeNotice(blocked);
    return null;
  }
  const answer = await ports.move(path, dir);
  if ('problem' in answer) {
    if (answer.problem === 'conversations') notice('desktop.sources.notice.conversations');
    else if (answer.problem === 'exists') notice('desktop.sources.notice.moveExists', { name });
    else if (answer.problem !== 'invalid') notice('desktop.sources.notice.moveFailed', { name });
    return null;
  }
  const to = answer.path;
  let assetsMove: { from: string; to: string } | null = null;
  if (assets) {
    const moved = await ports.move(assets, dir);
    if ('problem' in moved) notice('desktop.sources.notice.assetsStayed', { name: nameOf(assets) });
    else assetsMove = { from: assets, to: moved.path };
  }
  const failure = await rebaseLinks(ports, path, to, isDir, assetsMove);
  if (failure !== null) notice('desktop.sources.notice.linksFailed', { name });
  if (assetsMove) await afterMove(ports, assetsMove.from, assetsMove.to);
  await afterMove(ports, path, to);
  ports.state.refreshTree();
  ports.state.reveal(to);
  return to;
}

/** How many files lie in a folder and every folder below it. */
export async function countFiles(ports: TreePorts, dir: string): Promise<number> {
  let count = 0;
  const queue = [dir];
  while (queue.length > 0) {
    for (const e of await ports.list(queue.shift()!)) {
      if (e.isDir) queue.push(e.path);
      else count++;
    }
  }
  return count;
}

/** Deletes an entry (and, when asked, the assets folder it owns), telling what went wrong. */
export async function deleteWithAssets(ports: TreePorts, path: string, assets: string | null): Promise<void> {
  for (const target of assets ? [path, assets] : [path]) {
    const name = nameOf(target);
    try {
      const how = await deleteEntry(target, {
        saves: ports.saves,
        remove: ports.remove,
        forget: (p) => ports.state.removed(p),
        refreshTree: () => ports.state.refreshTree(),
        followers: ports.followers,
        workspace: ports.workspace(),
      });
      if (how === 'permanent' && ports.hasTrash()) ports.state.setTreeNotice(ports.t('desktop.sources.notice.deletedPermanently', { name }));
    } catch {
      ports.state.setTreeNotice(ports.t('desktop.sources.notice.deleteFailed', { name }));
      return;
    }
  }
}

/** "a, b, c …": the first three names, and an ellipsis when there were more. */
export function leftOutNames(skipped: readonly string[]): string {
  return skipped.slice(0, 3).join(', ') + (skipped.length > 3 ? ' …' : '');
}

function reportImport(ports: TreePorts, report: ImportReport): void {
  ports.state.refreshTree();
  if (report.skipped.length > 0) ports.state.setTreeNotice(ports.t('desktop.sources.notice.leftOut', { names: leftOutNames(report.skipped) }));
}

export async function importDropped(ports: TreePorts, dir: string, paths: string[]): Promise<void> {
  try {
    reportImport(ports, await ports.importDropped(dir, paths));
  } catch (error) {
    ports.state.setTreeNotice(
      ports.t(error === 'conversations' ? 'desktop.sources.notice.conversations' : 'desktop.sources.notice.dropFailed'),
    );
  }
}

export async function pasteInto(ports: TreePorts, dir: string): Promise<void> {
  try {
    reportImport(ports, await ports.paste(dir));
  } catch (error) {
    ports.state.setTreeNotice(
      ports.t(error === 'nothingCopied' ? 'desktop.sources.notice.nothingCopied' : 'desktop.sources.notice.pasteFailed'),
    );
  }
}

export async function copyFile(ports: TreePorts, path: string): Promise<void> {
  try {
    await ports.copy(path);
  } catch {
    ports.state.setTreeNotice(ports.t('desktop.sources.notice.copyFailed'));
  }
}
