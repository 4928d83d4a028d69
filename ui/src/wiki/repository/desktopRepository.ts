/**
 * The DesktopRepository over the SQL plug-in (`SqlDatabase`) and the page files: the knowledge
 * base's rows. It opens the database all subsystems share (schema, migrations, the first volume);
 * the rows other subsystems keep there have their own stores over `db()` (ui/src/agent/chats.ts,
 * ui/src/sources/{history,annotations,bookmarks,office}).
 * Restore runs live in restore.ts; page reads and writes take pending bodies and targets from it.
 */
import { PAGE_SHARDS, bodyHash, pageShard } from '../data/fnv';
import { ensureSchema } from '../data/ensureSchema';
import { FIRST_VOLUME_ID } from '../data/schema';
import { ScriptBatch, consoleLogger, executeScript, jsonRowsPiece, type JsonRowsPiece, type Logger } from '../data/scriptBatch';
import { parseJson, selectByIds, selectInList, slices, type OpenDatabase, type SqlDatabase, type SqlRow, type SqlValue } from '../../shared/sqlDatabase';
import { addExplicitMarks, clearStaleSuspend, loadSyncMarks, loadSyncWatermark, markSync, markSyncPushed, type SyncMarkKey } from '../data/syncMarks';
import {
  InvalidIdError, bodyOf, conflictCopyName, isSafeId, joinPath, pageFileText, textAsRead, volumeOf,
} from './pageFile';
import { PAGE_CALL_LIMIT, type PageFileCommands, type PageRef } from '../../desktop/pageFiles';
import type { FileOps } from './fileOps';
import { RestoreJournal, inPool } from './restore';
import type {
  ActionLogEntry, Annotation, DailyStat, Edge, InternalizedEvent, KnowledgeBaseExport, Node, NodeVersion, Quiz,
  ReviewEntry, RowSet, Source, Tombstone, Translation, Tree,
} from '../records';
import { BODY_UNLOADED } from '../records';
import {
  bodyNotLoadedError, copyNode, isBodyUnloaded, isEmptyRowSet, pageUnreadableError, unloadedNode, withoutPages,
  type NodeRecords, type Repository, type WriteBatch, type WriteBatchResult, type RepositoryHooks, type RowsById, type RowsByIdRequest, type SyncRows, type SyncRowsRequest,
} from './repository';
import {
  ANNOTATION_STATEMENT, NODE_SELECT, NODE_STATEMENT, QUIZ_STATEMENT, SOURCE_NUMBERED, TRANSLATION_STATEMENT, TREE_STATEMENT,
  actionLogFromRow, actionLogValues, annotationFromRow, annotationValues, nodeAsStored, nodeFromRow, nodeValues, quizFromRow,
  quizValues, reviewFromRow, sourceFromRow, sourceValues, tombstoneFromRow, translationFromRow, translationValues, treeFromRow,
  treeValues, versionFromRow,
} from './rows';

/**
 * A page a batch wrote as reading its row and file back answers it: the index entry (from the
 * values written) and the body; undefined when the row may read back otherwise than written.
 */
function storedPage(node: Node, values: SqlValue[], text: string): { node: Node; body: string } | undefined {
  const entry = nodeAsStored(node, values);
  if (!entry) return undefined;
  entry[BODY_UNLOADED] = true;
  // Most pages of a large batch are not shown: their bodies are worked out only when asked for.
  return { node: entry, get body() { return bodyOf(textAsRead(text)); } };
}

/** What a batch writes for a page, worked out from the page alone. */
interface PreparedPage { text: string; values: SqlValue[]; hash: string; asRead: { node: Node; body: string } | undefined }

function preparePage(node: Node, answerStored: boolean, text = pageFileText(node)): PreparedPage {
  const values = nodeValues(node);
  return { text, values, hash: bodyHash(node.bodyMd), asRead: answerStored ? storedPage(node, values, text) : undefined };
}

/** A batch's pages worked out ahead, and the script's statement of their rows. */
interface Prepared { pages: Map<Node, PreparedPage>; rows: JsonRowsPiece | null }

/** Pages a batch works out between two turns of the event loop while nothing waits for them. */
const PREPARE_SLICE = 256;

/** A later turn of the event loop, after the messages (file work, IPC answers) that came meanwhile. */
const nextTurn: () => Promise<void> = typeof setImmediate === 'function'
  ? () => new Promise((resolve) => setImmediate(resolve))
  : () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });

/**
 * The pages a batch may write through its many-page road (safe ids, body loaded); `written`: a
 * text written ahead for that very record. Until `wanted` answers true it gives the event loop a
 * turn after each slice, so that the answers of the file work it waits for (a flush ending, the
 * next call to start) are taken as they come rather than after the whole batch.
 */
async function preparePages(
  nodes: readonly Node[], answerStored: boolean, written: (n: Node) => string | undefined, wanted: () => boolean,
): Promise<Map<Node, PreparedPage>> {
  const out = new Map<Node, PreparedPage>();
  for (let i = 0; i < nodes.length; i++) {
    if (i > 0 && i % PREPARE_SLICE === 0 && !wanted()) await nextTurn();
    const n = nodes[i]!;
    if (!isSafeId(n.id) || !isSafeId(volumeOf(n)) || isBodyUnloaded(n)) continue;
    try {
      out.set(n, preparePage(n, answerStored, written(n)));
    } catch {
      // worked out again where the batch writes it, failing there as it would
    }
  }
  return out;
}

export interface DesktopRepositoryDeps {
  /** loads "sqlite:varzo.db" through the SQL plug-in */
  openDatabase: OpenDatabase;
  pages: PageFileCommands;
  files: FileOps;
  appInstanceId?: () => Promise<string>;
  windowLabel?: string;
  platform?: 'linux' | 'macos' | 'windows';
  now?: () => number;
  log?: Logger;
  /** the open app windows' labels (`app_window_labels`) */
  windowLabels?: () => Promise<string[]>;
  /** test seams for the restore grace wait and the retry timer */
  sleep?: (ms: number) => Promise<void>;
  every?: (fn: () => void, ms: number) => () => void;
}

/** What the outside-edit guard looks up about one page, asked lazily. */
interface GuardProbe {
  pageStat(): Promise<PageStatRow | undefined>;
  stat(): Promise<string | null | undefined>;
  read(): Promise<string | null | undefined>;
}

interface PageStatRow {
  id: string;
  tree_id: string;
  stat: string;
  body_hash: string | null;
  updated_at: string | null;
}

export interface AgentInboxRow {
  id: string;
  source: string;
  createdAt: string;
  payload: unknown;
  status?: string;
}

const VERSION_TEMPLATE = 'INSERT OR REPLACE INTO node_versions (id, node_id, title, summary, body_md, created_at, source, intent) VALUES (?,?,?,?,?,?,?,?)';
const TOMBSTONE_TEMPLATE = 'INSERT OR REPLACE INTO tombstones (id, kind, deleted_at) VALUES (?,?,?)';
/** Versions kept per page. */
const VERSIONS_KEPT = 10;
/** Page files written side by side in a batch. */
const FILE_LANES = 8;
/**
 * From this many pages a batch writes its files with the many-page write: one flush of the whole
 * file system costs about what a few dozen single flushes do.
 */
const MANY_WRITE_FROM = 32;
/** Within one transaction: the triggers raise no change marks until RESUME_MARKS (nests with a restore's suspension). */
const SUSPEND_MARKS = "INSERT INTO sync_meta (key, value) VALUES ('suspend', 1) ON CONFLICT(key) DO UPDATE SET value = value + 1";
const RESUME_MARKS = "UPDATE sync_meta SET value = value - 1 WHERE key = 'suspend'";
const PAGE_STAT_TEMPLATE = 'INSERT OR REPLACE INTO page_stat (id, tree_id, stat, body_hash, updated_at) VALUES (?,?,?,?,?)';

export class DesktopRepository implements Repository, RepositoryHooks {
  onWrite?: (rows: RowSet) => void;
  onOutsideEdits?: (ids: string[]) => void;
  onPageWriteFailed?: (node: Node, error: unknown) => void;
  onPageWritten?: (id: string) => void;
  onRestoreStarted?: () => void;
  onKnowledgeBaseReplaced?: (foundBySettle: boolean) => void;
  onRestorePending?: (files: string[]) => void;

  readonly journal: RestoreJournal;
  private opening: Promise<SqlDatabase> | undefined;
  private roots: Promise<{ wikiRoot: string; sourcesRoot: string }> | undefined;
  identity = '';
  private readonly known = new Set<string>();
  private readonly unloaded = new Set<string>();
  private readonly baseBody = new Map<string, string>();
  private readonly madeFolders = new Set<string>();
  private readonly marks = new Map<string, number>();
  private readonly unfinished = new Map<string, number>();
  private readonly inFlight = new Set<Promise<unknown>>();
  private lookQueue: Promise<unknown> = Promise.resolve();
  private readonly log: Logger;
  private readonly now: () => number;
  /** per page, the end of the last work asked for on it */
  private readonly tails = new Map<string, Promise<void>>();
  /** page files written ahead of their rows: the text, the file's stat then and the write mark of that write */
  private readonly ahead = new Map<string, { volume: string; node: Node; text: string; stat: string; mark: number }>();
  /** the file text worked out for a page record written ahead, from the moment it is worked out */
  private readonly aheadTexts = new WeakMap<Node, string>();

