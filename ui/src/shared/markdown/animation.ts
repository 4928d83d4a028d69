// Interactive content ("animation" blocks): the block's source runs in a sandboxed frame with
// scripts and nothing else (an opaque origin, so the program's IPC refuses it), under a content
// security policy inside its document. A controller in the frame keeps moving content still
// until the user runs it (`animationController.ts`); the frame reports its size and asks the host
// to open links.
import i18next from 'i18next';
import { ANIMATION_CONTROLLER } from './animationController';

export const ANIMATION_LIMIT = 64 * 1024;
export const FRAME_POLICY =
  "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; font-src data:; media-src data:; base-uri 'none'; form-action 'none'";
const LINK_GAP_MS = 1000;
const HREF_LIMIT = 4096;

/** Runs after the content: links go to the host, and the document reports its size. */
const REPORTER = String.raw`(function () {
  document.addEventListener('click', function (e) {
    if (e.button !== 0) return;
    var a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!a) return;
    e.preventDefault();
    var href = a.getAttribute('href') || '';
    if (href.charAt(0) === '#') {
      var to = document.getElementById(href.slice(1));
      if (to) to.scrollIntoView();
      return;
    }
    if (/^\s*javascript:/i.test(href)) return;
    parent.postMessage({ __varzoLink: 1, href: a.href }, '*');
  }, true);
  function extent() {
    var b = document.body, h = b.scrollHeight, w = b.scrollWidth;
    Array.prototype.forEach.call(b.children, function (c) {
      var r = c.getBoundingClientRect();
      h = Math.max(h, r.bottom + window.scrollY);
      w = Math.max(w, r.right + window.scrollX);
    });
    return { height: Math.ceil(h), width: Math.ceil(w) };
  }
  function report() {
    var s = extent();
    document.documentElement.classList.toggle('tall', s.height > 2000);
    parent.postMessage({ __varzoAnim: 1, height: s.height, width: s.width }, '*');
  }
  window.addEventListener('load', function () {
    report();
    setTimeout(report, 50);
    setTimeout(report, 500);
    try { new ResizeObserver(report).observe(document.body); } catch (e) {}
  });
})();`;

const escapeScript = (s: string) => s.replace(/<\/script/gi, '<\\/script');

/** The frame's whole document for one block. */
export function animationDocument(source: string, dark: boolean): string {
  const text = dark ? '#e6e9ee' : '#1a1e27';
  return (
    `<!DOCTYPE html><html${dark ? ' class="dark"' : ''}><head><meta charset="utf-8">` +
    `<meta http-equiv="Content-Security-Policy" content="${FRAME_POLICY}">` +
    `<style>html,body{margin:0;background:transparent;color:${text};font-family:system-ui,-apple-system,'Segoe UI',sans-serif;` +
    `overflow:hidden}${dark ? ':root{color-scheme:dark}' : ''}html.tall,html.tall body{overflow:auto}</style>` +
    `<script>${escapeScript(ANIMATION_CONTROLLER)}</script></head><body>${source}` +
    `<script>${escapeScript(REPORTER)}</script></body></html>`
  );
}

/** Whether a block can be shown: not blank and at most 64 KiB of UTF-8. */
export function animationUsable(source: string): boolean {
  return source.trim() !== '' && new TextEncoder().encode(source).length <= ANIMATION_LIMIT;
}

export type FrameLinkOpener = (href: string) => void;

/** What the host does with a link message: http(s) and mailto go on, anything else is dropped. */
export function acceptedLink(href: unknown): string | null {
  if (typeof href !== 'string') return null;
  const target = href.trim();
  if (target === '' || target.length > HREF_LIMIT) return null;
  return /^(https?:|mailto:)/i.test(target) ? target : null;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Replaces every interactive block under `root` with its frame and its play control. */
export function mountAnimations(root: HTMLElement, signal: AbortSignal, openLink?: FrameLinkOpener): void {
  const dark = document.documentElement.classList.contains('dark');
  for (const figure of root.querySelectorAll<HTMLElement>('figure.md-animation')) {
    const source = figure.querySelector('.md-figure-source code')?.textContent ?? '';
    const box = document.createElement('div');
    box.className = 'md-animation-box';
    box.setAttribute('data-varzo-nosource', '');
    if (!animationUsable(source)) {
      box.classList.add('md-figure-error');
      box.textContent = i18next.t('embed.unavailable');
      figure.replaceChildren(box);
      continue;
    }
    const frame = document.createElement('iframe');
    frame.className = 'md-animation-frame';
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.setAttribute('csp', FRAME_POLICY);
    frame.referrerPolicy = 'no-referrer';
    frame.loading = 'lazy';
    frame.title = i18next.t('embed.title');
    frame.style.height = '240px';
    frame.srcdoc = animationDocument(source, dark);
    const play = document.createElement('button');
    play.type = 'button';
    play.className = 'md-animation-play';
    play.hidden = true;
    let playing = false;
    const label = () => {
      play.textContent = i18next.t(playing ? 'embed.pause' : 'embed.run');
      play.setAttribute('aria-pressed', String(playing));
    };
    label();
    play.addEventListener('click', () => {
      playing = !playing;
      frame.contentWindow?.postMessage({ __varzoAnim: playing ? 'play' : 'pause' }, '*');
      label();
    });
    box.append(frame, play);
    figure.replaceChildren(box);
    let lastLink = -Infinity;
    const onMessage = (e: MessageEvent) => {
      if (e.source !== frame.contentWindow || !e.data || typeof e.data !== 'object') return;
      const data = e.data as Record<string, unknown>;
      if (data.__varzoAnim === 1) {
        const height = clamp(Number(data.height) || 240, 40, 2000);
        frame.style.height = `${height}px`;
        const width = clamp(Number(data.width) || 0, 40, 4000);
        const room = box.clientWidth - 2;
        if (room > 0 && width > room + 4) {
          const scale = Math.max(0.8, room / width);
          frame.style.width = `${width}px`;
          frame.style.transform = `scale(${scale})`;
          frame.style.transformOrigin = '0 0';
          box.style.height = `${height * scale}px`;
        }
      } else if (data.__varzoAnim === 'live') {
        play.hidden = data.live !== true;
      } else if (data.__varzoLink === 1) {
        if (document.activeElement !== frame) return;
        const now = performance.now();
        if (now - lastLink < LINK_GAP_MS) return;
        const href = acceptedLink(data.href);
        if (!href) return;
        lastLink = now;
        openLink?.(href);
      }
    };
    window.addEventListener('message', onMessage);
    signal.addEventListener('abort', () => window.removeEventListener('message', onMessage), { once: true });
  }
}
