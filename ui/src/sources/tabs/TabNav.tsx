// Back and forward through what a tab showed before, for the bars of viewers and editors.
import { useTranslation } from 'react-i18next';
import { useStore } from '../../shared/store';
import { sourcesRuntime } from '../runtime';
import { tabTitle } from './TabStrip';

export function TabNav({ tabKey }: { tabKey: string }) {
  const { t } = useTranslation();
  const { state, saves } = sourcesRuntime();
  const s = useStore(state.store);
  const history = s.history[tabKey] ?? { back: [], forward: [] };
  const back = history.back[history.back.length - 1];
  const forward = history.forward[history.forward.length - 1];
  const label = (target: string | undefined, plain: string, named: string) =>
    target === undefined ? t(plain) : t(named, { name: tabTitle(s, target) });
  return (
    <span className="vz-tab-nav">
      <button
        type="button"
        className="vz-icon-button"
        disabled={back === undefined}
        aria-label={label(back, 'desktop.sources.tabs.back', 'desktop.sources.tabs.backTo')}
        title={label(back, 'desktop.sources.tabs.back', 'desktop.sources.tabs.backTo')}
        onClick={() => void saves.runTabChange(() => state.goBack(tabKey))}
      >
        ‹
      </button>
      <button
        type="button"
        className="vz-icon-button"
        disabled={forward === undefined}
        aria-label={label(forward, 'desktop.sources.tabs.forward', 'desktop.sources.tabs.forwardTo')}
        title={label(forward, 'desktop.sources.tabs.forward', 'desktop.sources.tabs.forwardTo')}
        onClick={() => void saves.runTabChange(() => state.goForward(tabKey))}
      >
        ›
      </button>
    </span>
  );
}