  constructor(private readonly deps: DesktopRepositoryDeps) {
    this.log = deps.log ?? consoleLogger;
    this.now = deps.now ?? (() => Date.now());
    this.journal = new RestoreJournal({
      db: () => this.db(),
      roots: () => this.getRoots(),
      files: deps.files,
      pages: deps.pages,
      log: this.log,
      now: this.now,
      identity: () => this.identity,
      windowLabels: deps.windowLabels,
      hooks: () => this,
      holdPages: (ids, work) => this.holdPages(ids, work),
      forgetPages: (ids) => {
        for (const id of ids) {
          this.known.delete(id);
          this.unloaded.delete(id);
          this.baseBody.delete(id);
        }
      },
      madeFolders: this.madeFolders,
      readLive: (refs) => this.deps.pages.readWikiPages(refs),
      statLive: (refs) => this.deps.pages.statWikiPages(refs),
      writeConflictCopy: (path, text) => this.writeConflictCopy(path, text),
      sleep: deps.sleep,
      every: deps.every,
    });
  }

  private iso(ms = this.now()): string {
    return new Date(ms).toISOString();
  }

  // ---- opening ----------------------------------------------------------------------------
  db(): Promise<SqlDatabase> {
    this.opening ??= this.open();
    return this.opening;
  }

  private async open(): Promise<SqlDatabase> {
    const db = await this.deps.openDatabase();
    await db.execute('PRAGMA foreign_keys = ON');
    await ensureSchema(db, this.log);
    if ((this.deps.platform ?? 'linux') === 'linux') {
      try {
        await db.execute('UPDATE file_bookmark SET path_key = abs_path WHERE path_key <> abs_path');
      } catch (e) {
        this.log.warn('[schema] could not re-key the bookmarks', e);
      }
    }
    await clearStaleSuspend(db, this.log);
    const { wikiRoot, sourcesRoot } = await this.getRoots();
    for (const root of [wikiRoot, sourcesRoot]) if (!(await this.deps.files.exists(root))) await this.deps.files.mkdir(root);
    const instance = this.deps.appInstanceId ? await this.deps.appInstanceId() : 'i0-0';
    this.identity = `${instance}|${this.deps.windowLabel ?? 'main'}|l${this.now().toString(36)}${Math.random().toString(36).slice(2, 8)}`;
    try {
      await this.journal.settleRuns(db);
    } catch (e) {
      this.log.warn('[restore] start-up check of interrupted restores failed', e);
    }
    const t = this.iso();
    // a shelved "t_0001" is made active again rather than inserted twice
    await db.execute(
      "INSERT INTO trees (id, name, status, created_at, archived_at, updated_at) SELECT $1, '', 'active', $2, NULL, $2 WHERE NOT EXISTS (SELECT 1 FROM trees WHERE status = 'active') ON CONFLICT(id) DO UPDATE SET status = 'active', archived_at = NULL, updated_at = excluded.updated_at",
      [FIRST_VOLUME_ID, t],
    );
    return db;
  }

  private getRoots() {
    this.roots ??= this.deps.pages.vaultStatus().then((s) => ({ wikiRoot: s.wikiRoot, sourcesRoot: s.sourcesRoot }));
    return this.roots;
  }

  private notify(rows: RowSet) {
    this.onWrite?.(rows);
  }

  // ---- page files -------------------------------------------------------------------------
  /** Page texts; a page with a pending restore move reads its staged file. */
  private async readTexts(refs: PageRef[]): Promise<(string | null)[]> {
    // The calls go side by side, as the native side reads them on its workers.
    const out = (await Promise.all(slices(refs, PAGE_CALL_LIMIT).map((part) => this.deps.pages.readWikiPages(part)))).flat();
    if (refs.length === 0) return out;
    const staged = await this.journal.pendingBodies(await this.db(), refs.map(([, id]) => id));
    for (const [i, [, id]] of refs.entries()) {
      const path = staged.get(id);
      if (path === undefined) continue;
      const text = await this.journal.readStaged(path);
      if (text !== undefined) out[i] = text;
    }
    return out;
  }
  private async statFiles(refs: PageRef[]): Promise<(string | null)[]> {
    // Side by side, as the native side stats them on its workers.
    return (await Promise.all(slices(refs, PAGE_CALL_LIMIT).map((part) => this.deps.pages.statWikiPages(part)))).flat();
  }
  private async pagePath(volume: string, id: string): Promise<string> {
    return joinPath((await this.getRoots()).wikiRoot, volume, `${id}.md`);
  }

  async loadNodes(): Promise<Node[]> {
    const db = await this.db();
    const rows = (await db.select(`${NODE_SELECT} ORDER BY id`)).map(nodeFromRow);
    const texts = await this.readTexts(rows.map((n) => [volumeOf(n), n.id]));
    return rows.map((n, i) => {
      const text = texts[i];
      if (text === null || text === undefined) throw pageUnreadableError(n.id);
      const body = bodyOf(text);
      this.known.add(n.id);
      this.unloaded.delete(n.id);
      this.baseBody.set(n.id, bodyHash(body));
      return copyNode(n, body);
    });
  }

  async loadPageVolumes(): Promise<string[]> {
    const db = await this.db();
    return (await db.select<{ tree_id: string }>('SELECT DISTINCT tree_id FROM nodes')).map((r) => String(r.tree_id));
  }

  async loadNodeIndex(): Promise<Node[]> {
    const db = await this.db();
    return (await db.select(`${NODE_SELECT} ORDER BY id`)).map((r) => this.indexEntry(nodeFromRow(r)));
  }

  private indexEntry(n: Node): Node {
    if (!this.known.has(n.id)) this.unloaded.add(n.id);
    return unloadedNode(n);
  }

  async loadBodies(ids: string[]): Promise<Map<string, string>> {
    const db = await this.db();
    const rows = await selectByIds<{ id: string; tree_id: string }>(db, ids, (inList) => `SELECT id, tree_id FROM nodes WHERE id IN (${inList})`);
    const refs: PageRef[] = rows.map((r) => [r.tree_id || FIRST_VOLUME_ID, r.id]);
    const texts = await this.readTexts(refs);
    const out = new Map<string, string>();
    refs.forEach(([, id], i) => {
      const text = texts[i];
      if (text === null || text === undefined) return;
      const body = bodyOf(text);
      out.set(id, body);
      this.baseBody.set(id, bodyHash(body));
      this.unloaded.delete(id);
      this.known.add(id);
    });
    return out;
  }

  writeMark(id: string): number {
    return this.marks.get(id) ?? 0;
  }
  writing(id: string): boolean {
    return (this.unfinished.get(id) ?? 0) > 0;
  }
  async idle(): Promise<void> {
    while (this.inFlight.size > 0) await Promise.allSettled([...this.inFlight]);
  }

  private async gate<T>(id: string, work: () => Promise<T>): Promise<T> {
    const r = await this.holdPages([id], work);
    this.notify({ nodes: [id] });
    return r;
  }

  /**
   * Raises the pages' write marks and unfinished counts while the work runs, which counts as in
   * flight. Work on a page waits for the work asked for before it on that page, so the last write
   * asked for is the one that stays.
   */
  private async holdPages<T>(ids: readonly string[], work: () => Promise<T>): Promise<T> {
    // (the pages of one earlier hold share its tail: each tail is waited for once)
    const before = new Set<Promise<void>>();
    let release!: () => void;
    const done = new Promise<void>((r) => (release = r));
    for (const id of ids) {
      this.marks.set(id, (this.marks.get(id) ?? 0) + 1);
      this.unfinished.set(id, (this.unfinished.get(id) ?? 0) + 1);
      const tail = this.tails.get(id);
      if (tail) before.add(tail);
      this.tails.set(id, done);
    }
    const p = before.size > 0 ? Promise.all(before).then(work) : work();
    this.inFlight.add(p);
    try {
      return await p;
    } finally {
      release();
      for (const id of ids) if (this.tails.get(id) === done) this.tails.delete(id);
      this.inFlight.delete(p);
      for (const id of ids) {
        const left = (this.unfinished.get(id) ?? 1) - 1;
        if (left <= 0) this.unfinished.delete(id);
        else this.unfinished.set(id, left);
      }
    }
  }

  upsertNode(node: Node): Promise<void> {
    return this.gate(node.id, async () => {
      if (isBodyUnloaded(node) && node.bodyMd !== '') throw bodyNotLoadedError(node.id);
      await this.writeNode(node);
    });
  }

