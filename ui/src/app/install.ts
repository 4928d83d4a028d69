// Wires the interface to the native program before anything is drawn. Every step that depends
// on the native side catches its own failure, so the interface is drawn even when calls fail.
import i18next from 'i18next';
import { addDesktopTexts } from '../i18n';
import { registerDesktopExtension, type DesktopExtension, type OpenTarget, services, setWindowProtocol } from '../frame/registry';
import { DesktopLayout } from '../frame/layout/DesktopLayout';
import { openLink, openRelativeLink, setLinkContext } from '../frame/links/links';
import { DESKTOP_TOUR_STEPS } from '../frame/tour/steps';
import { UpdateCheck } from '../frame/update/UpdateCheck';
import { isMainWindow, windowLabel } from '../frame/window/label';
import { currentPath } from '../frame/window/navigator';
import { createWindowProtocol } from '../frame/window/protocol';
import { routeFor, takeStartParams } from '../frame/window/routes';
import { makeDisplaySettings } from '../frame/zoom/DisplaySettings';
import { createZoom, ZOOM_KEY, type Zoom } from '../frame/zoom/zoom';
import { clipboard } from '../desktop/files';
import { emit, listen } from '../desktop/transport';
import { vault } from '../desktop/vault';
import { workspace } from '../desktop/workspace';
import { windowApi, windows } from '../desktop/windows';
import { desktopOs, readCapabilities, readOs } from '../shared/platform';
import { useAsk } from './ask';
import { isEditAction, replayEdit } from './edit';
import { connectAccount } from './account';
import { connectFiling, reviewSetting } from './filing';
import { installWikiRepository } from './repository';
import { wireWikiWindow } from './wikiWindow';
import { wikiStore } from '../wiki/store';
import { provideSubsystems } from './subsystems';
import { startToolServer } from '../agent/mcp/start';
import { installPageOps } from '../agent/pageOps';
import { windowOps } from '../agent/windowOps';
import { installClipboardReading, installContextMenu, installDragRegions, installImeGuard } from './pageHandlers';

export const INBOX_BOUND_MS = 10_000;
export const HISTORY_PRUNE_MS = 60_000;

function guarded(tag: string, run: (() => unknown) | undefined): Promise<void> {
  if (!run) return Promise.resolve();
  return Promise.resolve()
    .then(run)
    .then(
      () => {},
      (e) => console.warn(tag, e),
    );
}

function installZoom(label: string): Zoom {
  const zoom = createZoom({
    innerSize: () => ({ width: window.innerWidth, height: window.innerHeight }),
    readStored: () => {
      try {
        return localStorage.getItem(ZOOM_KEY);
      } catch {
        return null;
      }
    },
    writeStored: (v) => {
      try {
        if (v === null) localStorage.removeItem(ZOOM_KEY);
        else localStorage.setItem(ZOOM_KEY, v);
      } catch {
        // the zoom still applies to this window
      }
    },
    setMinSize: (w, h) => windowApi.setMinSize(label, w, h),
    setContentZoom: (f) => windowApi.setZoom(label, f),
  });
  zoom.start();
  window.addEventListener('resize', () => zoom.resized());
  window.addEventListener('storage', (e) => {
    if (e.key === ZOOM_KEY || e.key === null) zoom.storageChanged();
  });
  window.addEventListener('keydown', (e) => zoom.onKey(e, desktopOs.get() === 'macos'));
  return zoom;
}

export async function openInNewWindow(target: OpenTarget): Promise<void> {
  try {
    await windows.open(routeFor(target));
  } catch (e) {
    console.error('[window] could not open', e);
  }
}

