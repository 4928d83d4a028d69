// Everything the frame offers to the views and subsystems around it, in one place:
//
//   views            route path -> view code, loaded on first use ("/", "/toc", "/node/:id", ...)
//   slots            components the layouts draw where their subsystem provides them
//   settingsContent  bodies of settings sections owned by other subsystems
//   notices          notices of other subsystems, shown one at a time
//   wiki, saves, sources, ...  the frame's view of the wiki store, save coordination and the
//                    Sources view
//   startup          start-up hooks of other subsystems, run by the desktop start-up (ui/src/app)
//   extension        fields of the desktop record other subsystems supply
//
// Subsystems hand in their parts through `provideServices` from the start-up in ui/src/app;
// until then the defaults below keep the frame usable, and tests provide fakes. On the desktop
// the start-up then registers the desktop record (`registerDesktopExtension`), whose absent
// fields make the frame fall back to its web behaviour, and this window's protocol.
import type { ComponentType, ReactNode } from 'react';
import { createStore, type Store } from '../shared/store';
import type { TourStep } from './tour/steps';
import type { WindowProtocol } from './window/protocol';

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
  /** Changes whenever any of the above may answer differently; the top bar follows it. */
  changes?: Store<unknown>;
  /** The files pane's width in pixels. */
  treeWidth?(): number;
};

export type ViewLoader = () => Promise<{ default: ComponentType }>;

export type SlotName =
  | 'WikiSearchPopover'
  | 'SessionHandling'
  | 'WikiBookkeeping'
  | 'SyncTroubleIndicator'
  | 'TodayRing'
  | 'AgentConfirmDialog'
  | 'AgentSignInCard'
  | 'AgentQuestionFloat'
  | 'ContextMenu'
  | 'PageWriteNotice'
  | 'RestoreNotice';

/** Start-up work of other subsystems run by the desktop start-up; each may reject. */
export type StartupHooks = {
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

export type OpenTarget = { pageId: string } | { chapter: string } | { file: string };

export type SettingsRow = (row: { label: ReactNode; description?: ReactNode; control?: ReactNode; danger?: boolean }) => ReactNode;

export type UpdateCheckProps = { version: string; row: SettingsRow };

export type ExtraRoute = { path: string; load: ViewLoader };

/** A passage of a wiki page to ask the agent about. */
export type AskRequest = { pageId: string; title: string; text: string; images: readonly string[] };
export type AskFunction = (request: AskRequest) => void;

/** The record through which the desktop start-up hands its views and services to the shell. */
export type DesktopExtension = {
  Layout?: ComponentType<{ children?: ReactNode }>;
  routes?: ExtraRoute[];
  VaultSettings?: ComponentType<{ row: SettingsRow }>;
  AgentSettings?: ComponentType<{ row: SettingsRow }>;
  DisplaySettings?: ComponentType<{ row: SettingsRow }>;
  UpdateCheck?: ComponentType<UpdateCheckProps>;
  reviewSetting?: { get(): string | null; set(value: string | null): void };
  openLink?: (url: string) => boolean;
  openRelativeLink?: (href: string) => void | Promise<void>;
  revealWiki?: (volumeId: string, pageId?: string) => Promise<void>;
  revealLabelKey?: string;
  revealKeptCopy?: (path: string) => Promise<void>;
  openInNewWindow?: (target: OpenTarget) => Promise<void>;
  secondaryWindow?: boolean;
  tourSteps?: TourStep[];
  readClipboardText?: () => Promise<string | null>;
  /** A hook: the Ask function while the agent panel is there, else null. */
  useAsk?: () => AskFunction | null;
};

export type Services = {
  wiki: WikiStore;
  saves: SaveCoordinator;
  flushPageWrites(): Promise<void>;
  sources: SourcesBridge;
  views: Partial<Record<string, ViewLoader>>;
  /** By section title key. */
  settingsContent: Partial<Record<string, ComponentType>>;
  slots: Partial<Record<SlotName, ComponentType>>;
  ConversationFrame?: ComponentType<{ children: ReactNode }>;
  /** In order of preference. */
  notices: { id: string; showing: Store<boolean>; View: ComponentType }[];
  extension: Partial<DesktopExtension>;
  setWikiLookup(on: boolean): void;
  sessionLost(): boolean;
  startup: StartupHooks;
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

let desktop: DesktopExtension | null = null;

export function registerDesktopExtension(ext: DesktopExtension): void {
  desktop = ext;
}

/** The registered desktop record, or null on the web. */
export function desktopExtension(): DesktopExtension | null {
  return desktop;
}

export function clearDesktopExtensionForTest(): void {
  desktop = null;
}

let protocol: WindowProtocol | null = null;

export function setWindowProtocol(p: WindowProtocol | null): void {
  protocol = p;
}

/** This window's protocol, once the desktop start-up has created it. */
export function windowProtocol(): WindowProtocol | null {
  return protocol;
}
