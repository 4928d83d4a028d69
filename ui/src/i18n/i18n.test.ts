import { describe, expect, it } from 'vitest';
import i18next from 'i18next';
import { addDesktopTexts, initI18n, startLanguage } from '.';
import { en as shellEn } from './shell/en';
import { de as shellDe } from './shell/de';
import { zh as shellZh } from './shell/zh';
import { en as desktopEn } from './desktop/en';
import { de as desktopDe } from './desktop/de';
import { zh as desktopZh } from './desktop/zh';

function storage(init: Record<string, string> = {}) {
  const m = new Map(Object.entries(init));
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), m };
}

describe('language at start', () => {
  it.each([
    ['?lang=de', { 'varzo.uiLang': 'zh' }, 'de', 'de'],
    ['?lang=fr', { 'varzo.uiLang': 'zh' }, 'zh', 'zh'],
    ['', { 'varzo.uiLang': 'ja' }, 'en', 'ja'],
    ['', {}, 'en', undefined],
    ['?x=1&lang=zh', {}, 'zh', 'zh'],
  ])('%s with %j starts in %s', (search, stored, lang, after) => {
    const s = storage(stored);
    expect(startLanguage(search, s)).toBe(lang);
    expect(s.m.get('varzo.uiLang')).toBe(after);
  });

  it('survives storage that throws', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('denied'); } };
    expect(startLanguage('?lang=de', broken)).toBe('de');
    expect(startLanguage('', broken)).toBe('en');
  });
});

describe('text tables', () => {
  it('stores every change to a known language and falls back to English', async () => {
    localStorage.clear();
    const t = initI18n(i18next.createInstance(), '');
    addDesktopTexts(t);
    await t.changeLanguage('de');
    expect(localStorage.getItem('varzo.uiLang')).toBe('de');
    expect(t.t('nav.settings')).toBe('Einstellungen');
    expect(t.t('desktop.update.ready', { version: '<b>2</b>' })).toBe('Varzo <b>2</b> ist bereit. Starte neu, um zu aktualisieren.');
    t.addResourceBundle('en', 'translation', { desktop: { onlyEnglish: 'Only English' } }, true, false);
    expect(t.t('desktop.onlyEnglish')).toBe('Only English');
    await t.changeLanguage('fr');
    expect(localStorage.getItem('varzo.uiLang')).toBe('de');
  });

  it('adds the desktop texts without overwriting a key already present', () => {
    localStorage.clear();
    const t = initI18n(i18next.createInstance(), '');
    t.addResourceBundle('en', 'translation', { desktop: { shell: { nav: 'Mine' } } }, true, true);
    addDesktopTexts(t);
    expect(t.t('desktop.shell.nav')).toBe('Mine');
    expect(t.t('desktop.shell.sources')).toBe('Sources');
  });
});

describe('document language', () => {
  it('marks the document with the start language and follows every change', async () => {
    localStorage.clear();
    document.documentElement.lang = 'en';
    const t = initI18n(i18next.createInstance(), '?lang=de');
    expect(document.documentElement.lang).toBe('de');
    await t.changeLanguage('zh');
    expect(document.documentElement.lang).toBe('zh-CN');
    await t.changeLanguage('fr');
    expect(document.documentElement.lang).toBe('zh-CN');
    await t.changeLanguage('en');
    expect(document.documentElement.lang).toBe('en');
  });
});

function texts(table: unknown, path = ''): [string, string][] {
  if (typeof table === 'string') return [[path, table]];
  if (typeof table !== 'object' || table === null) return [];
  return Object.entries(table).flatMap(([k, v]) => texts(v, path ? `${path}.${k}` : k));
}

describe('typography of the tables', () => {
  it('keeps a number and its unit on one line', () => {
    const tables = { shellEn, shellDe, shellZh, desktopEn, desktopDe, desktopZh };
    const broken = Object.entries(tables).flatMap(([name, table]) =>
      texts(table)
        .filter(([, text]) => /(\d|\}\})[ \t](?:%|‰|(?:[kKMG]B|px|ms)\b)/.test(text))
        .map(([key]) => `${name}: ${key}`),
    );
    expect(broken).toEqual([]);
    expect(desktopDe.display?.descCapped).toContain('{{max}}\u00a0%');
  });
});
