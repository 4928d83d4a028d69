import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const stamps = new Set<string>();
const opened: string[] = [];
vi.mock('../../desktop/workspace', () => ({
  workspace: {
    stamp: vi.fn(async (path: string) => {
      if (!stamps.has(path)) throw 'notFound';
      return { size: 1, modified: 0 };
    }),
  },
}));
vi.mock('../../desktop/files', () => ({
  opener: { openUrl: vi.fn(async (url: string) => void opened.push(url)) },
}));

import { setDesktopForTest } from '../../desktop/transport';
import { provideServices, resetServices, type SourcesBridge, type SourcesTab } from '../registry';
import { followRenderedLink, installLinkHandlers, isRelativeHref, openLink, openRelativeLink, relativeCandidates, setLinkContext } from './links';

function fakeSources(tab: SourcesTab | null, layout = 'single') {
  const log: string[] = [];
  let current = layout;
  const sources: SourcesBridge = {
    hasWorkspace: () => true,
    activeTab: () => tab,
    layout: () => current,
    setLayout: (l) => {
      current = l;
      log.push('layout:' + l);
    },
    openWebTab: (url) => void log.push('web:' + url),
    openFile: (path) => void log.push('file:' + path),
    fileTreeHidden: () => false,
    toggleFileTree() {},
  };
  provideServices({ sources });
  return log;
}

beforeEach(() => {
  setDesktopForTest({ label: 'main' });
});

afterEach(() => {
  setDesktopForTest(null);
  resetServices();
  stamps.clear();
  opened.length = 0;
  setLinkContext({ path: () => '/sources' });
});

describe('relative link resolution', () => {
  it.each([
    ['a/b/c.md', '../notes/x', ['a/notes/x.md', 'a/notes/x']],
    ['a/b/c.md', 'd.pdf', ['a/b/d.pdf']],
    ['a/b/c.md', './d%20e.md#part', ['a/b/d e.md']],
    ['a/b/c.md', 'sub\\f.txt?x=1', ['a/b/sub/f.txt']],
    ['c.md', 'x//./y', ['x/y.md', 'x/y']],
    ['a/c.md', '../../x.md', null],
    ['c.md', '..', null],
    ['a/c.md', 'bad%zz.md', ['a/bad%zz.md']],
    ['a/c.md', '.hidden', ['a/.hidden.md', 'a/.hidden']],
  ])('from %s, %s', (from, href, expected) => expect(relativeCandidates(from, href)).toEqual(expected));

  it.each([
    ['x.md', true],
    ['', false],
    ['#top', false],
    ['/abs', false],
    ['?q', false],
    ['https://a.b', false],
    ['mailto:a@b', false],
    ['C:x', false],
  ])('%j is relative: %s', (href, rel) => expect(isRelativeHref(href)).toBe(rel));
});

describe('opening links', () => {
  it('opens the first candidate that exists', async () => {
    const log = fakeSources({ kind: 'file', path: 'a/b/c.md' });
    stamps.add('a/notes/x');
    await openRelativeLink('../notes/x');
    expect(log).toEqual(['file:a/notes/x']);
    stamps.add('a/notes/x.md');
    await openRelativeLink('../notes/x');
    expect(log).toEqual(['file:a/notes/x', 'file:a/notes/x.md']);
  });

  it('does nothing when no candidate exists, off the Sources view or on a web tab', async () => {
    const log = fakeSources({ kind: 'file', path: 'a/b/c.md' });
    await openRelativeLink('nothing');
    setLinkContext({ path: () => '/toc' });
    stamps.add('a/b/x.md');
    await openRelativeLink('x');
    fakeSources({ kind: 'web' });
    setLinkContext({ path: () => '/sources' });
    await openRelativeLink('x');
    expect(log).toEqual([]);
  });

  it('opens outside addresses in a web tab beside a file, and declines off the Sources view', () => {
    const log = fakeSources({ kind: 'file', path: 'n.md' });
    expect(openLink('https://example.org/')).toBe(true);
    expect(log).toEqual(['web:https://example.org/', 'layout:row']);
    const webLog = fakeSources({ kind: 'web' });
    openLink('https://example.org/');
    expect(webLog).toEqual(['web:https://example.org/']);
    setLinkContext({ path: () => '/toc' });
    expect(openLink('https://example.org/')).toBe(false);
  });
});

describe('page-wide click handling', () => {
  function click(a: HTMLAnchorElement, init: MouseEventInit = {}) {
    const e = new MouseEvent('click', { bubbles: true, cancelable: true, detail: 1, ...init });
    a.dispatchEvent(e);
    return e;
  }

  it('routes outside links to the app unless a modifier is held', async () => {
    const taken: string[] = [];
    const remove = installLinkHandlers(() => ({ openLink: (url) => (taken.push(url), true) }));
    const a = document.createElement('a');
    a.href = 'https://example.org/page';
    document.body.append(a);
    expect(click(a).defaultPrevented).toBe(true);
    click(a, { shiftKey: true });
    click(a, { detail: 2 });
    await Promise.resolve();
    expect(taken).toEqual(['https://example.org/page']);
    expect(opened).toEqual(['https://example.org/page']);
    remove();
    a.remove();
  });

  it('hands relative links to the Sources view and leaves downloads and fragments', () => {
    const hrefs: string[] = [];
    const remove = installLinkHandlers(() => ({ openRelativeLink: (href) => void hrefs.push(href) }));
    const a = document.createElement('a');
    document.body.append(a);
    a.setAttribute('href', 'notes/x');
    expect(click(a).defaultPrevented).toBe(true);
    a.setAttribute('download', '');
    expect(click(a).defaultPrevented).toBe(false);
    a.removeAttribute('download');
    a.setAttribute('href', '#top');
    expect(click(a).defaultPrevented).toBe(false);
    expect(hrefs).toEqual(['notes/x']);
    remove();
    a.remove();
  });

  it('routes links of rendered text by scheme', async () => {
    const web: string[] = [];
    const rel: string[] = [];
    const routing = { openLink: (u: string) => (web.push(u), false), openRelativeLink: (h: string) => void rel.push(h) };
    followRenderedLink('www.example.org/x', routing);
    followRenderedLink('mailto:a@b.c', routing);
    followRenderedLink('javascript:alert(1)', routing);
    followRenderedLink('//host/x', routing);
    followRenderedLink('../y.md', routing);
    await Promise.resolve();
    expect(web).toEqual(['https://www.example.org/x']);
    expect(opened).toEqual(['https://www.example.org/x', 'mailto:a@b.c']);
    expect(rel).toEqual(['../y.md']);
  });
});