  private async writeNode(input: Node): Promise<void> {
    const db = await this.db();
    const newVolume = volumeOf(input);
    if (!isSafeId(input.id) || !isSafeId(newVolume)) throw new InvalidIdError(newVolume, input.id);
    let node = copyNode(input, input.bodyMd);
    node.treeId = newVolume;
    const notLoaded = isBodyUnloaded(input) || (this.unloaded.has(input.id) && input.bodyMd === '');
    const rowData = (await db.select(`${NODE_SELECT} WHERE id = $1`, [node.id]))[0];
    const row = rowData ? nodeFromRow(rowData) : undefined;
    const oldVolume = row ? volumeOf(row) : newVolume;
    if (notLoaded) {
      if (row && oldVolume === newVolume && pageFileText(row, '') === pageFileText(node, '')) {
        await db.execute(NODE_STATEMENT.numbered, nodeValues(node));
        return;
      }
      const [text] = await this.readTexts([[oldVolume, node.id]]);
      if (text === null || text === undefined) throw pageUnreadableError(node.id);
      node = copyNode(node, bodyOf(text));
    } else {
      this.unloaded.delete(node.id);
      this.known.add(node.id);
    }
    const { wikiRoot } = await this.getRoots();
    await this.ensureFolder(newVolume);
    const newPath = joinPath(wikiRoot, newVolume, `${node.id}.md`);
    const target = await this.journal.pendingTarget(db, node.id, newPath);
    const oldPath = joinPath(wikiRoot, oldVolume, `${node.id}.md`);
    const moving = oldVolume !== newVolume;
    const skipGuard = !!target.staged || (moving && oldPath === target.leftBehind);
    const guarded = skipGuard ? { node, adopted: false } : await this.guardOutsideEdit(db, node, row, oldVolume, newPath);
    node = guarded.node;
    if (target.staleRemovals.length > 0) await this.journal.deleteSteps(db, target.staleRemovals);
    try {
      const text = pageFileText(node);
      if (target.staged) {
        await this.deps.files.writeTextFile(target.staged.path, text);
        if (!(await this.journal.stepStillMove(db, target.staged.rid))) {
          // the restore moved it meanwhile: write the live file and drop the refilled staged one
          await this.deps.pages.writeWikiPage(newVolume, node.id, text);
          await this.journal.removeFiles([target.staged.path]);
        }
      } else {
        await this.deps.pages.writeWikiPage(newVolume, node.id, text);
      }
    } catch (e) {
      if (target.staleRemovals.length > 0 && target.runId) await this.journal.oweRemoval(db, target.runId, newPath, node.id).catch(() => undefined);
      this.onPageWriteFailed?.(copyNode(node), e);
      throw e;
    }
    this.onPageWritten?.(node.id);
    await db.execute(NODE_STATEMENT.numbered, nodeValues(node));
    if (moving) {
      try {
        await this.deps.files.remove(oldPath);
      } catch {
        /* checked below */
      }
      if (await this.deps.files.exists(oldPath).catch(() => false)) {
        if (oldPath === target.leftBehind && target.runId) await this.journal.oweRemoval(db, target.runId, oldPath, node.id).catch(() => undefined);
        else this.log.warn('[wiki] old volume file held, left in place', oldPath);
      }
    }
    const hash = bodyHash(node.bodyMd);
    if (!guarded.adopted) this.baseBody.set(node.id, hash);
    if (!target.staged) {
      try {
        const [stat] = await this.statFiles([[newVolume, node.id]]);
        if (stat) {
          await db.execute('INSERT OR REPLACE INTO page_stat (id, tree_id, stat, body_hash, updated_at) VALUES ($1, $2, $3, $4, $5)', [
            node.id, newVolume, stat, hash, node.updatedAt,
          ]);
        }
      } catch {
        // a failure to record page_stat never fails a write
      }
    }
    if (guarded.adopted) this.onOutsideEdits?.([node.id]);
  }

  private async ensureFolder(volume: string): Promise<void> {
    if (this.madeFolders.has(volume)) return;
    const folder = joinPath((await this.getRoots()).wikiRoot, volume);
    if (!(await this.deps.files.exists(folder))) await this.deps.files.mkdir(folder);
    this.madeFolders.add(volume);
  }

  /** The outside-edit guard of a page write. */
  private async guardOutsideEdit(db: SqlDatabase, node: Node, row: Node | undefined, fileVolume: string, conflictPath: string): Promise<{ node: Node; adopted: boolean }> {
    if (!row) return { node, adopted: false };
    const ref: PageRef = [fileVolume, node.id];
    return this.guardWith(node, row, conflictPath, {
      pageStat: async () => (await db.select<PageStatRow & SqlRow>('SELECT id, tree_id, stat, body_hash, updated_at FROM page_stat WHERE id = $1', [node.id]))[0],
      stat: async () => (await this.statFiles([ref]))[0],
      read: async () => (await this.readTexts([ref]))[0],
    });
  }

  /** The guard's decision over what it looks up: the page's stat row, its file's stat and text. */
  private async guardWith(node: Node, row: Node, conflictPath: string, probe: GuardProbe): Promise<{ node: Node; adopted: boolean }> {
    const ps = await probe.pageStat();
    const h0 = ps && ps.body_hash && ps.updated_at === row.updatedAt ? ps.body_hash : undefined;
    const b = this.baseBody.get(node.id) ?? h0;
    if (!b) return { node, adopted: false };
    let stat: string | null | undefined;
    try {
      stat = await probe.stat();
    } catch {
      stat = undefined;
    }
    let text: string | null | undefined;
    let read = false;
    const readOnce = async () => {
      if (!read) {
        text = await probe.read();
        read = true;
      }
      const absent = text === null || text === undefined || (text === '' && !stat);
      return absent ? undefined : text!;
    };
    let f: string;
    if (h0 && ps && stat && stat === ps.stat) f = h0;
    else {
      const t = await readOnce();
      if (t === undefined) return { node, adopted: false };
      f = bodyHash(bodyOf(t));
    }
    const n = bodyHash(node.bodyMd);
    if (f === b) {
      if (n === f && node.updatedAt < row.updatedAt) return { node: { ...node, updatedAt: row.updatedAt }, adopted: false };
      return { node, adopted: false };
    }
    const current = await readOnce();
    if (current === undefined) return { node, adopted: false };
    if (n === b || n === f) {
      const later = node.updatedAt > row.updatedAt ? node.updatedAt : row.updatedAt;
      const nowIso = this.iso();
      const stamp = nowIso > later ? nowIso : this.iso(Date.parse(later) + 1);
      return { node: copyNode({ ...node, updatedAt: stamp }, bodyOf(current)), adopted: true };
    }
    await this.writeConflictCopy(conflictPath, current);
    return { node, adopted: false };
  }

  private async writeConflictCopy(pagePath: string, text: string): Promise<string> {
    const at = new Date(this.now());
    for (let k = 1; ; k++) {
      const name = conflictCopyName(pagePath, at, k);
      if (!(await this.deps.files.exists(name))) {
        await this.deps.files.writeTextFile(name, text);
        return name;
      }
    }
  }

  deleteNode(id: string): Promise<void> {
    return this.gate(id, () => this.deleteHeld(id));
  }

  private async deleteHeld(id: string): Promise<void> {
    const db = await this.db();
    const { runId } = await this.journal.pendingTarget(db, id, null);
    const row = (await db.select<{ tree_id: string }>('SELECT tree_id FROM nodes WHERE id = $1', [id]))[0];
    const volume = row?.tree_id || FIRST_VOLUME_ID;
    await db.execute('DELETE FROM edges WHERE src_id = $1 OR dst_id = $1', [id]);
    await db.execute('DELETE FROM pending_links WHERE src_id = $1', [id]);
    await db.execute('DELETE FROM quiz WHERE node_id = $1', [id]);
    await db.execute('DELETE FROM review_log WHERE node_id = $1', [id]);
    this.notify({ reviewLog: [id] });
    await db.execute('DELETE FROM node_versions WHERE node_id = $1', [id]);
    await db.execute('DELETE FROM node_translations WHERE node_id = $1', [id]);
    await db.execute('DELETE FROM annotations WHERE node_id = $1', [id]);
    await db.execute('DELETE FROM nodes WHERE id = $1', [id]);
    if (isSafeId(volume) && isSafeId(id)) {
      const path = await this.pagePath(volume, id);
      if (runId) await this.journal.oweRemoval(db, runId, path, id).catch(() => undefined);
      try {
        await this.deps.files.remove(path);
      } catch {
        /* ignored */
      }
    }
  }

