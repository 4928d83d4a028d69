// The community seam over the account's client: the `volumes`, `volume_versions` and `profiles`
// rows, the "volumes" bucket and `record_volume_import`. A snapshot is downloaded through a signed
// address and read no further than its limit.
import { serviceError, type HostedClient } from '../sync/service';
import { DownloadTooLargeError, type CommunityService, type VolumeRow, type VolumeUpdate, type VolumeVersionRow } from './service';

const LIST_PAGE = 100;
const SIGNED_URL_LIFE_S = 60;

type Answer<T> = { data: T | null; error: unknown };

function rows<T>(r: Answer<T[]>): T[] {
  if (r.error) throw serviceError(r.error);
  return r.data ?? [];
}

function ok(r: { error: unknown }): void {
  if (r.error) throw serviceError(r.error);
}

/** Reads a response's body, refusing it once it grows past `maxBytes`. */
export async function readCapped(res: Response, maxBytes: number): Promise<string> {
  const declared = Number(res.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > maxBytes) {
    await res.body?.cancel().catch(() => {});
    throw new DownloadTooLargeError();
  }
  if (!res.body) return '';
  const reader = res.body.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > maxBytes) {
      await reader.cancel().catch(() => {});
      throw new DownloadTooLargeError();
    }
    chunks.push(value);
  }
  const all = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.byteLength;
  }
  return new TextDecoder().decode(all);
}

export function hostedCommunity(client: HostedClient, options: { fetch?: typeof fetch } = {}): CommunityService {
  const volumes = () => client.from('volumes');
  const versions = () => client.from('volume_versions');
  const bucket = () => client.bucket('volumes');
  const fetcher = options.fetch ?? ((...a: Parameters<typeof fetch>) => fetch(...a));

  return {
    userId: () => client.currentUserId(),
    async userEmail() {
      return (await client.verifiedUser())?.email || null;
    },
    async highestVersion(volumeId) {
      const r = rows<{ version_no: number }>(await versions().select('version_no').eq('volume_id', volumeId).order('version_no', { ascending: false }).limit(1));
      return r.length > 0 ? Number(r[0]!.version_no) : null;
    },
    async insertVolume(row: VolumeRow) {
      ok(await volumes().insert(row));
    },
    async updateVolume(id: string, patch: VolumeUpdate) {
      const r = rows<{ slug: string }>(await volumes().update(patch).eq('id', id).select('slug'));
      return r.length > 0 ? { slug: String(r[0]!.slug) } : null;
    },
    async deleteVolume(id) {
      ok(await volumes().delete().eq('id', id));
    },
    async ownedVolumes(ownerId, sourceIds, ids) {
      type Owned = Pick<VolumeRow, 'id' | 'source_tree_id' | 'status'>;
      const found = new Map<string, Owned>();
      const ask = async (column: 'source_tree_id' | 'id', values: readonly string[]) => {
        if (values.length === 0) return;
        for (const r of rows<Owned>(await volumes().select('id,source_tree_id,status').eq('owner_id', ownerId).in(column, [...values]))) found.set(r.id, r);
      };
      await ask('source_tree_id', sourceIds);
      await ask('id', ids);
      return [...found.values()];
    },
    async volume(id) {
      const r = rows<VolumeRow>(await volumes().select('*').eq('id', id).limit(1));
      return r[0] ?? null;
    },
    async insertVersion(row: VolumeVersionRow) {
      const r = rows<{ id: string }>(await versions().insert(row).select('id'));
      return r.length > 0 && r[0]!.id ? String(r[0]!.id) : null;
    },
    async contentRef(versionId) {
      const r = rows<{ content_ref: string | null }>(await versions().select('content_ref').eq('id', versionId).limit(1));
      return r[0]?.content_ref || null;
    },
    async upload(path, json) {
      await bucket().upload(path, new TextEncoder().encode(json), { contentType: 'application/json', cacheControl: '3600', upsert: false });
    },
    async download(path, maxBytes) {
      const url = await bucket().signedUrl(path, SIGNED_URL_LIFE_S);
      if (!url) throw new Error(`download ${path}: no signed URL`);
      const res = await fetcher(url, { cache: 'no-store' });
      if (!res.ok) {
        await res.body?.cancel().catch(() => {});
        throw new Error(`download ${path}: HTTP ${res.status}`);
      }
      return readCapped(res, maxBytes);
    },
    async list(folder) {
      const names: string[] = [];
      for (let offset = 0; ; offset += LIST_PAGE) {
        const page = await bucket().list(folder, { limit: LIST_PAGE, offset });
        for (const e of page) if (e.id) names.push(e.name);
        if (page.length < LIST_PAGE) return names;
      }
    },
    async remove(paths) {
      if (paths.length > 0) await bucket().remove([...paths]);
    },
    async displayName(userId) {
      const r = rows<{ display_name: string | null }>(await client.from('profiles').select('display_name').eq('user_id', userId).limit(1));
      const name = r[0]?.display_name;
      return typeof name === 'string' && name.trim() !== '' ? name : null;
    },
    async recordImport(volumeId, versionId) {
      await client.rpc('record_volume_import', { p_volume_id: volumeId, p_version_id: versionId });
    },
  };
}
