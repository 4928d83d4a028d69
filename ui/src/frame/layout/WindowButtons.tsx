// The window buttons that the top bar draws where the desktop leaves the title bar to the page.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { windowApi } from '../../desktop/windows';
import { nativeDecorationLayout } from '../../desktop/transport';
import { windowLabel } from '../window/label';

export type WindowButton = 'minimize' | 'maximize' | 'close';
export type ButtonLayout = { left: WindowButton[]; right: WindowButton[] };

const KNOWN = new Set<string>(['minimize', 'maximize', 'close']);

/**
 * Reads the desktop's button layout, "left:right" with comma-separated names on each side (no
 * colon puts everything on the left). Names of other items (menu, icon, spacer) are skipped, and
 * each button is shown once.
 */
export function parseButtonLayout(layout: string): ButtonLayout {
  const seen = new Set<string>();
  const side = (part: string) => {
    const out: WindowButton[] = [];
    for (const raw of part.split(',')) {
      const name = raw.trim();
      if (!KNOWN.has(name) || seen.has(name)) continue;
      seen.add(name);
      out.push(name as WindowButton);
    }
    return out;
  };
  const colon = layout.indexOf(':');
  if (colon < 0) return { left: side(layout), right: [] };
  return { left: side(layout.slice(0, colon)), right: side(layout.slice(colon + 1)) };
}

const BUTTON = 24;
const GAP = 8;
const PAD = 10;

/** The width a side's buttons take in the top bar, in CSS pixels. */
export function buttonsWidth(count: number): number {
  return count === 0 ? 0 : 2 * PAD + count * BUTTON + (count - 1) * GAP;
}

/** The layout for this page, or null when the native side draws the window buttons itself. */
export function pageButtonLayout(): ButtonLayout | null {
  const layout = nativeDecorationLayout();
  return layout === null ? null : parseButtonLayout(layout);
}

const ICONS: Record<WindowButton | 'restore', string> = {
  minimize: 'M4.5 8.5h7',
  maximize: 'M4.5 4.5h7v7h-7z',
  restore: 'M4.5 6.5h5v5h-5zM6.5 6.5v-2h5v5h-2',
  close: 'M4.5 4.5l7 7M11.5 4.5l-7 7',
};

function useMaximized(label: string): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let live = true;
    const read = () =>
      windowApi.isMaximized(label).then(
        (m) => live && setMaximized(m === true),
        () => {},
      );
    void read();
    window.addEventListener('resize', read);
    return () => {
      live = false;
      window.removeEventListener('resize', read);
    };
  }, [label]);
  return maximized;
}

/** One side's buttons (at least one), in the desktop's order. */
export function WindowButtons({ buttons }: { buttons: WindowButton[] }) {
  const { t } = useTranslation();
  const label = windowLabel();
  const maximized = useMaximized(label);
  const act: Record<WindowButton, () => Promise<null>> = {
    minimize: () => windowApi.minimize(label),
    maximize: () => windowApi.toggleMaximize(label),
    close: () => windowApi.close(label),
  };
  return (
    <div className="vz-window-buttons" style={{ width: buttonsWidth(buttons.length), gap: GAP, padding: `0 ${PAD}px` }}>
      {buttons.map((b) => {
        const shown = b === 'maximize' && maximized ? 'restore' : b;
        const text = t(`desktop.window.${shown}`);
        return (
          <button
            key={b}
            type="button"
            className={`vz-window-button vz-window-${b}`}
            data-window-button={b}
            title={text}
            aria-label={text}
            onClick={() => void act[b]().catch(() => {})}
          >
            <svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
              <path d={ICONS[shown]} />
            </svg>
          </button>
        );
      })}
    </div>
  );
}
