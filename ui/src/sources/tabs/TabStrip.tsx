// The tab strip in the top bar: one tab per open file or web page, reordered by dragging,
// the layout buttons and the "+" button of the new-tab menu.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { desktopOs } from '../../shared/platform';
import { useStore } from '../../shared/store';
import { KindIcon } from '../files/KindIcon';
import { fileKind, fileTitle } from '../files/kind';
import { isOutsideKey, outsidePath } from '../opened/takeOpened';
import { sourcesRuntime } from '../runtime';
import { isWebKey, TAB_LIMIT, webId, type Layout, type SourcesData } from '../state/sourcesState';
import { trackPointer } from '../pointer';
import { NewTabMenu } from './NewTabMenu';
import { openContextMenu } from '../menu/contextMenu';
import { hasHistory } from '../history/fileHistory';
import { historyRuntime } from '../history/runtime';
import { webTabTitle } from './webAddress';

const DRAG_START_PX = 4;

export function tabTitle(s: Pick<SourcesData, 'web'>, key: string): string {
  if (isWebKey(key)) {
    const web = s.web[webId(key)];
    return web ? webTabTitle(web.url, web.title) : '';
  }
  return fileTitle(outsidePath(key));
}

export function tabTooltip(s: Pick<SourcesData, 'web'>, key: string): string {
  return isWebKey(key) ? (s.web[webId(key)]?.url ?? '') : outsidePath(key);
}

/** The shortcut that toggles the new-tab menu: the command key with O or P, without Alt or Shift. */
export function isNewTabShortcut(e: KeyboardEvent, apple: boolean): boolean {
  const command = apple ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  return command && !e.altKey && !e.shiftKey && (e.key === 'o' || e.key === 'p' || e.key === 'O' || e.key === 'P');
}

type Drag = { key: string; index: number; startX: number; dx: number; started: boolean; tabs: string[]; widths: number[] };

// Where a dragged tab lands: the index whose slot holds its centre.
function dropIndex(drag: Drag): number {
  let left = 0;
  const lefts = drag.widths.map((w) => {
    const at = left;
    left += w;
    return at;
  });
  const centre = lefts[drag.index]! + drag.widths[drag.index]! / 2 + drag.dx;
  let index = 0;
  for (let i = 0; i < lefts.length; i++) if (centre > lefts[i]! + drag.widths[i]! / 2) index = i;
  if (centre < lefts[0]! + drag.widths[0]! / 2) index = 0;
  return Math.max(0, Math.min(index, drag.tabs.length - 1));
}

