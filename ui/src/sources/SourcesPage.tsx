// The Sources view ("/sources"): the files pane (workspace menu, tree, Local notice) on the
// left, the open tabs on the right; the start page while no workspace is open.
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { vault, type VaultStatus } from '../desktop/vault';
import { services } from '../frame/registry';
import { useStore } from '../shared/store';
import { parentOf } from './files/names';
import { HistoryOverlay } from './history/HistoryOverlay';
import { isOutsideKey } from './opened/takeOpened';
import { trackPointer } from './pointer';
import { sourcesRuntime } from './runtime';
import { isWebKey } from './state/sourcesState';
import { TabContent } from './tabs/TabContent';
import { TiledPanes } from './tabs/TiledPanes';
import { DeleteDialog } from './tree/DeleteDialog';
import { FileTree } from './tree/FileTree';
import { LocalNotice } from './workspace/LocalNotice';
import { StartPage } from './workspace/StartPage';
import { WorkspaceMenu } from './workspace/WorkspaceMenu';

const TREE_PARTS = '.vz-files-pane, .vz-menu, .vz-dialog-backdrop, .vz-newtab';

function ResizeEdge() {
  const { t } = useTranslation();
  const rt = sourcesRuntime();
  return (
    <div
      className="vz-files-edge"
      role="separator"
      aria-orientation="vertical"
      aria-label={t('desktop.sources.tabs.resize')}
      onPointerDown={(e) => {
        e.preventDefault();
        const start = e.clientX;
        const from = rt.prefs.get().treeWidth;
        trackPointer({
          move: (ev) => rt.setTreeWidth(from + ev.clientX - start, false),
          up: (ev) => rt.setTreeWidth(from + ev.clientX - start, true),
        });
      }}
    />
  );
}

function Tabs() {
  const { state } = sourcesRuntime();
  const s = useStore(state.store);
  if (s.tabs.length >= 2 && s.layout !== 'single') return <TiledPanes direction={s.layout} />;
  const key = s.openPath;
  if (key === null) return null;
  return (
    <div className="vz-single" data-pane-index={s.activeTab}>
      <TabContent key={key} tabKey={key} active />
    </div>
  );
}

function Conversation({ children }: { children: ReactNode }) {
  const Frame = services.ConversationFrame;
  return Frame ? <Frame>{children}</Frame> : <>{children}</>;
}

export default function SourcesPage() {
  const rt = sourcesRuntime();
  const { state } = rt;
  const s = useStore(state.store);
  const prefs = useStore(rt.prefs);
  const [status, setStatus] = useState<VaultStatus | null>(null);

  useEffect(() => {
    let live = true;
    vault.status().then(
      (answer) => {
        if (!live) return;
        setStatus(answer);
        state.setWorkspace(answer.workspacePath ?? null);
      },
      () => {
        if (!live) return;
        setStatus({ folder: '', wikiRoot: '', sourcesRoot: '', workspace: null, workspacePath: null });
        state.setWorkspace(null);
      },
    );
    return () => {
      live = false;
    };
  }, [state]);

  // A press outside the tree selects the folder of the file shown where it landed, else the top.
  const onPress = (e: React.PointerEvent) => {
    const target = e.target as Element;
    if (target.closest(TREE_PARTS)) return;
    const pane = target.closest<HTMLElement>('[data-pane-index]');
    const key = pane ? s.tabs[Number(pane.dataset.paneIndex)] : undefined;
    state.select(key && !isWebKey(key) && !isOutsideKey(key) ? parentOf(key) : '');
  };

  if (!status || !s.ready) return null;
  if (s.workspace === null) {
    if (s.openPath !== null && s.tabs.some(isOutsideKey)) {
      return (
        <div className="vz-sources">
          <div className="vz-sources-main">
            <Tabs />
          </div>
        </div>
      );
    }
    return <StartPage sourcesRoot={status.sourcesRoot} agentSetupPending={rt.agent.setupPending()} />;
  }
  return (
    <div className="vz-sources" onPointerDownCapture={onPress}>
      {!prefs.treeHidden && (
        <aside className="vz-files-pane" style={{ width: prefs.treeWidth }}>
          <WorkspaceMenu name={status.workspace ?? ''} path={s.workspace} sourcesRoot={status.sourcesRoot} />
          <FileTree />
          <LocalNotice />
          <ResizeEdge />
        </aside>
      )}
      <div className="vz-sources-main">
        <Conversation>
          <Tabs />
        </Conversation>
        <HistoryOverlay />
      </div>
      <DeleteDialog />
    </div>
  );
}
