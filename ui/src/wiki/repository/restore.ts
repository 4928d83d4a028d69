/**
 * Restore runs: the journaled whole replace of the knowledge base and the journal of page-file
 * moves and removals that any window carries out afterwards (after a crash too), the pending
 * bodies and write targets that page reads and writes take from it, and backup copy folders.
 */
import { bodyHash, fnv1a32 } from '../data/fnv';
import { FIRST_VOLUME_ID } from '../data/schema';
import { ScriptBatch, executeScript, type Logger } from '../data/scriptBatch';
import { addExplicitMarks } from '../data/syncMarks';
import { slices, type SqlDatabase, type SqlValue } from '../../shared/sqlDatabase';
import { PAGE_CALL_LIMIT, type PageFileCommands, type PageRef } from '../../desktop/pageFiles';
import type { KnowledgeBaseExport, Node } from '../records';
import type { FileOps } from './fileOps';
import { bodyOf, conflictCopyName, isSafeId, joinPath, pageFileText, unsafeIdIn, volumeOf } from './pageFile';
import {
  bodyNotLoadedError, isBodyUnloaded, restoreInProgressError, restoreUnfinishedError, type RepositoryHooks,
} from './repository';
import {
  ANNOTATION_STATEMENT, NODE_STATEMENT, QUIZ_STATEMENT, REVIEW_TEMPLATE, SOURCE_TEMPLATE, TRANSLATION_STATEMENT,
  TREE_STATEMENT, annotationValues, nodeValues, quizValues, reviewValues, sourceValues, translationValues, treeValues,
} from './rows';

/** Staged writes, moves, removals and backup copies run this many at a time. */
export const FILE_POOL = 16;
export const STEP_DELETE_SLICE = 5000;
export const RETRY_MS = 30_000;
export const GRACE_MS = 1_500;
export const ARCHIVE_FOLDER = 'Varzo Archive';
export const BACKUP_FILE = 'varzo-backup.json';
const STAGED_SUFFIX = '.restore-tmp';

export interface RestoreHost {
  db(): Promise<SqlDatabase>;
  roots(): Promise<{ wikiRoot: string; sourcesRoot: string }>;
  files: FileOps;
  pages: PageFileCommands;
  log: Logger;
  now(): number;
  /** the instance identity "instance|label|load" */
  identity(): string;
  /** the open app windows' labels */
  windowLabels?: () => Promise<string[]>;
  hooks(): RepositoryHooks;
  /** Raises the write marks of the pages and counts the work as in flight until it settles. */
  holdPages<T>(ids: string[], work: () => Promise<T>): Promise<T>;
  /** Forgets what this window knows of the pages' bodies. */
  forgetPages(ids: string[]): void;
  madeFolders: Set<string>;
  /** live page files without staged files */
  readLive(refs: PageRef[]): Promise<(string | null)[]>;
  statLive(refs: PageRef[]): Promise<(string | null)[]>;
  writeConflictCopy(pagePath: string, text: string): Promise<string>;
  sleep?: (ms: number) => Promise<void>;
  every?: (fn: () => void, ms: number) => () => void;
}

interface RunRow {
  id: string;
  state: string;
  started_at: string;
  owner: string;
  created_dirs: string;
  old_dirs: string;
}
interface StepRow {
  rid: number;
  run_id: string;
  kind: string;
  src: string;
  dst: string | null;
  page_id: string;
  live_sig: string | null;
}

/** The pending target of a page write. */
export interface PendingTarget {
  staged?: { path: string; rid: number };
  staleRemovals: number[];
  runId?: string;
  leftBehind?: string;
}

function named(name: string, message: string): Error {
  const e = new Error(message);
  e.name = name;
  return e;
}

export function unsafeIdError(what: 'volume' | 'page', id: unknown): Error {
  return named('InvalidBackupError', `Invalid backup: the ${what} id ${JSON.stringify(id)} is not a plain name (letters, digits, "_" and "-"); nothing was restored`);
}

/** Refuses a document whose volume or page ids could reach outside their folders. */
export function checkIds(kb: Pick<KnowledgeBaseExport, 'nodes' | 'trees'>): void {
  const bad = unsafeIdIn(kb);
  if (bad) throw unsafeIdError(bad.what, bad.id);
}

export function newRunId(now: number): string {
  return `r${now.toString(36)}${Math.random().toString(36).slice(2, 8)}`;
}

