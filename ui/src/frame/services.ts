// The frame's view of neighbouring subsystems (wiki store, save coordination, Sources view,
// agents). Each subsystem provides its implementation at start-up; until then the defaults
// below keep the frame usable, and tests provide fakes.
import type { ComponentType, ReactNode } from 'react';
import { createStore, type Store } from './store';
import type { DesktopExtension } from './extension';

export type WikiState = {
  hydrated: boolean;
  hydrateError: string | null;
  inboxItems: readonly { id: string }[];
  pendingReview: { inboxId: string } | null;
  activeNodes: readonly { id: string }[];
};

export type WikiStore = {
  state: Store<WikiState>;
  hydrate(): Promise<void>;
  loadInbox(): Promise<void>;
  relanguageOnboarding(lang: 'en' | 'zh' | 'de'): void | Promise<void>;
  beginInboxReview(id: string): void | Promise<void>;
  /** Whether the starter inbox item is to be offered (not filed yet, or forced again). */
  starterOffered(): boolean;
};

export type SaveCoordinator = {
  flushAll(): Promise<boolean>;
  flushAllAndPages(): Promise<boolean>;
  pauseWrites(): void;
  releasePause(): void;
};

export type SourcesTab = { kind: 'file'; path: string } | { kind: 'web' } | { kind: 'other' };

export type SourcesBridge = {
  hasWorkspace(): boolean;
  activeTab(): SourcesTab | null;
  layout(): string;
  setLayout(layout: string): void;
  openWebTab(url: string): void;
  openFile(path: string): void;
  fileTreeHidden(): boolean;
  toggleFileTree(): void;
  /** The tab strip and layout buttons drawn in the top bar. */
  TopBarStrip?: ComponentType;
};

export type ViewLoader = () => Promise<{ default: ComponentType }>;

export type Services = {
  wiki: WikiStore;
  saves: SaveCoordinator;
  flushPageWrites(): Promise<void>;
  sources: SourcesBridge;
  /** View code per route path ("/", "/toc", "/node/:id", ...), loaded on first use. */
  views: Partial<Record<string, ViewLoader>>;
  /** Content of the settings sections owned by other subsystems, by section title key. */
  settingsContent: Partial<Record<string, ComponentType>>;
  /** Components the layout draws when their subsystem provides them. */
  slots: Partial<Record<'WikiSearchPopover' | 'SessionHandling' | 'WikiBookkeeping' | 'SyncTroubleIndicator' | 'TodayRing'
    | 'AgentConfirmDialog' | 'AgentSignInCard' | 'AgentQuestionFloat' | 'ContextMenu' | 'PageWriteNotice' | 'RestoreNotice', ComponentType>>;
  ConversationFrame?: ComponentType<{ children: ReactNode }>;
  /** Notices of other subsystems, in order of preference; the layout shows one at a time. */
  notices: { id: string; showing: Store<boolean>; View: ComponentType }[];
  /** Fields of the desktop record that other subsystems supply (agent rows, inbox, sign-in, ...). */
  extension: Partial<DesktopExtension>;
  setWikiLookup(on: boolean): void;
  sessionLost(): boolean;
  /** Start-up work of other subsystems run by the desktop install; each may reject. */
  startup: {
    noteSignupSource?: () => void;
    connectRepository?: () => Promise<void> | void;
    startAgentInbox?: () => Promise<void>;
    startToolServer?: (inboxLoaded: Promise<void>) => Promise<void> | void;
    takeOpenedFiles?: () => Promise<void> | void;
    startAgentServices?: () => Promise<void>;
    connectSetupAfterSignIn?: () => Promise<void> | void;
    connectFileHistory?: () => Promise<void> | void;
    pruneFileHistory?: () => Promise<void>;
    connectSourcesStores?: () => Promise<void> | void;
    preload?: () => void;
  };
};

function defaultWiki(): WikiStore {
  const state = createStore<WikiState>({ hydrated: false, hydrateError: null, inboxItems: [], pendingReview: null, activeNodes: [] });
  return {
    state,
    hydrate: async () => state.set((s) => ({ ...s, hydrated: true, hydrateError: null })),
    loadInbox: async () => {},
    relanguageOnboarding: () => {},
    beginInboxReview: () => {},
    starterOffered: () => false,
  };
}

function defaults(): Services {
  return {
    wiki: defaultWiki(),
    saves: { flushAll: async () => true, flushAllAndPages: async () => true, pauseWrites() {}, releasePause() {} },
    flushPageWrites: async () => {},
    sources: {
      hasWorkspace: () => false,
      activeTab: () => null,
      layout: () => 'single',
      setLayout() {},
      openWebTab() {},
      openFile() {},
      fileTreeHidden: () => false,
      toggleFileTree() {},
    },
    views: {},
    settingsContent: {},
    slots: {},
    notices: [],
    extension: {},
    setWikiLookup() {},
    sessionLost: () => false,
    startup: {},
  };
}

export let services: Services = defaults();

export function provideServices(partial: Partial<Services>): void {
  services = { ...services, ...partial };
}

export function resetServices(): void {
  services = defaults();
}