export function TabStrip() {
  const { t } = useTranslation();
  const rt = sourcesRuntime();
  const { state, saves } = rt;
  const s = useStore(state.store);
  const os = useStore(desktopOs);
  const [menu, setMenu] = useState<{ byKeyboard: boolean; anchor: DOMRect | null } | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const plus = useRef<HTMLButtonElement>(null);
  const strip = useRef<HTMLDivElement>(null);
  const shortcut = os === 'macos' ? '⌘O' : 'Ctrl+O';

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isNewTabShortcut(e, os === 'macos')) return;
      e.preventDefault();
      setMenu((m) => (m ? null : { byKeyboard: true, anchor: plus.current?.getBoundingClientRect() ?? strip.current?.getBoundingClientRect() ?? null }));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [os]);

  useEffect(() => {
    if (!menu) return;
    const onDown = (e: MouseEvent) => {
      if (e.target instanceof Element && (e.target.closest('.vz-newtab') || e.target.closest('.vz-tab-plus'))) return;
      setMenu(null);
    };
    window.addEventListener('mousedown', onDown, true);
    return () => window.removeEventListener('mousedown', onDown, true);
  }, [menu]);

  useEffect(() => {
    if (!drag) return;
    const onMove = (e: PointerEvent) => {
      const dx = e.clientX - drag.startX;
      if (!drag.started && Math.abs(dx) < DRAG_START_PX) return;
      if (!drag.started) state.setMovingTab(drag.key);
      setDrag({ ...drag, dx, started: true });
    };
    const end = (apply: boolean) => {
      if (drag.started) {
        const now = state.get().tabs;
        // the order applies only to the tab list the drag began with
        if (apply && now.join('\u0000') === drag.tabs.join('\u0000')) state.moveTab(drag.index, dropIndex(drag));
        state.setMovingTab(null);
      }
      setDrag(null);
    };
    return trackPointer({ move: onMove, up: () => end(true), cancel: () => end(false) });
  }, [drag, state]);

  const activate = (index: number) => void saves.runTabChange(() => state.activate(index));
  const close = (key: string) => void saves.runTabChange(() => state.close(key));
  const target = drag?.started ? dropIndex(drag) : -1;

  // How far each tab slides aside while another is dragged over its place.
  const offset = (i: number): number => {
    if (!drag?.started) return 0;
    if (i === drag.index) return drag.dx;
    const w = drag.widths[drag.index]!;
    if (drag.index < target && i > drag.index && i <= target) return -w;
    if (drag.index > target && i < drag.index && i >= target) return w;
    return 0;
  };

  const layouts: Layout[] = ['single', 'row', 'column'];
  return (
    <div className="vz-tabs-cell" data-tab-strip="" data-over={s.overTabs || undefined}>
      <div ref={strip} className="vz-tabs" role="tablist" aria-label={t('desktop.sources.tabs.openFiles')}>
        {s.tabs.map((key, i) => {
          const title = tabTitle(s, key);
          return (
            <div
              key={key}
              role="tab"
              aria-selected={i === s.activeTab}
              className={`vz-tab${drag?.started && drag.index === i ? ' vz-tab-dragged' : ''}`}
              style={{ transform: offset(i) ? `translateX(${offset(i)}px)` : undefined }}
              title={tabTooltip(s, key)}
              tabIndex={0}
              onKeyDown={(e) => {
                if (e.key === 'Enter' || e.key === ' ') {
                  e.preventDefault();
                  activate(i);
                }
              }}
              onMouseDown={(e) => e.button === 1 && e.preventDefault()}
              onContextMenu={(e) => {
                if (isWebKey(key) || isOutsideKey(key) || !hasHistory(key)) return;
                e.preventDefault();
                openContextMenu(e.clientX, e.clientY, [{ label: t('desktop.sources.menu.versionHistory'), onSelect: () => historyRuntime().show(key) }]);
              }}
              onAuxClick={(e) => {
                if (e.button === 1) close(key);
              }}
              onPointerDown={(e) => {
                if (e.button !== 0 || (e.target as Element).closest('.vz-tab-close')) return;
                const widths = [...(strip.current?.querySelectorAll<HTMLElement>('.vz-tab') ?? [])].map((el) => el.getBoundingClientRect().width);
                setDrag({ key, index: i, startX: e.clientX, dx: 0, started: false, tabs: s.tabs, widths });
              }}
            >
              <button type="button" className="vz-tab-main" tabIndex={-1} onClick={() => !drag?.started && activate(i)}>
                <KindIcon kind={isWebKey(key) ? 'web' : fileKind(outsidePath(key))} />
                <span className="vz-tab-title">{title}</span>
                {isOutsideKey(key) && <span className="vz-tab-outside" aria-hidden="true">↗</span>}
              </button>
              <button type="button" className="vz-tab-close" aria-label={t('desktop.sources.tabs.closeTab')} title={t('desktop.sources.tabs.closeTab')} onClick={() => close(key)}>
                ×
              </button>
            </div>
          );
        })}
      </div>
      {s.tabs.length < TAB_LIMIT && (
        <button
          ref={plus}
          type="button"
          className="vz-icon-button vz-tab-plus"
          aria-label={t('desktop.sources.tabs.newTab')}
          title={t('desktop.sources.tabs.newTabTitle', { shortcut })}
          onClick={() => setMenu((m) => (m ? null : { byKeyboard: false, anchor: plus.current?.getBoundingClientRect() ?? null }))}
        >
          +
        </button>
      )}
      {s.tabs.length >= 2 && (
        <div className="vz-layouts" role="group">
          {layouts.map((layout) => (
            <button
              key={layout}
              type="button"
              className="vz-icon-button vz-layout-button"
              aria-pressed={s.layout === layout}
              aria-label={t(`desktop.sources.tabs.${layout}`)}
              title={t(`desktop.sources.tabs.${layout}`)}
              onClick={() => state.setLayout(layout)}
            >
              <LayoutGlyph layout={layout} />
            </button>
          ))}
        </div>
      )}
      {menu && createPortal(<NewTabMenu byKeyboard={menu.byKeyboard} anchor={menu.anchor} onClose={() => setMenu(null)} />, document.body)}
    </div>
  );
}

function LayoutGlyph({ layout }: { layout: Layout }) {
  const d = layout === 'single' ? 'M5 6h14v12H5z' : layout === 'row' ? 'M5 6h14v12H5zM12 6v12' : 'M5 6h14v12H5zM5 12h14';
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.6" aria-hidden="true">
      <path d={d} />
    </svg>
  );
}
