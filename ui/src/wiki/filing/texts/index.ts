// Adds the filing view's texts under "ingest" in every language.
import type { i18n } from 'i18next';
import { de } from './de';
import { en } from './en';
import { zh } from './zh';

export function addFilingTexts(instance: i18n): void {
  for (const [lang, table] of [['en', en], ['de', de], ['zh', zh]] as const) {
    instance.addResourceBundle(lang, 'translation', { ingest: table }, true, false);
  }
}