export async function installDesktop(): Promise<void> {
  const label = windowLabel();
  const main = isMainWindow();

  await Promise.all([readOs(), readCapabilities()]);
  addDesktopTexts(i18next);
  let zoom: Zoom | null = null;
  provideSubsystems(i18next, { zoom: () => (zoom?.state.get().zoom ?? 100) / 100 });

  installContextMenu(() => i18next.t('editor.menu.copy'));
  installImeGuard();
  installDragRegions(label);
  listen('app-edit', (action) => {
    if (isEditAction(action)) replayEdit(action, desktopOs.get() === 'macos');
  });
  installClipboardReading();
  zoom = installZoom(label);

  const startup = services.startup;
  const repo = installWikiRepository(label);
  // the agent inbox connects after the wiring; a change note before that has nothing to re-read
  const agentInbox: { reload?: (reopened: string[]) => Promise<void> } = {};
  if (repo) wireWikiWindow(repo, wikiStore, label, (reopened) => agentInbox.reload?.(reopened) ?? Promise.resolve());
  await guarded('[desktop] repository not connected', startup.connectRepository);
  const filing = connectFiling(main);
  void connectAccount();
  agentInbox.reload = filing.agent?.reloadAgentInbox;
  const agent = filing.agent;
  if (agent) {
    startup.startAgentInbox ??= agent.startAgentInbox;
    if (main) startup.startToolServer ??= (inboxLoaded) => startToolServer(inboxLoaded, {
      wiki: wikiStore,
      inbox: agent.inbox,
      rows: agent.rows,
      // Workspace drawings become figures through the whiteboard, loaded with the first one.
      drawSvg: (text) => import('../sources/drawing/figure').then((f) => f.drawingFigure(text)),
    });
  }
  installPageOps(windowOps(label));
  const protocol = createWindowProtocol({
    label,
    gate: {
      labels: () => windows.labels(),
      emit,
      listen,
      keepOpen: () => windows.keepOpen(),
      close: () => windows.close(),
      quit: () => windows.quit(),
    },
    saves: () => services.saves,
    flushPageWrites: () => services.flushPageWrites(),
    reload: () => location.reload(),
  });
  protocol.install();
  setWindowProtocol(protocol);

  await guarded('[history] not connected', startup.connectFileHistory);
  if (main) setTimeout(() => void guarded('[history] not pruned', startup.pruneFileHistory), HISTORY_PRUNE_MS);
  await guarded('[office] proposals not read', startup.connectSourcesStores);

  setLinkContext({ path: currentPath });
  const os = desktopOs.get();
  const sourcesView = services.views['/sources'];
  const record: DesktopExtension = {
    ...services.extension,
    Layout: DesktopLayout,
    routes: [{ path: '/sources', load: sourcesView ?? (async () => ({ default: () => null })) }],
    DisplaySettings: makeDisplaySettings(zoom),
    UpdateCheck,
    openLink,
    openRelativeLink,
    revealLabelKey: `desktop.sources.reveal.${os}`,
    revealWiki: async (volumeId, pageId) => {
      await workspace.revealWikiEntry(pageId ? `${volumeId}/${pageId}.md` : volumeId);
    },
    revealKeptCopy: async (path) => {
      await vault.revealKeptCopy(path.split(/[\\/]/).filter(Boolean).pop() ?? '');
    },
    openInNewWindow,
    secondaryWindow: !main,
    tourSteps: [...DESKTOP_TOUR_STEPS],
    readClipboardText: () => clipboard.readText().catch(() => null),
    reviewSetting,
    useAsk,
  };
  registerDesktopExtension(record);

  takeStartParams();
  if (location.pathname === '/sources') void sourcesView?.().catch(() => {});

  if (main) {
    const inbox = startup.startAgentInbox
      ? Promise.race([
          guarded('[agent inbox] load failed', startup.startAgentInbox),
          new Promise<void>((r) => setTimeout(r, INBOX_BOUND_MS)),
        ])
      : Promise.resolve();
    filing.startBackgroundPull();
    const tools = startup.startToolServer;
    void guarded('[mcp] could not start', tools && (() => tools(inbox)));
    void guarded('[desktop] opened files not taken', startup.takeOpenedFiles);
  }
  void guarded('[agent] could not start', startup.startAgentServices);
  if (main) void guarded('[desktop] sign-in set-up not connected', startup.connectSetupAfterSignIn);

  // Once the wiki has loaded, fetch the code of the other views in the background.
  const preload = startup.preload;
  if (preload) {
    const whenLoaded = () => {
      requestAnimationFrame(() => requestAnimationFrame(() => preload()));
    };
    if (services.wiki.state.get().hydrated) whenLoaded();
    else {
      const off = services.wiki.state.subscribe(() => {
        if (!services.wiki.state.get().hydrated) return;
        off();
        whenLoaded();
      });
    }
  }
}
