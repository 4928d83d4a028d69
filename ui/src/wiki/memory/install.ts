// What the memory features hand to the frame: the review view, the today indicator, the
// statistics recorder and the settings sections; and the page view's quiz section.
import { createElement } from 'react';
import type { i18n } from 'i18next';
import type { Services } from '../../frame/registry';
import { addWikiTexts } from '../texts';
import { provideNodePagePlace } from '../views/places';
import { PageQuizSection } from './cards/PageQuizSection';
import { DEVELOPER_ACCOUNTS, DevOnlySettings, InternalizationSettings } from './MemorySettings';
import { StatsRecorder } from './StatsRecorder';
import { TodayRing } from './TodayIndicator';

export function memoryServices(texts: i18n): Partial<Services> {
  addWikiTexts(texts);
  provideNodePagePlace('quiz', PageQuizSection);
  return {
    views: { '/internalize': () => import('./review/InternalizePage') },
    slots: { TodayRing, WikiBookkeeping: StatsRecorder },
    settingsContent: {
      'settings.internalization': () => createElement(InternalizationSettings),
      ...(DEVELOPER_ACCOUNTS.length > 0 ? { 'settings.devOnly': () => createElement(DevOnlySettings) } : {}),
    },
  };
}
