// Adds the Sources texts to the desktop namespace of every language.
import type { i18n } from 'i18next';
import { de } from './de';
import { en } from './en';
import { zh } from './zh';
import { notesTexts } from './notes';
import { historyTexts } from './history';
import { addHistoryPanelTexts } from '../../shared/history/texts';
import { viewerTexts } from './viewers';
import { pdfTexts } from './pdf';
import { drawingTexts } from './drawing';
import { htmlTexts } from './html';
import { annotationTexts } from './annotations';

export function addSourcesTexts(instance: i18n): void {
  for (const [lang, table] of [['en', en], ['de', de], ['zh', zh]] as const) {
    instance.addResourceBundle(lang, 'translation', { desktop: table }, true, false);
    instance.addResourceBundle(lang, 'translation', { desktop: notesTexts[lang] }, true, false);
    instance.addResourceBundle(lang, 'translation', { desktop: historyTexts[lang] }, true, false);
    instance.addResourceBundle(lang, 'translation', { desktop: viewerTexts[lang] }, true, false);
    instance.addResourceBundle(lang, 'translation', { desktop: pdfTexts[lang] }, true, false);
    instance.addResourceBundle(lang, 'translation', { desktop: drawingTexts[lang] }, true, false);
    instance.addResourceBundle(lang, 'translation', { desktop: htmlTexts[lang] }, true, false);
    instance.addResourceBundle(lang, 'translation', { desktop: annotationTexts[lang] }, true, false);
  }
  addHistoryPanelTexts(instance);
}
