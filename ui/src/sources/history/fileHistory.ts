// One window's file history: kept versions of workspace files, text as rows and office documents
// as manifests of stored parts. Every operation runs on one promise chain; a failed one does not
// stop the next. Until the version store is connected nothing is kept; documents also need the part store.
import type { VersionPart } from '../../desktop/files';
import { extensionOf } from '../files/kind';
import { languageOfExtension } from '../files/languages';
import type { FileVersion, FileVersionStore } from './fileVersions';
import { manifestLength, manifestParts, parseManifest, rebuildZip, splitDocument, type PartManifest } from './zipParts';

export const VERSIONS_KEPT = 10;
export const HISTORY_CAP_BYTES = 100 * 1024 * 1024;
export const VERSION_SPACING_MS = 120_000;
export const TEXT_LIMIT = 2_097_152;
export const DRAWING_TEXT_LIMIT = 8_388_608;
export const DOCUMENT_LIMIT = 50 * 1024 * 1024;
export const STALE_MS = 720 * 3600_000;
/** Gone files at which a clean-up takes the folder to be unreachable, when they are also more than half. */
export const GONE_REFUSAL = 10;

export const PARTS_MISMATCH = 'version parts do not match their list';

const OFFICE = new Set(['xlsx', 'pptx', 'docx']);
const TEXT = new Set(['md', 'markdown', 'txt', 'csv', 'excalidraw', 'html', 'htm']);

export const isOfficeDocument = (path: string) => OFFICE.has(extensionOf(path));
/** Paths whose versions are kept: notes, text, drawings, pages, office documents and code. */
export function hasHistory(path: string): boolean {
  const ext = extensionOf(path);
  return ext !== '' && (TEXT.has(ext) || OFFICE.has(ext) || languageOfExtension(ext) !== undefined);
}

export type VersionPartStore = {
  put(parts: readonly VersionPart[]): Promise<unknown>;
  read(names: string[]): Promise<ArrayBuffer>;
  missing(names: string[]): Promise<string[]>;
  prune(keep: string[]): Promise<number>;
};

export type PathCheck = (path: string) => Promise<'present' | 'gone' | 'unknown'>;

export type FileHistoryDeps = {
  now?: () => number;
  random?: () => number;
};

export type KeepDocumentOptions = { restore?: boolean; now?: number };

export type FileHistoryService = ReturnType<typeof createFileHistory>;

function decodeBase64(text: string): Uint8Array {
  const s = atob(text);
  const out = new Uint8Array(s.length);
  for (let k = 0; k < s.length; k++) out[k] = s.charCodeAt(k);
  return out;
}

const encoder = new TextEncoder();

