// What the wiki hands to the frame at start-up: its views by route, each loaded on first use, and
// the page view's places of editing, language versions, local history and highlights.
import type { i18n } from 'i18next';
import type { Services } from '../frame/registry';
import { addHistoryPanelTexts } from '../shared/history/texts';
import { EditToggle, LocalHistoryRow, PageLanguageRow, PageNoticeLine, PageNotesPlace, PageOverlays } from './pages/pageView';
import { addPageTexts } from './pages/texts';
import { provideNodePagePlace } from './views/places';

export function wikiServices(texts: i18n): Partial<Services> {
  addPageTexts(texts);
  addHistoryPanelTexts(texts);
  provideNodePagePlace('titleActions', EditToggle);
  provideNodePagePlace('notice', PageNoticeLine);
  provideNodePagePlace('languageRow', PageLanguageRow);
  provideNodePagePlace('details', LocalHistoryRow);
  provideNodePagePlace('afterBody', PageNotesPlace);
  provideNodePagePlace('overlays', PageOverlays);
  return {
    views: { '/': () => import('./globe/HomePage'), '/node/:id': () => import('./views/NodePage') },
  };
}
