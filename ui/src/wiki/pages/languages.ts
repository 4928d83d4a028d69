// Language codes of language versions: a free text (a name or a code) to a normalised code.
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

/** The normalised code of a language name or code, or null when it is not recognised. */
export function normaliseLanguageCode(text: string): string | null {
  const t = text.trim();
  if (t === '') return null;
  const lower = t.toLowerCase();
  const named = BY_NAME.get(lower);
  if (named) return named;
  const head = lower.split(/[-_ ]/)[0]!;
  if (/^[a-z]{2,3}$/.test(head)) {
    try {
      const lang = new Intl.Locale(head).language;
      if (/^[a-z]{2,3}$/.test(lang)) return lang;
    } catch {
      return null;
    }
  }
  return null;
}
