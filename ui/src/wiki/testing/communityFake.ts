// The community side of the hosted account service in memory: the `volumes`, `volume_versions`
// and `profiles` rows, the "volumes" bucket (never overwriting) and the import counter, with a
// failure to inject per operation.
import { DownloadTooLargeError, type CommunityService, type VolumeRow, type VolumeUpdate, type VolumeVersionRow } from '../community/service';

type Op = keyof CommunityService;

export class FakeCommunity implements CommunityService {
  user: string | null = 'user-1';
  email: string | null = 'reader@example.test';
  volumes: VolumeRow[] = [];
  versions: (VolumeVersionRow & { id: string })[] = [];
  files = new Map<string, string>();
  profiles = new Map<string, string>();
  imports: [string, string][] = [];
  calls: Op[] = [];
  /** Operations that fail, with their message. */
  failing = new Map<Op, string>();
  private nextId = 1;

  private async enter(op: Op) {
    this.calls.push(op);
    const m = this.failing.get(op);
    if (m !== undefined) throw new Error(m);
  }

  async userId() {
    await this.enter('userId');
    return this.user;
  }
  async userEmail() {
    await this.enter('userEmail');
    return this.user ? this.email : null;
  }
  async highestVersion(volumeId: string) {
    await this.enter('highestVersion');
    const nos = this.versions.filter((v) => v.volume_id === volumeId).map((v) => v.version_no);
    return nos.length ? Math.max(...nos) : null;
  }
  async insertVolume(row: VolumeRow) {
    await this.enter('insertVolume');
    this.volumes.push(structuredClone(row));
  }
  async updateVolume(id: string, patch: VolumeUpdate) {
    await this.enter('updateVolume');
    const row = this.volumes.find((v) => v.id === id);
    if (!row) return null;
    Object.assign(row, structuredClone(patch));
    return { slug: row.slug };
  }
  async deleteVolume(id: string) {
    await this.enter('deleteVolume');
    this.volumes = this.volumes.filter((v) => v.id !== id);
  }
  async ownedVolumes(ownerId: string, sourceIds: readonly string[], ids: readonly string[]) {
    await this.enter('ownedVolumes');
    return this.volumes
      .filter((v) => v.owner_id === ownerId && ((v.source_tree_id !== null && sourceIds.includes(v.source_tree_id)) || ids.includes(v.id)))
      .map(({ id, source_tree_id, status }) => ({ id, source_tree_id, status }));
  }
  async volume(id: string) {
    await this.enter('volume');
    return structuredClone(this.volumes.find((v) => v.id === id) ?? null);
  }
  async insertVersion(row: VolumeVersionRow) {
    await this.enter('insertVersion');
    const id = `ver-${this.nextId++}`;
    this.versions.push({ ...structuredClone(row), id });
    return id;
  }
  async contentRef(versionId: string) {
    await this.enter('contentRef');
    return this.versions.find((v) => v.id === versionId)?.content_ref ?? null;
  }
  async upload(path: string, json: string) {
    await this.enter('upload');
    if (this.files.has(path)) throw new Error('The resource already exists');
    this.files.set(path, json);
  }
  async download(path: string, maxBytes: number) {
    await this.enter('download');
    const text = this.files.get(path);
    if (text === undefined) throw new Error('Object not found');
    if (new TextEncoder().encode(text).length > maxBytes) throw new DownloadTooLargeError();
    return text;
  }
  async list(folder: string) {
    await this.enter('list');
    return [...this.files.keys()].filter((k) => k.startsWith(folder + '/')).map((k) => k.slice(folder.length + 1));
  }
  async remove(paths: readonly string[]) {
    await this.enter('remove');
    for (const p of paths) this.files.delete(p);
  }
  async displayName(userId: string) {
    await this.enter('displayName');
    return this.profiles.get(userId) ?? null;
  }
  async recordImport(volumeId: string, versionId: string) {
    await this.enter('recordImport');
    this.imports.push([volumeId, versionId]);
  }
}