  // ---- batched writes ----------------------------------------------------------------------
  /**
   * Pages and their rows in one write: the page files in one round, a few side by side, then every
   * row and the pages' stat records in one transactional script (each kind of row as one JSON
   * value, however many; the volumes first), and one `onWrite`. Pages that a
   * committed restore run still journals, that change volume or whose body was never loaded take
   * the one-page path first.
   */
  async writeBatch(batch: WriteBatch): Promise<WriteBatchResult> {
    const unsafeTree = batch.trees?.find((t) => !isSafeId(t.id));
    if (unsafeTree) throw new InvalidIdError(unsafeTree.id, '');
    const byId = new Map((batch.nodes ?? []).map((n) => [n.id, n]));
    const deletes = [...new Set(batch.deleteNodes ?? [])];
    for (const id of deletes) byId.delete(id);
    const nodes = [...byId.values()];
    const ids = [...new Set([...nodes.map((n) => n.id), ...deletes])];
    const rows: RowSet = {};
    // Each page's file text, row values and body hash depend on the page alone: they are worked
    // out while the batch waits for the work asked for before it on its pages (files written ahead),
    // and so is the page rows' part of the script, taken when the batch writes those very rows.
    let wanted = false;
    const written = (n: Node) => this.aheadTexts.get(n);
    const preparing = (async (): Promise<Prepared> => {
      const pages = await preparePages(nodes, batch.answerStored === true, written, () => wanted);
      return { pages, rows: jsonRowsPiece(NODE_STATEMENT.template, [...pages.values()].map((p) => p.values)) };
    })().catch((): Prepared => ({ pages: new Map(), rows: null }));
    const prepare = () => {
      wanted = true;
      return preparing;
    };
    try {
      return await this.holdPages(ids, () => this.writeBatchHeld(batch, nodes, deletes, rows, prepare));
    } finally {
      if (!isEmptyRowSet(rows)) this.notify(rows);
    }
  }

  private async writeBatchHeld(
    batch: WriteBatch, nodes: Node[], deletes: string[], rows: RowSet, prepare: () => Promise<Prepared>,
  ): Promise<WriteBatchResult> {
    const db = await this.db();
    const failed: WriteBatchResult['failed'] = [];
    const written: string[] = [];
    const valid: Node[] = [];
    for (const n of nodes) {
      const volume = volumeOf(n);
      if (!isSafeId(n.id) || !isSafeId(volume)) failed.push({ id: n.id, error: new InvalidIdError(volume, n.id) });
      else if (isBodyUnloaded(n) && n.bodyMd !== '') failed.push({ id: n.id, error: bodyNotLoadedError(n.id) });
      else valid.push(n);
    }
    // Each look-up is one statement over the ids as one JSON value, however many.
    const [storedRows, journaledRows] = await Promise.all([
      valid.length > 0 ? db.select(`${NODE_SELECT} WHERE id IN (SELECT value FROM json_each($1))`, [JSON.stringify(valid.map((n) => n.id))]) : [],
      valid.length + deletes.length > 0
        ? db.select<{ page_id: string }>(
          "SELECT DISTINCT s.page_id FROM restore_step s JOIN restore_run r ON r.id = s.run_id WHERE r.state = 'committed' AND s.page_id IN (SELECT value FROM json_each($1))",
          [JSON.stringify([...valid.map((n) => n.id), ...deletes])],
        )
        : [],
    ]);
    const stored = new Map(storedRows.map((r) => {
      const n = nodeFromRow(r);
      return [n.id, n] as const;
    }));
    const journaled = new Set(journaledRows.map((r) => String(r.page_id)));

    const fast: Node[] = [];
    for (const n of valid) {
      const row = stored.get(n.id);
      const notLoaded = isBodyUnloaded(n) || (this.unloaded.has(n.id) && n.bodyMd === '');
      const moving = row !== undefined && volumeOf(row) !== volumeOf(n);
      if (!notLoaded && !moving && !journaled.has(n.id)) {
        fast.push(n);
        continue;
      }
      try {
        await this.writeNode(n);
        written.push(n.id);
      } catch (error) {
        failed.push({ id: n.id, error });
      }
    }
    rows.nodes = written;

    for (const volume of new Set(fast.map(volumeOf))) await this.ensureFolder(volume);
    const guarded = await this.guardMany(db, fast, stored);
    const done: { node: Node; adopted: boolean; at: number }[] = [];
    for (const { node } of guarded) {
      this.unloaded.delete(node.id);
      this.known.add(node.id);
    }
    // (an adopted page is another record than the one given)
    const prepared = await prepare();
    const prep = guarded.map((g) => prepared.pages.get(g.node) ?? preparePage(g.node, batch.answerStored === true));
    // A file written ahead with the very text is taken as it is.
    const early = guarded.map((g, i) => this.writtenAhead(g.node, stored, prep[i]!.text));
    const texts = guarded.map((_, i) => early[i]?.text ?? prep[i]!.text);
    for (const n of [...nodes, ...deletes.map((id) => ({ id }))]) this.ahead.delete(n.id);
    const toWrite = guarded.flatMap((_, i) => (early[i] ? [] : [i]));
    // The files are written on the native side's workers; meanwhile the rows are worked out here.
    const writing = this.writePageFiles(toWrite.map((i) => guarded[i]!.node), toWrite.map((i) => texts[i]!)).then((answers) => {
      const all: (unknown | null)[] = new Array(guarded.length).fill(null);
      toWrite.forEach((i, k) => (all[i] = answers[k]));
      return all;
    });
    const values = prep.map((p) => p.values);
    const hashes = prep.map((p) => p.hash);
    const asRead = batch.answerStored ? prep.map((p) => p.asRead) : undefined;
    const errors = await writing;
    guarded.forEach((g, i) => {
      const error = errors[i];
      if (error !== null) {
        this.onPageWriteFailed?.(copyNode(g.node), error);
        failed.push({ id: g.node.id, error });
        return;
      }
      done.push({ ...g, at: i });
    });
    // A file written ahead keeps the stat it had then: a change made to it since reads as an
    // outside edit at the next look, as after any write.
    const fresh = done.filter((g) => !early[g.at]);
    let freshStats: (string | null)[] = [];
    try {
      freshStats = await this.statFiles(fresh.map((g) => [volumeOf(g.node), g.node.id]));
    } catch {
      // a failure to record page_stat never fails a write
    }
    const statOf = new Map(fresh.map((g, k) => [g.at, freshStats[k] ?? null]));
    const stats = done.map((g) => early[g.at]?.stat ?? statOf.get(g.at) ?? null);
    for (const g of done) this.onPageWritten?.(g.node.id);

    const rest = withoutPages(batch, new Set(failed.map((f) => f.id)));
    const gone = new Set(deletes);
    const quizSets = (rest.quizSets ?? []).filter((x) => !gone.has(x.nodeId));
    const now = this.iso();
    const script = new ScriptBatch().add('BEGIN IMMEDIATE');
    // The volumes raise their change marks as `upsertTree` does, synced or not.
    const trees = batch.trees ?? [];
    script.addRows(TREE_STATEMENT.template, trees.map(treeValues));
    if (batch.synced) script.add(SUSPEND_MARKS);
    script.addJsonRowsFrom(NODE_STATEMENT.template, done.map((g) => values[g.at]!), prepared.rows);
    if (quizSets.length > 0) {
      script.add('DELETE FROM quiz WHERE node_id IN (SELECT value FROM json_each($1))', [JSON.stringify(quizSets.map((x) => x.nodeId))]);
      script.addJsonRows(QUIZ_STATEMENT.template, quizSets.flatMap((x) => x.quizzes.map((q) => quizValues({ ...q, nodeId: q.nodeId || x.nodeId }, now))));
    }
    for (const source of rest.sources ?? []) script.add(SOURCE_NUMBERED, sourceValues(source));
    const versions = rest.versions ?? [];
    if (versions.length > 0) {
      script.addJsonRows(VERSION_TEMPLATE, versions.map((v) => [v.id, v.nodeId, v.title, v.summary, v.bodyMd, v.createdAt, v.source ?? null, v.intent ?? null]));
      script.add(
        `DELETE FROM node_versions WHERE id IN (SELECT id FROM (SELECT id, ROW_NUMBER() OVER (PARTITION BY node_id ORDER BY created_at DESC) AS k FROM node_versions WHERE node_id IN (SELECT value FROM json_each($1))) WHERE k > ${VERSIONS_KEPT})`,
        [JSON.stringify([...new Set(versions.map((v) => v.nodeId))])],
      );
    }
    script.addJsonRows(TRANSLATION_STATEMENT.template, (rest.translations ?? []).map(translationValues));
    script.addJsonRows(ANNOTATION_STATEMENT.template, (rest.annotations ?? []).map(annotationValues));
    script.addJsonRows(TOMBSTONE_TEMPLATE, (rest.tombstones ?? []).map((t) => [t.id, t.kind, t.deletedAt]));
    script.addJsonRows(PAGE_STAT_TEMPLATE, done.flatMap((g, i) => {
      const stat = stats[i];
      return stat ? [[g.node.id, volumeOf(g.node), stat, hashes[g.at]!, g.node.updatedAt]] : [];
    }));
    const plainDeletes = deletes.filter((id) => !journaled.has(id));
    const deletedFiles: PageRef[] = [];
    if (plainDeletes.length > 0) {
      const volumes = await selectByIds<{ id: string; tree_id: string }>(db, plainDeletes, (l) => `SELECT id, tree_id FROM nodes WHERE id IN (${l})`);
      for (const r of volumes) deletedFiles.push([r.tree_id || FIRST_VOLUME_ID, String(r.id)]);
      const list = [JSON.stringify(plainDeletes)];
      const inList = 'IN (SELECT value FROM json_each($1))';
      script.add(`DELETE FROM edges WHERE src_id ${inList} OR dst_id ${inList}`, list);
      script.add(`DELETE FROM pending_links WHERE src_id ${inList}`, list);
      for (const table of ['quiz', 'review_log', 'node_versions', 'node_translations', 'annotations']) script.add(`DELETE FROM ${table} WHERE node_id ${inList}`, list);
      script.add(`DELETE FROM nodes WHERE id ${inList}`, list);
    }
    if (batch.synced) script.add(RESUME_MARKS);
    script.add('COMMIT');
    if (script.statements.length > (batch.synced ? 4 : 2)) await executeScript(db, script, this.log);
    if (trees.length > 0) rows.trees = true;

    const asStored = asRead ? done.flatMap((g) => asRead[g.at] ?? []) : undefined;
    for (const g of done) if (!g.adopted) this.baseBody.set(g.node.id, hashes[g.at]!);
    rows.nodes = [...written, ...done.map((g) => g.node.id), ...deletes];
    if (quizSets.length > 0) rows.quizzes = quizSets.map((x) => x.nodeId);
    if (rest.translations?.length) rows.translations = rest.translations.map((t) => t.id);
    if (rest.annotations?.length) rows.annotations = rest.annotations.map((a) => a.id);
    if (deletes.length > 0) rows.reviewLog = deletes;
    await inPool(deletedFiles.filter(([v, id]) => isSafeId(v) && isSafeId(id)), FILE_LANES, async ([v, id]) => {
      await this.deps.files.remove(await this.pagePath(v, id)).catch(() => undefined);
    });
    for (const id of deletes.filter((x) => journaled.has(x))) await this.deleteHeld(id);
    const adopted = done.filter((g) => g.adopted).map((g) => g.node.id);
    if (adopted.length > 0) this.onOutsideEdits?.(adopted);
    return asStored ? { failed, stored: asStored } : { failed };
  }

