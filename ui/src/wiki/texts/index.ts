// Adds the wiki's texts of cards, search and memory settings to every language.
import type { i18n } from 'i18next';
import { de } from './de';
import { en } from './en';
import { zh } from './zh';
import { demoTexts } from '../demo/texts';
import { communityTexts } from '../community/texts';
import { homeTexts } from '../globe/texts';

export function addWikiTexts(instance: i18n): void {
  for (const [lang, table] of [['en', en], ['de', de], ['zh', zh]] as const) {
    instance.addResourceBundle(lang, 'translation', table, true, false);
    for (const extra of [demoTexts, communityTexts, homeTexts]) instance.addResourceBundle(lang, 'translation', extra[lang], true, false);
  }
}
