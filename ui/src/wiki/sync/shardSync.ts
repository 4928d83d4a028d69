/**
 * Shard sync: pushing the changed parts and committing a new head (compare-and-swap), pulling the
 * parts whose names changed, merging and applying them, the pass loop that alternates both, and
 * reclaiming parts no head names any more.
 */
import { canonicalText, compareIds } from './canonical';
import {
  CloudBackupTooLargeError, ShardAccountMismatchError, ShardCorruptError, ShardFormatError, ShardMissingError,
  ShardQuotaError, isSizeRefusal,
} from './errors';
import { mergeKnowledgeBases } from './merge';
import { normaliseNode, type KnowledgeBaseExport } from './normalForm';
import type { Node, Tombstone } from '../records';
import {
  ORPHANS, SHARD_COUNT, cutDocument, emptyMeta, emptyShard, encodePart, globalPath, headPaths, isGlobalPart, isMetaPartOf,
  isShardPartOf, joinParts, metaPath, normalisePart, partHash, readHeadRow, sameHead, shardOf, shardPath,
  type CutParts, type GlobalPart, type Head, type HeadParts, type MetaPart, type ShardPart, type SyncPart,
} from './parts';
import type { PartCache } from './partCache';
import { cachedPart, verifiedDownload, type PartStore } from './partStore';
import { workerCheck, type CheckPool } from './checkWorkers';
import { limiter, openPool, workerPool } from './pool';
import type { EncodedPart } from './partEncode';
import type { EncodePool } from './pushWorkers';
import { isDirtyEmpty, isVolumeSlices, type DirtyRead, type DirtySet, type SliceRequest, type VolumeSlices } from './slice';

export const PASSES = 3;
export const COMMIT_RETRIES = 3;
export const UPLOAD_WORKERS = 4;
export const DOWNLOAD_WORKERS = 6;
/** From this many parts to download a pull checks them on the check workers. */
export const WORKER_CHECKS_FROM = 8;
export const RECLAIM_GRACE_MS = 600_000;
export const RECLAIM_GRACE_FULL_MS = 120_000;
export const RECLAIM_DEBOUNCE_MS = 60_000;
export const REMOVE_BATCH = 100;
/** volumes of a whole push read ahead of the one being cut */
export const VOLUMES_AHEAD = 1;

export type ReclaimResult = { deleted: string[]; keptYoung: number; refused: string[] };

/** One account's sync in one window. */
export interface ShardSyncContext {
  uid: string;
  cloud: PartStore;
  cache: PartCache;
  knownHead(): Head | null;
  setKnownHead(head: Head | null): void;
  repush(): string[];
  setRepush(names: string[]): void;
  /** the look for outside edits, then the local changes (`watermarkOnly`: their watermark, the dirty set "all") */
  readDirty(watermarkOnly?: boolean): Promise<DirtyRead>;
  /** the change marks alone, without the look for outside edits */
  readMarks?(watermarkOnly?: boolean): Promise<DirtyRead>;
  readSlice(req: SliceRequest): Promise<KnowledgeBaseExport>;
  /** the whole document a volume at a time (null: read it at once) */
  readVolumes?(): Promise<VolumeSlices | null>;
  /** every volume id the local copy has records in, "_orphans" always among them */
  localVolumes?(): Promise<string[]>;
  /** the workers that check downloaded parts; without them parts are checked on the page's thread */
  checkWorkers?: CheckPool | null;
  /** the workers that name and gzip a whole push's parts; without them that is done on the page's thread */
  pushWorkers?: EncodePool | null;
  /** the page files of pages with no row yet, written ahead of the apply's batch (`Repository.writePagesAhead`) */
  writePagesAhead?(nodes: Node[]): Promise<void>;
  dropPagesAhead?(): Promise<void>;
  outline(): unknown;
  scheduleGc(head: Head): void;
  reclaim(head: Head, graceMs: number): Promise<ReclaimResult>;
  legacyCopy(): 'present' | 'none' | 'unknown';
}

/** The store's side of a sync. */
export interface SyncStoreSide {
  activeTreeId(): string;
  lastSyncedAt(): string | null;
  now(): string;
  apply(merged: KnowledgeBaseExport, base: KnowledgeBaseExport): Promise<{ withheld: boolean }>;
  markPushed(watermark: number): Promise<void>;
  recordSyncTime(): void;
  /** forgets the whole-copy path's pushed hash and marks */
  clearWholeCopyMarks(): void;
  /** the account's whole copy, for an account moving to the part path */
  downloadWholeCopy?(): Promise<KnowledgeBaseExport | null>;
  log: { warn(message: string, e?: unknown): void };
}

const bucketGlobal = 'global';
const bucketMeta = (v: string) => `meta:${v}`;
const bucketShard = (v: string, k: number) => `shard:${v}/${k}`;
/** the volume of a "meta:" or "shard:" bucket name */
const volumeOfBucket = (bucket: string) => /^(?:meta|shard):([^/]+)/.exec(bucket)?.[1] ?? '';

async function checkAccount(cloud: PartStore, uid: string): Promise<void> {
  const now = await cloud.signedInUid();
  if (now !== uid) throw new ShardAccountMismatchError(uid, now);
}

// ---- push -------------------------------------------------------------------------------------

export interface PushArgs {
  uid: string;
  cloud: PartStore;
  /** volume slices are read one after another by a whole push (read whole for any other) */
  local: KnowledgeBaseExport | VolumeSlices;
  dirty: DirtySet;
  base: Head | null;
  activeTreeId: string | null;
  outline?: unknown;
  /** the outline built when the push needs it, in place of `outline` */
  outlineOf?: () => unknown;
  cache: PartCache;
  concurrency?: number;
  reupload?: boolean;
  newVolumeK?: number;
  dirtyK?: number;
  /** names and gzips parts from their JSON texts (the push workers); without it that is done on the page's thread */
  encode?: (text: string) => Promise<EncodedPart>;
  /**
   * names and gzips already made by part text; a part whose text is in it takes them, and each one
   * made is put in (a push planned early, while the look for outside edits runs, names for the push made after it)
   */
  named?: Map<string, Promise<EncodedPart>>;
  /** awaited once every part is stored, before the commit; what it throws fails the push with no head committed */
  beforeCommit?: () => Promise<void>;
}

export type PushResult =
  | { kind: 'noop'; head: Head; uploaded: string[] }
  | { kind: 'conflict'; head: Head | null; uploaded: string[] }
  | { kind: 'committed'; head: Head; uploaded: string[]; reused: string[]; bytesUsed: number; outlineWritten: boolean; changedBuckets: string[] };

interface PlannedUpload {
  bucket: string; path: string; hash: string; part: SyncPart; isChange: boolean;
  /** the part's JSON text and its gzip */
  text: string; bytes: Uint8Array;
}

/** A volume read of a whole push that does not fit the others (a page moved meanwhile): the document is read at once. */
class VolumesMoved extends Error {}
/** A whole push's planning stopped between volumes because an upload failed. */
class PlanStopped extends Error {}

/**
 * `early` gets each upload that the plan will surely keep as soon as it is known, so that it can
 * go while the rest is planned; the answer's list holds every upload, those given early included.
 * A whole push over volume slices cuts each volume as it is read, the next ones read meanwhile,
 * and stops between volumes once `stopped` answers true.
 */
