// Record types of the knowledge base.
//
// Records cross the Repository interface as plain values. Times are ISO 8601
// texts in UTC with milliseconds ("2026-05-18T09:00:00.000Z"), compared as
// text, except `ActionLogEntry.at`, a count of milliseconds since the epoch.
// Identifiers are texts.

/**
 * The body-not-loaded mark: a `Node` handed out without
 * its body carries `bodyMd` = "" and this mark. Never persisted.
 */
export const BODY_UNLOADED: unique symbol = Symbol.for('varzo.bodyUnloaded') as never;

/** A wiki page. Key: `id`. */
export interface Node {
  id: string;
  title: string;
  /** Chapter path, "/"-separated. */
  categoryPath: string;
  summary: string;
  tags: string[];
  /** Titles of related pages. */
  links: string[];
  /** Former titles. */
  aliases: string[];
  /** Ids of `Source` records. */
  sourceIds: string[];
  /** Volume id; empty means the first volume "t_0001". */
  treeId: string;
  sourceRef?: string;
  provenance: string;
  locked: boolean;
  flag: string;
  /** Memory model numbers. */
  R: number;
  S: number;
  D: number;
  viewCount: number;
  lastReviewedAt?: string | null;
  lastViewedAt?: string | null;
  lastVerifiedAt?: string | null;
  prevBodyMd?: string | null;
  /** Set = in the trash. */
  deletedAt?: string | null;
  sortOrder?: number;
  firstViewedAt?: string | null;
  lastImportedAt?: string | null;
  moved?: { at: string; prev: string };
  createdAt: string;
  updatedAt: string;
  /** The Markdown body ("" with `BODY_UNLOADED` when not loaded). */
  bodyMd: string;
  [BODY_UNLOADED]?: true;
}

/** Counted answer days of a volume (`AnsweredDays`). */
export interface AnsweredDays {
  /** Time-zone name the days were counted in (e.g. "Europe/Berlin" or "UTC120"). */
  tz: string;
  /** Number of review entries counted. */
  n: number;
  /** 32-bit signed sum of `answerHash` over those entries. */
  h: number;
  /** Earliest `reviewedAt` at or after 2020-01-01T00:00:00Z, in milliseconds. */
  first?: number;
  /** Day key to the number of distinct quiz ids answered that day. */
  days: Record<string, number>;
}

/** A volume. Key: `id`. */
export interface Tree {
  id: string;
  name: string;
  status: 'active' | 'archived';
  createdAt: string;
  archivedAt?: string;
  updatedAt: string;
  emptyCategories?: string[];
  categoryOrder?: Record<string, number>;
  publishedVolumeId?: string;
  activatedAt?: string;
  answeredDays?: AnsweredDays;
}

/** The agent chat and files behind a filed conversation. */
export interface SourceTrace {
  chatId?: string;
  workspaceKey?: string;
  files: { path: string; pages?: number[] }[];
}

/** A filed conversation. Key: `id`. */
export interface Source {
  id: string;
  importedAt: string;
  title?: string;
  summaryMd: string;
  updatedAt: string;
  trace?: SourceTrace;
}

/** A quiz. Key: `id`. */
export interface Quiz {
  id: string;
  nodeId: string;
  /** "mcq", "cloze" or "truefalse". */
  kind: string;
  prompt: string;
  answer: string;
  options?: string[];
  explanation?: string;
}

/** One graded answer. No key; entries are appended. */
export interface ReviewEntry {
  nodeId: string;
  /** Empty text when none. */
  quizId: string;
  reviewedAt: string;
  correct: boolean;
}

/** A language version of a page. Key: `id`. */
export interface Translation {
  id: string;
  nodeId: string;
  lang: string;
  summary: string;
  bodyMd: string;
  createdAt: string;
  updatedAt: string;
}

/** A highlight. Key: `id`. */
export interface Annotation {
  id: string;
  nodeId: string;
  /** Absent for a highlight on the page's own text, set for one on a language version. */
  lang?: string;
  quote: string;
  prefix: string;
  suffix: string;
  note: string;
  color?: string;
  createdAt: string;
  updatedAt: string;
}

/** The schema also stores "translation" and "annotation" deletions. */
export type TombstoneKind = 'node' | 'source' | 'tree' | 'translation' | 'annotation' | 'reviewLog';

/** Key: (`kind`, `id`). */
export interface Tombstone {
  id: string;
  kind: TombstoneKind;
  deletedAt: string;
}

/** A kept version of a page. Key: `id`. */
export interface NodeVersion {
  id: string;
  nodeId: string;
  title: string;
  summary: string;
  bodyMd: string;
  createdAt: string;
  source?: string;
  intent?: string;
}

/** An undo-journal entry. Key: `id`. */
export interface ActionLogEntry {
  id: string;
  volumeId: string;
  /** Integer milliseconds since the Unix epoch. */
  at: number;
  source: string;
  intent?: string;
  envelopeType: string;
  inverses: unknown[];
  kind: 'accept' | 'discard';
  item?: unknown;
  applied?: unknown;
  items?: unknown;
  heldPages?: unknown;
}

/** One statistics row per local day and volume. Key: `id`. */
export interface DailyStat {
  /** Day key, "|" and the volume id. */
  id: string;
  /** Day key "YYYY-MM-DD". */
  date: string;
  treeId: string;
  totalPages: number;
  internalizedPages: number;
  /** One decimal. */
  meanIntervalDays: number;
  goal?: number;
  checkedIn?: boolean;
  updatedAt: string;
}

/** A page becoming or stopping being internalized. Key: `id`. */
export interface InternalizedEvent {
  /** Page id, "|", the kind, "|", `at`. */
  id: string;
  nodeId: string;
  treeId: string;
  at: string;
  kind: 'entered' | 'left';
}

/** A change mark. Key: (`kind`, `treeId`, `nodeId`). */
export interface SyncMark {
  kind: string;
  treeId: string;
  nodeId: string;
  seq: number;
}

/** A stored page link (`loadEdges`). */
export interface Edge {
  srcId: string;
  dstId: string;
  type: string;
}

/**
 * What a write touched. Two RowSets merge by
 * uniting each list and or-ing each flag.
 */
export interface RowSet {
  nodes?: string[];
  /** Page ids whose quiz set was replaced. */
  quizzes?: string[];
  translations?: string[];
  annotations?: string[];
  /** Page ids. */
  reviewLog?: string[];
  /** The volume list changed. */
  trees?: boolean;
  agentInbox?: boolean;
  agentInboxReopened?: string[];
}

/** One whole knowledge base, the interchange form of the wiki's data (written as version 2). */
export interface KnowledgeBaseExport {
  version: number;
  nodes: Node[];
  sources: Source[];
  trees: Tree[];
  quizzes: Quiz[];
  reviewLog: ReviewEntry[];
  tombstones: Tombstone[];
  translations: Translation[];
  annotations: Annotation[];
  dailyStats: DailyStat[];
  internalizedEvents: InternalizedEvent[];
}
