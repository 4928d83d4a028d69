import { describe, expect, it } from 'vitest';
import { applyTheme, themeFrom } from './theme';

const linuxDesktop = { desktop: true, apple: false };
const macDesktop = { desktop: true, apple: true };
const web = { desktop: false, apple: true };

describe('theme', () => {
  it.each([
    ['dark', linuxDesktop, 'dark'],
    ['light', macDesktop, 'light'],
    ['glass', linuxDesktop, 'glass'],
    ['glass', web, 'light'],
    [null, linuxDesktop, 'light'],
    [null, macDesktop, 'glass'],
    [null, web, 'light'],
    ['sepia', macDesktop, 'glass'],
  ] as const)('stored %j on %j reads as %s', (stored, p, theme) => expect(themeFrom(stored, p)).toBe(theme));

  it('sets exactly one theme class, the colour scheme and one theme colour', () => {
    const root = document.createElement('html');
    const color = () => [...document.querySelectorAll<HTMLMetaElement>('meta[name="theme-color"]')].map((m) => m.content);
    applyTheme('dark', root);
    expect([root.className, root.style.colorScheme, color()]).toEqual(['dark', 'dark', ['#242527']]);
    applyTheme('glass', root);
    expect([root.className, root.style.colorScheme, color()]).toEqual(['glass', 'light', ['#f4f6fb']]);
    applyTheme('light', root);
    expect([root.className, root.style.colorScheme, color()]).toEqual(['', 'light', ['#ffffff']]);
  });
});
