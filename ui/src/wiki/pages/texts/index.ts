// Adds the page editing, history and language texts under "node" to every language.
import type { i18n } from 'i18next';
import { de } from './de';
import { en } from './en';
import { zh } from './zh';

export function addPageTexts(instance: i18n): void {
  for (const [lang, table] of [['en', en], ['de', de], ['zh', zh]] as const) {
    instance.addResourceBundle(lang, 'translation', { node: table }, true, false);
  }
}
