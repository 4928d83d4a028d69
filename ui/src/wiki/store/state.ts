// The WikiStore's state fields. Each is one of:
//   persisted  loaded from the Repository (or local storage) and written back by operations
//   window     this window's own state, never stored
//   derived    computed from other fields on install
import type {
  Annotation, DailyStat, Edge, InternalizedEvent, Node, Quiz, ReviewEntry, Source, Translation, Tree,
} from '../records';
import { defaultMemorySettings, type MemorySettings } from '../memory/settings';
import { FIRST_VOLUME } from './volumes';

export interface SyncStatus {
  state: string;
  lastSyncedAt: string | null;
}

export interface WikiState {
  /** persisted: live pages of all volumes */
  nodes: Node[];
  /** persisted: pages whose `deletedAt` is set */
  trashedNodes: Node[];
  /** derived: page links of the active volume */
  edges: Edge[];
  /** persisted */
  sources: Source[];
  /** persisted: quizzes of the pages whose volume records are loaded */
  quizzes: Quiz[];
  /** persisted */
  translations: Translation[];
  /** persisted */
  annotations: Annotation[];
  /** window: volumes whose quizzes, language versions and highlights are loaded */
  recordVolumes: string[];
  /** persisted */
  dailyStats: DailyStat[];
  /** persisted */
  internalizedEvents: InternalizedEvent[];
  /** window */
  pageUndoStacks: Map<string, unknown[]>;
  /** persisted: volumes */
  trees: Tree[];
  /** persisted */
  reviewLog: ReviewEntry[];
  /** window: the review log holds only the entries of loaded volumes */
  reviewLogScoped: boolean;
  /** window */
  kbReplaced: number;
  /** persisted (local storage) */
  memorySettings: MemorySettings;
  /** persisted (local storage): page flags New and Updated */
  newNodeIds: string[];
  updatedNodeIds: string[];
  /** window */
  changeRun: unknown | null;
  changeCursorId: string | null;
  changeFocus: unknown | null;
  /** derived on load, then window: the active volume */
  activeTreeId: string;
  /** window: absorbed page id to surviving page id */
  mergeRedirects: Record<string, string>;
  /** window */
  versionCaptureTick: number;
  /** window */
  hydrated: boolean;
  hydrateError: string | null;
  /** window: account and sync */
  session: unknown | null;
  user: unknown | null;
  cloudSyncSettled: boolean;
  kbScopeReady: boolean;
  autoSync: boolean;
  syncStatus: SyncStatus;
  /** window: inbox and undo */
  inboxItems: { id: string }[];
  autoImportSince: string | null;
  autoImportedCount: number;
  autoImportNotices: unknown[];
  pendingReview: { inboxId: string } | null;
  pendingChangeset: unknown | null;
  pendingImport: unknown | null;
  pendingTranslation: unknown | null;
  hasUndo: boolean;
  processedMessages: string[];
  /** persisted (local storage) */
  keptInInbox: string[];
}

export function initialWikiState(over: Partial<WikiState> = {}): WikiState {
  return {
    nodes: [], trashedNodes: [], edges: [], sources: [], quizzes: [], translations: [], annotations: [],
    recordVolumes: [], dailyStats: [], internalizedEvents: [], pageUndoStacks: new Map(), trees: [], reviewLog: [],
    reviewLogScoped: false, kbReplaced: 0, memorySettings: { ...defaultMemorySettings }, newNodeIds: [], updatedNodeIds: [],
    changeRun: null, changeCursorId: null, changeFocus: null, activeTreeId: FIRST_VOLUME, mergeRedirects: {},
    versionCaptureTick: 0, hydrated: false, hydrateError: null, session: null, user: null, cloudSyncSettled: false,
    kbScopeReady: false, autoSync: false, syncStatus: { state: 'idle', lastSyncedAt: null }, inboxItems: [],
    autoImportSince: null, autoImportedCount: 0, autoImportNotices: [], pendingReview: null, pendingChangeset: null,
    pendingImport: null, pendingTranslation: null, hasUndo: false, processedMessages: [], keptInInbox: [],
    ...over,
  };
}