  async writePagesAhead(nodes: Node[]): Promise<void> {
    const byId = new Map(nodes.filter((n) => isSafeId(n.id) && isSafeId(volumeOf(n)) && !isBodyUnloaded(n)).map((n) => [n.id, n]));
    if (byId.size === 0) return;
    const ids = [...byId.keys()];
    // The write marks of this hold, raised as it is asked for: a batch asked for meanwhile raises them once more.
    let marks = new Map<string, number>();
    const held = this.holdPages(ids, async () => {
      const db = await this.db();
      const list = [JSON.stringify(ids)];
      // A page that has a row, or whose file a committed restore run still journals, is written by its batch alone.
      const [rows, journaled] = await Promise.all([
        db.select<{ id: string }>('SELECT id FROM nodes WHERE id IN (SELECT value FROM json_each($1))', list),
        db.select<{ page_id: string }>(
          "SELECT DISTINCT s.page_id FROM restore_step s JOIN restore_run r ON r.id = s.run_id WHERE r.state = 'committed' AND s.page_id IN (SELECT value FROM json_each($1))",
          list,
        ),
      ]);
      const taken = new Set([...rows.map((r) => String(r.id)), ...journaled.map((r) => String(r.page_id))]);
      const pages = [...byId.values()].filter((n) => !taken.has(n.id) && !this.unloaded.has(n.id));
      if (pages.length === 0) return;
      for (const volume of new Set(pages.map(volumeOf))) await this.ensureFolder(volume);
      const texts = pages.map((n) => {
        const text = pageFileText(n);
        this.aheadTexts.set(n, text);
        return text;
      });
      const errors = await this.writePageFiles(pages, texts);
      const written = pages.flatMap((node, i) => (errors[i] === null ? [{ node, text: texts[i]! }] : []));
      const stats = await this.statFiles(written.map((w): PageRef => [volumeOf(w.node), w.node.id]));
      written.forEach((w, i) => {
        const stat = stats[i];
        if (stat) this.ahead.set(w.node.id, { volume: volumeOf(w.node), node: w.node, text: w.text, stat, mark: marks.get(w.node.id)! });
      });
    });
    marks = new Map(ids.map((id) => [id, this.writeMark(id)]));
    await held;
  }

  async dropPagesAhead(): Promise<void> {
    const left = [...this.ahead.entries()];
    this.ahead.clear();
    if (left.length === 0) return;
    await this.holdPages(left.map(([id]) => id), async () => {
      const db = await this.db();
      const rows = await db.select<{ id: string }>('SELECT id FROM nodes WHERE id IN (SELECT value FROM json_each($1))', [JSON.stringify(left.map(([id]) => id))]);
      const held = new Set(rows.map((r) => String(r.id)));
      const rowless = left.filter(([id]) => !held.has(id));
      // Only a file still as it was written goes.
      const stats = await this.statFiles(rowless.map(([id, a]): PageRef => [a.volume, id]));
      await inPool(rowless.filter(([, a], i) => stats[i] === a.stat), FILE_LANES, async ([id, a]) => {
        await this.deps.files.remove(await this.pagePath(a.volume, id)).catch(() => undefined);
      });
    });
  }

  /** The file written ahead for this page text, when nothing has touched the page since. */
  private writtenAhead(node: Node, stored: ReadonlyMap<string, Node>, text: string): { text: string; stat: string } | undefined {
    const a = this.ahead.get(node.id);
    // The batch holding the page raised its write mark once since the write ahead.
    if (!a || stored.has(node.id) || a.volume !== volumeOf(node) || this.writeMark(node.id) !== a.mark + 1) return undefined;
    return a.node === node || a.text === text ? a : undefined;
  }

  /**
   * The page files of many pages: through the many-page write (one flush of the disk per call,
   * the calls side by side) when the vault offers it and the batch is large, else a few single writes side by side. The
   * error per page, or null.
   */
  private async writePageFiles(nodes: Node[], texts: string[]): Promise<(unknown | null)[]> {
    const many = this.deps.pages.writeWikiPages?.bind(this.deps.pages);
    const out: (unknown | null)[] = new Array(nodes.length).fill(null);
    if (!many || nodes.length < MANY_WRITE_FROM) {
      await inPool(nodes.map((n, i) => [n, i] as const), FILE_LANES, async ([node, i]) => {
        try {
          await this.deps.pages.writeWikiPage(volumeOf(node), node.id, texts[i]!);
        } catch (error) {
          out[i] = error;
        }
      });
      return out;
    }
    // The calls go side by side: the native side writes them on its workers, and calls that wait
    // for the disk at the same time share its flushes.
    const starts = Array.from({ length: Math.ceil(nodes.length / PAGE_CALL_LIMIT) }, (_, c) => c * PAGE_CALL_LIMIT);
    await Promise.all(starts.map(async (at) => {
      const chunk = nodes.slice(at, at + PAGE_CALL_LIMIT);
      try {
        const answers = await many(chunk.map((n): PageRef => [volumeOf(n), n.id]), texts.slice(at, at + PAGE_CALL_LIMIT));
        answers.forEach((a, i) => {
          if (a !== null) out[at + i] = new Error(a);
        });
      } catch (e) {
        const error = e instanceof Error ? e : new Error(String(e));
        for (let i = 0; i < chunk.length; i++) out[at + i] = error;
      }
    }));
    return out;
  }

