import i18next from 'i18next';
import { beforeAll, describe, expect, it } from 'vitest';
import { addSourcesTexts } from '../texts';
import { imageTooLargeText } from './imageLimit';

const MIB = 1024 * 1024;

beforeAll(async () => {
  await i18next.init({ lng: 'en', resources: {} });
  addSourcesTexts(i18next);
});

describe('over-limit image text', () => {
  it.each([
    ['en', 12 * MIB, 10 * MIB, 'This image is 12 MB. Varzo shows images up to 10 MB.'],
    ['en', 12 * MIB + 1, 10 * MIB, 'This image is 12.1 MB. Varzo shows images up to 10 MB.'],
    ['de', 10.25 * MIB, 7.5 * MIB, 'Dieses Bild ist 10,3 MB groß. Varzo zeigt Bilder bis 7,5 MB.'],
    ['en', null, 10 * MIB, 'This image is larger than 10 MB. Varzo shows images up to 10 MB.'],
    ['en', 12 * MIB, null, 'This file is too large to show.'],
  ] as const)('%s, size %s, limit %s', async (lang, size, limit, want) => {
    await i18next.changeLanguage(lang);
    expect(imageTooLargeText(i18next.t, lang, size, limit)).toBe(want);
  });
});
