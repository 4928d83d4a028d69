// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../memory/storage';
import { choosePageLanguage, isRightToLeft, languageDisplayName, normaliseLanguageCode, PAGE_LANG_KEY, pageLanguageChoice, shownVersion } from './languages';

describe('language codes', () => {
  it.each([
    ['Deutsch', 'de'], ['de-DE', 'de'], ['german', 'de'], ['  GERMAN ', 'de'], ['德语', 'de'],
    ['zh_Hant', 'zh'], ['pt BR', 'pt'], ['繁體中文', 'zh'], ['franzözisch', 'fr'],
    // only the ISO 639-1 names know these: English, own-language, Chinese and German names
    ['Swahili', 'sw'], ['Kiswahili', 'sw'], ['瑞典语', 'sv'], ['Schwedisch', 'sv'], ['polski', 'pl'],
  ])('%j gives %j', (text, code) => {
    expect(normaliseLanguageCode(text)).toBe(code);
  });

  it.each(['', '   ', 'klingonese', 'elvish tongue', '12'])('%j gives none', (text) => {
    expect(normaliseLanguageCode(text)).toBeNull();
  });

  it('names a code in the interface language, or shows the code when no name is known', () => {
    expect(languageDisplayName('de', 'en')).toBe('German');
    expect(languageDisplayName('de', 'de')).toBe('Deutsch');
    expect(languageDisplayName('ar', 'zh')).toBe('阿拉伯语');
    expect(languageDisplayName('qqx', 'en')).toBe('qqx');
  });

  it('writes Arabic, Hebrew, Persian and Urdu right to left', () => {
    expect(['ar', 'he', 'fa', 'ur', 'de', 'zh'].filter(isRightToLeft)).toEqual(['ar', 'he', 'fa', 'ur']);
  });
});

describe('the language shown per page', () => {
  it('falls back to the original when the chosen version is gone, keeping the stored choice', () => {
    const storage = memoryStorage({ [PAGE_LANG_KEY]: JSON.stringify({ n_0002_bbbb: 'fr' }) });
    choosePageLanguage(storage, 'n_0001_aaaa', 'de');
    const de = { id: 'n_0001_aaaa:de', lang: 'de' };
    expect(shownVersion(pageLanguageChoice(storage, 'n_0001_aaaa'), [de])).toBe(de);
    expect(shownVersion(pageLanguageChoice(storage, 'n_0001_aaaa'), [])).toBeNull();
    expect(pageLanguageChoice(storage, 'n_0001_aaaa')).toBe('de');
    choosePageLanguage(storage, 'n_0001_aaaa', null);
    expect(JSON.parse(storage.data.get(PAGE_LANG_KEY)!)).toEqual({ n_0002_bbbb: 'fr' });
  });

  it('reads a damaged choice list as no choices', () => {
    expect(pageLanguageChoice(memoryStorage({ [PAGE_LANG_KEY]: '[1' }), 'n_0001_aaaa')).toBeNull();
    expect(pageLanguageChoice(memoryStorage({ [PAGE_LANG_KEY]: '{"toString":"de"}' }), 'valueOf')).toBeNull();
  });
});
