// What the community volumes use of the hosted account service: the tables `volumes`,
// `volume_versions` and `profiles`, the bucket "volumes", the function `record_volume_import`
// and the signed-in user (its id and e-mail address). The account's client fills it in; until then there is none.

export interface VolumeRow {
  id: string;
  owner_id: string;
  author_name: string | null;
  slug: string;
  title: string;
  description: string;
  language: string;
  tags: string[];
  discipline: string;
  status: string;
  source_tree_id: string | null;
  latest_version_id: string | null;
  updated_at: string;
}

export interface VolumeVersionRow {
  id?: string;
  volume_id: string;
  version_no: number;
  content_ref: string;
  outline: unknown;
  node_count: number;
  size_bytes: number;
  changelog: null;
}

export type VolumeUpdate = Partial<Pick<VolumeRow, 'title' | 'description' | 'language' | 'tags' | 'author_name' | 'updated_at' | 'discipline' | 'source_tree_id' | 'latest_version_id'>>;

export interface CommunityService {
  /** The signed-in user's id, or null without a session. */
  userId(): Promise<string | null>;
  /** The signed-in user's e-mail address, or null. */
  userEmail(): Promise<string | null>;
  /** The highest `version_no` of a volume, or null when it has none. */
  highestVersion(volumeId: string): Promise<number | null>;
  insertVolume(row: VolumeRow): Promise<void>;
  /** Answers the row's slug, or null when no row was updated. */
  updateVolume(id: string, patch: VolumeUpdate): Promise<{ slug: string } | null>;
  deleteVolume(id: string): Promise<void>;
  /** The rows of this owner whose `source_tree_id` is one of `sourceIds` or whose id is one of `ids`. */
  ownedVolumes(ownerId: string, sourceIds: readonly string[], ids: readonly string[]): Promise<Pick<VolumeRow, 'id' | 'source_tree_id' | 'status'>[]>;
  volume(id: string): Promise<VolumeRow | null>;
  /** Answers the new row's id, or null when none came back. */
  insertVersion(row: VolumeVersionRow): Promise<string | null>;
  contentRef(versionId: string): Promise<string | null>;
  /** Never overwrites; content type "application/json", cache control "3600". */
  upload(path: string, json: string): Promise<void>;
  /** The file's text, refused once it grows past `maxBytes`. */
  download(path: string, maxBytes: number): Promise<string>;
  list(folder: string): Promise<string[]>;
  remove(paths: readonly string[]): Promise<void>;
  displayName(userId: string): Promise<string | null>;
  recordImport(volumeId: string, versionId: string): Promise<void>;
}

/** A download grew past its limit. */
export class DownloadTooLargeError extends Error {
  constructor() {
    super('download_too_large');
  }
}
