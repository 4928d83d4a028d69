import { useRef, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, type Location, type NavigationType } from 'react-router';
import { desktopOs } from '../../shared/platform';
import { services } from '../registry';
import { useStore, type Store } from '../../shared/store';
import { AppMark, Icon, type IconName } from './icons';
import { readFileTreeWidth } from './fileTree';
import { WindowButtons, buttonsWidth, pageButtonLayout } from './WindowButtons';
import { useScrollRestoration } from './scroll';

type RailItem = { path: string; label: string; icon: IconName; exact?: boolean };

const RAIL: RailItem[] = [
  { path: '/', label: 'nav.home', icon: 'home', exact: true },
  { path: '/toc', label: 'nav.toc', icon: 'toc' },
  { path: '/internalize', label: 'nav.internalize', icon: 'internalize' },
  { path: '/ingest', label: 'nav.ingest', icon: 'ingest' },
];

function isActive(path: string, item: { path: string; exact?: boolean }): boolean {
  if (item.exact) return path === item.path;
  return path === item.path || path.startsWith(item.path + '/');
}

function Slot({ name }: { name: keyof typeof services.slots }) {
  const C = services.slots[name];
  return C ? <C /> : null;
}

const still: Store<unknown> = { get: () => null, set() {}, subscribe: () => () => {} };

function TopBar({ path }: { path: string }) {
  const { t } = useTranslation();
  const os = useStore(desktopOs);
  const sources = services.sources;
  useStore(sources.changes ?? still);
  const onSources = path === '/sources' && sources.hasWorkspace();
  const Strip = sources.TopBarStrip;
  // Where the page draws the window buttons, the desktop's layout places them at either end.
  const buttons = os === 'macos' ? null : pageButtonLayout();
  const leftWidth = os === 'macos' ? 30 : buttonsWidth(buttons?.left.length ?? 0);
  const treeWidth = sources.fileTreeHidden() ? undefined : (sources.treeWidth?.() ?? readFileTreeWidth()) - leftWidth;
  return (
    <div className="vz-topbar" data-drag-region="">
      {buttons && buttons.left.length > 0 && <WindowButtons buttons={buttons.left} />}
      {os === 'macos' ? (
        <div className="vz-traffic" data-drag-region="" />
      ) : (
        <div className="vz-appcell" data-drag-region="">
          <AppMark />
        </div>
      )}
      {onSources && (
        <>
          <div className="vz-tree-cell" data-drag-region="" style={{ width: treeWidth }}>
            <button
              type="button"
              className="vz-icon-button"
              title={t(sources.fileTreeHidden() ? 'desktop.sources.showFiles' : 'desktop.sources.hideFiles')}
              aria-label={t(sources.fileTreeHidden() ? 'desktop.sources.showFiles' : 'desktop.sources.hideFiles')}
              onClick={() => sources.toggleFileTree()}
            >
              <Icon name="sidebar" size={18} />
            </button>
          </div>
          {Strip && <Strip />}
        </>
      )}
      <div className="vz-drag-fill" data-drag-region="" />
      {buttons && buttons.right.length > 0 && <WindowButtons buttons={buttons.right} />}
    </div>
  );
}

function Rail({ path, overlayOpen, onSettings }: { path: string; overlayOpen: boolean; onSettings: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const wiki = useStore(services.wiki.state);
  const count = wiki.inboxItems.length;
  const button = (item: RailItem, onClick: () => void, badge?: number) => (
    <button
      key={item.path}
      type="button"
      className="vz-rail-button"
      title={t(item.label)}
      aria-label={t(item.label)}
      aria-current={!overlayOpen && isActive(path, item) ? 'page' : undefined}
      onClick={onClick}
    >
      <Icon name={item.icon} />
      {badge ? <span className="vz-badge">{badge > 99 ? '99+' : badge}</span> : null}
    </button>
  );
  const sourcesItem: RailItem = { path: '/sources', label: 'desktop.shell.sources', icon: 'sources' };
  return (
    <nav className="vz-rail" aria-label={t('desktop.shell.nav')}>
      {RAIL.map((item) => button(item, () => void navigate(item.path), item.path === '/ingest' ? count : undefined))}
      <div className="vz-rail-sep" />
      {button(sourcesItem, () => {
        if (path === '/sources' && !overlayOpen && services.sources.hasWorkspace()) services.sources.toggleFileTree();
        else void navigate('/sources');
      })}
      <div className="vz-rail-fill" data-drag-region="" />
      <Slot name="SyncTroubleIndicator" />
      <Slot name="TodayRing" />
      <button
        type="button"
        className="vz-rail-button"
        title={t('nav.settings')}
        aria-label={t('nav.settings')}
        aria-current={overlayOpen ? 'page' : undefined}
        data-settings-button=""
        onClick={onSettings}
      >
        <Icon name="settings" />
      </button>
    </nav>
  );
}

/** Top bar, rail and page column around the current view. */
export function Frame({
  location,
  how,
  overlayOpen,
  onSettings,
  children,
}: {
  location: Location;
  how: NavigationType;
  overlayOpen: boolean;
  onSettings: () => void;
  children: ReactNode;
}) {
  const path = location.pathname;
  const main = useRef<HTMLElement>(null);
  useScrollRestoration(main, location, how);
  const Conversation = services.ConversationFrame;
  const Question = services.slots.AgentQuestionFloat;
  const inConversation = Conversation && (path === '/toc' || path.startsWith('/node/'));
  return (
    <div className="vz-frame">
      <TopBar path={path} />
      <div className="vz-body">
        <Rail path={path} overlayOpen={overlayOpen} onSettings={onSettings} />
        <main ref={main} key={path} className={path === '/sources' ? 'vz-main vz-clip' : 'vz-main'}>
          {inConversation ? <Conversation>{children}</Conversation> : children}
        </main>
        {Question && path !== '/sources' && <Question />}
      </div>
    </div>
  );
}