async function planPush(a: PushArgs, early?: (u: PlannedUpload) => void, stopped?: () => boolean): Promise<{ parts: HeadParts; uploads: PlannedUpload[] }> {
  const { uid, dirty, base } = a;
  const newK = a.newVolumeK ?? SHARD_COUNT;
  const dirtyK = a.dirtyK ?? SHARD_COUNT;
  const whole = !base || dirty.all;
  const kOf = (v: string) => base?.parts.volumes[v]?.K ?? newK;
  const streamed = whole && isVolumeSlices(a.local) ? a.local : null;
  const local = streamed ? streamed.frame : isVolumeSlices(a.local) ? await a.local.whole() : a.local;
  const cut = cutDocument(local, kOf);
  const metas = new Map(cut.metas.map((m) => [m.treeId, m]));
  const shards = new Map(cut.shards.map((s) => [`${s.treeId}/${s.k}`, s]));
  const parts: HeadParts = whole
    ? { format: 1, global: '', volumes: {} }
    : { format: 1, global: base.parts.global, volumes: Object.fromEntries(Object.entries(base.parts.volumes).map(([v, p]) => [v, { K: p.K, meta: p.meta, shards: [...p.shards] }])) };
  // Each considered part has its place in the order of consideration, whatever order their names come in.
  const slots: (PlannedUpload | null)[] = [];
  const baseHash = (bucket: string): string | undefined => {
    if (!base) return undefined;
    if (bucket === bucketGlobal) return base.parts.global;
    const m = /^(meta|shard):([^/]+)(?:\/(\d+))?$/.exec(bucket)!;
    const v = base.parts.volumes[m[2]!];
    return m[1] === 'meta' ? v?.meta : v?.shards[Number(m[3])];
  };
  // Only a volume that the global part does not name can leave the map at the end (when the
  // global part is considered); the uploads of every other part are final once planned.
  const pruning = whole || dirty.global;
  const named = new Set(cut.global.trees.map((t) => t.id));
  const final = (bucket: string) => !pruning || bucket === bucketGlobal || named.has(volumeOfBucket(bucket));
  // A part's gzip is made while it is named, so that it can go up as soon as its name is known.
  const nameOf = async (part: SyncPart): Promise<{ hash: string; text: string; bytes: Uint8Array }> => {
    const text = JSON.stringify(part);
    let made = a.named?.get(text);
    if (!made) {
      made = a.encode ? a.encode(text) : Promise.all([partHash(part), encodePart(text)]).then(([hash, bytes]) => ({ hash, bytes }));
      a.named?.set(text, made);
    }
    return { text, ...(await made) };
  };
  const consider = async (bucket: string, path: (h: string) => string, part: SyncPart): Promise<string> => {
    const slot = slots.push(null) - 1;
    const { hash, text, bytes } = await nameOf(part);
    const isChange = hash !== baseHash(bucket);
    if (isChange || a.reupload) {
      const u: PlannedUpload = { bucket, path: path(hash), hash, part, isChange, text, bytes };
      slots[slot] = u;
      if (early && final(bucket)) early(u);
    }
    return hash;
  };
  // Parts are named while later ones are cut; a failure is thrown once they are all awaited.
  const naming: Promise<unknown>[] = [];
  const meanwhile = (p: Promise<unknown>) => {
    p.catch(() => undefined);
    naming.push(p);
  };
  const volumeEntry = (v: string, K: number) => (parts.volumes[v] ??= { K, meta: '', shards: new Array<string>(K).fill('') });
  const considerMeta = async (v: string) => {
    volumeEntry(v, kOf(v)).meta = await consider(bucketMeta(v), (h) => metaPath(uid, v, h), metas.get(v) ?? emptyMeta(v));
  };
  const considerShard = async (v: string, k: number) => {
    const K = kOf(v);
    volumeEntry(v, K).shards[k] = await consider(bucketShard(v, k), (h) => shardPath(uid, v, k, h), shards.get(`${v}/${k}`) ?? emptyShard(v, k, K));
  };
  const considerWhole = (v: string) => {
    parts.volumes[v] = { K: kOf(v), meta: '', shards: new Array<string>(kOf(v)).fill('') };
    meanwhile(considerMeta(v));
    for (let k = 0; k < kOf(v); k++) meanwhile(considerShard(v, k));
  };

  if (whole || dirty.global) meanwhile(consider(bucketGlobal, (h) => globalPath(uid, h), cut.global).then((h) => (parts.global = h)));
  const localVolumes = streamed ? streamed.volumes : cut.metas.map((m) => m.treeId);
  if (streamed) {
    const reads = new Map<number, Promise<KnowledgeBaseExport>>();
    const readAt = (i: number) => {
      let r = reads.get(i);
      if (!r) {
        r = streamed.read(localVolumes[i]!);
        r.catch(() => undefined);
        reads.set(i, r);
      }
      return r;
    };
    const seen = new Set<string>();
    for (let i = 0; i < localVolumes.length; i++) {
      for (let j = i; j < Math.min(localVolumes.length, i + 1 + VOLUMES_AHEAD); j++) readAt(j);
      const v = localVolumes[i]!;
      const doc = await readAt(i);
      reads.delete(i);
      if (stopped?.()) throw new PlanStopped();
      const c = cutDocument(doc, kOf);
      if (c.metas.some((m) => m.treeId !== v) || doc.nodes.some((n) => seen.has(n.id))) throw new VolumesMoved();
      for (const n of doc.nodes) seen.add(n.id);
      for (const m of c.metas) metas.set(m.treeId, m);
      for (const x of c.shards) shards.set(`${x.treeId}/${x.k}`, x);
      considerWhole(v);
    }
  } else if (whole) {
    for (const v of localVolumes) considerWhole(v);
  } else {
    const dirtyShards = new Map<string, Set<number>>();
    const addDirty = (v: string, k: number) => {
      const id = v || ORPHANS;
      dirtyShards.set(id, (dirtyShards.get(id) ?? new Set()).add(k));
    };
    for (const [v, ks] of dirty.shards) for (const k of ks) addDirty(v, k);
    for (const k of dirty.orphans) addDirty(ORPHANS, k);
    const dirtyMeta = new Set([...dirty.meta].map((v) => v || ORPHANS));
    for (const v of Object.keys(base.parts.volumes).sort(compareIds)) {
      const K = base.parts.volumes[v]!.K;
      const ks = dirtyShards.get(v);
      if (ks && ks.size > 0 && K !== dirtyK) {
        throw new ShardFormatError(`volume ${v} has K=${K} but the dirty shards are under K=${dirtyK}: push it with dirty.all`);
      }
      if (dirtyMeta.has(v)) meanwhile(considerMeta(v));
      for (const k of [...(ks ?? [])].sort((x, y) => x - y)) {
        if (k < 0 || k >= K) throw new ShardFormatError(`dirty shard ${k} out of range for ${v} (K=${K})`);
        meanwhile(considerShard(v, k));
      }
    }
    for (const v of localVolumes) if (!base.parts.volumes[v]) considerWhole(v);
  }
  await Promise.all(naming);
  const uploads = slots.filter((u): u is PlannedUpload => u !== null);
  if (pruning) {
    for (const [v, p] of Object.entries(parts.volumes)) {
      if (named.has(v)) continue;
      const emptyShards = await Promise.all(p.shards.map((_, k) => partHash(emptyShard(v, k, p.K))));
      if (p.meta === (await partHash(emptyMeta(v))) && p.shards.every((h, k) => h === emptyShards[k])) delete parts.volumes[v];
    }
  }
  const kept = uploads.filter((u) => u.bucket === bucketGlobal || !!parts.volumes[volumeOfBucket(u.bucket)]);
  return { parts, uploads: kept };
}

function quota(e: unknown, scope: 'folder' | 'head'): never {
  throw new ShardQuotaError((e as Error).message, scope);
}

