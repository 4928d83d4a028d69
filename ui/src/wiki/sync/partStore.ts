/**
 * The part store: sync parts and heads in the hosted service's database and file storage, for one
 * signed-in account.
 */
import { CloudError, ShardCorruptError, ShardMissingError, codeInMessage } from './errors';
import { decodePartText, partHash, type HeadRow, type SyncPart } from './parts';
import type { PartCache } from './partCache';
import type { PartCheck } from './checkWorkers';
import { serviceError, type HostedClient } from './service';

export const SIGNED_URL_LIFE_S = 60;
export const PREPARED_VALIDITY_MS = 45_000;
export const SIGN_BATCH = 100;
export const LIST_PAGE = 100;
export const UPLOAD_CACHE_CONTROL = '31536000';
export const DOWNLOAD_ATTEMPTS = 3;

export interface CommitArgs {
  expectedUid: string;
  baseVersion: number;
  parts: unknown;
  activeTreeId: string | null;
  outline: unknown;
}
export type CommitAnswer =
  | { ok: true; version: number; bytesUsed: number; outlineWritten: boolean }
  | { ok: false; conflict: true; version: number };

export interface ListEntry { name: string; isFolder: boolean; createdAt: string | null }

const BUCKET = 'backups';

export class PartStore {
  private readonly prepared = new Map<string, { url: string; until: number }>();
  private readonly now: () => number;
  private readonly fetcher: typeof fetch;

  constructor(private readonly client: HostedClient, options: { now?: () => number; fetch?: typeof fetch } = {}) {
    this.now = options.now ?? Date.now;
    this.fetcher = options.fetch ?? ((...a: Parameters<typeof fetch>) => fetch(...a));
  }

  signedInUid(): Promise<string | null> {
    return this.client.currentUserId();
  }

  async readHead(uid: string): Promise<HeadRow | null> {
    const { data, error } = await this.client.from('kb_head').select('version, active_tree_id, parts').eq('user_id', uid).maybeSingle();
    if (error) {
      const e = serviceError(error);
      if (e.code === '42P01' || e.code === 'PGRST205') return null;
      throw new CloudError(`kb_head: ${e.message}`, e.code, e.status);
    }
    if (!data) return null;
    const row = data as Record<string, unknown>;
    return { version: Number(row.version), active_tree_id: row.active_tree_id ?? null, parts: row.parts };
  }

  async commit(args: CommitArgs): Promise<CommitAnswer> {
    let answer: unknown;
    try {
      answer = await this.client.rpc('kb_commit', {
        p_expected_uid: args.expectedUid, p_base_version: args.baseVersion, p_parts: args.parts,
        p_active_tree_id: args.activeTreeId, p_outline: args.outline,
      });
    } catch (error) {
      const e = serviceError(error);
      throw new CloudError(`kb_commit: ${e.message}`, e.code, e.status);
    }
    const a = (answer ?? {}) as Record<string, unknown>;
    if (a.ok === true && typeof a.version === 'number') {
      return { ok: true, version: a.version, bytesUsed: typeof a.bytes_used === 'number' ? a.bytes_used : 0, outlineWritten: a.outline_written === true };
    }
    if (a.ok === false && a.conflict === true) return { ok: false, conflict: true, version: Number(a.version) };
    throw new CloudError(`kb_commit: unexpected answer ${JSON.stringify(answer)}`);
  }

  async upload(path: string, bytes: Uint8Array): Promise<'created' | 'exists'> {
    try {
      await this.client.bucket(BUCKET).upload(path, bytes, { contentType: 'application/gzip', cacheControl: UPLOAD_CACHE_CONTROL, upsert: false });
      return 'created';
    } catch (error) {
      const e = serviceError(error);
      const m = e.message.toLowerCase();
      if (e.status === 409 || m.includes('already exists') || m.includes('duplicate')) return 'exists';
      throw new CloudError(`upload ${path}: ${e.message}`, codeInMessage(e.message) ?? (e.status !== null ? String(e.status) : e.code), e.status);
    }
  }

  async prepareDownloads(paths: string[]): Promise<void> {
    const t = this.now();
    for (const [p, a] of this.prepared) if (a.until <= t) this.prepared.delete(p);
    const wanted = paths.filter((p) => !this.prepared.has(p));
    for (let i = 0; i < wanted.length; i += SIGN_BATCH) {
      try {
        const signed = await this.client.bucket(BUCKET).signedUrls(wanted.slice(i, i + SIGN_BATCH), SIGNED_URL_LIFE_S);
        const until = this.now() + PREPARED_VALIDITY_MS;
        for (const s of signed) if (s.url) this.prepared.set(s.path, { url: s.url, until });
      } catch {
        // the downloads ask for their own addresses
      }
    }
  }