  /** The outside-edit guard over many pages, with its look-ups made for all of them at once. */
  private async guardMany(db: SqlDatabase, pages: Node[], stored: ReadonlyMap<string, Node>): Promise<{ node: Node; adopted: boolean }[]> {
    const existing = pages.filter((n) => stored.has(n.id));
    if (existing.length === 0) return pages.map((node) => ({ node, adopted: false }));
    const refs = existing.map((n): PageRef => [volumeOf(n), n.id]);
    // The stat records and the files' stats are looked up side by side.
    const [statRows, list] = await Promise.all([
      selectByIds<PageStatRow & SqlRow>(db, existing.map((n) => n.id), (l) => `SELECT id, tree_id, stat, body_hash, updated_at FROM page_stat WHERE id IN (${l})`),
      this.statFiles(refs).catch(() => undefined),
    ]);
    const pageStats = new Map(statRows.map((r) => [String(r.id), r]));
    const stats = list ? new Map(existing.map((n, i) => [n.id, list[i] ?? null])) : undefined;
    // Read at once the pages whose stat row does not vouch for the file; others only if asked.
    const unvouched = existing.filter((n) => {
      const ps = pageStats.get(n.id);
      return !(ps && ps.body_hash && ps.updated_at === stored.get(n.id)!.updatedAt && stats?.get(n.id) && stats.get(n.id) === ps.stat);
    });
    const texts = new Map<string, string | null | undefined>();
    if (unvouched.length > 0) {
      const read = await this.readTexts(unvouched.map((n) => [volumeOf(n), n.id]));
      unvouched.forEach((n, i) => texts.set(n.id, read[i]));
    }
    const { wikiRoot } = await this.getRoots();
    const out: { node: Node; adopted: boolean }[] = [];
    for (const node of pages) {
      const row = stored.get(node.id);
      if (!row) {
        out.push({ node, adopted: false });
        continue;
      }
      const volume = volumeOf(node);
      out.push(await this.guardWith(node, row, joinPath(wikiRoot, volume, `${node.id}.md`), {
        pageStat: async () => pageStats.get(node.id),
        stat: async () => {
          if (!stats) throw new Error('stat failed');
          return stats.get(node.id);
        },
        read: async () => (texts.has(node.id) ? texts.get(node.id) : (await this.readTexts([[volume, node.id]]))[0]),
      }));
    }
    return out;
  }

  // ---- restore runs and backup copies (restore.ts) -----------------------------------------
  replaceKnowledgeBase(kb: KnowledgeBaseExport): Promise<void> {
    return this.journal.replaceKnowledgeBase(kb);
  }
  settleRuns(): Promise<void> {
    return this.journal.settleRuns();
  }
  finishRun(runId: string): Promise<string[]> {
    return this.journal.finishRun(runId);
  }
  stillWaiting(files: string[]): Promise<string[]> {
    return this.journal.stillWaiting(files);
  }
  archiveKnowledgeBase(name: string, exportText: string): Promise<string> {
    return this.journal.archiveKnowledgeBase(name, exportText);
  }

  // ---- outside edits ----------------------------------------------------------------------
  markExternalEdits(volumeId?: string): Promise<number> {
    const run = this.lookQueue.then(() => this.lookForOutsideEdits(volumeId));
    this.lookQueue = run.catch(() => undefined);
    return run;
  }

  private async lookForOutsideEdits(volumeId?: string): Promise<number> {
    const db = await this.db();
    const inVolume = (column: string) => (volumeId === FIRST_VOLUME_ID ? `(${column} = $1 OR ${column} = '')` : `${column} = $1`);
    const args = volumeId === undefined ? [] : [volumeId];
    // The pages with the stat each one's record holds (a record of the volume looked at, with a
    // body hash); a page whose file still has that stat is settled. The records of the others are
    // read again after the stat, and only those decide.
    const rows = await db.select<{ id: string; tree_id: string; updated_at: string; stat: string | null }>(
      'SELECT n.id, n.tree_id, n.updated_at, s.stat FROM nodes n LEFT JOIN page_stat s ON s.id = n.id AND s.body_hash IS NOT NULL'
      + (volumeId === undefined ? '' : ` AND ${inVolume('s.tree_id')} WHERE ${inVolume('n.tree_id')}`),
      args,
    );
    if (rows.length === 0) return 0;
    const pages = rows.map((p) => ({ id: p.id, tree_id: p.tree_id || FIRST_VOLUME_ID, updated_at: p.updated_at }));
    const stats = await this.statFiles(pages.map((p) => [p.tree_id, p.id]));
    const unsettled = pages.flatMap((page, i) => {
      const stat = stats[i] ?? null;
      return stat === null || stat !== rows[i]!.stat ? [{ page, stat }] : [];
    });
    if (unsettled.length === 0) return 0;
    const recorded = new Map<string, PageStatRow>();
    const kept = (r: PageStatRow) => volumeId === undefined || r.tree_id === volumeId || (volumeId === FIRST_VOLUME_ID && r.tree_id === '');
    for (const r of await selectInList<PageStatRow & SqlRow>(db, unsettled.map((u) => u.page.id), 'SELECT id, tree_id, stat, body_hash, updated_at FROM page_stat WHERE id')) {
      if (kept(r)) recorded.set(r.id, r);
    }
    const changed: typeof pages = [];
    const toRead: { page: (typeof pages)[number]; stat: string }[] = [];
    for (const { page: p, stat } of unsettled) {
      const rec = recorded.get(p.id);
      if (stat === null || !rec || rec.stat !== stat) changed.push(p);
      if (stat !== null && (!rec || rec.stat !== stat || rec.body_hash === null)) toRead.push({ page: p, stat });
    }
    if (changed.length === 0 && toRead.length === 0) return 0;
    const texts = await this.readTexts(toRead.map((x) => [x.page.tree_id, x.page.id]));
    const statRows: (string | null)[][] = [];
    const adoptions: { id: string; volume: string; stat: string; hash: string; old: string; t: string }[] = [];
    const unchanged = new Set<string>();
    toRead.forEach(({ page, stat }, i) => {
      const text = texts[i];
      if (text === null || text === undefined || (text === '' && stat === '')) {
        statRows.push([page.id, page.tree_id, stat, null, null]);
        return;
      }
      const hash = bodyHash(bodyOf(text));
      const rec = recorded.get(page.id);
      if (rec && rec.body_hash && rec.body_hash !== hash && rec.updated_at === page.updated_at) {
        const nowIso = this.iso();
        const t = nowIso > page.updated_at ? nowIso : this.iso(Date.parse(page.updated_at) + 1);
        adoptions.push({ id: page.id, volume: page.tree_id, stat, hash, old: page.updated_at, t });
        return;
      }
      statRows.push([page.id, page.tree_id, stat, hash, page.updated_at]);
      if (rec && rec.body_hash === hash) unchanged.add(page.id);
    });
    const batch = new ScriptBatch().add('BEGIN IMMEDIATE');
    const marks: SyncMarkKey[] = changed.filter((p) => !unchanged.has(p.id)).map((p) => ({ kind: 'n', treeId: p.tree_id, nodeId: p.id }));
    addExplicitMarks(batch, marks);
    batch.addJsonRows(PAGE_STAT_TEMPLATE, statRows);
    for (const a of adoptions) {
      batch.add('UPDATE nodes SET updated_at = $2 WHERE id = $1 AND updated_at = $3', [a.id, a.t, a.old]);
      batch.add('INSERT OR REPLACE INTO page_stat (id, tree_id, stat, body_hash, updated_at) SELECT $1, $2, $3, $4, $5 WHERE changes() = 1', [a.id, a.volume, a.stat, a.hash, a.t]);
    }
    batch.add('COMMIT');
    await executeScript(db, batch, this.log);
    if (adoptions.length > 0) this.onOutsideEdits?.(adoptions.map((a) => a.id));
    return changed.length;
  }

  // ---- row operations ---------------------------------------------------------------------
  async loadEdges(): Promise<Edge[]> {
    const db = await this.db();
    return (await db.select('SELECT src_id, dst_id, type FROM edges')).map((r) => ({ srcId: String(r.src_id), dstId: String(r.dst_id), type: String(r.type) }));
  }
  async loadQuizzes(): Promise<Quiz[]> {
    return (await (await this.db()).select('SELECT * FROM quiz ORDER BY id')).map(quizFromRow);
  }
  async loadTranslations(): Promise<Translation[]> {
    return (await (await this.db()).select('SELECT * FROM node_translations ORDER BY id')).map(translationFromRow);
  }
  async loadAnnotations(): Promise<Annotation[]> {
    return (await (await this.db()).select('SELECT * FROM annotations ORDER BY id')).map(annotationFromRow);
  }
  async loadSources(): Promise<Source[]> {
    return (await (await this.db()).select('SELECT * FROM sources ORDER BY id')).map(sourceFromRow);
  }
  async loadTrees(): Promise<Tree[]> {
    return (await (await this.db()).select('SELECT * FROM trees ORDER BY id')).map(treeFromRow);
  }

  async loadRowsById(req: RowsByIdRequest): Promise<RowsById> {
    const db = await this.db();
    const byId = <T extends { id: string }>(l: T[]) => l.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    const [nodes, quizzes, translations, annotations] = await Promise.all([
      selectInList(db, req.nodes, `${NODE_SELECT} WHERE id`),
      selectInList(db, req.quizNodes, 'SELECT * FROM quiz WHERE node_id'),
      selectInList(db, req.translations, 'SELECT * FROM node_translations WHERE id'),
      selectInList(db, req.annotations, 'SELECT * FROM annotations WHERE id'),
    ]);
    return {
      nodes: byId(nodes.map((r) => this.indexEntry(nodeFromRow(r)))),
      quizzes: byId(quizzes.map(quizFromRow)),
      translations: byId(translations.map(translationFromRow)),
      annotations: byId(annotations.map(annotationFromRow)),
    };
  }

