/**
 * Sync parts: cutting a document into content-named parts and joining them back, the page-to-shard
 * rule, part names, storage paths, the gzip coding with its inflate cap, and the head record.
 */
import type { Annotation, DailyStat, InternalizedEvent, Node, Quiz, ReviewEntry, Source, Tombstone, Translation, Tree } from '../records';
import { fnv1a32 } from '../data/fnv';
import { isSafeId } from '../repository/pageFile';
import { canonicalText, compareIds, partCanonicalText, sha256Hex16 } from './canonical';
import { ShardFormatError } from './errors';
import { NORMALISERS, canonicalDocument, type KnowledgeBaseExport } from './normalForm';
import { gunzipText, hashMismatch } from './partCheck';

export { MAX_INFLATED_BYTES, gunzipText } from './partCheck';
export { encodePart } from './partEncode';

export const PART_FORMAT = 1;
export const SHARD_COUNT = 6;
export const MAX_SHARD_COUNT = 64;
export const ORPHANS = '_orphans';
export const BUCKET = 'backups';

export interface GlobalPart { format: number; trees: Tree[]; sources: Source[]; tombstones: Tombstone[] }
export interface MetaPart { format: number; treeId: string; dailyStats: DailyStat[]; internalizedEvents: InternalizedEvent[] }
export interface ShardPart {
  format: number; treeId: string; k: number; K: number;
  nodes: Node[]; quizzes: Quiz[]; reviewLog: ReviewEntry[]; translations: Translation[]; annotations: Annotation[];
}
export type SyncPart = GlobalPart | MetaPart | ShardPart;

export interface CutParts { global: GlobalPart; metas: MetaPart[]; shards: ShardPart[] }

export interface VolumeParts { K: number; meta: string; shards: string[] }
export interface HeadParts { format: number; global: string; volumes: Record<string, VolumeParts> }
export interface Head { uid: string; version: number; activeTreeId: string | null; parts: HeadParts }

export function shardOf(pageId: string, K: number): number {
  return fnv1a32(pageId) % K;
}

function checkShardCount(K: unknown, volumeId: string): number {
  if (!Number.isInteger(K) || (K as number) < 1 || (K as number) > MAX_SHARD_COUNT) {
    throw new ShardFormatError(`invalid shard count ${String(K)} for volume ${volumeId}`);
  }
  return K as number;
}

export const emptyGlobal = (): GlobalPart => ({ format: PART_FORMAT, trees: [], sources: [], tombstones: [] });
export const emptyMeta = (treeId: string): MetaPart => ({ format: PART_FORMAT, treeId, dailyStats: [], internalizedEvents: [] });
export const emptyShard = (treeId: string, k: number, K: number): ShardPart => ({
  format: PART_FORMAT, treeId, k, K, nodes: [], quizzes: [], reviewLog: [], translations: [], annotations: [],
});

/** Cuts a document into its global part, one statistics part per volume and K shards each. */
export function cutDocument(doc: KnowledgeBaseExport, shardCount: number | ((volumeId: string) => number)): CutParts {
  const c = canonicalDocument(doc);
  const countOf = typeof shardCount === 'number' ? () => shardCount : shardCount;
  if (c.trees.some((t) => t.id === ORPHANS)) throw new ShardFormatError(`a volume may not be named ${ORPHANS}`);
  const volumes = new Map<string, { meta: MetaPart; shards: ShardPart[] }>();
  const entry = (id: string) => {
    let v = volumes.get(id);
    if (!v) {
      const K = checkShardCount(countOf(id), id);
      v = { meta: emptyMeta(id), shards: Array.from({ length: K }, (_, k) => emptyShard(id, k, K)) };
      volumes.set(id, v);
    }
    return v;
  };
  const pageVolume = new Map<string, string>();
  for (const n of c.nodes) if (!pageVolume.has(n.id)) pageVolume.set(n.id, n.treeId || ORPHANS);
  for (const t of c.trees) entry(t.id);
  const shardFor = (volumeId: string, pageId: string) => {
    const v = entry(volumeId);
    return v.shards[shardOf(pageId, v.shards.length)]!;
  };
  for (const n of c.nodes) shardFor(n.treeId || ORPHANS, n.id).nodes.push(n);
  const place = <T extends { nodeId: string }>(items: T[], pick: (s: ShardPart) => T[]) => {
    for (const it of items) pick(shardFor(pageVolume.get(it.nodeId) ?? ORPHANS, it.nodeId)).push(it);
  };
  place(c.quizzes, (s) => s.quizzes);
  place(c.reviewLog, (s) => s.reviewLog);
  place(c.translations, (s) => s.translations);
  place(c.annotations, (s) => s.annotations);
  for (const d of c.dailyStats) entry(d.treeId || ORPHANS).meta.dailyStats.push(d);
  for (const e of c.internalizedEvents) entry(e.treeId || ORPHANS).meta.internalizedEvents.push(e);
  const ids = [...volumes.keys()].sort(compareIds);
  return {
    global: { format: PART_FORMAT, trees: c.trees, sources: c.sources, tombstones: c.tombstones },
    metas: ids.map((id) => volumes.get(id)!.meta),
    shards: ids.flatMap((id) => volumes.get(id)!.shards),
  };
}

