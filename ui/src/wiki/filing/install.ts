// What the filing view hands to the frame at start-up: its route and its texts.
import type { i18n } from 'i18next';
import type { Services } from '../../frame/registry';
import { addFilingTexts } from './texts';

export function filingServices(texts: i18n): Partial<Services> {
  addFilingTexts(texts);
  return { views: { '/ingest': () => import('./views/IngestPage') } };
}
