// What the contents features hand to the frame: the contents view and the search overlay.
import type { i18n } from 'i18next';
import type { Services } from '../../frame/registry';
import { addWikiTexts } from '../texts';
import { WikiSearchPopover } from './WikiSearch';

export function contentsServices(texts: i18n): Partial<Services> {
  addWikiTexts(texts);
  return {
    views: { '/toc': () => import('./toc/TocPage') },
    slots: { WikiSearchPopover },
  };
}
