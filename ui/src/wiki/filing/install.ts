// What filing hands to the frame at start-up: the filing view's route, its texts, and the page view's pending-change banner.
import type { i18n } from 'i18next';
import type { Services } from '../../frame/registry';
import { provideNodePagePlace } from '../views/places';
import { addFilingTexts } from './texts';
import { PendingBannerPlace } from './views/PendingBanner';

export function filingServices(texts: i18n): Partial<Services> {
  addFilingTexts(texts);
  provideNodePagePlace('banner', PendingBannerPlace);
  return { views: { '/ingest': () => import('./views/IngestPage') } };
}
