import { Suspense, lazy, useEffect, useMemo, useRef, useState, type ComponentType, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { useDialogFocus } from '../dialogFocus';
import { services } from '../registry';
import type { OverlayView } from './overlay';
import { useSectionIndex } from './sections';

const Empty: ComponentType = () => null;
const lazyView = (load?: () => Promise<{ default: ComponentType }>) => lazy(load ?? (async () => ({ default: Empty })));

const LAYERS = '[aria-modal="true"], [role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"], [data-export-menu]';

function stackLevel(el: Element): number {
  let max = 0;
  for (let e: Element | null = el; e; e = e.parentElement) {
    const z = Number.parseInt(getComputedStyle(e).zIndex, 10);
    if (Number.isFinite(z)) max = Math.max(max, z);
  }
  return max;
}

// A fixed container that lets the pointer through (a layer host) is not itself an open layer.
function coversWindow(el: Element): boolean {
  const style = getComputedStyle(el);
  if (style.position !== 'fixed' || style.pointerEvents === 'none') return false;
  const r = el.getBoundingClientRect();
  return r.width >= window.innerWidth - 1 && r.height >= window.innerHeight - 1;
}

/** Whether another layer lies over the overlay, so Escape is that layer's. */
export function otherLayerOpen(overlay: Element, dialog: Element): boolean {
  const candidates = new Set<Element>(document.querySelectorAll(LAYERS));
  for (const el of document.body.querySelectorAll('*')) if (coversWindow(el)) candidates.add(el);
  for (const el of candidates) {
    if (el === overlay || el === dialog || el.contains(overlay)) continue;
    if (overlay.contains(el) || el.closest('[data-over-settings]') || stackLevel(el) >= 60) return true;
  }
  return false;
}

export function SettingsOverlay({ view, onClose }: { view: OverlayView; onClose: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const overlayRef = useRef<HTMLDivElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const [shownSettings, setShownSettings] = useState(view === 'settings');
  useEffect(() => {
    if (view === 'settings') setShownSettings(true);
  }, [view]);

  const pages = useMemo(
    () => ({
      settings: lazy(() => import('./SettingsPage')),
      account: lazyView(services.views['/account']),
      licenses: lazyView(services.views['/licenses']),
    }),
    [],
  );
  const Page = pages[view];
  const sections = useSectionIndex(bodyRef, view === 'settings');

  const onClose$ = useRef(onClose);
  onClose$.current = onClose;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.ctrlKey || e.metaKey || e.defaultPrevented) return;
      const overlay = overlayRef.current;
      const dialog = dialogRef.current;
      if (!overlay || !dialog || otherLayerOpen(overlay, dialog)) return;
      e.preventDefault();
      if (view !== 'settings' && shownSettings) void navigate('/settings');
      else onClose$.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [view, shownSettings, navigate]);

  // Keys typed in the dialog stay in it, so the page's shortcuts behind it do not fire.
  const keepKeys = (e: ReactKeyboardEvent) => {
    if (e.key === 'Escape' && !e.ctrlKey && !e.metaKey) return;
    e.stopPropagation();
  };

  useDialogFocus(dialogRef, { active: true, modal: true, level: 50, restoreTo: () => document.querySelector<HTMLElement>('[data-settings-button]') });

  const title = view === 'settings' ? 'nav.settings' : `desktop.settingsPopup.${view}`;
  return (
    <div
      ref={overlayRef}
      className="vz-settings-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div ref={dialogRef} className="vz-settings-dialog" role="dialog" aria-modal="true" aria-label={t(title)} tabIndex={-1} onKeyDown={keepKeys}>
        {view === 'settings' && sections.items.length > 0 && (
          <nav className="vz-settings-nav">
            {sections.items.map((s, i) => (
              <button key={i} type="button" aria-current={i === sections.current ? 'true' : undefined} onClick={() => sections.go(i)}>
                <span className="vz-nav-icon" aria-hidden="true">{s.title.slice(0, 1)}</span>
                {s.title}
              </button>
            ))}
          </nav>
        )}
        <div className="vz-settings-main">
          <header className="vz-settings-header">
            {view === 'settings' ? (
              <span className="vz-settings-title">{sections.items[sections.current]?.title ?? t('nav.settings')}</span>
            ) : (
              <button type="button" className="vz-button-quiet" aria-label={t('nav.settings')} onClick={() => void navigate('/settings')}>
                ‹ {t('nav.settings')}
              </button>
            )}
            <button type="button" className="vz-icon-button" aria-label={t('desktop.settingsPopup.close')} title={t('desktop.settingsPopup.close')} onClick={onClose}>
              ×
            </button>
          </header>
          <div ref={bodyRef} className="vz-settings-body" {...sections.bodyHandlers}>
            <Suspense fallback={null}>
              <Page />
            </Suspense>
          </div>
        </div>
      </div>
    </div>
  );
}
