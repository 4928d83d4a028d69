// Which paths open the settings overlay, and how the page behind it is kept and returned to.
import { useEffect, useRef } from 'react';
import { useLocation, useNavigate, useNavigationType, type Location, type NavigationType } from 'react-router';
import { tourState } from '../tour/tour';

export type OverlayView = 'settings' | 'account' | 'licenses';

export function overlayView(path: string): OverlayView | null {
  switch (path.replace(/\/+$/, '')) {
    case '/settings':
      return 'settings';
    case '/account':
      return 'account';
    case '/licenses':
      return 'licenses';
    default:
      return null;
  }
}

export type Background = { location: Location; how: NavigationType; index: number | null };

function historyIndex(): number | null {
  const idx = (typeof history === 'undefined' ? null : (history.state as { idx?: unknown } | null))?.idx;
  return typeof idx === 'number' ? idx : null;
}

const START: Location = { pathname: '/sources', search: '', hash: '', state: null, key: 'start' };

export type OverlayControl = {
  view: OverlayView | null;
  /** The location the frame draws: the remembered page while an overlay shows. */
  frameLocation: Location;
  open(): void;
  close(): void;
};

export function useSettingsOverlay(): OverlayControl {
  const location = useLocation();
  const how = useNavigationType();
  const navigate = useNavigate();
  const view = overlayView(location.pathname);
  const background = useRef<Background | null>(null);
  const tourEndedHere = useRef(false);
  const viewRef = useRef(view);
  viewRef.current = view;

  if (!view) {
    background.current = { location, how, index: historyIndex() };
    tourEndedHere.current = false;
  }

  // A window that starts on an overlay path gets "/sources" as the page behind it.
  const startedOnOverlay = useRef(view !== null && background.current === null);
  useEffect(() => {
    if (!startedOnOverlay.current) return;
    startedOnOverlay.current = false;
    const here = location.pathname + location.search + location.hash;
    const index = historyIndex();
    background.current = { location: START, how: 'REPLACE' as NavigationType, index };
    void navigate('/sources', { replace: true });
    void navigate(here, { state: location.state });
  }, []); // runs once per page

  useEffect(() => {
    let active = tourState.get().active;
    return tourState.subscribe(() => {
      const now = tourState.get().active;
      if (active && !now && viewRef.current) tourEndedHere.current = true;
      active = now;
    });
  }, []);

  const close = () => {
    if (tourEndedHere.current) {
      tourEndedHere.current = false;
      void navigate('/sources', { replace: true });
      return;
    }
    const bg = background.current;
    const now = historyIndex();
    if (bg && bg.index !== null && now !== null && now > bg.index) {
      void navigate(bg.index - now);
      return;
    }
    if (bg) {
      const l = bg.location;
      void navigate(l.pathname + l.search + l.hash, { state: l.state });
    } else {
      void navigate('/sources');
    }
  };

  const open = () => void navigate('/settings');
  return { view, open, frameLocation: view ? (background.current?.location ?? START) : location, close };
}