/** Joins parts into the canonical document they hold, after checking they fit together. */
export function joinParts(parts: CutParts): KnowledgeBaseExport {
  if (parts.global.format !== PART_FORMAT) throw new ShardFormatError('global part: unknown format');
  const byVolume = new Map<string, { K: number; seen: Set<number> }>();
  for (const s of parts.shards) {
    if (s.format !== PART_FORMAT) throw new ShardFormatError(`shard of ${s.treeId}: unknown format`);
    const K = checkShardCount(s.K, s.treeId);
    let v = byVolume.get(s.treeId);
    if (!v) byVolume.set(s.treeId, (v = { K, seen: new Set() }));
    if (v.K !== K) throw new ShardFormatError(`volume ${s.treeId}: shards disagree on K`);
    if (!Number.isInteger(s.k) || s.k < 0 || s.k >= K || v.seen.has(s.k)) {
      throw new ShardFormatError(`volume ${s.treeId}: bad or duplicate shard ${String(s.k)}`);
    }
    v.seen.add(s.k);
  }
  for (const [id, v] of byVolume) {
    if (v.seen.size !== v.K) throw new ShardFormatError(`volume ${id}: ${v.K - v.seen.size} of ${v.K} shards missing`);
  }
  const metaSeen = new Set<string>();
  for (const m of parts.metas) {
    if (m.format !== PART_FORMAT) throw new ShardFormatError(`meta of ${m.treeId}: unknown format`);
    if (metaSeen.has(m.treeId)) throw new ShardFormatError(`volume ${m.treeId}: duplicate meta`);
    metaSeen.add(m.treeId);
    if (!byVolume.has(m.treeId)) throw new ShardFormatError(`volume ${m.treeId}: meta without its shards`);
  }
  const all = <K extends keyof ShardPart>(k: K) => parts.shards.flatMap((s) => s[k] as unknown[]);
  return canonicalDocument({
    nodes: all('nodes') as Node[],
    quizzes: all('quizzes') as Quiz[],
    reviewLog: all('reviewLog') as ReviewEntry[],
    translations: all('translations') as Translation[],
    annotations: all('annotations') as Annotation[],
    trees: parts.global.trees,
    sources: parts.global.sources,
    tombstones: parts.global.tombstones,
    dailyStats: parts.metas.flatMap((m) => m.dailyStats),
    internalizedEvents: parts.metas.flatMap((m) => m.internalizedEvents),
  });
}

/** The 16-digit name of a part. */
export function partHash(part: SyncPart): Promise<string> {
  return sha256Hex16(partCanonicalText(part));
}

/** Passes every record list of a downloaded part through its normaliser. */
export function normalisePart<T extends SyncPart>(part: T): T {
  const out: Record<string, unknown> = { ...part };
  for (const [k, norm] of Object.entries(NORMALISERS)) {
    const v = out[k];
    if (Array.isArray(v)) out[k] = v.map((r) => (norm as (x: unknown) => unknown)(r));
  }
  return out as T;
}

// ---- coding -----------------------------------------------------------------------------------

/** Gunzips, parses, and when a name is expected checks that the content hashes to it. */
export async function decodePart(bytes: Uint8Array, expectedHash?: string): Promise<SyncPart> {
  return (await decodePartText(bytes, expectedHash)).part;
}

/** As `decodePart`, with the part's JSON text as it came. */
export async function decodePartText(bytes: Uint8Array, expectedHash?: string): Promise<{ part: SyncPart; text: string }> {
  const text = gunzipText(bytes);
  const part = JSON.parse(text) as SyncPart;
  if (expectedHash !== undefined) {
    const got = await partHash(part);
    if (got !== expectedHash) throw hashMismatch(got, expectedHash);
  }
  return { part, text };
}

// ---- paths ------------------------------------------------------------------------------------

const HASH = /^[0-9a-f]{16}$/;
export const isPartHash = (h: unknown): h is string => typeof h === 'string' && HASH.test(h);