  async loadNodeRecords(ids: string[]): Promise<NodeRecords> {
    if (ids.length === 0) return { quizzes: [], translations: [], annotations: [] };
    const r = await this.loadRowsByNode(await this.db(), ids);
    return { quizzes: r.quizzes, translations: r.translations, annotations: r.annotations };
  }

  private async loadRowsByNode(db: SqlDatabase, ids: string[]) {
    const byId = <T extends { id: string }>(l: T[]) => l.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    const [q, t, a] = await Promise.all([
      selectInList(db, ids, 'SELECT * FROM quiz WHERE node_id'),
      selectInList(db, ids, 'SELECT * FROM node_translations WHERE node_id'),
      selectInList(db, ids, 'SELECT * FROM annotations WHERE node_id'),
    ]);
    return { quizzes: byId(q.map(quizFromRow)), translations: byId(t.map(translationFromRow)), annotations: byId(a.map(annotationFromRow)) };
  }

  /** The delete and the inserts run as one transactional script. */
  async replaceNodeQuizzes(nodeId: string, quizzes: Quiz[]): Promise<void> {
    const db = await this.db();
    const now = this.iso();
    const batch = new ScriptBatch().add('BEGIN IMMEDIATE').add('DELETE FROM quiz WHERE node_id = $1', [nodeId]);
    batch.addRows(QUIZ_STATEMENT.template, quizzes.map((q) => quizValues({ ...q, nodeId: q.nodeId || nodeId }, now)));
    batch.add('COMMIT');
    await executeScript(db, batch, this.log);
    this.notify({ quizzes: [nodeId] });
  }

  async upsertTranslation(t: Translation) {
    await (await this.db()).execute(TRANSLATION_STATEMENT.numbered, translationValues(t));
    this.notify({ translations: [t.id] });
  }
  async deleteTranslation(id: string) {
    await (await this.db()).execute('DELETE FROM node_translations WHERE id = $1', [id]);
    this.notify({ translations: [id] });
  }
  async upsertAnnotation(a: Annotation) {
    await (await this.db()).execute(ANNOTATION_STATEMENT.numbered, annotationValues(a));
    this.notify({ annotations: [a.id] });
  }
  async deleteAnnotation(id: string) {
    await (await this.db()).execute('DELETE FROM annotations WHERE id = $1', [id]);
    this.notify({ annotations: [id] });
  }

  async loadReviewLog(): Promise<ReviewEntry[]> {
    return (await (await this.db()).select('SELECT node_id, quiz_id, reviewed_at, correct FROM review_log ORDER BY id')).map(reviewFromRow);
  }
  async loadReviewLogFor(ids: string[]): Promise<ReviewEntry[]> {
    const rows = await selectInList(await this.db(), ids, 'SELECT id, node_id, quiz_id, reviewed_at, correct FROM review_log WHERE node_id');
    return rows.sort((a, b) => Number(a.id) - Number(b.id)).map(reviewFromRow);
  }
  async appendReviewLog(e: ReviewEntry) {
    await (await this.db()).execute('INSERT INTO review_log (node_id, quiz_id, reviewed_at, correct) VALUES ($1, $2, $3, $4)', [e.nodeId, e.quizId, e.reviewedAt, e.correct ? 1 : 0]);
    this.notify({ reviewLog: [e.nodeId] });
  }
  async deleteReviewLogForQuiz(quizId: string) {
    const db = await this.db();
    const pages = this.onWrite ? (await db.select<{ node_id: string }>('SELECT DISTINCT node_id FROM review_log WHERE quiz_id = $1', [quizId])).map((r) => r.node_id) : [];
    await db.execute('DELETE FROM review_log WHERE quiz_id = $1', [quizId]);
    if (pages.length > 0) this.notify({ reviewLog: pages });
  }
  async deleteReviewLogForNode(nodeId: string) {
    await (await this.db()).execute('DELETE FROM review_log WHERE node_id = $1', [nodeId]);
    this.notify({ reviewLog: [nodeId] });
  }

  async upsertTree(t: Tree) {
    if (!isSafeId(t.id)) throw new InvalidIdError(t.id, '');
    await (await this.db()).execute(TREE_STATEMENT.numbered, treeValues(t));
    this.notify({ trees: true });
  }
  async deleteTree(id: string) {
    await (await this.db()).execute('DELETE FROM trees WHERE id = $1', [id]);
    this.notify({ trees: true });
    this.madeFolders.delete(id);
    if (isSafeId(id)) {
      try {
        await this.deps.files.remove(joinPath((await this.getRoots()).wikiRoot, id));
      } catch {
        /* a folder that is not empty stays */
      }
    }
  }

  async upsertSource(s: Source) {
    await (await this.db()).execute(SOURCE_NUMBERED, sourceValues(s));
  }
  async deleteSource(id: string) {
    const db = await this.db();
    const row = (await db.select<{ summary_md_path: string }>('SELECT summary_md_path FROM sources WHERE id = $1', [id]))[0];
    await db.execute('DELETE FROM sources WHERE id = $1', [id]);
    const p = row?.summary_md_path ?? '';
    if (p.endsWith('.md')) {
      const abs = p.startsWith('/') || /^[A-Za-z]:[\\/]/.test(p) ? p : joinPath((await this.getRoots()).sourcesRoot, p);
      await this.deps.files.remove(abs).catch(() => undefined);
    }
  }

  async loadTombstones(): Promise<Tombstone[]> {
    return (await (await this.db()).select('SELECT id, kind, deleted_at FROM tombstones')).map(tombstoneFromRow);
  }
  async putTombstone(t: Tombstone) {
    await (await this.db()).execute('INSERT OR REPLACE INTO tombstones (id, kind, deleted_at) VALUES ($1, $2, $3)', [t.id, t.kind, t.deletedAt]);
  }
  async clearTombstones() {
    await (await this.db()).execute('DELETE FROM tombstones');
  }
  async deleteTombstones(keys: { kind: string; id: string }[]) {
    const db = await this.db();
    for (const k of keys) await db.execute('DELETE FROM tombstones WHERE kind = $1 AND id = $2', [k.kind, k.id]);
  }

  async addNodeVersion(v: NodeVersion) {
    const db = await this.db();
    await db.execute('INSERT OR REPLACE INTO node_versions (id, node_id, title, summary, body_md, created_at, source, intent) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)', [
      v.id, v.nodeId, v.title, v.summary, v.bodyMd, v.createdAt, v.source ?? null, v.intent ?? null,
    ]);
    await db.execute('DELETE FROM node_versions WHERE node_id = $1 AND id NOT IN (SELECT id FROM node_versions WHERE node_id = $1 ORDER BY created_at DESC LIMIT 10)', [v.nodeId]);
  }
  async listNodeVersions(nodeId: string): Promise<NodeVersion[]> {
    return (await (await this.db()).select('SELECT * FROM node_versions WHERE node_id = $1 ORDER BY created_at DESC LIMIT 10', [nodeId])).map(versionFromRow);
  }
  async deleteNodeVersionsForNode(nodeId: string) {
    await (await this.db()).execute('DELETE FROM node_versions WHERE node_id = $1', [nodeId]);
  }

  async putActionLog(e: ActionLogEntry) {
    const db = await this.db();
    await db.execute(
      'INSERT OR REPLACE INTO action_log (id, volume_id, at, source, intent, envelope_type, inverses_json, kind, item, applied, items, held_pages) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)',
      actionLogValues(e),
    );
    await db.execute('DELETE FROM action_log WHERE volume_id = $1 AND id NOT IN (SELECT id FROM action_log WHERE volume_id = $1 ORDER BY at DESC, id DESC LIMIT 100)', [e.volumeId]);
  }
  async listActionLog(volumeId: string): Promise<ActionLogEntry[]> {
    return (await (await this.db()).select('SELECT * FROM action_log WHERE volume_id = $1 ORDER BY at DESC, id DESC', [volumeId])).map(actionLogFromRow);
  }
  async deleteActionLog(id: string) {
    await (await this.db()).execute('DELETE FROM action_log WHERE id = $1', [id]);
  }

