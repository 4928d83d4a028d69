// Two or more tabs side by side or stacked: each a pane with its own close button, sized by
// fractions that the edges between them move.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useStore } from '../../shared/store';
import { sourcesRuntime } from '../runtime';
import { trackPointer } from '../pointer';
import { TabContent } from './TabContent';
import { tabTitle } from './TabStrip';

const MIN_SHARE = 0.1;
const KEY_STEP_PX = 24;
const FRAME_CHECK_MS = 250;

/** Moves the edge after pane `i` by `delta` of the whole, each of the pair keeping at least a tenth of their sum. */
export function moveEdge(fractions: readonly number[], i: number, delta: number): number[] {
  const a = fractions[i]!;
  const b = fractions[i + 1]!;
  const pair = a + b;
  const lo = pair * MIN_SHARE;
  const nextA = Math.max(lo, Math.min(pair - lo, a + delta));
  const out = fractions.slice();
  out[i] = nextA;
  out[i + 1] = pair - nextA;
  return out;
}

export function evenEdge(fractions: readonly number[], i: number): number[] {
  const out = fractions.slice();
  const half = (fractions[i]! + fractions[i + 1]!) / 2;
  out[i] = half;
  out[i + 1] = half;
  return out;
}

export function TiledPanes({ direction }: { direction: 'row' | 'column' }) {
  const { t } = useTranslation();
  const { state, saves } = sourcesRuntime();
  const s = useStore(state.store);
  const box = useRef<HTMLDivElement>(null);
  // Fractions follow their tabs: keyed by tab, equal when the set of tabs changes.
  const [shares, setShares] = useState<Record<string, number>>({});
  const setKey = [...s.tabs].sort().join('\u0000');
  const lastSet = useRef<string | null>(null);
  if (lastSet.current !== setKey) {
    lastSet.current = setKey;
    const even: Record<string, number> = {};
    for (const k of s.tabs) even[k] = 1 / s.tabs.length;
    setShares(even);
  }
  const fractions = s.tabs.map((k) => shares[k] ?? 1 / s.tabs.length);
  const apply = (next: number[]) => setShares(Object.fromEntries(s.tabs.map((k, i) => [k, next[i]!])));

  // While focus sits inside a pane's embedded frame and the window has lost focus, that pane's tab is the active one.
  useEffect(() => {
    let timer: ReturnType<typeof setInterval> | null = null;
    const check = () => {
      const el = document.activeElement;
      const pane = el instanceof HTMLIFrameElement ? el.closest<HTMLElement>('[data-pane-index]') : null;
      if (pane) state.activate(Number(pane.dataset.paneIndex));
    };
    const onBlur = () => {
      check();
      timer ??= setInterval(check, FRAME_CHECK_MS);
    };
    const onFocus = () => {
      if (timer !== null) clearInterval(timer);
      timer = null;
    };
    window.addEventListener('blur', onBlur);
    window.addEventListener('focus', onFocus);
    return () => {
      onFocus();
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('focus', onFocus);
    };
  }, [state]);

  const size = () => {
    const r = box.current?.getBoundingClientRect();
    return (direction === 'row' ? r?.width : r?.height) || 1;
  };

  const startEdge = (i: number, e: React.PointerEvent) => {
    e.preventDefault();
    const start = direction === 'row' ? e.clientX : e.clientY;
    const from = fractions;
    const total = size();
    trackPointer({
      move: (ev) => apply(moveEdge(from, i, ((direction === 'row' ? ev.clientX : ev.clientY) - start) / total)),
      up: () => {},
    });
  };

  return (
    <div ref={box} className={`vz-tiles vz-tiles-${direction}`}>
      {s.tabs.map((key, i) => {
        const title = tabTitle(s, key);
        return (
          <div key={key} className="vz-tile-slot" style={{ flexGrow: fractions[i], order: i * 2 }}>
            <section
              className={`vz-tile${i === s.activeTab ? ' vz-tile-active' : ''}`}
              data-pane-index={i}
              aria-label={title}
              onPointerDownCapture={() => i !== s.activeTab && state.activate(i)}
              onFocusCapture={() => i !== s.activeTab && state.activate(i)}
            >
              <div className="vz-tile-head">
                <span className="vz-tile-title">{s.movingTab === key ? t('desktop.sources.tabs.moving', { title }) : title}</span>
                <button
                  type="button"
                  className="vz-tab-close"
                  aria-label={t('desktop.sources.tabs.closeTabNamed', { title })}
                  title={t('desktop.sources.tabs.closeTabNamed', { title })}
                  onClick={() => void saves.runTabChange(() => state.close(key))}
                >
                  ×
                </button>
              </div>
              <div className="vz-tile-body">
                <TabContent tabKey={key} active={i === s.activeTab} />
              </div>
            </section>
            {i < s.tabs.length - 1 && (
              <div
                className="vz-tile-edge"
                role="separator"
                aria-orientation={direction === 'row' ? 'vertical' : 'horizontal'}
                tabIndex={0}
                title={t('desktop.sources.tabs.resize')}
                aria-label={t('desktop.sources.tabs.resize')}
                onPointerDown={(e) => startEdge(i, e)}
                onDoubleClick={() => apply(evenEdge(fractions, i))}
                onKeyDown={(e) => {
                  const back = direction === 'row' ? 'ArrowLeft' : 'ArrowUp';
                  const ahead = direction === 'row' ? 'ArrowRight' : 'ArrowDown';
                  if (e.key !== back && e.key !== ahead) return;
                  e.preventDefault();
                  apply(moveEdge(fractions, i, ((e.key === ahead ? 1 : -1) * KEY_STEP_PX) / size()));
                }}
              />
            )}
          </div>
        );
      })}
    </div>
  );
}