export function createFileHistory(deps: FileHistoryDeps = {}) {
  const clock = deps.now ?? (() => Date.now());
  const random = deps.random ?? Math.random;
  let store: FileVersionStore | null = null;
  let parts: VersionPartStore | null = null;
  let chain: Promise<unknown> = Promise.resolve();

  /** Runs `op` after the operations before it; with no store connected, answers `idle`. */
  function run<T>(op: (s: FileVersionStore) => Promise<T>, idle: T | (() => never)): Promise<T> {
    const next = chain.then(() => (store ? op(store) : typeof idle === 'function' ? (idle as () => never)() : idle));
    chain = next.catch(() => undefined);
    return next;
  }

  const newId = (now: number) => {
    let tail = '';
    for (let k = 0; k < 6; k++) tail += Math.floor(random() * 36).toString(36);
    return `fv_${now}_${tail}`;
  };
  const age = (createdAt: string, now: number) => now - Date.parse(createdAt);

  async function keepText(s: FileVersionStore, workspace: string, path: string, text: string, source: string | null, now: number, spaced: boolean) {
    if (!hasHistory(path) || isOfficeDocument(path)) return false;
    if (text.length > (extensionOf(path) === 'excalidraw' ? DRAWING_TEXT_LIMIT : TEXT_LIMIT)) return false;
    const stamp = await s.latestFileVersionStamp(workspace, path);
    if (stamp) {
      const length = encoder.encode(text).length;
      if (!Number.isFinite(stamp.bytes) || stamp.bytes === length) {
        const newest = await s.latestFileVersion(workspace, path);
        if (newest && newest.manifest === null && newest.content === text) return true;
      }
      if (spaced && age(stamp.createdAt, now) < VERSION_SPACING_MS) return false;
    }
    await s.addFileVersion(workspace, { id: newId(now), path, content: text, source, createdAt: new Date(now).toISOString() }, VERSIONS_KEPT, HISTORY_CAP_BYTES);
    return true;
  }

  async function prune(s: FileVersionStore): Promise<number> {
    if (!parts) return 0;
    const keep = new Set<string>();
    for (const text of await s.listFileManifests()) {
      const m = parseManifest(text);
      if (m) for (const name of manifestParts(m)) keep.add(name);
    }
    return parts.prune([...keep]);
  }

  return {
    connect(versions: FileVersionStore, partStore: VersionPartStore | null = null) {
      store = versions;
      if (partStore) parts = partStore;
    },

    /** Keeps the text a change is about to replace, spaced 120 s apart; answers whether it is now in history. */
    keepTextVersion(workspace: string, path: string, text: string, source: string | null = null, now = clock()): Promise<boolean> {
      return run((s) => keepText(s, workspace, path, text, source, now, true), false);
    },

    keepTextNow(workspace: string, path: string, text: string, now = clock()): Promise<boolean> {
      return run((s) => keepText(s, workspace, path, text, null, now, false), false);
    },

    /** Keeps an office document as parts; answers whether this content is now in history. */
    keepDocumentVersion(workspace: string, path: string, bytes: Uint8Array, options: KeepDocumentOptions = {}): Promise<boolean> {
      const now = options.now ?? clock();
      return run(async (s) => {
        const partStore = parts;
        if (!partStore || !isOfficeDocument(path) || bytes.length > DOCUMENT_LIMIT) return false;
        const newest = await s.latestFileVersion(workspace, path);
        if (!options.restore && newest && age(newest.createdAt, now) < VERSION_SPACING_MS) return false;
        const split = await splitDocument(bytes);
        const manifest = JSON.stringify(split.manifest);
        if (newest?.manifest === manifest) return true;
        const unique = [...new Set(split.parts.map((p) => p.name))];
        const missing = new Set(await partStore.missing(unique));
        const upload: VersionPart[] = [];
        for (const p of split.parts) {
          if (!missing.has(p.name)) continue;
          missing.delete(p.name);
          upload.push(p);
        }
        if (upload.length) await partStore.put(upload);
        await s.addFileVersion(workspace, { id: newId(now), path, content: '', manifest, createdAt: new Date(now).toISOString() }, VERSIONS_KEPT, HISTORY_CAP_BYTES);
        await prune(s).catch((error: unknown) => console.warn('[history] not pruned', error));
        return true;
      }, false);
    },

    /** The bytes of an office version: its Base64 content, or its parts put together again. */
    readVersionBytes(version: Pick<FileVersion, 'content' | 'manifest'>): Promise<Uint8Array> {
      return run(async () => {
        if (version.manifest === null) return decodeBase64(version.content);
        const manifest: PartManifest | null = parseManifest(version.manifest);
        if (!manifest || !parts) throw new Error(PARTS_MISMATCH);
        const data = new Uint8Array(await parts.read(manifestParts(manifest)));
        if (data.length !== manifestLength(manifest)) throw new Error(PARTS_MISMATCH);
        return Array.isArray(manifest) ? rebuildZip(manifest, data) : data;
      }, () => {
        throw new Error('history not connected');
      });
    },

    prunePartStore(): Promise<number> {
      return run(prune, 0);
    },

    /** Forgets the histories of files gone for 30 days, unless so many are gone that the folder looks unreachable. */
    dropGoneHistories(workspace: string, check: PathCheck, now = clock()): Promise<number> {
      return run(async (s) => {
        const stale = await s.listStaleFileHistories(workspace, new Date(now - STALE_MS).toISOString());
        const gone: string[] = [];
        for (const path of stale) if ((await check(path)) === 'gone') gone.push(path);
        if (gone.length >= GONE_REFUSAL && gone.length * 2 > stale.length) return 0;
        for (const path of gone) await s.deleteFileVersions(workspace, path);
        if (gone.length) await prune(s);
        return gone.length;
      }, 0);
    },

    listVersions(workspace: string, path: string): Promise<FileVersion[]> {
      return run((s) => s.listFileVersions(workspace, path), []);
    },

    moveFileVersions(workspace: string, from: string, to: string): Promise<void> {
      return run((s) => s.moveFileVersions(workspace, from, to), undefined);
    },

    /** Deletes the versions of a path and everything under it, then prunes the part store. */
    deleteFileVersions(workspace: string, path: string): Promise<void> {
      return run(async (s) => {
        await s.deleteFileVersions(workspace, path);
        await prune(s);
      }, undefined);
    },
  };
}
