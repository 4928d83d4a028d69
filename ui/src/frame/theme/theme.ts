// Colour theme: stored per installation, applied to the root element before anything is drawn.
import { useSyncExternalStore } from 'react';
import { isDesktop } from '../../desktop/transport';

export type Theme = 'light' | 'dark' | 'glass';
export const THEME_KEY = 'qv.theme';

export type Platform = { desktop: boolean; apple: boolean };

export function offeredThemes(p: Platform): Theme[] {
  return p.desktop ? ['light', 'dark', 'glass'] : ['light', 'dark'];
}

export function defaultTheme(p: Platform): Theme {
  return p.desktop && p.apple ? 'glass' : 'light';
}

/** Interprets a stored value: "glass" stands only on the desktop; anything unknown gives the default. */
export function themeFrom(stored: string | null, p: Platform): Theme {
  if (stored === 'light' || stored === 'dark') return stored;
  if (stored === 'glass') return p.desktop ? 'glass' : 'light';
  return defaultTheme(p);
}

export function currentPlatform(): Platform {
  const desktop = isDesktop();
  const apple = typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent);
  return { desktop, apple };
}

export function readTheme(p: Platform = currentPlatform()): Theme {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(THEME_KEY);
  } catch {
    // unreadable storage gives the default
  }
  return themeFrom(stored, p);
}

// The colour of the frame's bars in each theme, announced as the page's theme colour so that what
// the desktop draws around the page (the window's frame) matches it.
export const THEME_COLOR: Record<Theme, string> = { light: '#ffffff', dark: '#242527', glass: '#f4f6fb' };

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  root.classList.toggle('dark', theme === 'dark');
  root.classList.toggle('glass', theme === 'glass');
  root.style.colorScheme = theme === 'dark' ? 'dark' : 'light';
  const doc = root.ownerDocument;
  let meta = doc.querySelector<HTMLMetaElement>('meta[name="theme-color"]');
  if (!meta) {
    meta = doc.createElement('meta');
    meta.name = 'theme-color';
    doc.head.append(meta);
  }
  meta.content = THEME_COLOR[theme];
}

export function setTheme(theme: Theme): void {
  try {
    localStorage.setItem(THEME_KEY, theme);
  } catch {
    // the theme still applies to this page
  }
  applyTheme(theme);
}

function subscribeRootClass(listener: () => void): () => void {
  const observer = new MutationObserver(listener);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
  return () => observer.disconnect();
}

/** Whether the dark theme is on, following the root element's class. */
export function useIsDark(): boolean {
  return useSyncExternalStore(subscribeRootClass, () => document.documentElement.classList.contains('dark'), () => false);
}

export function useTheme(): Theme {
  return useSyncExternalStore(
    subscribeRootClass,
    () => {
      const c = document.documentElement.classList;
      return c.contains('dark') ? 'dark' : c.contains('glass') ? 'glass' : 'light';
    },
    () => 'light' as Theme,
  );
}
