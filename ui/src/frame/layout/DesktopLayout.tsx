import type { ComponentType, ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigationType } from 'react-router';
import { services, windowProtocol } from '../registry';
import { useStore, type Store } from '../../shared/store';
import { GuidedTour } from '../tour/GuidedTour';
import { UpdateCard } from '../update/UpdateCard';
import { isMainWindow } from '../window/label';
import { useAppNavigator } from '../window/navigator';
import { SettingsOverlay } from '../settings/SettingsOverlay';
import { useSettingsOverlay } from '../settings/overlay';
import { Frame } from './Frame';
import { FrameLocation } from '../frameLocation';
import { useInboxPull, useTourStart, useWikiLookup } from './behaviours';

const notRefused = { refused: false };
const never: Store<{ refused: boolean }> = { get: () => notRefused, set() {}, subscribe: () => () => {} };

function CloseRefusedBanner() {
  const { t } = useTranslation();
  const protocol = windowProtocol();
  return (
    <div className="vz-notice" role="alert">
      <span>{t('desktop.window.closeUnsaved')}</span>
      <button type="button" className="vz-button" onClick={() => protocol?.dismissCloseRefused()}>
        {t('desktop.window.dismiss')}
      </button>
    </div>
  );
}

function NoticeChain({ index }: { index: number }) {
  const notice = services.notices[index];
  return notice ? <NoticeStep index={index} showing={notice.showing} View={notice.View} /> : null;
}

function NoticeStep({ index, showing, View }: { index: number; showing: Store<boolean>; View: ComponentType }) {
  return useStore(showing) ? <View /> : <NoticeChain index={index + 1} />;
}

/** One notice at a time: a refused close (extra windows), then the other subsystems' notices in order. */
function Notice({ main }: { main: boolean }) {
  const refused = useStore(windowProtocol()?.closeRefused ?? never).refused;
  return !main && refused ? <CloseRefusedBanner /> : <NoticeChain index={0} />;
}

/** The desktop frame with the settings overlay, the notice layer, the update card and the tour. */
export function DesktopLayout({ children }: { children?: ReactNode }) {
  const main = isMainWindow();
  const how = useNavigationType();
  const overlay = useSettingsOverlay();
  const framePath = overlay.frameLocation.pathname;
  useAppNavigator(framePath);
  useInboxPull(main);
  useWikiLookup(framePath);
  useTourStart(main, framePath);
  const Slot = (name: keyof typeof services.slots) => {
    const C = services.slots[name];
    return C ? <C /> : null;
  };
  return (
    <div className="vz-desktop">
      {main && Slot('WikiBookkeeping')}
      <FrameLocation.Provider value={overlay.frameLocation}>
      <Frame
        location={overlay.frameLocation}
        how={how}
        overlayOpen={overlay.view !== null}
        onSettings={() => (overlay.view ? overlay.close() : overlay.open())}
      >
        {children}
      </Frame>
      </FrameLocation.Provider>
      {overlay.view && <SettingsOverlay view={overlay.view} onClose={overlay.close} />}
      <div className="vz-layer">
        {Slot('ContextMenu')}
        {Slot('AgentConfirmDialog')}
        {Slot('AgentSignInCard')}
        <Notice main={main} />
        {main && <UpdateCard />}
      </div>
      <GuidedTour />
    </div>
  );
}