function checkHash(hash: string): void {
  if (!isPartHash(hash)) throw new ShardFormatError(`bad part hash: ${hash}`);
}
function checkVolume(id: string): void {
  if (!isSafeId(id)) throw new ShardFormatError(`volume id not storable: ${id}`);
}

export function globalPath(uid: string, hash: string): string {
  checkHash(hash);
  return `${uid}/g-${hash}.json.gz`;
}
export function metaPath(uid: string, volumeId: string, hash: string): string {
  checkVolume(volumeId);
  checkHash(hash);
  return `${uid}/v/${volumeId}/meta-${hash}.json.gz`;
}
export function shardPath(uid: string, volumeId: string, k: number, hash: string): string {
  checkVolume(volumeId);
  checkHash(hash);
  return `${uid}/v/${volumeId}/${k}-${hash}.json.gz`;
}

/** The global path, then per volume in id order its statistics path and shard paths. */
export function headPaths(uid: string, parts: HeadParts): string[] {
  const out = [globalPath(uid, parts.global)];
  for (const id of Object.keys(parts.volumes).sort(compareIds)) {
    const v = parts.volumes[id]!;
    if (v.shards.length !== v.K) throw new ShardFormatError(`volume ${id}: ${v.shards.length} shard hashes for K=${v.K}`);
    out.push(metaPath(uid, id, v.meta));
    v.shards.forEach((h, k) => out.push(shardPath(uid, id, k, h)));
  }
  return out;
}

// ---- shape tests ------------------------------------------------------------------------------

const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

export function isGlobalPart(p: unknown): p is GlobalPart {
  return isObj(p) && p.format === PART_FORMAT && Array.isArray(p.trees) && Array.isArray(p.sources) && Array.isArray(p.tombstones);
}
export function isMetaPartOf(p: unknown, volumeId: string): p is MetaPart {
  return isObj(p) && p.format === PART_FORMAT && p.treeId === volumeId && Array.isArray(p.dailyStats) && Array.isArray(p.internalizedEvents);
}
export function isShardPartOf(p: unknown, volumeId: string, k: number, K: number): p is ShardPart {
  return isObj(p) && p.format === PART_FORMAT && p.treeId === volumeId && p.k === k && p.K === K && Array.isArray(p.nodes);
}

// ---- head -------------------------------------------------------------------------------------

export interface HeadRow { version?: unknown; active_tree_id?: unknown; parts?: unknown }

/** The in-memory head of a `kb_head` row, refusing anything unreadable. */
export function readHeadRow(uid: string, row: HeadRow): Head {
  const fail = (item: string) => new ShardFormatError(`kb_head of ${uid} unreadable: ${item}`);
  const version = Number(row.version);
  if (!Number.isSafeInteger(version) || version < 1) throw fail(`version ${String(row.version)}`);
  const parts = row.parts;
  if (!isObj(parts) || parts.format !== PART_FORMAT) throw fail('format');
  if (!isPartHash(parts.global)) throw fail('global hash');
  if (!isObj(parts.volumes)) throw fail('volumes');
  const volumes: Record<string, VolumeParts> = {};
  for (const [id, v] of Object.entries(parts.volumes)) {
    if (!isSafeId(id)) throw fail(`volume id ${id}`);
    const vp = isObj(v) ? v : {};
    const K = vp.K;
    if (!Number.isInteger(K) || (K as number) < 1 || (K as number) > MAX_SHARD_COUNT) throw fail(`K of ${id}`);
    if (!isPartHash(vp.meta)) throw fail(`meta of ${id}`);
    if (!Array.isArray(vp.shards) || vp.shards.length !== K || !vp.shards.every(isPartHash)) throw fail(`shards of ${id}`);
    volumes[id] = { K: K as number, meta: vp.meta, shards: [...(vp.shards as string[])] };
  }
  const active = row.active_tree_id;
  if (active !== null && active !== undefined && typeof active !== 'string') throw fail('active_tree_id');
  return { uid, version, activeTreeId: (active as string | null | undefined) ?? null, parts: { format: PART_FORMAT, global: parts.global, volumes } };
}

/** Same version, same active volume, same parts map. */
export function sameHead(a: Pick<Head, 'version' | 'activeTreeId' | 'parts'> | null, b: Pick<Head, 'version' | 'activeTreeId' | 'parts'> | null): boolean {
  if (!a || !b) return a === b;
  return a.version === b.version && (a.activeTreeId ?? null) === (b.activeTreeId ?? null) && canonicalText(a.parts) === canonicalText(b.parts);
}