  private async history<T>(kind: string): Promise<T[]> {
    const rows = await (await this.db()).select<{ json: string }>('SELECT json FROM internalize_history WHERE kind = $1 ORDER BY id', [kind]);
    return rows.map((r) => parseJson(r.json)).filter((v): v is T => !!v && typeof v === 'object');
  }
  loadDailyStats() {
    return this.history<DailyStat>('dailyStat');
  }
  loadInternalizedEvents() {
    return this.history<InternalizedEvent>('event');
  }
  async upsertDailyStat(s: DailyStat) {
    await (await this.db()).execute(
      "INSERT INTO internalize_history (id, kind, json) VALUES ($1, 'dailyStat', $2) ON CONFLICT(kind, id) DO UPDATE SET json = excluded.json",
      [s.id, JSON.stringify(s)],
    );
  }
  async putInternalizedEvents(events: InternalizedEvent[]) {
    const db = await this.db();
    for (const e of events) {
      await db.execute("INSERT INTO internalize_history (id, kind, json) VALUES ($1, 'event', $2) ON CONFLICT(kind, id) DO UPDATE SET json = excluded.json", [e.id, JSON.stringify(e)]);
    }
  }
  async deleteInternalizedEvents(ids: string[]) {
    const db = await this.db();
    for (const id of ids) await db.execute("DELETE FROM internalize_history WHERE kind = 'event' AND id = $1", [id]);
  }
  async clearInternalizeHistory() {
    await (await this.db()).execute('DELETE FROM internalize_history');
  }

  // ---- agent inbox (the agents' records) ---------------------------------------------------
  async loadAgentInbox(): Promise<AgentInboxRow[]> {
    const rows = await (await this.db()).select('SELECT id, source, created_at, payload, status FROM agent_inbox ORDER BY created_at, id');
    const out: AgentInboxRow[] = [];
    for (const r of rows) {
      const payload = parseJson(r.payload);
      if (payload === undefined) continue;
      out.push({ id: String(r.id), source: String(r.source), createdAt: String(r.created_at), payload, status: String(r.status) });
    }
    return out;
  }
  async putAgentInbox(item: AgentInboxRow) {
    await (await this.db()).execute('INSERT OR REPLACE INTO agent_inbox (id, source, created_at, payload, status) VALUES ($1, $2, $3, $4, $5)', [
      item.id, item.source, item.createdAt, JSON.stringify(item.payload), item.status ?? 'pending',
    ]);
    this.notify({ agentInbox: true });
  }
  /** null payload: status "superseded"; a payload replaces the stored one; both only while pending. */
  async retirePendingAgentInbox(id: string, payload: unknown | null): Promise<boolean> {
    const db = await this.db();
    const r = payload === null
      ? await db.execute("UPDATE agent_inbox SET status = 'superseded' WHERE id = $1 AND status = 'pending'", [id])
      : await db.execute("UPDATE agent_inbox SET payload = $2 WHERE id = $1 AND status = 'pending'", [id, JSON.stringify(payload)]);
    const changed = r.rowsAffected === 1;
    if (changed) this.notify({ agentInbox: true });
    return changed;
  }
  async pruneAgentInbox(before: string): Promise<number> {
    const r = await (await this.db()).execute(
      "DELETE FROM agent_inbox WHERE status <> 'pending' AND created_at < $1 AND NOT EXISTS (SELECT 1 FROM action_log WHERE (json_valid(item) AND json_extract(item, '$.id') = agent_inbox.id) OR (json_valid(items) AND EXISTS (SELECT 1 FROM json_each(action_log.items) WHERE json_extract(value, '$.id') = agent_inbox.id)))",
      [before],
    );
    return r.rowsAffected;
  }
  async setAgentInboxStatus(id: string, status: string, reopened = false) {
    await (await this.db()).execute('UPDATE agent_inbox SET status = $2 WHERE id = $1', [id, status]);
    this.notify(reopened ? { agentInbox: true, agentInboxReopened: [id] } : { agentInbox: true });
  }

  // ---- sync -------------------------------------------------------------------------------
  async loadSyncMarks(after?: number) {
    return loadSyncMarks(await this.db(), after);
  }
  async loadSyncWatermark() {
    return loadSyncWatermark(await this.db());
  }
  async markSyncPushed(seq: number) {
    await markSyncPushed(await this.db(), seq);
  }
  async markSync(marks: SyncMarkKey[]) {
    await markSync(await this.db(), marks, this.log);
  }

  async exportSyncRows(req: SyncRowsRequest): Promise<SyncRows> {
    const db = await this.db();
    // The whole copy's records are read while the pages and their files are.
    const allRecords = 'all' in req
      ? Promise.all([
        db.select('SELECT * FROM quiz ORDER BY id'),
        db.select('SELECT * FROM node_translations ORDER BY id'),
        db.select('SELECT * FROM annotations ORDER BY id'),
        db.select('SELECT id, node_id, quiz_id, reviewed_at, correct FROM review_log ORDER BY id'),
      ])
      : null;
    allRecords?.catch(() => undefined);
    let nodes: Node[];
    let texts: (string | null)[] | undefined;
    if ('all' in req) {
      // The page files are read from the index while the whole rows are; a page the rows hold in
      // another volume or that the index lacked is read after.
      const index = await db.select<{ id: string; tree_id: string }>('SELECT id, tree_id FROM nodes');
      const refs = index.map((r): PageRef => [volumeOf({ treeId: String(r.tree_id ?? '') }), String(r.id)]);
      const early = this.readTexts(refs);
      early.catch(() => undefined);
      nodes = (await db.select(`${NODE_SELECT} ORDER BY id`)).map(nodeFromRow);
      const read = await early;
      const found = new Map(refs.map(([v, id], i) => [id, { v, text: read[i] ?? null }]));
      const all = nodes;
      const missing = all.flatMap((n, i) => (found.get(n.id)?.v === volumeOf(n) ? [] : [i]));
      const again = missing.length > 0 ? await this.readTexts(missing.map((i): PageRef => [volumeOf(all[i]!), all[i]!.id])) : [];
      const late = new Map(missing.map((i, k) => [i, again[k] ?? null]));
      texts = all.map((n, i) => (late.has(i) ? late.get(i)! : found.get(n.id)!.text));
    } else {
      nodes = [];
      for (const v of req.volumes) {
        const where = v.treeId === FIRST_VOLUME_ID ? "tree_id = $1 OR tree_id = ''" : 'tree_id = $1';
        const shards = new Set(v.shards);
        // Every shard: the volume's rows at once.
        let every = true;
        for (let k = 0; k < PAGE_SHARDS; k++) every &&= shards.has(k);
        if (every) {
          nodes.push(...(await db.select(`${NODE_SELECT} WHERE ${where} ORDER BY id`, [v.treeId])).map(nodeFromRow));
          continue;
        }
        // Else the volume's ids first: only the rows of the wanted shards are read whole.
        const ids = (await db.select<{ id: string }>(`SELECT id FROM nodes WHERE ${where}`, [v.treeId])).map((r) => String(r.id)).filter((id) => shards.has(pageShard(id)));
        if (ids.length === 0) continue;
        nodes.push(...(await db.select(`${NODE_SELECT} WHERE id IN (SELECT value FROM json_each($1)) ORDER BY id`, [JSON.stringify(ids)])).map(nodeFromRow));
      }
    }
    texts ??= await this.readTexts(nodes.map((n) => [volumeOf(n), n.id]));
    // The rows were just read: each record takes its body in place.
    const withBodies = nodes.map((n, i) => {
      const t = texts![i];
      if (t === null || t === undefined) throw pageUnreadableError(n.id);
      n.bodyMd = bodyOf(t);
      return n;
    });
    const ids = nodes.map((n) => n.id);
    let recs: NodeRecords;
    let review: SqlRow[];
    if ('all' in req) {
      const [q, t, a, r] = await allRecords!;
      recs = { quizzes: q.map(quizFromRow), translations: t.map(translationFromRow), annotations: a.map(annotationFromRow) };
      review = r;
    } else {
      // The records of the pages read, with the ids as one JSON parameter.
      const idList = JSON.stringify(ids);
      const ofPages = (t: string, columns = '*') => db.select(`SELECT ${columns} FROM ${t} WHERE node_id IN (SELECT value FROM json_each($1))`, [idList]);
      const byId = <T extends { id: string }>(l: T[]) => l.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
      const [q, t, a, r] = ids.length === 0 ? [[], [], [], []] : await Promise.all([
        ofPages('quiz'), ofPages('node_translations'), ofPages('annotations'), ofPages('review_log', 'id, node_id, quiz_id, reviewed_at, correct'),
      ]);
      recs = { quizzes: byId(q.map(quizFromRow)), translations: byId(t.map(translationFromRow)), annotations: byId(a.map(annotationFromRow)) };
      review = r;
      if (req.orphans) {
        const orphan = (t: string) => `SELECT * FROM ${t} WHERE node_id NOT IN (SELECT id FROM nodes)`;
        const [q, t, a, r] = await Promise.all([db.select(orphan('quiz')), db.select(orphan('node_translations')), db.select(orphan('annotations')), db.select(orphan('review_log'))]);
        recs.quizzes.push(...q.map(quizFromRow));
        recs.translations.push(...t.map(translationFromRow));
        recs.annotations.push(...a.map(annotationFromRow));
        review.push(...r);
      }
      review.sort((a, b) => Number(a.id) - Number(b.id));
    }
    return { nodes: withBodies, ...recs, reviewLog: review.map((r) => ({ ...reviewFromRow(r), key: Number(r.id) })) };
  }
}

