// Routing of clicked links: outside addresses into a web tab or the system, relative links to
// workspace files.
import { opener } from '../../desktop/files';
import { isDesktop } from '../../desktop/transport';
import { workspace } from '../../desktop/workspace';
import { services } from '../registry';

const SCHEME = /^[a-zA-Z][a-zA-Z0-9+.-]*:/;

export function isRelativeHref(href: string): boolean {
  return href !== '' && !/^[#/?]/.test(href) && !SCHEME.test(href);
}

function hasExtension(name: string): boolean {
  const dot = name.lastIndexOf('.');
  return dot > 0 && dot < name.length - 1;
}

/** The workspace files a relative link of `from` may mean, in order, or null when it leads nowhere. */
export function relativeCandidates(from: string, href: string): string[] | null {
  let ref = href.split(/[#?]/, 1)[0] ?? '';
  try {
    ref = decodeURIComponent(ref);
  } catch {
    // keep it as written
  }
  ref = ref.replace(/\\/g, '/');
  const parts = from.split('/').filter((s) => s !== '' && s !== '.');
  parts.pop();
  for (const seg of ref.split('/')) {
    if (seg === '' || seg === '.') continue;
    if (seg === '..') {
      if (parts.length === 0) return null;
      parts.pop();
    } else {
      parts.push(seg);
    }
  }
  if (parts.length === 0) return null;
  const path = parts.join('/');
  return hasExtension(parts[parts.length - 1] ?? '') ? [path] : [path + '.md', path];
}

export type LinkContext = { path: () => string };

let context: LinkContext = { path: () => (typeof location === 'undefined' ? '/' : location.pathname) };

export function setLinkContext(c: LinkContext): void {
  context = c;
}

function onSources(): boolean {
  return context.path() === '/sources' && services.sources.hasWorkspace();
}

/** Opens an outside address in a web tab of the Sources view when it is showing; answers whether it did. */
export function openLink(url: string): boolean {
  if (!onSources()) return false;
  const sources = services.sources;
  const showing = sources.activeTab();
  const fileShowing = showing !== null && showing.kind !== 'web';
  sources.openWebTab(url);
  if (fileShowing && sources.layout() === 'single') sources.setLayout('row');
  return true;
}

/** Opens a relative link of the open workspace file, trying "name.md" before "name" for a bare name. */
export async function openRelativeLink(href: string): Promise<void> {
  if (context.path() !== '/sources') return;
  const tab = services.sources.activeTab();
  if (!tab || tab.kind !== 'file' || tab.path.startsWith('ext:')) return;
  const candidates = relativeCandidates(tab.path, href);
  if (!candidates) return;
  for (const path of candidates) {
    try {
      await workspace.stamp(path);
    } catch {
      continue;
    }
    services.sources.openFile(path);
    return;
  }
}

export function openWithSystem(url: string): void {
  // The web build has no system opener: a new browser tab stands in for it.
  if (!isDesktop()) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return;
  }
  opener.openUrl(url).catch((e) => console.warn('[links] could not open', url, e));
}

export type LinkRouting = { openLink?: (url: string) => boolean; openRelativeLink?: (href: string) => void | Promise<void> };

/** Links of rendered text (Markdown and the like). */
export function followRenderedLink(href: string, routing: LinkRouting): void {
  let target = href.trim();
  if (/^www\.[a-z0-9-]+(\.[a-z0-9-]+)+/i.test(target)) target = 'https://' + target;
  if (/^https?:/i.test(target)) {
    if (!routing.openLink?.(target)) openWithSystem(target);
  } else if (/^mailto:/i.test(target)) {
    openWithSystem(target);
  } else if (!SCHEME.test(target) && !target.startsWith('//')) {
    void routing.openRelativeLink?.(target);
  }
}

function anchorOf(target: EventTarget | null): Element | null {
  return target instanceof Element ? target.closest('a') : null;
}

function hrefOf(a: Element): string | null {
  return a.getAttribute('href') ?? a.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
}

/** Installs the page-wide click handlers; returns their removal. */
export function installLinkHandlers(routing: () => LinkRouting, win: Window = window): () => void {
  const outside = (e: MouseEvent) => {
    const a = anchorOf(e.target);
    const raw = a && hrefOf(a);
    if (!raw) return;
    let url: URL;
    try {
      url = new URL(raw, win.location.origin);
    } catch {
      return;
    }
    if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.origin === win.location.origin) return;
    e.preventDefault();
    if (e.detail > 1) return;
    const modified = e.ctrlKey || e.metaKey || e.shiftKey;
    if (modified || !routing().openLink?.(url.href)) openWithSystem(url.href);
  };
  const relative = (e: MouseEvent) => {
    if (e.defaultPrevented) return;
    const a = anchorOf(e.target);
    if (!a || a.hasAttribute('download')) return;
    const raw = a.getAttribute('href');
    if (raw === null || !isRelativeHref(raw)) return;
    e.preventDefault();
    if (e.detail > 1) return;
    void routing().openRelativeLink?.(raw);
  };
  win.addEventListener('click', outside, true);
  win.addEventListener('click', relative, false);
  return () => {
    win.removeEventListener('click', outside, true);
    win.removeEventListener('click', relative, false);
  };
}
