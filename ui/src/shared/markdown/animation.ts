// Interactive content ("animation" blocks): the block's source runs in a sandboxed frame with
// scripts and nothing else (an opaque origin, so the program's IPC refuses it), under a content
// security policy inside its document. A controller in the frame keeps moving content still
// until the user runs it; the frame reports its size and asks the host to open links.
import i18next from 'i18next';

export const ANIMATION_LIMIT = 64 * 1024;
export const FRAME_POLICY =
  "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; font-src data:; media-src data:; base-uri 'none'; form-action 'none'";
const LINK_GAP_MS = 1000;
const HREF_LIMIT = 4096;

/** Runs inside the frame before the content: storage stand-ins, the history guard and the controller. */
const CONTROLLER = String.raw`(function () {
  var post = function (m) { try { parent.postMessage(m, '*'); } catch (e) {} };
  function memoryStorage() {
    var m = {};
    return { getItem: function (k) { return Object.prototype.hasOwnProperty.call(m, k) ? m[k] : null; },
      setItem: function (k, v) { m[k] = String(v); }, removeItem: function (k) { delete m[k]; },
      clear: function () { m = {}; }, key: function (i) { return Object.keys(m)[i] || null; },
      get length() { return Object.keys(m).length; } };
  }
  ['localStorage', 'sessionStorage'].forEach(function (name) {
    try { window[name].length; } catch (e) { try { Object.defineProperty(window, name, { value: memoryStorage() }); } catch (e2) {} }
  });
  ['pushState', 'replaceState', 'back', 'forward', 'go'].forEach(function (name) {
    var f = history[name];
    history[name] = function () { try { return f.apply(history, arguments); } catch (e) {} };
  });
  var raf = window.requestAnimationFrame.bind(window);
  var realSetInterval = window.setInterval.bind(window);
  var realClearInterval = window.clearInterval.bind(window);
  var running = false, decided = false, firstFrame = true, firstPending = false, usedInterval = false;
  var waiting = [], timers = {}, nextTimer = 1;
  window.requestAnimationFrame = function (cb) {
    if (running) return raf(cb);
    if (firstFrame) {
      // The first frame runs; until it has, it counts as a waiting one.
      firstFrame = false;
      firstPending = true;
      return raf(function (t) { firstPending = false; cb(t); });
    }
    waiting.push(cb);
    return 1e9 + waiting.length;
  };
  window.setInterval = function (fn, ms) {
    usedInterval = true;
    var args = Array.prototype.slice.call(arguments, 2);
    var id = nextTimer++;
    timers[id] = { fn: fn, ms: ms, args: args, real: running ? realSetInterval.apply(window, [fn, ms].concat(args)) : null };
    return id;
  };
  window.clearInterval = function (id) {
    var t = timers[id];
    if (!t) return;
    if (t.real !== null) realClearInterval(t.real);
    delete timers[id];
  };
  var freezeStyle = document.createElement('style');
  freezeStyle.textContent = '*, *::before, *::after { animation-play-state: paused !important; }';
  function svgs(f) { Array.prototype.forEach.call(document.querySelectorAll('svg'), function (s) { try { f(s); } catch (e) {} }); }
  function media(f) { Array.prototype.forEach.call(document.querySelectorAll('video, audio'), function (m) { try { f(m); } catch (e) {} }); }
  function freeze() {
    running = false;
    (document.head || document.documentElement).appendChild(freezeStyle);
    svgs(function (s) { s.pauseAnimations(); });
    media(function (m) { m.pause(); });
    Object.keys(timers).forEach(function (id) { var t = timers[id]; if (t.real !== null) { realClearInterval(t.real); t.real = null; } });
  }
  function run() {
    running = true;
    if (freezeStyle.parentNode) freezeStyle.parentNode.removeChild(freezeStyle);
    svgs(function (s) { s.unpauseAnimations(); });
    Object.keys(timers).forEach(function (id) { var t = timers[id]; if (t.real === null) t.real = realSetInterval.apply(window, [t.fn, t.ms].concat(t.args)); });
    var cbs = waiting; waiting = [];
    cbs.forEach(function (cb) { raf(cb); });
  }
  function endless() {
    try {
      return document.getAnimations().some(function (a) { var t = a.effect && a.effect.getTiming(); return t && t.iterations === Infinity; });
    } catch (e) { return false; }
  }
  window.addEventListener('load', function () {
    setTimeout(function () {
      decided = true;
      var live = usedInterval || waiting.length > 0 || firstPending || endless() ||
        !!document.querySelector('animate, animateTransform, animateMotion, set, video, audio');
      if (live) {
        document.getAnimations && document.getAnimations().forEach(function (a) {
          var t = a.effect && a.effect.getTiming();
          if (t && t.iterations !== Infinity) { try { a.finish(); } catch (e) {} }
        });
        freeze();
      } else run();
      post({ __varzoAnim: 'live', live: live });
    }, 300);
  });
  window.addEventListener('message', function (e) {
    if (e.source !== parent || !e.data || !decided) return;
    if (e.data.__varzoAnim === 'play') run();
    else if (e.data.__varzoAnim === 'pause') freeze();
  });
})();`;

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
    `<script>${escapeScript(CONTROLLER)}</script></head><body>${source}` +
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