export async function push(a: PushArgs): Promise<PushResult> {
  const { uid, cloud, base } = a;
  if (base && base.uid !== uid) throw new ShardAccountMismatchError(uid, base.uid, 'base head');
  await checkAccount(cloud, uid);
  const uploaded = new Set<string>();
  const reused = new Set<string>();
  let failed = false;
  const uploadOne = async (u: PlannedUpload) => {
    let answer: 'created' | 'exists';
    try {
      answer = await cloud.upload(u.path, u.bytes);
    } catch (e) {
      failed = true;
      if (isSizeRefusal(e)) quota(e, 'folder');
      throw e;
    }
    if (answer === 'created') {
      uploaded.add(u.path);
      reused.delete(u.path);
    } else if (!uploaded.has(u.path)) reused.add(u.path);
  };
  const concurrency = a.concurrency ?? UPLOAD_WORKERS;
  // Parts go up while the rest is still cut and hashed. An unchanged plan has nothing to upload
  // unless every part is uploaded again, so nothing goes early for a push that answers "noop".
  const going = openPool(concurrency, uploadOne);
  const sent = new Set<PlannedUpload>();
  const early = (u: PlannedUpload) => {
    sent.add(u);
    going.add(u);
  };
  const stopped = () => failed;
  let plan: Awaited<ReturnType<typeof planPush>>;
  try {
    try {
      plan = await planPush(a, early, stopped);
    } catch (e) {
      if (!(e instanceof VolumesMoved)) throw e;
      plan = await planPush({ ...a, local: await (a.local as VolumeSlices).whole() }, early, stopped);
    }
  } catch (e) {
    // A plan stopped by a failed upload fails with that upload's error.
    await going.close().catch((u: unknown) => {
      if (e instanceof PlanStopped) throw u;
    });
    throw e;
  }
  const { parts, uploads } = plan;
  for (const u of uploads) if (!sent.has(u)) going.add(u);
  // A lazy outline is built while the uploads are on their way (after a task, so that they are sent).
  let outline: unknown = a.outline ?? null;
  if (a.outlineOf) {
    try {
      if (uploads.length > 0) await new Promise((resolve) => setTimeout(resolve, 0));
      outline = a.outlineOf() ?? null;
    } catch (e) {
      await going.close().catch(() => undefined);
      throw e;
    }
  }
  await going.close();
  await a.beforeCommit?.();
  const unchanged = !!base && canonicalText(parts) === canonicalText(base.parts) && (a.activeTreeId ?? null) === (base.activeTreeId ?? null);
  if (unchanged) return { kind: 'noop', head: base, uploaded: [...uploaded].sort() };
  const uploadAll = () => workerPool(uploads, concurrency, uploadOne);

  let deadlocks = 0;
  let reuploaded = false;
  for (;;) {
    await checkAccount(cloud, uid);
    let answer;
    try {
      answer = await cloud.commit({ expectedUid: uid, baseVersion: base?.version ?? 0, parts, activeTreeId: a.activeTreeId ?? null, outline });
    } catch (e) {
      if (isSizeRefusal(e)) quota(e, 'head');
      const code = (e as { code?: string }).code;
      if (code === 'KB001') throw new ShardAccountMismatchError(uid, await cloud.signedInUid(), 'account kb_commit ran as');
      if (code === '40P01' && deadlocks < COMMIT_RETRIES) {
        deadlocks++;
        continue;
      }
      if (code === 'P0002') {
        if (reuploaded) throw new ShardMissingError([], 'commit');
        reuploaded = true;
        await uploadAll();
        continue;
      }
      throw e;
    }
    if (!answer.ok) {
      const row = await cloud.readHead(uid);
      return { kind: 'conflict', head: row ? readHeadRow(uid, row) : null, uploaded: [...uploaded].sort() };
    }
    for (const u of uploads) if (uploaded.has(u.path)) a.cache.set(u.path, u.text, u.hash);
    return {
      kind: 'committed',
      head: { uid, version: answer.version, activeTreeId: a.activeTreeId ?? null, parts },
      uploaded: [...uploaded].sort(), reused: [...reused].sort(), bytesUsed: answer.bytesUsed, outlineWritten: answer.outlineWritten,
      changedBuckets: uploads.filter((u) => u.isChange).map((u) => u.bucket),
    };
  }
}

// ---- pull -------------------------------------------------------------------------------------

export interface ChangedVolume {
  treeId: string;
  K: number;
  isNew: boolean;
  meta: MetaPart | null;
  metaPath: string;
  shards: { k: number; part: ShardPart; path: string }[];
  unchanged: { k: number; path: string }[];
}

export type PullResult =
  | { kind: 'no-head' }
  | { kind: 'unchanged'; head: Head }
  | { kind: 'changed'; head: Head; global: GlobalPart | null; globalPath: string; volumes: ChangedVolume[]; removedVolumes: string[]; changedBuckets: string[]; downloads: number };

interface Planned { path: string; hash: string; shape: (p: unknown) => p is SyncPart; bucket: string; put(part: SyncPart): void }

/**
 * Each part is put in as it arrives. At most `concurrency` downloads run at once; a part's check
 * does not hold a download's place, so with check workers the next download starts at once. After
 * the first failure no more downloads start; it is thrown once the running ones have ended.
 */
async function downloadPlanned(cloud: PartStore, cache: PartCache, planned: Planned[], concurrency: number, workers?: CheckPool | null): Promise<void> {
  const wanted = planned.map((p) => p.path).filter((p) => !cache.has(p));
  // The check workers start while the addresses are signed; a few parts are checked on the page
  // (starting a worker costs more) unless workers are running already.
  const onWorkers = workers && (wanted.length >= WORKER_CHECKS_FROM || workers.running > 0) ? workers : null;
  onWorkers?.start(wanted.length);
  const check = onWorkers ? workerCheck(onWorkers) : undefined;
  await cloud.prepareDownloads(wanted);
  let failure: { error: unknown } | null = null;
  const stopped = new Error('stopped after another part failed');
  const net = limiter(concurrency);
  const store = {
    download: (path: string, options?: { bustCache?: boolean }) => net(() => (failure ? Promise.reject(stopped) : cloud.download(path, options))),
  };
  await Promise.all(planned.map(async (p) => {
    if (failure) return;
    try {
      p.put(await verifiedDownload(store, cache, p.path, p.hash, p.shape, check));
    } catch (error) {
      failure ??= { error };
    }
  }));
  if (failure) throw (failure as { error: unknown }).error;
}

async function readHeadOf(cloud: PartStore, uid: string): Promise<Head | null> {
  const row = await cloud.readHead(uid);
  return row ? readHeadRow(uid, row) : null;
}

/** What a pull will download, told before the downloads start. */
export interface PullPlan {
  /** changed volumes: new ones (or with a new shard count) whole, others by their changed shards */
  volumes: { treeId: string; isNew: boolean; shards: number[] }[];
  removedVolumes: string[];
}

