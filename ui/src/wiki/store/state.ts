// The WikiStore's state fields. Each is one of:
//   persisted  loaded from the Repository (or local storage) and written back by operations
//   window     this window's own state, never stored
//   derived    computed from other fields on install
import type {
  Annotation, DailyStat, Edge, InternalizedEvent, Node, Quiz, ReviewEntry, Source, Translation, Tree,
} from '../records';
import { defaultMemorySettings, type MemorySettings } from '../memory/settings';
import { FIRST_VOLUME } from './volumes';
import type { PageUndoStack } from '../pages/editing/undo';
import type { InboxItem } from '../filing/inboxCore';
import type { ConversationRecord, FilingCandidate } from '../filing/reader';

export interface AutoImportNotice {
  id: string;
  title: string;
  held: boolean;
  lockedPages: string[];
  reason?: 'locked' | 'full' | 'volume' | 'failed';
}

export interface PendingReview {
  inboxId: string;
  candidates: FilingCandidate[];
  conversation: ConversationRecord | null;
  createdAt: string;
}

export interface ProcessedMessage {
  /** The undo record's id. */
  id: string;
  title: string;
  source: string;
  kind: 'accept' | 'discard';
  undoable: boolean;
  addedPageIds: string[];
  heldPages: string[];
}

export interface ChangeRunEntry {
  id: string;
  kind: 'new' | 'updated' | 'moved';
}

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
  pageUndoStacks: Map<string, PageUndoStack>;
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
  changeRun: ChangeRunEntry[] | null;
  changeCursorId: string | null;
  changeFocus: { id: string; tick: number } | null;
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
  inboxItems: InboxItem[];
  /** window: the last pull failed */
  inboxUnreachable: boolean;
  autoImportSince: string | null;
  autoImportedCount: number;
  autoImportNotices: AutoImportNotice[];
  pendingReview: PendingReview | null;
  pendingChangeset: { item: InboxItem } | null;
  pendingImport: { item: InboxItem } | null;
  pendingTranslation: { item: InboxItem } | null;
  hasUndo: boolean;
  processedMessages: ProcessedMessage[];
  /** persisted (local storage): page id to the item ids the user kept in the inbox */
  keptInInbox: Record<string, string[]>;
  /** persisted (local storage): item id to the pages the user edited while the item waited */
  touchedByEdit: Record<string, string[]>;
}

export function initialWikiState(over: Partial<WikiState> = {}): WikiState {
  return {
    nodes: [], trashedNodes: [], edges: [], sources: [], quizzes: [], translations: [], annotations: [],
    recordVolumes: [], dailyStats: [], internalizedEvents: [], pageUndoStacks: new Map(), trees: [], reviewLog: [],
    reviewLogScoped: false, kbReplaced: 0, memorySettings: { ...defaultMemorySettings }, newNodeIds: [], updatedNodeIds: [],
    changeRun: null, changeCursorId: null, changeFocus: null, activeTreeId: FIRST_VOLUME, mergeRedirects: {},
    versionCaptureTick: 0, hydrated: false, hydrateError: null, session: null, user: null, cloudSyncSettled: false,
    kbScopeReady: false, autoSync: false, syncStatus: { state: 'idle', lastSyncedAt: null }, inboxItems: [], inboxUnreachable: false,
    autoImportSince: null, autoImportedCount: 0, autoImportNotices: [], pendingReview: null, pendingChangeset: null,
    pendingImport: null, pendingTranslation: null, hasUndo: false, processedMessages: [], keptInInbox: {}, touchedByEdit: {},
    ...over,
  };
}
