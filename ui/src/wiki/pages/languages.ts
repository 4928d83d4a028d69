// Language codes of language versions and highlights: a free text (a name or a code) to a
// normalised code, the display name of a code and the right-to-left codes.
import { readKey, writeKey, type KeyValueStorage } from '../memory/storage';
import { isoLanguageCodes } from './isoLanguages';

const NAMES: Record<string, string[]> = {
  en: ['english', 'englisch', 'inglés', '英语', '英文'],
  zh: ['chinese', 'simplified chinese', 'traditional chinese', 'mandarin', 'chinesisch', '中文', '简体中文', '繁體中文', '汉语'],
  de: ['german', 'deutsch', '德语', '德文'],
  fr: ['french', 'français', 'francais', 'franzözisch', 'französisch', '法语'],
  es: ['spanish', 'español', 'espanol', 'spanisch', '西班牙语'],
  ja: ['japanese', '日本語', 'japanisch', '日语'],
  ko: ['korean', '한국어', 'koreanisch', '韩语'],
  ru: ['russian', 'русский', 'russisch', '俄语'],
  pt: ['portuguese', 'português', 'portugues', 'portugiesisch', '葡萄牙语'],
  it: ['italian', 'italiano', 'italienisch', '意大利语'],
  nl: ['dutch', 'nederlands', 'niederländisch', '荷兰语'],
  ar: ['arabic', 'العربية', 'arabisch', '阿拉伯语'],
  hi: ['hindi', 'हिन्दी', '印地语'],
};
const BY_NAME = new Map(Object.entries(NAMES).flatMap(([code, names]) => names.map((n) => [n, code] as const)));

const RTL = new Set(['ar', 'he', 'fa', 'ur']);
const CODE = /^[a-z]{2,3}$/;

/** The name of `code` in `locale`, or null when the locale database has none. */
function nameIn(locale: string, code: string): string | null {
  try {
    const name = new Intl.DisplayNames([locale], { type: 'language', fallback: 'none' }).of(code);
    return name && name.toLowerCase() !== code ? name : null;
  } catch {
    return null;
  }
}

let isoNames: Map<string, string> | null = null;
/** Every ISO 639-1 language under its names in English, its own language, Chinese and German. */
function isoNameTable(): Map<string, string> {
  if (isoNames) return isoNames;
  const table = new Map<string, string>();
  for (const code of isoLanguageCodes()) {
    for (const locale of ['en', code, 'zh', 'de']) {
      const name = nameIn(locale, code)?.toLowerCase();
      if (name && name !== code && !table.has(name)) table.set(name, code);
    }
  }
  isoNames = table;
  return table;
}

/** The normalised code of a language name or code, or null when it is not recognised. */
export function normaliseLanguageCode(text: string): string | null {
  const t = text.trim();
  if (t === '') return null;
  const lower = t.toLowerCase();
  const named = BY_NAME.get(lower);
  if (named) return named;
  const head = lower.split(/[-_ ]/)[0]!;
  if (CODE.test(head)) {
    try {
      const lang = new Intl.Locale(head).language;
      if (CODE.test(lang)) return lang;
    } catch {
      // not a locale: try the names
    }
  }
  return isoNameTable().get(lower) ?? null;
}

/** The language's name in the interface language, or the code itself when none is known. */
export function languageDisplayName(code: string, uiLanguage: string): string {
  return nameIn(uiLanguage, code) ?? code;
}

export function isRightToLeft(code: string): boolean {
  return RTL.has(code);
}

/** Local storage: page id to the language code chosen for it. */
export const PAGE_LANG_KEY = 'varzo.pageLang';

function readChoices(storage: KeyValueStorage | null | undefined): Record<string, string> {
  try {
    const v: unknown = JSON.parse(readKey(storage, PAGE_LANG_KEY) ?? '{}');
    if (!v || typeof v !== 'object' || Array.isArray(v)) return {};
    return Object.fromEntries(Object.entries(v).filter((e): e is [string, string] => typeof e[1] === 'string'));
  } catch {
    return {};
  }
}

/** The code remembered for a page, whether or not a version with it still exists. */
export function pageLanguageChoice(storage: KeyValueStorage | null | undefined, pageId: string): string | null {
  const choices = readChoices(storage);
  return Object.hasOwn(choices, pageId) ? choices[pageId]! : null;
}

/** Remembers the page's language; null (the original) removes its entry. */
export function choosePageLanguage(storage: KeyValueStorage | null | undefined, pageId: string, code: string | null): void {
  const choices = readChoices(storage);
  if (code === null) delete choices[pageId];
  else choices[pageId] = code;
  writeKey(storage, PAGE_LANG_KEY, JSON.stringify(choices));
}

/** The version shown for a choice: only one that exists, else the original (null). */
export function shownVersion<T extends { lang: string }>(choice: string | null, versions: readonly T[]): T | null {
  return choice === null ? null : (versions.find((v) => v.lang === choice) ?? null);
}