export async function pull(a: {
  uid: string; cloud: PartStore; known: Head | null; cache: PartCache; concurrency?: number;
  checkWorkers?: CheckPool | null;
  /** the head as just read (the sync's own read, or a conflict's answer); read here without one */
  current?: Head;
  /** called with each plan before its downloads (again for a newer head after a missing part) */
  onPlan?: (plan: PullPlan) => void;
  /** called as the downloads arrive: the global part, and each changed volume once all its parts are in */
  onArrived?: (a: { global: GlobalPart } | { volume: ChangedVolume }) => void;
}): Promise<PullResult> {
  const { uid, cloud, known, cache } = a;
  if (known && known.uid !== uid) throw new ShardAccountMismatchError(uid, known.uid, 'known head');
  if (a.current && a.current.uid !== uid) throw new ShardAccountMismatchError(uid, a.current.uid, 'head');
  await checkAccount(cloud, uid);
  const r = await againstNewerHead(cloud, uid, a.current ?? await readHeadOf(cloud, uid), async (h): Promise<PullResult> => {
    if (known && sameHead(h, known)) return { kind: 'unchanged', head: h };
    const planned: Planned[] = [];
    const changedBuckets: string[] = [];
    let global: GlobalPart | null = null;
    const gPath = globalPath(uid, h.parts.global);
    if (!known || known.parts.global !== h.parts.global) {
      planned.push({
        path: gPath, hash: h.parts.global, shape: isGlobalPart, bucket: bucketGlobal,
        put: (p) => {
          global = p as GlobalPart;
          a.onArrived?.({ global });
        },
      });
      changedBuckets.push(bucketGlobal);
    }
    const volumes: ChangedVolume[] = [];
    for (const v of Object.keys(h.parts.volumes).sort(compareIds)) {
      const vp = h.parts.volumes[v]!;
      const kv = known?.parts.volumes[v];
      const isNew = !kv || kv.K !== vp.K;
      const cv: ChangedVolume = { treeId: v, K: vp.K, isNew, meta: null, metaPath: metaPath(uid, v, vp.meta), shards: [], unchanged: [] };
      let downloads = 0;
      let waiting = 0;
      const arrived = () => {
        if (--waiting === 0) a.onArrived?.({ volume: cv });
      };
      if (isNew || kv.meta !== vp.meta) {
        planned.push({
          path: cv.metaPath, hash: vp.meta, shape: (p): p is MetaPart => isMetaPartOf(p, v), bucket: bucketMeta(v),
          put: (p) => {
            cv.meta = p as MetaPart;
            arrived();
          },
        });
        changedBuckets.push(bucketMeta(v));
        downloads++;
      }
      vp.shards.forEach((hash, k) => {
        const path = shardPath(uid, v, k, hash);
        if (isNew || kv.shards[k] !== hash) {
          planned.push({
            path, hash, shape: (p): p is ShardPart => isShardPartOf(p, v, k, vp.K), bucket: bucketShard(v, k),
            put: (p) => {
              cv.shards.push({ k, part: p as ShardPart, path });
              arrived();
            },
          });
          changedBuckets.push(bucketShard(v, k));
          downloads++;
        } else cv.unchanged.push({ k, path });
      });
      waiting = downloads;
      if (downloads > 0) volumes.push(cv);
    }
    const removedVolumes = Object.keys(known?.parts.volumes ?? {}).filter((v) => !h.parts.volumes[v]).sort(compareIds);
    a.onPlan?.({
      volumes: volumes.map((cv) => ({ treeId: cv.treeId, isNew: cv.isNew, shards: changedShards(cv) })),
      removedVolumes,
    });
    await downloadPlanned(cloud, cache, planned, a.concurrency ?? DOWNLOAD_WORKERS, a.checkWorkers);
    for (const cv of volumes) cv.shards.sort((x, y) => x.k - y.k);
    return { kind: 'changed', head: h, global, globalPath: gPath, volumes, removedVolumes, changedBuckets, downloads: planned.length };
  });
  if (!r) return { kind: 'no-head' };
  if (r.kind === 'changed') await checkAccount(cloud, uid);
  return r;
}

/** The shards of a changed volume that its pull downloads: those not listed as unchanged. */
function changedShards(cv: ChangedVolume): number[] {
  const same = new Set(cv.unchanged.map((u) => u.k));
  return Array.from({ length: cv.K }, (_, k) => k).filter((k) => !same.has(k));
}

/** Runs `attempt` on the head; a part missing or corrupt at the first try is tried once more on a newer head. */
async function againstNewerHead<R>(cloud: PartStore, uid: string, start: Head | null, attempt: (h: Head) => Promise<R>): Promise<R | null> {
  let head = start;
  let retried = false;
  for (;;) {
    if (!head) return null;
    try {
      return await attempt(head);
    } catch (e) {
      if (retried || !(e instanceof ShardMissingError || e instanceof ShardCorruptError)) throw e;
      const again = await readHeadOf(cloud, uid);
      if (!again || again.version === head.version) throw e;
      retried = true;
      head = again;
    }
  }
}

/** The whole cloud copy as one document. */
export async function wholeDownload(a: { uid: string; cloud: PartStore; cache: PartCache; checkWorkers?: CheckPool | null }): Promise<{ kind: 'no-head' } | { kind: 'kb'; head: Head; backup: KnowledgeBaseExport; downloads: number }> {
  const { uid, cloud, cache } = a;
  await checkAccount(cloud, uid);
  const r = await againstNewerHead(cloud, uid, await readHeadOf(cloud, uid), async (h) => {
    const parts: CutParts = { global: null as unknown as GlobalPart, metas: [], shards: [] };
    const planned: Planned[] = [{ path: globalPath(uid, h.parts.global), hash: h.parts.global, shape: isGlobalPart, bucket: bucketGlobal, put: (p) => void (parts.global = p as GlobalPart) }];
    // Each part keeps its place in the head's order, whatever order they arrive in.
    for (const v of Object.keys(h.parts.volumes).sort(compareIds)) {
      const vp = h.parts.volumes[v]!;
      const m = parts.metas.length;
      parts.metas.push(emptyMeta(v));
      planned.push({ path: metaPath(uid, v, vp.meta), hash: vp.meta, shape: (p): p is MetaPart => isMetaPartOf(p, v), bucket: bucketMeta(v), put: (p) => void (parts.metas[m] = p as MetaPart) });
      vp.shards.forEach((hash, k) => {
        const at = parts.shards.length;
        parts.shards.push(emptyShard(v, k, vp.K));
        planned.push({
          path: shardPath(uid, v, k, hash), hash, shape: (p): p is ShardPart => isShardPartOf(p, v, k, vp.K), bucket: bucketShard(v, k), put: (p) => void (parts.shards[at] = p as ShardPart),
        });
      });
    }
    await downloadPlanned(cloud, cache, planned, DOWNLOAD_WORKERS, a.checkWorkers);
    return { kind: 'kb' as const, head: h, backup: joinParts(parts), downloads: planned.length };
  });
  return r ?? { kind: 'no-head' };
}

// ---- rebuild ------------------------------------------------------------------------------------

/**
 * The remote document of a pull's changed volumes; each remote part used is recorded by bucket.
 * Volumes in `changedOnly` contribute only their changed shards (the others stand empty, as the
 * local slice read only the changed ones).
 */
