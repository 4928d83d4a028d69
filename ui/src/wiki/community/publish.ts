// Publishing a snapshot as a new version of a community volume, with the rollbacks that leave no
// half-made volume behind.
import type { CommunityService } from './service';
import { utf8Length } from '../../shared/utf8';
import { publishSizeLimit, volumeSlug, VolumeTooLargeError, type VolumeSnapshot } from './snapshot';

export interface PublishOptions {
  existingId?: string | null;
  authorName: string | null;
  discipline?: string | null;
  sourceVolumeId?: string | null;
  uuid?: () => string;
  now?: () => string;
}

export interface Published {
  volumeId: string;
  versionId: string;
  slug: string;
}

const TOO_LARGE = /maximum allowed size|too large|payload too large/i;
const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function snapshotOutline(s: VolumeSnapshot) {
  return { categories: s.categories, nodes: s.nodes.map((n) => ({ title: n.title, summary: n.summary, categoryPath: n.categoryPath })) };
}

export async function publishVolume(client: CommunityService, userId: string, snapshot: VolumeSnapshot, o: PublishOptions): Promise<Published> {
  const uuid = o.uuid ?? (() => crypto.randomUUID());
  const now = o.now ?? (() => new Date().toISOString());
  const json = JSON.stringify(snapshot);
  const size = utf8Length(json);
  if (size > publishSizeLimit) throw new VolumeTooLargeError();

  const existing = o.existingId ?? null;
  let volumeId: string;
  let versionNo: number;
  let slug = '';
  if (existing) {
    volumeId = existing;
    versionNo = ((await client.highestVersion(existing)) ?? 0) + 1;
  } else {
    volumeId = uuid();
    versionNo = 1;
    slug = `${volumeSlug(snapshot.title)}-${uuid().slice(0, 8)}`;
    await client.insertVolume({
      id: volumeId, owner_id: userId, author_name: o.authorName, slug, title: snapshot.title, description: snapshot.description,
      language: snapshot.language, tags: snapshot.tags, discipline: o.discipline || 'Others', status: 'published',
      source_tree_id: o.sourceVolumeId ?? null, latest_version_id: null, updated_at: now(),
    });
  }
  const dropNewRow = async () => {
    if (!existing) await client.deleteVolume(volumeId).catch(() => {});
  };

  const path = `${volumeId}/v${versionNo}-${uuid().slice(0, 8)}.json`;
  try {
    await client.upload(path, json);
  } catch (e) {
    await dropNewRow();
    if (TOO_LARGE.test(messageOf(e))) throw new VolumeTooLargeError();
    throw e;
  }

  try {
    if (existing) {
      const row = await client.updateVolume(volumeId, {
        title: snapshot.title, description: snapshot.description, language: snapshot.language, tags: snapshot.tags,
        author_name: o.authorName, updated_at: now(),
        ...(o.discipline ? { discipline: o.discipline } : {}), ...(o.sourceVolumeId ? { source_tree_id: o.sourceVolumeId } : {}),
      });
      if (!row) throw new Error('volume not found');
      slug = row.slug;
    }
    const versionId = await client.insertVersion({
      volume_id: volumeId, version_no: versionNo, content_ref: path, outline: snapshotOutline(snapshot), node_count: snapshot.nodes.length,
      size_bytes: size, changelog: null,
    });
    if (!versionId) throw new Error('version insert failed');
    await client.updateVolume(volumeId, { latest_version_id: versionId, updated_at: now() });
    return { volumeId, versionId, slug };
  } catch (e) {
    await client.remove([path]).catch(() => {});
    await dropNewRow();
    throw e;
  }
}
