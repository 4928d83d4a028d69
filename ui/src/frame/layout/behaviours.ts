// Behaviours the desktop frame owns: the inbox pull, the wiki look-up switch, the tour start.
import { useEffect, useRef } from 'react';
import { services } from '../registry';
import { autoStartTour } from '../tour/tour';

export const INBOX_PULL_MS = 180_000;

function pull(): void {
  services.wiki.loadInbox().catch((e) => console.warn('[inbox] background pull failed', e));
}

/** Main window only: pull the inbox on appearing, on focus, on becoming visible, and every 3 min while visible. */
export function useInboxPull(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    pull();
    const onVisible = () => {
      if (document.visibilityState === 'visible') pull();
    };
    const timer = setInterval(() => {
      if (document.visibilityState !== 'hidden') pull();
    }, INBOX_PULL_MS);
    window.addEventListener('focus', pull);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', pull);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [enabled]);
}

export function useWikiLookup(path: string): void {
  useEffect(() => {
    if (path === '/toc' || path.startsWith('/node/')) services.setWikiLookup(true);
  }, [path]);
}

export function useTourStart(enabled: boolean, firstPath: string): void {
  const first = useRef(firstPath);
  useEffect(() => {
    if (enabled) autoStartTour(first.current);
  }, [enabled]);
}