export async function rebuild(
  r: Extract<PullResult, { kind: 'changed' }>, local: KnowledgeBaseExport, cache: PartCache, record: Map<string, SyncPart>,
  changedOnly: ReadonlySet<string> = new Set(),
): Promise<KnowledgeBaseExport> {
  const Ks = new Map(r.volumes.map((v) => [v.treeId, v.K]));
  const cutL = cutDocument(local, (v) => Ks.get(v) ?? SHARD_COUNT);
  const lMeta = new Map(cutL.metas.map((m) => [m.treeId, m]));
  const lShard = new Map(cutL.shards.map((s) => [`${s.treeId}/${s.k}`, s]));
  const remote = <T extends SyncPart>(bucket: string, p: T): T => {
    record.set(bucket, normalisePart(p));
    return p;
  };
  let global: GlobalPart;
  const cachedGlobal = r.global ? null : await cachedPart(cache, r.globalPath, r.head.parts.global, isGlobalPart);
  if (r.global) global = remote(bucketGlobal, r.global);
  else if (cachedGlobal) global = remote(bucketGlobal, cachedGlobal);
  else global = cutL.global;
  const metas: MetaPart[] = [];
  const shards: ShardPart[] = [];
  const notHeld = (v: string, what: string) => new ShardFormatError(`volume ${v}: ${what} is neither cached nor in the local slice; pass the volume whole`);
  for (const cv of r.volumes) {
    const v = cv.treeId;
    const vp = r.head.parts.volumes[v]!;
    if (cv.meta) metas.push(remote(bucketMeta(v), cv.meta));
    else {
      const c = await cachedPart(cache, cv.metaPath, vp.meta, (p): p is MetaPart => isMetaPartOf(p, v));
      if (c) metas.push(remote(bucketMeta(v), c));
      else if (lMeta.has(v)) metas.push(lMeta.get(v)!);
      else throw notHeld(v, 'its meta');
    }
    for (const s of cv.shards) shards.push(remote(bucketShard(v, s.k), s.part));
    if (changedOnly.has(v)) {
      for (const u of cv.unchanged) shards.push(emptyShard(v, u.k, cv.K));
      continue;
    }
    for (const u of cv.unchanged) {
      const c = await cachedPart(cache, u.path, vp.shards[u.k]!, (p): p is ShardPart => isShardPartOf(p, v, u.k, cv.K));
      if (c) shards.push(remote(bucketShard(v, u.k), c));
      else if (lMeta.has(v) && lShard.has(`${v}/${u.k}`)) shards.push(lShard.get(`${v}/${u.k}`)!);
      else throw notHeld(v, `shard ${u.k}`);
    }
  }
  return joinParts({ global, metas, shards });
}

// ---- pull and apply, pushes, the pass loop -----------------------------------------------------

function addAll<T>(set: Set<T>, items: Iterable<T>) {
  for (const i of items) set.add(i);
  return set;
}

/** Whether two parts hold the very same record objects (in any order) and equal members otherwise: then they hash alike. */
export function sameRecords(a: SyncPart, b: SyncPart): boolean {
  const x = a as unknown as Record<string, unknown>;
  const y = b as unknown as Record<string, unknown>;
  const keys = new Set([...Object.keys(x), ...Object.keys(y)]);
  for (const k of keys) {
    const u = x[k];
    const v = y[k];
    if (Array.isArray(u) && Array.isArray(v)) {
      if (u.length !== v.length) return false;
      const held = new Set<unknown>(v);
      if (held.size !== v.length || new Set<unknown>(u).size !== u.length || !u.every((r) => held.has(r))) return false;
    } else if (u !== v) return false;
  }
  return true;
}

/** Bucket names whose local part differs from both the head's and the remote one recorded for it. */
async function differingBuckets(doc: KnowledgeBaseExport, head: Head, names: Iterable<string>, record: Map<string, SyncPart>): Promise<string[]> {
  const cut = cutDocument(doc, (v) => head.parts.volumes[v]?.K ?? SHARD_COUNT);
  const parts = new Map<string, SyncPart>([[bucketGlobal, cut.global]]);
  for (const m of cut.metas) parts.set(bucketMeta(m.treeId), m);
  for (const s of cut.shards) parts.set(bucketShard(s.treeId, s.k), s);
  const headHash = (b: string) => {
    if (b === bucketGlobal) return head.parts.global;
    const m = /^(meta|shard):([^/]+)(?:\/(\d+))?$/.exec(b)!;
    const v = head.parts.volumes[m[2]!];
    return m[1] === 'meta' ? v?.meta : v?.shards[Number(m[3])];
  };
  const out: string[] = [];
  for (const b of names) {
    const m = /^(?:meta|shard):([^/]+)(?:\/(\d+))?$/.exec(b);
    const part = parts.get(b) ?? (m ? (b.startsWith('meta:') ? emptyMeta(m[1]!) : emptyShard(m[1]!, Number(m[2]), head.parts.volumes[m[1]!]?.K ?? SHARD_COUNT)) : undefined);
    if (!part) continue;
    const recorded = record.get(b);
    if (recorded && sameRecords(part, recorded)) continue;
    const hash = await partHash(part);
    if (hash === headHash(b) || (recorded && hash === (await partHash(recorded)))) continue;
    out.push(b);
  }
  return out;
}

function dirtyBuckets(d: DirtySet): string[] {
  const out: string[] = [];
  if (d.global) out.push(bucketGlobal);
  for (const v of d.meta) out.push(bucketMeta(v || ORPHANS));
  for (const [v, ks] of d.shards) for (const k of ks) out.push(bucketShard(v || ORPHANS, k));
  for (const k of d.orphans) out.push(bucketShard(ORPHANS, k));
  return out;
}

export type PullApplyResult = 'no-head' | 'unchanged' | 'withheld' | 'applied';

/** `current`: the head as just read, pulled without asking for it again. */
export async function pullAndApply(ctx: ShardSyncContext, store: SyncStoreSide, current?: Head): Promise<PullApplyResult> {
  const ahead: Promise<void>[] = [];
  try {
    return await pullAndApplyWith(ctx, store, ahead, current);
  } finally {
    await Promise.all(ahead);
    await ctx.dropPagesAhead?.().catch((e) => store.log.warn('[sync] could not remove page files written ahead', e));
  }
}

/**
 * The pages of a volume that has arrived which the local copy does not hold and no deletion
 * record drops: the merge takes each as it came, so their files can be written while the rest
 * downloads. The apply's batch takes a file only when it writes that very text.
 */
function newPages(cv: ChangedVolume, local: KnowledgeBaseExport, remoteTombstones: readonly Tombstone[]): Node[] {
  const held = new Set(local.nodes.map((n) => n.id));
  const deleted = new Map<string, string>();
  for (const t of [...local.tombstones, ...remoteTombstones]) {
    if (t.kind !== 'node') continue;
    const at = deleted.get(t.id);
    if (at === undefined || t.deletedAt > at) deleted.set(t.id, t.deletedAt);
  }
  const out: Node[] = [];
  for (const s of cv.shards) {
    for (const n of s.part.nodes) {
      if (typeof n?.id !== 'string' || held.has(n.id)) continue;
      const gone = deleted.get(n.id);
      if (gone !== undefined && gone >= (n.updatedAt ?? '')) continue;
      out.push(normaliseNode(n));
    }
  }
  return out;
}