  async download(path: string, options: { bustCache?: boolean } = {}): Promise<Uint8Array | null> {
    let url: string | null = null;
    const ready = this.prepared.get(path);
    if (ready) {
      this.prepared.delete(path);
      if (ready.until > this.now()) url = ready.url;
    }
    if (!url) {
      try {
        url = await this.client.bucket(BUCKET).signedUrl(path, SIGNED_URL_LIFE_S);
      } catch (error) {
        const e = serviceError(error);
        if (/not.?found|not exist/i.test(e.message) || e.status === 404) return null;
        throw new CloudError(`sign ${path}: ${e.message}`, e.code, e.status);
      }
      if (!url) throw new CloudError(`sign ${path}: no signed URL`);
    }
    if (options.bustCache) {
      const u = new URL(url);
      u.searchParams.set('cb', this.now().toString(36) + Math.random().toString(36).slice(2, 10));
      url = u.toString();
    }
    let res: Response;
    try {
      res = await this.fetcher(url, { cache: 'no-store' });
    } catch {
      throw new CloudError(`download ${path}: the service could not be reached`);
    }
    if (res.status >= 200 && res.status < 300) return new Uint8Array(await res.arrayBuffer());
    if (res.status === 400 || res.status === 404) return null;
    throw new CloudError(`download ${path}: HTTP ${res.status}`, null, res.status);
  }

  async list(prefix: string): Promise<ListEntry[]> {
    const out: ListEntry[] = [];
    for (let offset = 0; ; offset += LIST_PAGE) {
      let page;
      try {
        page = await this.client.bucket(BUCKET).list(prefix, { limit: LIST_PAGE, offset });
      } catch (error) {
        const e = serviceError(error);
        throw new CloudError(`list ${prefix}: ${e.message}`, e.code, e.status);
      }
      for (const p of page) out.push({ name: p.name, isFolder: !p.id, createdAt: p.created_at ?? null });
      if (page.length < LIST_PAGE) return out;
    }
  }

  async remove(paths: string[]): Promise<void> {
    if (paths.length === 0) return;
    try {
      await this.client.bucket(BUCKET).remove(paths);
    } catch (error) {
      const e = serviceError(error);
      throw new CloudError(`remove: ${e.message}`, e.code, e.status);
    }
  }
}

/** The cached part at a path when it has the right shape and hashes to `expectedHash`, else null. */
export async function cachedPart<T extends SyncPart>(cache: PartCache, path: string, expectedHash: string, shape: (p: unknown) => p is T): Promise<T | null> {
  const text = cache.get(path);
  if (text === undefined) return null;
  try {
    const part = JSON.parse(text) as unknown;
    if (!shape(part)) return null;
    if (cache.isChecked(path, text, expectedHash)) return part;
    if ((await partHash(part)) !== expectedHash) return null;
    cache.markChecked(path, text, expectedHash);
    return part;
  } catch {
    return null;
  }
}

/**
 * The part at a path, from the cache when it still checks out, else downloaded and checked (3
 * attempts); `check` checks on the page's thread unless given the check workers'.
 */
export async function verifiedDownload<T extends SyncPart>(
  store: Pick<PartStore, 'download'>, cache: PartCache, path: string, expectedHash: string, shape: (p: unknown) => p is T,
  check: PartCheck = decodePartText,
): Promise<T> {
  const cached = await cachedPart(cache, path, expectedHash, shape);
  if (cached) return cached;
  let reason = 'missing';
  for (let attempt = 0; attempt < DOWNLOAD_ATTEMPTS; attempt++) {
    const bytes = await store.download(path, { bustCache: attempt > 0 });
    if (bytes === null) {
      reason = 'missing';
      continue;
    }
    try {
      const { part, text } = await check(bytes, expectedHash);
      if (!shape(part)) {
        reason = 'not the part its name says';
        continue;
      }
      cache.set(path, text, expectedHash);
      return part;
    } catch (e) {
      reason = e instanceof Error ? e.message : String(e);
    }
  }
  if (reason === 'missing') throw new ShardMissingError([path], 'download');
  throw new ShardCorruptError(path, reason);
}
