/**
 * One account's shard sync in one window, wired to the window's Repository, WikiStore, part store
 * and local storage (the known head and the repush list under their per-user keys).
 */
import type { Repository } from '../repository/repository';
import { readKey, removeKey, writeKey, type KeyValueStorage } from '../memory/storage';
import { applySyncResult, type SyncApplyTarget } from './apply';
import { CheckPool, platformCheckWorkers, type CheckWorkerMaker } from './checkWorkers';
import { EncodePool, platformEncodeWorkers, type EncodeWorkerMaker } from './pushWorkers';
import { syncKeys } from './keys';
import { buildOutline } from './outline';
import { PartCache, WINDOW_CACHE_UNITS } from './partCache';
import type { PartStore } from './partStore';
import { readHeadRow, type Head } from './parts';
import { localVolumes, readDirty, readMarks, readSlice, readVolumeSlices, type OutsideLook } from './slice';
import {
  ReclaimScheduler, firstPush, passLoop, readPushEarly, reclaim, type ShardSyncContext, type SyncStoreSide,
} from './shardSync';

export interface SyncWiring {
  uid: string;
  cloud: PartStore;
  repository: () => Repository;
  store: SyncApplyTarget;
  storage: KeyValueStorage;
  cache?: PartCache;
  now?: () => number;
  legacyCopy?: () => 'present' | 'none' | 'unknown';
  /** makes the workers that check downloaded parts: the platform's by default, none (null) to check on the page's thread */
  checkWorkers?: CheckWorkerMaker | null;
  /** makes the workers that name and gzip a whole push's parts: the platform's by default, none (null) for the page's thread */
  pushWorkers?: EncodeWorkerMaker | null;
  /** runs after a sync that applied pulled changes (the store's repair of community ids); failures are ignored */
  afterPull?: () => Promise<void>;
  log: { warn(message: string, e?: unknown): void; error(message: string, e?: unknown): void };
}

function readStoredHead(uid: string, text: string | null): Head | null {
  if (!text) return null;
  try {
    const v = JSON.parse(text) as { version?: unknown; activeTreeId?: unknown; parts?: unknown };
    return readHeadRow(uid, { version: v.version, active_tree_id: v.activeTreeId, parts: v.parts });
  } catch {
    return null;
  }
}