async function pullAndApplyWith(ctx: ShardSyncContext, store: SyncStoreSide, ahead: Promise<void>[], current?: Head): Promise<PullApplyResult> {
  store.clearWholeCopyMarks();
  const known = ctx.knownHead();
  // The local slice of what the pull touches is read while its parts download.
  let early: { key: string; slice: Promise<KnowledgeBaseExport> } | null = null;
  let remoteTombstones: readonly Tombstone[] = [];
  const writeAhead = ctx.writePagesAhead?.bind(ctx);
  const r = await pull({
    uid: ctx.uid, cloud: ctx.cloud, known, cache: ctx.cache, checkWorkers: ctx.checkWorkers ?? null, ...(current ? { current } : {}),
    onPlan: (plan) => {
      const req = localRequest(plan);
      const slice = ctx.readSlice(req.slice);
      slice.catch(() => undefined);
      early = { key: req.key, slice };
    },
    // New pages' files are written while later volumes download.
    onArrived: (arrival) => {
      if ('global' in arrival) {
        remoteTombstones = arrival.global.tombstones;
        return;
      }
      const slice = (early as { slice: Promise<KnowledgeBaseExport> } | null)?.slice;
      if (!writeAhead || !slice) return;
      ahead.push(slice.then((local) => writeAhead(newPages(arrival.volume, local, remoteTombstones))).catch(() => undefined));
    },
  });
  if (r.kind === 'no-head') return 'no-head';
  if (r.kind === 'unchanged') {
    ctx.setKnownHead(r.head);
    store.recordSyncTime();
    return 'unchanged';
  }
  const { touched, changedOnly, slice: request, key } = localRequest({
    volumes: r.volumes.map((v) => ({ treeId: v.treeId, isNew: v.isNew, shards: v.shards.map((x) => x.k) })),
    removedVolumes: r.removedVolumes,
  });
  const prepared = early as { key: string; slice: Promise<KnowledgeBaseExport> } | null;
  const local = prepared && prepared.key === key ? await prepared.slice : await ctx.readSlice(request);
  const record = new Map<string, SyncPart>();
  const remote = await rebuild(r, local, ctx.cache, record, new Set(changedOnly.keys()));
  const held = new Set(local.nodes.map((n) => n.id));
  const movedIn = remote.nodes.filter((n) => !held.has(n.id)).map((n) => n.id);
  if (movedIn.length > 0) {
    const extra = await ctx.readSlice({ stats: [], pages: movedIn });
    const ids = new Set(movedIn);
    const mine = <T extends { nodeId: string }>(l: T[]) => l.filter((x) => ids.has(x.nodeId));
    local.nodes.push(...extra.nodes.filter((n) => ids.has(n.id)));
    local.quizzes.push(...mine(extra.quizzes));
    local.translations.push(...mine(extra.translations));
    local.annotations.push(...mine(extra.annotations));
    local.reviewLog.push(...mine(extra.reviewLog));
  }
  const merged = mergeKnowledgeBases(local, remote, { now: store.now(), lastSyncedAt: store.lastSyncedAt(), activeTreeId: store.activeTreeId() });
  const head = r.head;
  const names = new Set<string>([bucketGlobal]);
  for (const v of touched) {
    const K = head.parts.volumes[v]?.K ?? SHARD_COUNT;
    names.add(bucketMeta(v));
    for (let k = 0; k < K; k++) if (!changedOnly.has(v) || changedOnly.get(v)!.includes(k)) names.add(bucketShard(v, k));
  }
  // The apply's rows raise no change marks: a page it wrote or removed outside the shards read
  // (a conflict copy lands in the active volume, a page moved in leaves its old one) names its shard
  // here; the merged document holds that shard only in part, so it is pushed again from the local copy.
  // (a volume read whole has every shard named already)
  const readWhole = new Set(touched.filter((v) => !changedOnly.has(v)));
  for (const list of [merged.nodes, local.nodes]) {
    for (const n of list) {
      const v = n.treeId || ORPHANS;
      if (readWhole.has(v)) continue;
      names.add(bucketShard(v, shardOf(n.id, head.parts.volumes[v]?.K ?? SHARD_COUNT)));
    }
  }
  // What the merge made is compared with the head while the apply writes it (it depends on the
  // merged document alone); it counts only once the apply held nothing back.
  const differing = differingBuckets(merged, head, names, record);
  differing.catch(() => undefined);
  // The apply's batch waits on each page's write ahead by itself (the Repository holds the page meanwhile).
  const { withheld } = await store.apply(merged, local);
  if (withheld) return 'withheld';
  const repush = addAll(new Set(ctx.repush()), await differing);

  const again = await ctx.readDirty();
  let dirty = again.dirty;
  // After a pull of the whole head (no known head) every volume of the head was compared above;
  // what "all" leaves is the local volumes the head lacks, carried by the repush list in full.
  if (dirty.all && !known && ctx.localVolumes) {
    for (const v of await ctx.localVolumes()) {
      if (head.parts.volumes[v]) continue;
      repush.add(bucketMeta(v));
      for (let k = 0; k < SHARD_COUNT; k++) repush.add(bucketShard(v, k));
    }
    dirty = { ...dirty, all: false };
  }
  // Marks are raised only where this branch knows what carries them; any other "all" waits for its whole push.
  if (again.watermark !== null && !dirty.all) {
    if (!isDirtyEmpty(dirty)) {
      const buckets = dirtyBuckets(dirty);
      const shards = new Map<string, Set<number>>();
      for (const [v, ks] of dirty.shards) addAll(shards.get(v || ORPHANS) ?? shards.set(v || ORPHANS, new Set()).get(v || ORPHANS)!, ks);
      if (dirty.orphans.size) addAll(shards.get(ORPHANS) ?? shards.set(ORPHANS, new Set()).get(ORPHANS)!, dirty.orphans);
      const volumes = new Set([...shards.keys(), ...[...dirty.meta].map((v) => v || ORPHANS)]);
      const slice = await ctx.readSlice({ shards, stats: [...volumes] });
      addAll(repush, await differingBuckets(slice, head, buckets, record));
    }
    ctx.setRepush([...repush]);
    await store.markPushed(again.watermark);
  } else ctx.setRepush([...repush]);
  ctx.setKnownHead(head);
  store.recordSyncTime();
  return 'applied';
}

/**
 * The local slice a pull's merge needs: a volume whose shard count stayed in its changed shards
 * only (with its page files looked at), new and removed volumes whole; the statistics of all.
 */
function localRequest(plan: PullPlan): { touched: string[]; changedOnly: Map<string, number[]>; slice: SliceRequest; key: string } {
  const touched = [...new Set([...plan.volumes.map((v) => v.treeId), ...plan.removedVolumes])];
  const changedOnly = new Map(plan.volumes.filter((v) => !v.isNew && v.treeId !== ORPHANS).map((v) => [v.treeId, [...v.shards].sort((x, y) => x - y)]));
  const whole = touched.filter((v) => !changedOnly.has(v));
  return {
    touched, changedOnly,
    slice: { whole, shards: changedOnly, look: [...changedOnly.keys()], stats: touched },
    key: JSON.stringify([whole, [...changedOnly], touched]),
  };
}

/** The work of a push: the dirty set plus the repush list, read against the known head. */
function workOf(dirty: DirtySet, repush: string[], known: Head | null): DirtySet {
  const work: DirtySet = {
    all: dirty.all, global: dirty.global, meta: new Set(dirty.meta),
    shards: new Map([...dirty.shards].map(([v, ks]) => [v, new Set(ks)])), orphans: new Set(dirty.orphans),
  };
  for (const name of repush) {
    if (name === bucketGlobal) {
      work.global = true;
      continue;
    }
    const meta = /^meta:(.+)$/.exec(name);
    if (meta) {
      work.meta.add(meta[1] === ORPHANS ? '' : meta[1]!);
      continue;
    }
    const shard = /^shard:([^/]+)\/(\d+)$/.exec(name);
    if (!shard) continue;
    const v = shard[1]!;
    const K = known?.parts.volumes[v]?.K;
    const set = work.shards.get(v) ?? new Set<number>();
    if (K === undefined || K === SHARD_COUNT) set.add(Number(shard[2]));
    else for (let k = 0; k < SHARD_COUNT; k++) set.add(k);
    work.shards.set(v, set);
  }
  return work;
}

const ALL: DirtySet = { all: true, global: false, meta: new Set(), shards: new Map(), orphans: new Set() };

