// Text tables and the translation library's set-up.
import i18next, { type i18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { en as shellEn } from './shell/en';
import { de as shellDe } from './shell/de';
import { zh as shellZh } from './shell/zh';
import { en as markdownEn } from './markdown/en';
import { de as markdownDe } from './markdown/de';
import { zh as markdownZh } from './markdown/zh';
import { en as wikiEn } from './wiki/en';
import { de as wikiDe } from './wiki/de';
import { zh as wikiZh } from './wiki/zh';
import { en as desktopEn } from './desktop/en';
import { de as desktopDe } from './desktop/de';
import { zh as desktopZh } from './desktop/zh';
import { ANNOT_TEXTS } from '../shared/annotations/texts';

export const LANGUAGES = ['en', 'zh', 'de'] as const;
export type Language = (typeof LANGUAGES)[number];

export const LANGUAGE_NAMES: Record<Language, string> = { en: 'English', zh: '中文', de: 'Deutsch' };

export const LANG_KEY = 'varzo.uiLang';

export function isLanguage(v: unknown): v is Language {
  return typeof v === 'string' && (LANGUAGES as readonly string[]).includes(v);
}

function readStored(storage: Pick<Storage, 'getItem'> | undefined): string | null {
  try {
    return storage?.getItem(LANG_KEY) ?? null;
  } catch {
    return null;
  }
}

function store(storage: Pick<Storage, 'setItem'> | undefined, lang: string): void {
  try {
    storage?.setItem(LANG_KEY, lang);
  } catch {
    // A failed write keeps the language for this page only.
  }
}

/** The language a page starts in: the "lang" query parameter (then stored), the stored one, else "en". */
export function startLanguage(search: string, storage: Pick<Storage, 'getItem' | 'setItem'> | undefined): Language {
  const asked = new URLSearchParams(search).get('lang');
  if (isLanguage(asked)) {
    store(storage, asked);
    return asked;
  }
  const stored = readStored(storage);
  return isLanguage(stored) ? stored : 'en';
}

/** The language tag of the document for an interface language (Simplified Chinese for "zh"). */
export const DOCUMENT_LANG: Record<Language, string> = { en: 'en', de: 'de', zh: 'zh-CN' };

/** Marks the document with the language, which picks its font stack and its hyphenation and quotes. */
export function applyDocumentLanguage(lang: string, root: HTMLElement | undefined = globalThis.document?.documentElement): void {
  if (root && isLanguage(lang)) root.lang = DOCUMENT_LANG[lang];
}

function localStore(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

/** Starts the library with the shared tables; every later change of language is stored. */
export function initI18n(instance: i18n = i18next, search = typeof location === 'undefined' ? '' : location.search): i18n {
  const lng = startLanguage(search, localStore());
  void instance.use(initReactI18next).init({
    resources: {
      // Copies: the library extends its tables in place, and each instance needs its own.
      en: { translation: structuredClone({ ...shellEn, ...markdownEn, ...wikiEn, annot: ANNOT_TEXTS.en }) },
      zh: { translation: structuredClone({ ...shellZh, ...markdownZh, ...wikiZh, annot: ANNOT_TEXTS.zh }) },
      de: { translation: structuredClone({ ...shellDe, ...markdownDe, ...wikiDe, annot: ANNOT_TEXTS.de }) },
    },
    lng,
    fallbackLng: 'en',
    interpolation: { escapeValue: false },
    returnNull: false,
    initAsync: false,
  });
  applyDocumentLanguage(lng);
  instance.on('languageChanged', (next) => {
    if (isLanguage(next)) store(localStore(), next);
    applyDocumentLanguage(next);
  });
  return instance;
}

/** Adds the desktop namespace to each table without overwriting a key already present. */
export function addDesktopTexts(instance: i18n = i18next): void {
  const tables = { en: desktopEn, zh: desktopZh, de: desktopDe };
  for (const lang of LANGUAGES) {
    instance.addResourceBundle(lang, 'translation', { desktop: tables[lang] }, true, false);
  }
}

export { i18next };
