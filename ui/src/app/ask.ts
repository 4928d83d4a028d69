// The Ask function of wiki pages: a selected passage goes to the agent panel's quote tray as a
// quote from its page, its images to the message being composed. Only while a panel has
// provided the tray.
import { useMemo } from 'react';
import type { AskFunction } from '../frame/registry';
import { quoteTray, type QuoteTray } from '../shared/quoteTray';
import { useStore } from '../shared/store';

export function askThrough(tray: QuoteTray, log: Pick<Console, 'error'> = console): AskFunction {
  return ({ pageId, title, text, images }) => {
    tray.add({ source: 'page', pageId, title, text });
    if (images.length) void Promise.resolve().then(() => tray.attach(images)).catch((e) => log.error('[ask] images not attached', e));
    tray.reveal();
  };
}

export function useAsk(): AskFunction | null {
  const tray = useStore(quoteTray);
  return useMemo(() => (tray ? askThrough(tray) : null), [tray]);
}