/** The local slice a push of `work` against `head` needs. */
async function pushSlice(ctx: ShardSyncContext, work: DirtySet, head: Head): Promise<KnowledgeBaseExport | VolumeSlices> {
  let local: KnowledgeBaseExport;
  if (work.all) return readWhole(ctx);
  else {
    const shards = new Map<string, Set<number>>();
    for (const [v, ks] of work.shards) shards.set(v || ORPHANS, new Set([...(shards.get(v || ORPHANS) ?? []), ...ks]));
    if (work.orphans.size) shards.set(ORPHANS, new Set([...(shards.get(ORPHANS) ?? []), ...work.orphans]));
    // Statistics only of the volumes whose statistics part the push considers: the changed ones
    // and those the head lacks.
    const stats = [...work.meta].map((v) => v || ORPHANS);
    local = await ctx.readSlice({ shards, stats });
    const fresh = local.trees.map((t) => t.id).filter((v) => !head.parts.volumes[v]);
    if (fresh.length > 0) local = await ctx.readSlice({ shards, whole: fresh, stats: [...new Set([...stats, ...fresh])] });
  }
  return local;
}

/** The whole local document for a whole push: by volume where the context can, else at once. */
async function readWhole(ctx: ShardSyncContext): Promise<KnowledgeBaseExport | VolumeSlices> {
  return (await ctx.readVolumes?.()) ?? ctx.readSlice({ everything: true, stats: 'all' });
}

/**
 * A push's local read begun while the head is asked for, against the known head, with the
 * watermark of the marks it was read for, and the names and gzips of the parts its plan considers.
 */
export interface EarlyPushRead {
  known: Head; work: DirtySet; watermark: number | null; slice: Promise<KnowledgeBaseExport | VolumeSlices>;
  named: Map<string, Promise<EncodedPart>>;
}

const workKey = (w: DirtySet) => JSON.stringify([
  w.all, w.global, [...w.meta].sort(), [...w.shards].map(([v, ks]) => [v, [...ks].sort((a, b) => a - b)]).sort(), [...w.orphans].sort((a, b) => a - b),
]);

/**
 * Reads the local slice for the push the local changes call for, as soon as they are read and
 * before the head is known (`marks` may be read before the look for outside edits, the slice then
 * read during it); the pass loop takes it when the head is still the known one and the local
 * changes read for the pass have the same work and watermark (no write came after these marks).
 */
export function readPushEarly(ctx: ShardSyncContext, marks: Promise<DirtyRead>): Promise<EarlyPushRead | null> {
  return marks.then((read) => {
    const known = ctx.knownHead();
    if (!known || read.dirty.all) return null;
    const work = workOf(read.dirty, ctx.repush(), known);
    if (isDirtyEmpty(work)) return null;
    const slice = pushSlice(ctx, work, known);
    slice.catch(() => undefined);
    // Its parts are named as soon as it is read, so that a push that takes it has their names.
    const named = new Map<string, Promise<EncodedPart>>();
    void slice.then((local) => {
      if (isVolumeSlices(local)) return;
      const args = { uid: ctx.uid, cloud: ctx.cloud, local, dirty: work, base: known, activeTreeId: null, cache: ctx.cache, named };
      return planPush({ ...args, ...encoderFor(ctx, false) });
    }).catch(() => undefined);
    return { known, work, watermark: read.watermark, slice, named };
  }, () => null);
}

/**
 * The push workers' encoding for a whole push (started at once, so that they are up when its
 * first parts are cut), or for any push while they are running; else none: a few parts are named
 * on the page's thread sooner than a worker starts.
 */
function encoderFor(ctx: ShardSyncContext, whole: boolean): Pick<PushArgs, 'encode'> {
  const pool = ctx.pushWorkers;
  if (!pool || (!whole && pool.running === 0)) return {};
  pool.start();
  return { encode: (text) => pool.encode(text) };
}

export async function singlePush(
  ctx: ShardSyncContext, store: SyncStoreSide, work: DirtySet, head: Head, early?: Promise<KnowledgeBaseExport | VolumeSlices>,
  named?: Map<string, Promise<EncodedPart>>,
): Promise<PushResult> {
  const encoding = encoderFor(ctx, work.all);
  const local = await (early ?? pushSlice(ctx, work, head));
  const trees = (isVolumeSlices(local) ? local.frame : local).trees;
  const activeIds = trees.filter((t) => t.status === 'active').map((t) => t.id);
  const storeActive = store.activeTreeId();
  const activeTreeId = activeIds.includes(storeActive) ? storeActive
    : activeIds[0] ?? (trees.some((t) => t.id === storeActive) ? storeActive : null);
  const args = { uid: ctx.uid, cloud: ctx.cloud, base: head, activeTreeId, outlineOf: () => ctx.outline(), cache: ctx.cache };
  try {
    return await push({ ...args, ...encoding, local, dirty: work, ...(named ? { named } : {}) });
  } catch (e) {
    const missing = e instanceof ShardMissingError;
    if (!missing && !(e instanceof ShardFormatError && e.message.endsWith('push it with dirty.all'))) throw e;
    const again = encoderFor(ctx, true);
    return push({ ...args, ...again, local: await readWhole(ctx), dirty: ALL, reupload: missing });
  }
}

function finishPush(ctx: ShardSyncContext, store: SyncStoreSide, r: Extract<PushResult, { kind: 'committed' | 'noop' }>): void {
  ctx.setKnownHead(r.head);
  if (r.kind === 'committed') {
    if (!r.outlineWritten) store.log.warn('[sync] kb_commit did not write the outline (none given, or over its size cap)');
    ctx.scheduleGc(r.head);
  }
}

/**
 * `firstRead`: the local changes read for the first pass (while the head was read); `early`: the
 * first push's local read begun meanwhile (`readPushEarly`).
 */
export async function passLoop(
  ctx: ShardSyncContext, store: SyncStoreSide, start: Head | null, firstRead?: Promise<DirtyRead>, early?: Promise<EarlyPushRead | null>,
): Promise<'no-head' | 'done'> {
  let H = start;
  // The head as just read (at the start or by a conflict's answer): the next pull takes it as it is.
  let fresh = start;
  let forgot = false;
  for (let pass = 0; pass < PASSES; pass++) {
    if (!H) return 'no-head';
    let read = await (pass === 0 && firstRead ? firstRead : ctx.readDirty());
    if (read.dirty.all && !forgot) {
      forgot = true;
      ctx.setKnownHead(null);
    }
    const known0 = ctx.knownHead();
    let pulled = false;
    if (!known0 || known0.version !== H.version) {
      pulled = true;
      const r = await pullAndApply(ctx, store, fresh ?? undefined);
      fresh = null;
      if (r === 'no-head') return 'no-head';
      if (r === 'withheld') continue;
      read = await ctx.readDirty();
    }
    const known = ctx.knownHead();
    if (!known) return 'no-head';
    const repush = ctx.repush();
    const work = workOf(read.dirty, repush, known);
    if (isDirtyEmpty(work)) {
      store.recordSyncTime();
      return 'done';
    }
    // The early read holds the slice of this very work when the head was the known one all along.
    const ready = pass === 0 && !pulled && early ? await early : null;
    const taken = ready && sameHead(ready.known, known) && ready.watermark === read.watermark && workKey(ready.work) === workKey(work) ? ready : null;
    let prepared = taken?.slice;
    let result: PushResult;
    let fullTries = 0;
    for (;;) {
      try {
        result = await singlePush(ctx, store, work, known, prepared, prepared ? taken!.named : undefined);
        break;
      } catch (e) {
        if (!(e instanceof ShardQuotaError)) throw e;
        if (e.scope === 'head' || fullTries >= 2) throw new CloudBackupTooLargeError();
        prepared = undefined;
        try {
          await ctx.reclaim(known, fullTries === 0 ? RECLAIM_GRACE_MS : RECLAIM_GRACE_FULL_MS);
        } catch {
          throw new CloudBackupTooLargeError();
        }
        fullTries++;
      }
    }
    if (result.kind === 'conflict') {
      H = result.head;
      fresh = result.head;
      continue;
    }
    finishPush(ctx, store, result);
    const included = new Set(repush);
    ctx.setRepush(ctx.repush().filter((n) => !included.has(n)));
    if (read.watermark !== null) await store.markPushed(read.watermark);
    store.recordSyncTime();
    return 'done';
  }
  return 'done';
}

