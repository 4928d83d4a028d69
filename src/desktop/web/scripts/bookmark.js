// Places in a saved page: `capture` tells a place by the text at it, the nearest heading and
// the scroll position; `scrollTo` finds the text again, else falls back to the scroll ratio.
// Defined once per isolated world; with its listener (__LISTEN__ true), Ctrl+D / Cmd+D in a
// page showing a file hands the place at the top of the view over.
(() => {
  if (window.top !== window) return;
  const LISTEN = __LISTEN__;
  if (!window.__varzoBookmark) {
    const PREFIX = 'https://bookmark.varzo.invalid/#';
    const QUOTE = 40;
    const FINDABLE = 8;
    const TOLERANCE = 4;
    const BACK = 12;
    const NEVER = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE']);

    const squash = (s) => String(s == null ? '' : s).replace(/\s+/g, ' ').trim();
    const cut = (text, n) => {
      if (text.length <= n) return text;
      const code = text.charCodeAt(n - 1);
      return text.slice(0, code >= 0xd800 && code <= 0xdbff ? n - 1 : n);
    };
    const counts = (node) => !(node.parentElement && NEVER.has(node.parentElement.tagName));
    const textNodes = () => {
      const root = document.body || document.documentElement;
      const out = [];
      if (!root) return out;
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode())
        if (counts(node) && node.data.trim()) out.push(node);
      return out;
    };
    const rectOf = (node) => {
      const range = document.createRange();
      range.selectNodeContents(node);
      return range.getBoundingClientRect();
    };
    const shown = (rect) => rect.width > 0 || rect.height > 0;
    const room = () => {
      const el = document.scrollingElement || document.documentElement;
      return Math.max(0, (el ? el.scrollHeight : 0) - window.innerHeight);
    };
    const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

    const textAt = (x, y) => {
      if (!document.caretRangeFromPoint) return '';
      const range = document.caretRangeFromPoint(x, y);
      const node = range && range.startContainer;
      if (!node || node.nodeType !== Node.TEXT_NODE || !counts(node)) return '';
      const from = squash(node.data.slice(range.startOffset));
      return from.length >= FINDABLE ? cut(from, QUOTE) : cut(squash(node.data), QUOTE);
    };

    const capture = (key, at) => {
      let quote = at ? textAt(at.x, at.y) : '';
      let first = '';
      if (!quote) {
        const limit = at ? at.y - TOLERANCE : 0;
        for (const node of textNodes()) {
          const rect = rectOf(node);
          if (!shown(rect) || !(rect.bottom > limit)) continue;
          if (rect.top >= window.innerHeight) break;
          const text = cut(squash(node.data), QUOTE);
          if (!first) first = text;
          if (text.length >= FINDABLE) {
            quote = text;
            break;
          }
        }
      }
      const line = at ? at.y : 0;
      let heading = null;
      for (const h of document.querySelectorAll('h1, h2, h3, h4, h5, h6')) {
        const rect = h.getBoundingClientRect();
        if (!shown(rect)) continue;
        if (rect.top > line + TOLERANCE) break;
        const text = squash(h.textContent);
        if (text) heading = text;
      }
      const max = room();
      const y = at ? Math.max(0, window.scrollY + at.y - BACK) : window.scrollY;
      const spot = {
        y: Math.round(y),
        ratio: max > 0 ? Math.min(1, y / max) : 0,
        quote: quote || first,
        title: squash(document.title),
        heading,
        key: !!key,
      };
      if (at) spot.point = { x: Math.round(at.x), y: Math.round(at.y) };
      if (key) window.open(PREFIX + encodeURIComponent(JSON.stringify(spot)));
      return spot;
    };

    const scrollTo = (loc) => {
      const want = squash(loc && loc.quote);
      const y = num(loc && loc.y);
      const go = (top) => window.scrollTo({ top: Math.round(top), left: window.scrollX, behavior: 'instant' });
      if (want) {
        let best = null;
        let distance = Infinity;
        for (const node of textNodes()) {
          if (!squash(node.data).includes(want)) continue;
          const rect = rectOf(node);
          if (!shown(rect)) continue;
          const top = rect.top + window.scrollY;
          const bottom = rect.bottom + window.scrollY;
          const candidate = y >= top && y < bottom ? y : top;
          if (Math.abs(candidate - y) < distance) {
            distance = Math.abs(candidate - y);
            best = candidate;
          }
        }
        if (best !== null) {
          go(best);
          return true;
        }
      }
      go(num(loc && loc.ratio) * room());
      return !want;
    };

    window.__varzoBookmark = { capture, scrollTo };
  }
  if (LISTEN && !window.__varzoBookmarkKeys) {
    window.__varzoBookmarkKeys = true;
    document.addEventListener('keydown', (e) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
      if (String(e.key).toLowerCase() !== 'd' || location.protocol !== 'file:') return;
      e.preventDefault();
      e.stopPropagation();
      window.__varzoBookmark.capture(true);
    }, true);
  }
})();