export function createShardSync(w: SyncWiring) {
  const keys = syncKeys(w.uid);
  const cache = w.cache ?? new PartCache(WINDOW_CACHE_UNITS);
  const now = w.now ?? Date.now;
  let focused = true;
  // Page files taken in from outside change rows under the store: it reads them before a merge compares.
  const reloadStore = () => w.store.hydrate();
  // Within one sync each volume's page files are looked at once; an edit made meanwhile is taken
  // in by the next sync.
  let looked: Set<string> | null = null;
  let pulled = false;
  const lookForOutsideEdits: OutsideLook = async (volume) => {
    const repo = w.repository();
    if (!repo.markExternalEdits) return 0;
    if (looked) {
      if (looked.has('') || (volume !== undefined && looked.has(volume))) return 0;
      looked.add(volume ?? '');
    }
    return repo.markExternalEdits(volume);
  };
  const maker = w.checkWorkers === undefined ? platformCheckWorkers() : w.checkWorkers;
  const checkWorkers = maker ? new CheckPool(maker) : null;
  const encodeMaker = w.pushWorkers === undefined ? platformEncodeWorkers() : w.pushWorkers;
  const pushWorkers = encodeMaker ? new EncodePool(encodeMaker) : null;
  const gc = new ReclaimScheduler((head, graceMs) => reclaim({ uid: w.uid, cloud: w.cloud, head, graceMs, now: now() }), w.log);

  const ctx: ShardSyncContext = {
    uid: w.uid,
    cloud: w.cloud,
    cache,
    checkWorkers,
    pushWorkers,
    knownHead: () => readStoredHead(w.uid, readKey(w.storage, keys.knownHead)),
    setKnownHead: (head) => {
      if (head) writeKey(w.storage, keys.knownHead, JSON.stringify({ version: head.version, activeTreeId: head.activeTreeId, parts: head.parts }));
      else removeKey(w.storage, keys.knownHead);
    },
    repush: () => {
      try {
        const v = JSON.parse(readKey(w.storage, keys.repush) ?? '[]') as unknown;
        return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
      } catch {
        return [];
      }
    },
    setRepush: (names) => {
      if (names.length === 0) removeKey(w.storage, keys.repush);
      else writeKey(w.storage, keys.repush, JSON.stringify([...new Set(names)]));
    },
    readDirty: (watermarkOnly) => readDirty(w.repository(), {
      activeTreeId: w.store.get().activeTreeId || null,
      takeFocusFlag: () => {
        const was = focused;
        focused = false;
        return was;
      },
      log: w.log,
      onOutsideEdits: reloadStore,
      lookForOutsideEdits,
    }, watermarkOnly),
    readMarks: (watermarkOnly) => readMarks(w.repository(), watermarkOnly),
    readSlice: (req) => readSlice(w.repository(), req, w.log, reloadStore, lookForOutsideEdits),
    readVolumes: () => readVolumeSlices(w.repository(), w.log),
    localVolumes: () => localVolumes(w.repository()),
    writePagesAhead: async (nodes) => {
      await w.repository().writePagesAhead?.(nodes);
    },
    dropPagesAhead: async () => {
      await w.repository().dropPagesAhead?.();
    },
    outline: () => {
      const s = w.store.get();
      return buildOutline({ nodes: s.nodes, trees: s.trees });
    },
    scheduleGc: (head) => gc.scheduleGc(head),
    reclaim: (head, graceMs) => gc.reclaim(head, graceMs),
    legacyCopy: () => w.legacyCopy?.() ?? 'none',
  };

  const store: SyncStoreSide = {
    activeTreeId: () => w.store.get().activeTreeId,
    lastSyncedAt: () => readKey(w.storage, keys.lastSyncedAt),
    now: () => new Date(now()).toISOString(),
    apply: (merged, base) => {
      pulled = true;
      return applySyncResult(w.store, merged, base);
    },
    markPushed: async (watermark) => {
      await w.repository().markSyncPushed?.(watermark);
    },
    recordSyncTime: () => void writeKey(w.storage, keys.lastSyncedAt, new Date(now()).toISOString()),
    clearWholeCopyMarks: () => {
      writeKey(w.storage, keys.pushedHash, '');
      removeKey(w.storage, keys.pushedMark);
      removeKey(w.storage, keys.pullMark);
    },
    log: w.log,
  };

  return {
    ctx,
    store,
    cache,
    /** the window gained focus: the next read of local changes looks at every volume's page files */
    focusGained: () => void (focused = true),
    /** one sync of the part path: the first push without a head, else the pass loop */
    async sync(): Promise<'no-head' | 'done'> {
      looked = new Set();
      pulled = false;
      let r: 'no-head' | 'done';
      try {
        // The local changes are read while the head is asked for, and the local slice they call
        // for (against the known head) while the page files are looked at for outside edits: the
        // marks are read once before the look, and the slice read for them is taken only when the
        // marks read after it are the same. Without a known head no push is read early; a first push
        // (no head in the cloud) reads the whole document during the look, its commit waiting for it.
        // Without a known head the first pass pulls (and reads the marks again after it) or pushes
        // the whole document, so only the watermarks are read.
        const wide = !ctx.knownHead();
        const marks = ctx.readMarks?.(wide);
        marks?.catch(() => undefined);
        const read = ctx.readDirty(wide);
        read.catch(() => undefined);
        const early = readPushEarly(ctx, marks ?? read);
        const row = await w.cloud.readHead(w.uid);
        r = row ? await passLoop(ctx, store, readHeadRow(w.uid, row), read, early) : await firstPush(ctx, store, read, marks);
      } finally {
        looked = null;
      }
      if (pulled) await w.afterPull?.().catch((e) => w.log.warn('[sync] the repair after a pull failed', e));
      return r;
    },
    dispose: () => {
      gc.dispose();
      checkWorkers?.end();
      pushWorkers?.end();
    },
  };
}