/** The look for outside edits raised marks after those a first push's early read began after. */
class WrittenMeanwhile extends Error {}

/**
 * The first push of an account that has neither a head nor a whole copy (or is leaving the whole
 * copy). `firstRead`: the local changes read with the look for outside edits; `marksBefore`: the
 * marks read before that look began. With both, the document is read, cut and uploaded while the
 * look runs; the commit waits for it and, when the marks read after it are not those read before
 * (the look took an edit in, or anything else was written), the document is read again.
 */
export async function firstPush(
  ctx: ShardSyncContext, store: SyncStoreSide, firstRead?: Promise<DirtyRead>, marksBefore?: Promise<DirtyRead>,
): Promise<'no-head' | 'done'> {
  store.clearWholeCopyMarks();
  const encoding = encoderFor(ctx, true);
  const before = firstRead && marksBefore ? await marksBefore.catch(() => null) : null;
  let read = before ? null : await (firstRead ?? ctx.readDirty());
  const attempt = async (beforeCommit?: () => Promise<void>) => push({
    uid: ctx.uid, cloud: ctx.cloud, local: await readWhole(ctx), dirty: ALL, base: null, activeTreeId: store.activeTreeId(),
    outlineOf: () => ctx.outline(), cache: ctx.cache, ...encoding, ...(beforeCommit ? { beforeCommit } : {}),
  });
  let r: PushResult;
  try {
    if (!before) r = await attempt();
    else {
      try {
        r = await attempt(async () => {
          read = await firstRead!;
          if (read.watermark !== before.watermark) throw new WrittenMeanwhile();
        });
      } catch (e) {
        if (!(e instanceof WrittenMeanwhile)) throw e;
        r = await attempt();
      }
    }
  } catch (e) {
    if (e instanceof ShardQuotaError) throw new CloudBackupTooLargeError();
    throw e;
  }
  read ??= await firstRead!;
  if (r.kind === 'conflict') return passLoop(ctx, store, r.head);
  finishPush(ctx, store, r);
  ctx.setRepush([]);
  if (read.watermark !== null) await store.markPushed(read.watermark);
  if (ctx.legacyCopy() === 'present' && store.downloadWholeCopy) {
    const copy = await store.downloadWholeCopy();
    if (copy) {
      const mine = await ctx.readSlice({ everything: true, stats: 'all' });
      const merged = mergeKnowledgeBases(mine, copy, { now: store.now(), lastSyncedAt: store.lastSyncedAt(), activeTreeId: store.activeTreeId() });
      await store.apply(merged, mine);
      await passLoop(ctx, store, r.head);
    }
  }
  store.recordSyncTime();
  return 'done';
}

// ---- reclaiming ---------------------------------------------------------------------------------

const GLOBAL_FILE = /^g-[0-9a-f]{16}\.json\.gz$/;
const VOLUME_FILE = /^(meta|\d{1,2})-[0-9a-f]{16}\.json\.gz$/;
const VOLUME_ID = /^[A-Za-z0-9_-]{1,128}$/;

export async function reclaim(a: { uid: string; cloud: PartStore; head: Head; graceMs?: number; now?: number }): Promise<ReclaimResult> {
  const { uid, cloud, head } = a;
  if (head.uid !== uid) throw new ShardAccountMismatchError(uid, head.uid, 'head');
  await checkAccount(cloud, uid);
  const grace = a.graceMs ?? RECLAIM_GRACE_MS;
  const now = a.now ?? Date.now();
  const top = await cloud.list(uid);
  const candidates: { path: string; createdAt: string | null }[] = [];
  for (const e of top) if (!e.isFolder && GLOBAL_FILE.test(e.name)) candidates.push({ path: `${uid}/${e.name}`, createdAt: e.createdAt });
  if (top.some((e) => e.isFolder && e.name === 'v')) {
    for (const folder of await cloud.list(`${uid}/v`)) {
      if (!folder.isFolder || !VOLUME_ID.test(folder.name)) continue;
      for (const e of await cloud.list(`${uid}/v/${folder.name}`)) {
        if (!e.isFolder && VOLUME_FILE.test(e.name)) candidates.push({ path: `${uid}/v/${folder.name}/${e.name}`, createdAt: e.createdAt });
      }
    }
  }
  const keep = new Set(headPaths(uid, head.parts));
  const current = await readHeadOf(cloud, uid);
  if (current) addAll(keep, headPaths(uid, current.parts));
  let keptYoung = 0;
  const doomed: string[] = [];
  for (const c of candidates) {
    if (keep.has(c.path)) continue;
    const born = c.createdAt ? Date.parse(c.createdAt) : Number.NaN;
    if (Number.isNaN(born) || now - born < grace) {
      keptYoung++;
      continue;
    }
    doomed.push(c.path);
  }
  await checkAccount(cloud, uid);
  const deleted: string[] = [];
  const refused: string[] = [];
  const referenced = (e: unknown) => {
    const code = (e as { code?: string }).code;
    return code === 'KB002' || code === '40P01' || String((e as Error).message).includes('referenced by the current kb_head');
  };
  for (let i = 0; i < doomed.length; i += REMOVE_BATCH) {
    const batch = doomed.slice(i, i + REMOVE_BATCH);
    try {
      await cloud.remove(batch);
      deleted.push(...batch);
    } catch (e) {
      if (!referenced(e)) throw e;
      for (const p of batch) {
        try {
          await cloud.remove([p]);
          deleted.push(p);
        } catch (one) {
          if (!referenced(one)) throw one;
          refused.push(p);
        }
      }
    }
  }
  return { deleted: deleted.sort(), keptYoung, refused: refused.sort() };
}

/** Debounced reclaiming after commits, one reclaim at a time, per account and window. */
export class ReclaimScheduler {
  private remembered: Head | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running: Promise<unknown> = Promise.resolve();
  private waiting = false;

  constructor(
    private readonly run: (head: Head, graceMs: number) => Promise<ReclaimResult>,
    private readonly log: { warn(message: string, e?: unknown): void },
    private readonly debounceMs = RECLAIM_DEBOUNCE_MS,
  ) {}

  scheduleGc(head: Head): void {
    this.remembered = head;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.fire(), this.debounceMs);
  }

  private fire(): void {
    this.timer = null;
    if (this.waiting || !this.remembered) return;
    const head = this.remembered;
    this.waiting = true;
    this.running = this.running.then(async () => {
      this.waiting = false;
      try {
        await this.run(head, RECLAIM_GRACE_MS);
      } catch (e) {
        this.log.warn('[sync] reclaiming old parts failed', e);
      }
    });
  }

  reclaim(head: Head, graceMs: number): Promise<ReclaimResult> {
    const r = this.running.then(() => this.run(head, graceMs));
    this.running = r.catch(() => undefined);
    return r;
  }

  /** stops the timer (sign-out, window close) */
  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