/** The staged file's name for a page of a run. */
export function stagedName(pageId: string, runId: string): string {
  const base = /^[A-Za-z0-9_-]{1,120}$/.test(pageId)
    ? pageId
    : `${pageId.replace(/[^A-Za-z0-9_-]/g, '_').slice(0, 60)}~${fnv1a32(pageId).toString(16).padStart(8, '0')}`;
  return `${base}.md.${runId}${STAGED_SUFFIX}`;
}

const isStaged = (path: string) => path.endsWith(STAGED_SUFFIX);

function splitPath(path: string): { dir: string; name: string } {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return i < 0 ? { dir: '', name: path } : { dir: path.slice(0, i), name: path.slice(i + 1) };
}
const lastPart = (path: string) => splitPath(path.replace(/[\\/]+$/, '')).name;

/** The text of a file as the page reader decodes it: no byte-order mark, LF line ends. */
const asPageText = (text: string) => (text.startsWith('\uFEFF') ? text.slice(1) : text).replace(/\r\n/g, '\n');

/** Runs `fn` over the items, `limit` at a time; after the first error no further item starts and that error is thrown. */
export async function inPool<T>(items: readonly T[], limit: number, fn: (item: T) => Promise<void>): Promise<void> {
  let next = 0;
  let failure: { e: unknown } | null = null;
  const worker = async () => {
    while (!failure && next < items.length) {
      const item = items[next++]!;
      try {
        await fn(item);
      } catch (e) {
        failure ??= { e };
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  if (failure) throw (failure as { e: unknown }).e;
}

const parseList = (text: string): string[] => {
  try {
    const v = JSON.parse(text) as unknown;
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
};

const RUN_SELECT = 'SELECT id, state, started_at, owner, created_dirs, old_dirs FROM restore_run';
const STEP_SELECT = 'SELECT rowid AS rid, run_id, kind, src, dst, page_id, live_sig FROM restore_step';
const OWE_REMOVAL =
  "INSERT INTO restore_step (run_id, kind, src, dst, page_id, live_sig) SELECT $1, 'remove', $2, NULL, $3, NULL WHERE EXISTS (SELECT 1 FROM restore_run WHERE id = $1)";

export class RestoreJournal {
  private timer: (() => void) | null = null;

  constructor(private readonly host: RestoreHost) {}

  private get log() {
    return this.host.log;
  }
  private iso(ms = this.host.now()) {
    return new Date(ms).toISOString();
  }
  private sleep(ms: number) {
    return this.host.sleep ? this.host.sleep(ms) : new Promise<void>((r) => setTimeout(r, ms));
  }

  // ---- file helpers -------------------------------------------------------------------------
  /** The file plug-in's signature: size ":" mtime in ms; "" when missing or not stat'able. */
  async signature(path: string): Promise<string> {
    try {
      const st = await this.host.files.stat(path);
      const t = typeof st.mtimeMs === 'number' && Number.isFinite(st.mtimeMs) ? String(Math.trunc(st.mtimeMs)) : '';
      return `${st.size}:${t}`;
    } catch {
      return '';
    }
  }

  private async exists(path: string): Promise<boolean> {
    try {
      return await this.host.files.exists(path);
    } catch {
      return true;
    }
  }

  /** Removes files; answers those not removed. Hidden restore temps go to the native command. */
  async removeFiles(paths: readonly string[]): Promise<string[]> {
    const native: { path: string; pair: [string, string] }[] = [];
    const plain: string[] = [];
    for (const p of paths) {
      const { dir, name } = splitPath(p);
      if (name.startsWith('.') && isStaged(name) && dir) native.push({ path: p, pair: [lastPart(dir), name] });
      else plain.push(p);
    }
    const left: string[] = [];
    for (const part of slices(native, PAGE_CALL_LIMIT)) {
      let gone: boolean[];
      try {
        gone = await this.host.pages.removeRestoreTemps(part.map((x) => x.pair));
      } catch {
        gone = [];
      }
      part.forEach((x, i) => {
        if (gone[i] !== true) left.push(x.path);
      });
    }
    await inPool(plain, FILE_POOL, async (p) => {
      try {
        await this.host.files.remove(p);
      } catch {
        if (await this.exists(p)) left.push(p);
      }
    });
    return left;
  }

  /** Removes the folders that are empty (a folder with entries refuses the removal). */
  private async removeEmptyFolders(folders: readonly string[]): Promise<void> {
    for (const f of folders) {
      try {
        await this.host.files.remove(f);
      } catch {
        /* not empty, or gone */
      }
    }
  }

  private async copyToConflict(live: string): Promise<void> {
    const at = new Date(this.host.now());
    for (let k = 1; ; k++) {
      const name = conflictCopyName(live, at, k);
      if (!(await this.host.files.exists(name))) {
        await this.host.files.copyFile(live, name);
        return;
      }
    }
  }

  // ---- journal reads ------------------------------------------------------------------------
  private async runs(db: SqlDatabase): Promise<RunRow[]> {
    return db.select<RunRow & Record<string, SqlValue>>(`${RUN_SELECT} ORDER BY id`);
  }

  /** Waiting live files of committed runs (optionally of one run). */
  async journalWaiting(db?: SqlDatabase, runId?: string): Promise<string[]> {
    const d = db ?? (await this.host.db());
    const rows = await d.select<{ kind: string; src: string; dst: string | null }>(
      `SELECT s.kind, s.src, s.dst FROM restore_step s JOIN restore_run r ON r.id = s.run_id WHERE r.state = 'committed'${runId ? ' AND r.id = $1' : ''} ORDER BY s.rowid`,
      runId ? [runId] : [],
    );
    const out: string[] = [];
    for (const r of rows) {
      if (r.kind === 'move' && r.dst) out.push(r.dst);
      else if (r.kind === 'remove' && !isStaged(r.src)) out.push(r.src);
    }
    return [...new Set(out)];
  }

  async stillWaiting(files: readonly string[]): Promise<string[]> {
    if (files.length === 0) return [];
    const waiting = new Set(await this.journalWaiting());
    return files.filter((f) => waiting.has(f));
  }

  /** The staged file of each of these pages that has a move in a committed run. */
  async pendingBodies(db: SqlDatabase, ids: readonly string[]): Promise<Map<string, string>> {
    const out = new Map<string, string>();
    if (ids.length === 0) return out;
    const rows = await db.select<{ page_id: string; src: string }>(
      "SELECT s.page_id, s.src FROM restore_step s JOIN restore_run r ON r.id = s.run_id WHERE r.state = 'committed' AND s.kind = 'move' ORDER BY s.rowid",
    );
    if (rows.length === 0) return out;
    const wanted = new Set(ids);
    for (const r of rows) if (wanted.has(r.page_id) && !out.has(r.page_id)) out.set(r.page_id, r.src);
    return out;
  }

  /** Reads a page's staged file: null when it exists but cannot be read, undefined when it is gone. */
  async readStaged(path: string): Promise<string | null | undefined> {
    try {
      return asPageText(await this.host.files.readTextFile(path));
    } catch {
      return (await this.exists(path)) ? null : undefined;
    }
  }

  /** Where a write of the page goes while a committed run still has steps for it. */
  async pendingTarget(db: SqlDatabase, pageId: string, livePath: string | null): Promise<PendingTarget> {
    const steps = await db.select<StepRow & Record<string, SqlValue>>(
      "SELECT s.rowid AS rid, s.run_id, s.kind, s.src, s.dst, s.page_id, s.live_sig FROM restore_step s JOIN restore_run r ON r.id = s.run_id WHERE r.state = 'committed' AND s.page_id = $1 ORDER BY s.rowid",
      [pageId],
    );
    const out: PendingTarget = { staleRemovals: [] };
    if (steps.length === 0) return out;
    out.runId = steps[0]!.run_id;
    for (const s of steps) {
      if (s.kind === 'remove' && livePath !== null && s.src === livePath) out.staleRemovals.push(Number(s.rid));
    }
    const move = steps.find((s) => s.kind === 'move');
    if (move) {
      if (livePath !== null && move.dst === livePath) out.staged = { path: move.src, rid: Number(move.rid) };
      else {
        await db.execute("UPDATE restore_step SET kind = 'remove', dst = NULL WHERE rowid = $1 AND kind = 'move'", [move.rid]);
        out.leftBehind = move.dst ?? undefined;
      }
    }
    return out;
  }

  async stepStillMove(db: SqlDatabase, rid: number): Promise<boolean> {
    return (await db.select("SELECT 1 AS x FROM restore_step WHERE rowid = $1 AND kind = 'move'", [rid])).length > 0;
  }

  async deleteSteps(db: SqlDatabase, rids: readonly number[]): Promise<void> {
    for (const part of slices(rids, STEP_DELETE_SLICE)) {
      await db.execute('DELETE FROM restore_step WHERE rowid IN (SELECT value FROM json_each($1))', [JSON.stringify(part)]);
    }
  }

  /** Owes the removal of a file to a run, only while the run still exists. */
  async oweRemoval(db: SqlDatabase, runId: string, path: string, pageId: string): Promise<void> {
    await db.execute(OWE_REMOVAL, [runId, path, pageId]);
  }

  // ---- the whole replace --------------------------------------------------------------------
  async replaceKnowledgeBase(kb: KnowledgeBaseExport): Promise<void> {
    checkIds(kb);
    for (const n of kb.nodes) if (isBodyUnloaded(n) && n.bodyMd !== '') throw bodyNotLoadedError(n.id);
    const db = await this.host.db();
    await this.settleRuns(db);
    const existing = (await this.runs(db))[0];
    if (existing) throw existing.state === 'committed' ? restoreUnfinishedError() : restoreInProgressError();

    const old = await db.select<{ id: string; tree_id: string }>('SELECT id, tree_id FROM nodes');
    const ids = [...new Set([...old.map((r) => r.id), ...kb.nodes.map((n) => n.id)])];
    await this.host.holdPages(ids, async () => {
      await this.replaceHeld(db, kb, old);
      this.host.forgetPages(ids);
      this.host.hooks().onKnowledgeBaseReplaced?.(false);
    });
  }

  private async replaceHeld(db: SqlDatabase, kb: KnowledgeBaseExport, old: { id: string; tree_id: string }[]): Promise<void> {
    const { wikiRoot, sourcesRoot } = await this.host.roots();
    const runId = newRunId(this.host.now());
    const me = this.host.identity();
    const folder = (v: string) => joinPath(wikiRoot, v);

    // plan
    const plan = kb.nodes.map((n) => {
      const v = volumeOf(n);
      return { node: n, volume: v, staged: joinPath(wikiRoot, v, stagedName(n.id, runId)), live: joinPath(wikiRoot, v, `${n.id}.md`), text: pageFileText(n) };
    });
    const newPairs = new Set(plan.map((p) => `${p.volume}/${p.node.id}`));
    const removals: { path: string; page: string }[] = [];
    for (const r of old) {
      const v = r.tree_id || FIRST_VOLUME_ID;
      if (!newPairs.has(`${v}/${r.id}`)) removals.push({ path: joinPath(wikiRoot, v, `${r.id}.md`), page: r.id });
    }
    for (const s of await db.select<{ summary_md_path: string }>('SELECT summary_md_path FROM sources')) {
      const p = s.summary_md_path ?? '';
      if (!p.endsWith('.md')) continue;
      removals.push({ path: p.startsWith('/') || /^[A-Za-z]:[\\/]/.test(p) ? p : joinPath(sourcesRoot, p), page: '' });
    }

    await this.keepUnrecordedEdits(db, old);

    const newVolumes = [...new Set([...kb.trees.map((t) => t.id), ...plan.map((p) => p.volume)])];
    const created: string[] = [];
    for (const v of newVolumes) {
      if (this.host.madeFolders.has(v)) continue;
      if (!(await this.host.files.exists(folder(v)))) created.push(folder(v));
    }
    const oldFolders = (await db.select<{ id: string }>('SELECT id FROM trees')).map((t) => t.id).filter(isSafeId).map(folder);

    // announce
    const announced = await db.execute(
      "INSERT INTO restore_run (id, state, started_at, owner, lease_until, created_dirs, old_dirs) SELECT $1, 'preparing', $2, $3, '', $4, $5 WHERE NOT EXISTS (SELECT 1 FROM restore_run)",
      [runId, this.iso(), me, JSON.stringify(created), JSON.stringify(oldFolders)],
    );
    if (announced.rowsAffected !== 1) throw restoreInProgressError();
    this.host.hooks().onRestoreStarted?.();

    const written: string[] = [];
    try {
      const journal = new ScriptBatch().add('BEGIN IMMEDIATE');
      journal.addRows('INSERT INTO restore_step (run_id, kind, src, dst, page_id, live_sig) VALUES (?,?,?,?,?,?)', [
        ...plan.map((p) => [runId, 'move', p.staged, p.live, p.node.id, null]),
        ...removals.map((r) => [runId, 'remove', r.path, null, r.page, null]),
      ]);
      journal.add('COMMIT');
      await executeScript(db, journal, this.log);

      for (const v of newVolumes) if (!(await this.host.files.exists(folder(v)))) await this.host.files.mkdir(folder(v));
      await inPool(plan, FILE_POOL, async (p) => {
        written.push(p.staged);
        await this.host.files.writeTextFile(p.staged, p.text);
      });

      await executeScript(db, this.commitScript(kb, runId, me), this.log);
    } catch (e) {
      // an answer lost after the commit went through must not undo the committed run
      const state = (await db.select<{ state: string }>('SELECT state FROM restore_run WHERE id = $1', [runId]).catch(() => []))[0]?.state;
      if (state !== 'committed') {
        await this.abortOwn(db, runId, written, created).catch(() => undefined);
        throw e;
      }
    }
    // old volumes' folders go once empty; a later volume of the same id makes its folder again
    this.host.madeFolders.clear();
    for (const v of newVolumes) this.host.madeFolders.add(v);

    let waiting: string[];
    try {
      waiting = await this.finishRun(runId, db);
    } catch (e) {
      this.log.warn('[restore] page files not all settled yet; retried', e);
      waiting = await this.journalWaiting(db, runId).catch(() => []);
    }
    try {
      await this.report(db, waiting);
    } catch (e) {
      this.log.warn('[restore] could not report pending files', e);
    }
  }

  private commitScript(kb: KnowledgeBaseExport, runId: string, me: string): ScriptBatch {
    const quizTime = this.iso();
    const existing = 'SELECT id FROM nodes';
    const b = new ScriptBatch().add('BEGIN IMMEDIATE');
    b.add("INSERT INTO sync_meta (key, value) VALUES ('suspend', 1) ON CONFLICT(key) DO UPDATE SET value = 1");
    b.add(`DELETE FROM edges WHERE src_id IN (${existing}) OR dst_id IN (${existing})`);
    b.add(`DELETE FROM pending_links WHERE src_id IN (${existing})`);
    for (const t of ['quiz', 'review_log', 'node_versions', 'node_translations', 'annotations']) b.add(`DELETE FROM ${t} WHERE node_id IN (${existing})`);
    for (const t of ['nodes', 'sources', 'trees', 'tombstones', 'internalize_history']) b.add(`DELETE FROM ${t}`);
    b.addRows(TREE_STATEMENT.template, kb.trees.map(treeValues));
    b.addRows(SOURCE_TEMPLATE, kb.sources.map((s) => {
      const [id, importedAt, title, , summary, updatedAt, trace] = sourceValues(s);
      return [id!, importedAt!, title!, '', summary!, '[]', importedAt!, updatedAt!, trace!];
    }));
    b.addRows(NODE_STATEMENT.template, kb.nodes.map(nodeValues));
    const quizPages = [...new Set(kb.quizzes.map((q) => q.nodeId))];
    if (quizPages.length > 0) b.add('DELETE FROM quiz WHERE node_id IN (SELECT value FROM json_each($1))', [JSON.stringify(quizPages)]);
    b.addRows(QUIZ_STATEMENT.template, kb.quizzes.map((q) => quizValues(q, quizTime)));
    b.addRows(TRANSLATION_STATEMENT.template, kb.translations.map(translationValues));
    b.addRows(ANNOTATION_STATEMENT.template, kb.annotations.map(annotationValues));
    b.addRows(REVIEW_TEMPLATE, kb.reviewLog.map(reviewValues));
    b.addRows('INSERT INTO internalize_history (id, kind, json) VALUES (?,?,?) ON CONFLICT(kind, id) DO UPDATE SET json = excluded.json', [
      ...kb.dailyStats.map((s) => [s.id, 'dailyStat', JSON.stringify(s)]),
      ...kb.internalizedEvents.map((e) => [e.id, 'event', JSON.stringify(e)]),
    ]);
    b.addRows('INSERT OR REPLACE INTO tombstones (id, kind, deleted_at) VALUES (?,?,?)', kb.tombstones.map((t) => [t.id, t.kind, t.deletedAt]));
    // Not this instance's preparing run any more: started_at is NULL and the NOT NULL column fails the script.
    b.add(
      "INSERT INTO restore_run (id, state, started_at, owner, lease_until, created_dirs, old_dirs) VALUES ($1, 'committed', (SELECT started_at FROM restore_run WHERE id = $1 AND state = 'preparing' AND owner = $2), $2, '', '[]', '[]') ON CONFLICT(id) DO UPDATE SET state = 'committed'",
      [runId, me],
    );
    b.add('DELETE FROM page_stat');
    b.addRows('INSERT OR REPLACE INTO page_stat (id, tree_id, stat, body_hash, updated_at) VALUES (?,?,?,?,?)', kb.nodes.map((n) => [n.id, volumeOf(n), '', bodyHash(n.bodyMd ?? ''), n.updatedAt ?? null]));
    b.add('DELETE FROM sync_mark');
    addExplicitMarks(b, [{ kind: 'all', treeId: '', nodeId: '' }]);
    b.add("UPDATE sync_meta SET value = 0 WHERE key = 'suspend'");
    b.add('COMMIT');
    return b;
  }

  /** Keeps outside edits of the old pages that the database never recorded as conflict copies. */
  private async keepUnrecordedEdits(db: SqlDatabase, old: { id: string; tree_id: string }[]): Promise<void> {
    const volume = new Map(old.map((r) => [r.id, r.tree_id || FIRST_VOLUME_ID]));
    const recorded = (await db.select<{ id: string; stat: string; body_hash: string }>('SELECT id, stat, body_hash FROM page_stat WHERE body_hash IS NOT NULL'))
      .filter((r) => volume.has(r.id));
    if (recorded.length === 0) return;
    const refs: PageRef[] = recorded.map((r) => [volume.get(r.id)!, r.id]);
    let stats: (string | null)[] = [];
    try {
      for (const part of slices(refs, PAGE_CALL_LIMIT)) stats.push(...(await this.host.statLive(part)));
    } catch {
      stats = [];
    }
    const toRead = recorded.map((r, i) => ({ r, ref: refs[i]!, stat: stats[i] })).filter((x) => x.stat === null || x.stat === undefined || x.stat !== x.r.stat);
    if (toRead.length === 0) return;
    const texts: (string | null)[] = [];
    for (const part of slices(toRead, PAGE_CALL_LIMIT)) texts.push(...(await this.host.readLive(part.map((x) => x.ref))));
    const { wikiRoot } = await this.host.roots();
    for (const [i, x] of toRead.entries()) {
      const text = texts[i];
      if (text === null || text === undefined || (text === '' && !x.stat)) continue;
      if (bodyHash(bodyOf(text)) === x.r.body_hash) continue;
      await this.host.writeConflictCopy(joinPath(wikiRoot, x.ref[0], `${x.ref[1]}.md`), text);
    }
  }

  /** Undoes this window's own run before its commit. */
  private async abortOwn(db: SqlDatabase, runId: string, staged: string[], created: string[]): Promise<void> {
    const left = await this.removeFiles(staged).catch(() => staged);
    await this.removeEmptyFolders(created);
    await this.dropOrRelease(db, runId, left.length > 0);
  }

  private async dropOrRelease(db: SqlDatabase, runId: string, stagedLeft: boolean): Promise<void> {
    if (stagedLeft) await db.execute("UPDATE restore_run SET owner = '' WHERE id = $1", [runId]);
    else await db.execute('BEGIN IMMEDIATE;\nDELETE FROM restore_step WHERE run_id = $1;\nDELETE FROM restore_run WHERE id = $1;\nCOMMIT', [runId]);
  }

  // ---- finishing ----------------------------------------------------------------------------
  /** Carries out a committed run's steps as far as possible; answers the live files still waiting. */
  async finishRun(runId: string, given?: SqlDatabase): Promise<string[]> {
    const db = given ?? (await this.host.db());
    const steps = await db.select<StepRow & Record<string, SqlValue>>(`${STEP_SELECT} WHERE run_id = $1 ORDER BY rowid`, [runId]);
    const done: number[] = [];
    const moved: StepRow[] = [];
    const sigs = new Map<number, string>();
    const waiting: string[] = [];
    const liveOf = (s: StepRow) => (s.kind === 'move' ? s.dst : isStaged(s.src) ? null : s.src);
    let failure: { e: unknown } | null = null;
    try {
      await inPool(steps, FILE_POOL, async (s) => {
        const rid = Number(s.rid);
        const live = liveOf(s);
        if (live && s.live_sig) {
          const now = await this.signature(live);
          if (now !== '' && now !== s.live_sig) {
            try {
              await this.copyToConflict(live);
            } catch (e) {
              this.log.warn('[restore] could not keep a page file changed outside Varzo; retried', e);
              waiting.push(live);
              return;
            }
            sigs.set(rid, now);
            if ((await this.signature(live)) !== now) {
              waiting.push(live);
              return;
            }
          }
        }
        const hasSig = !!s.live_sig || sigs.has(rid);
        if (s.kind === 'move') {
          try {
            await this.host.files.rename(s.src, s.dst!);
            done.push(rid);
            moved.push(s);
          } catch {
            if (!(await this.exists(s.src)) && (await this.exists(s.dst!))) {
              done.push(rid);
              return;
            }
            waiting.push(s.dst!);
            if (!hasSig) sigs.set(rid, await this.signature(s.dst!));
          }
          return;
        }
        if (s.page_id !== '' && live) {
          const again = await db.select<{ kind: string }>('SELECT kind FROM restore_step WHERE rowid = $1', [rid]);
          if (again.length === 0 || again[0]!.kind !== 'remove') return;
        }
        const [left] = await this.removeFiles([s.src]);
        if (left === undefined) {
          done.push(rid);
          return;
        }
        if (live) {
          waiting.push(live);
          if (!hasSig) sigs.set(rid, await this.signature(live));
        }
      });
    } catch (e) {
      failure = { e };
    }
    for (const [rid, sig] of sigs) {
      if (!done.includes(rid)) await db.execute('UPDATE restore_step SET live_sig = $2 WHERE rowid = $1', [rid, sig]);
    }
    await this.deleteSteps(db, done);
    for (const s of moved) {
      if (!(await this.host.files.exists(s.src).catch(() => false))) continue;
      try {
        await this.host.files.rename(s.src, s.dst!);
      } catch {
        if (await this.exists(s.src)) {
          await db.execute("INSERT INTO restore_step (run_id, kind, src, dst, page_id, live_sig) VALUES ($1, 'move', $2, $3, $4, NULL)", [runId, s.src, s.dst, s.page_id]);
          waiting.push(s.dst!);
        }
      }
    }
    if (failure) throw failure.e;
    const left = await db.select<{ n: number }>('SELECT COUNT(*) AS n FROM restore_step WHERE run_id = $1', [runId]);
    if (Number(left[0]?.n ?? 0) === 0) {
      const run = (await db.select<RunRow & Record<string, SqlValue>>(`${RUN_SELECT} WHERE id = $1`, [runId]))[0];
      if (run) await this.removeEmptyFolders(parseList(run.old_dirs));
      await db.execute('DELETE FROM restore_run WHERE id = $1 AND NOT EXISTS (SELECT 1 FROM restore_step WHERE run_id = $1)', [runId]);
      return [];
    }
    return [...new Set(waiting)];
  }

  // ---- settling -----------------------------------------------------------------------------
  private alive(owner: string, labels: string[] | null): boolean {
    const [instance, label] = owner.split('|');
    const [myInstance, myLabel] = this.host.identity().split('|');
    if (!owner || instance !== myInstance) return false;
    if (label === myLabel) return owner === this.host.identity();
    return labels === null || labels.includes(label ?? '');
  }

  private sameInstance(owner: string): boolean {
    return !!owner && owner.split('|')[0] === this.host.identity().split('|')[0];
  }

  /** Finishes committed runs and undoes abandoned preparing runs; reports the files still waiting. */
  async settleRuns(given?: SqlDatabase): Promise<void> {
    const db = given ?? (await this.host.db());
    for (;;) {
      const runs = await this.runs(db);
      const myLabel = this.host.identity().split('|')[1];
      let labels: string[] | null = null;
      if (runs.some((r) => this.sameInstance(r.owner) && r.owner.split('|')[1] !== myLabel) && this.host.windowLabels) {
        labels = await this.host.windowLabels().catch(() => null);
      }
      let announce = false;
      let again = false;
      // a run left to its live owner is that owner's to report: an empty list would clear its notice
      let leftAlone = false;
      const waiting: string[] = [];
      for (const run of runs) {
        try {
          if (run.state === 'committed') {
            if (!this.alive(run.owner, labels)) {
              const r = await db.execute("UPDATE restore_run SET owner = $2 WHERE id = $1 AND owner = $3 AND state = 'committed'", [run.id, this.host.identity(), run.owner]);
              if (r.rowsAffected === 1) announce = true;
            }
            try {
              waiting.push(...(await this.finishRun(run.id, db)));
            } catch (e) {
              waiting.push(...(await this.journalWaiting(db, run.id).catch(() => [])));
              throw e;
            }
            continue;
          }
          if (this.alive(run.owner, labels)) {
            leftAlone = true;
            continue;
          }
          if (this.sameInstance(run.owner)) {
            await this.sleep(GRACE_MS);
            const now = (await db.select<RunRow & Record<string, SqlValue>>(`${RUN_SELECT} WHERE id = $1`, [run.id]))[0];
            if (now && now.state === 'committed') {
              again = true;
              continue;
            }
            if (!now || now.state !== 'preparing' || now.owner !== run.owner) {
              leftAlone = !!now;
              continue;
            }
          }
          await this.undoPreparing(db, run);
        } catch (e) {
          this.log.warn('[restore] could not settle an interrupted restore; retried later', e);
        }
      }
      if (again) continue;
      if (announce) this.host.hooks().onKnowledgeBaseReplaced?.(true);
      if (!leftAlone || waiting.length > 0) await this.report(db, [...new Set(waiting)]);
      return;
    }
  }

  private async undoPreparing(db: SqlDatabase, run: RunRow): Promise<void> {
    const taken = await db.execute("UPDATE restore_run SET owner = $2 WHERE id = $1 AND owner = $3 AND state = 'preparing'", [run.id, this.host.identity(), run.owner]);
    if (taken.rowsAffected !== 1) return;
    const staged = (await db.select<{ src: string }>("SELECT src FROM restore_step WHERE run_id = $1 AND kind = 'move'", [run.id])).map((s) => s.src);
    const left = await this.removeFiles(staged);
    await this.removeEmptyFolders(parseList(run.created_dirs));
    await this.dropOrRelease(db, run.id, left.length > 0);
  }

  /** Tells the waiting files and keeps the retry timer while a run exists. */
  private async report(db: SqlDatabase, files: string[]): Promise<void> {
    const hooks = this.host.hooks();
    hooks.onRestorePending?.(files);
    const any = (await db.select('SELECT 1 AS x FROM restore_run LIMIT 1')).length > 0;
    if (any) {
      if (!this.timer) {
        const every = this.host.every ?? ((fn, ms) => {
          const h = setInterval(fn, ms);
          return () => clearInterval(h);
        });
        this.timer = every(() => void this.settleRuns().catch(() => undefined), RETRY_MS);
      }
    } else if (this.timer) {
      this.timer();
      this.timer = null;
      hooks.onWrite?.({ trees: true, nodes: [] });
    }
  }

  /** Whether the retry timer runs (for tests and the settings view). */
  retrying(): boolean {
    return this.timer !== null;
  }

  stop(): void {
    this.timer?.();
    this.timer = null;
  }

  // ---- backup copies ------------------------------------------------------------------------
  /** Writes a backup copy folder with the export text and every page file; answers its path. */
  async archiveKnowledgeBase(name: string, exportText: string): Promise<string> {
    const doc = JSON.parse(exportText) as { nodes?: unknown };
    const nodes = (Array.isArray(doc.nodes) ? doc.nodes : []) as Node[];
    checkIds({ nodes, trees: [] });
    const { wikiRoot } = await this.host.roots();
    const trimmed = wikiRoot.replace(/[\\/]+$/, '');
    const parent = splitPath(trimmed).dir || trimmed;
    const archive = joinPath(parent, ARCHIVE_FOLDER);
    // leading dots go together with the blanks between them, so a name of dots and blanks gives "copy"
    const base = name.replace(/[\\/:*?"<>|]/g, '-').replace(/^[.\s]+/, '').trim() || 'copy';
    if (!(await this.host.files.exists(archive))) await this.host.files.mkdir(archive);
    let folder = '';
    for (let k = 1; ; k++) {
      const candidate = joinPath(archive, k === 1 ? base : `${base} (${k})`);
      try {
        await this.host.files.makeFolder(candidate);
        folder = candidate;
        break;
      } catch (e) {
        if (!(await this.host.files.exists(candidate).catch(() => false))) throw e;
      }
    }
    await this.host.files.writeTextFile(joinPath(folder, BACKUP_FILE), exportText);
    const copies = nodes.map((n) => {
      const v = n.treeId || FIRST_VOLUME_ID;
      return { volume: v, from: joinPath(wikiRoot, v, `${n.id}.md`), to: joinPath(folder, v, `${n.id}.md`) };
    });
    for (const v of new Set(copies.map((c) => c.volume))) await this.host.files.mkdir(joinPath(folder, v));
    await inPool(copies, FILE_POOL, async (c) => {
      try {
        await this.host.files.copyFile(c.from, c.to);
      } catch (e) {
        if (await this.host.files.exists(c.from).catch(() => true)) throw e;
      }
    });
    return folder;
  }
}
