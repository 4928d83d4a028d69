// The app's right-click menu in a page: Ask, Copy and Bookmark rows, as far as each has a
// label and something to act on; otherwise the page's or the system's own menu opens.
(() => {
  if (window.top !== window || window.__varzoMenu) return;
  window.__varzoMenu = true;
  const ASK = __ASK__;
  const COPY = __COPY__;
  const BOOKMARK = __BOOKMARK__;
  const ASK_PREFIX = 'https://ask.varzo.invalid/';
  const LIMIT = 4000;
  const SVG = 'http://www.w3.org/2000/svg';
  const EDITABLE = "input, textarea, select, [contenteditable]:not([contenteditable='false'])";
  let host = null;
  let rows = null;
  let kept = '';
  let point = null;
  let shownAt = 0;

  const css = (el, props) => {
    for (const [k, v] of Object.entries(props)) el.style.setProperty(k, v);
  };
  const cut = (text, n) => {
    if (text.length <= n) return text;
    const code = text.charCodeAt(n - 1);
    return text.slice(0, code >= 0xd800 && code <= 0xdbff ? n - 1 : n);
  };
  const bookmarking = () => !!BOOKMARK && location.protocol === 'file:' && !!window.__varzoBookmark;
  const hide = () => {
    if (host) host.style.display = 'none';
  };

  const icon = (d) => {
    const svg = document.createElementNS(SVG, 'svg');
    for (const [k, v] of Object.entries({ width: '14', height: '14', viewBox: '0 0 24 24', fill: 'none',
      stroke: 'currentColor', 'stroke-width': '2' })) svg.setAttribute(k, v);
    const path = document.createElementNS(SVG, 'path');
    path.setAttribute('d', d);
    svg.appendChild(path);
    return svg;
  };
  const ICONS = {
    ask: 'M21 12a8 8 0 0 1-11.6 7.1L4 20l1-4.6A8 8 0 1 1 21 12z',
    copy: 'M9 9h11v11H9zM5 15H4V4h11v1',
    bookmark: 'M6 3h12v18l-6-4-6 4z',
  };

  const run = {
    ask: () => {
      const passage = cut(kept.trim(), LIMIT);
      if (passage) window.open(ASK_PREFIX + '#' + encodeURIComponent(passage));
    },
    copy: () => {
      let ok = false;
      try {
        ok = document.execCommand('copy');
      } catch {
        ok = false;
      }
      if (!ok && navigator.clipboard) navigator.clipboard.writeText(kept).catch(() => {});
    },
    bookmark: () => {
      if (point && bookmarking()) window.__varzoBookmark.capture(true, point);
    },
  };

  const row = (name, label) => {
    const item = document.createElement('span');
    item.setAttribute('role', 'menuitem');
    css(item, {
      display: 'flex', 'align-items': 'center', gap: '8px', padding: '6px 10px', 'border-radius': '6px',
      cursor: 'default', 'white-space': 'nowrap',
    });
    item.appendChild(icon(ICONS[name]));
    const text = document.createElement('span');
    text.textContent = label;
    item.appendChild(text);
    item.addEventListener('mouseenter', () => item.style.setProperty('background', '#f1f3f6'));
    item.addEventListener('mouseleave', () => item.style.setProperty('background', 'transparent'));
    item.addEventListener('mousedown', (e) => {
      e.preventDefault();
      e.stopPropagation();
    });
    item.addEventListener('click', (e) => {
      e.preventDefault();
      e.stopPropagation();
      hide();
      run[name]();
    });
    return item;
  };

  const build = () => {
    host = document.createElement('varzo-menu');
    css(host, { position: 'fixed', 'z-index': '2147483647', display: 'none', left: '0px', top: '0px' });
    const shadow = host.attachShadow({ mode: 'closed' });
    const box = document.createElement('span');
    css(box, {
      display: 'flex', 'flex-direction': 'column', padding: '4px', background: '#ffffff', color: '#1a1e27',
      border: '1px solid #e6e9ee', 'border-radius': '8px', 'box-shadow': '0 6px 20px rgba(20, 24, 40, 0.18)',
      font: "400 13px/1.4 system-ui, -apple-system, 'Segoe UI', sans-serif", 'user-select': 'none',
    });
    rows = { ask: row('ask', ASK), copy: row('copy', COPY), bookmark: row('bookmark', BOOKMARK) };
    box.appendChild(rows.ask);
    box.appendChild(rows.copy);
    box.appendChild(rows.bookmark);
    shadow.appendChild(box);
    (document.body || document.documentElement).appendChild(host);
  };

  document.addEventListener('contextmenu', (e) => {
    let target = e.target;
    if (target && target.nodeType === Node.TEXT_NODE) target = target.parentElement;
    if (target && target.closest && target.closest(EDITABLE)) return;
    const selection = window.getSelection();
    const text = selection && !selection.isCollapsed ? selection.toString() : '';
    const blank = !text.trim();
    const show = { ask: !!ASK && !blank, copy: !!COPY && !blank, bookmark: bookmarking() };
    if (!show.ask && !show.copy && !show.bookmark) return;
    e.preventDefault();
    e.stopPropagation();
    kept = text;
    point = { x: e.clientX, y: e.clientY };
    if (!host || !host.isConnected) build();
    for (const name of ['ask', 'copy', 'bookmark']) rows[name].style.setProperty('display', show[name] ? 'flex' : 'none');
    rows.copy.style.setProperty('margin-bottom', show.bookmark && (show.ask || show.copy) ? '4px' : '0px');
    shownAt = performance.now();
    host.style.display = 'block';
    const w = host.offsetWidth || 160;
    const h = host.offsetHeight || 36;
    host.style.left = Math.max(4, Math.min(point.x, window.innerWidth - w - 4)) + 'px';
    host.style.top = Math.max(4, point.y + h + 4 > window.innerHeight ? point.y - h : point.y) + 'px';
  }, true);

  document.addEventListener('mousedown', (e) => {
    if (e.target !== host) hide();
  }, true);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') hide();
  }, true);
  // The first press into a page gives it the focus, which may scroll it: not a reason to close.
  const settled = () => performance.now() - shownAt > 400;
  window.addEventListener('scroll', () => {
    if (settled()) hide();
  }, true);
  window.addEventListener('blur', () => {
    if (settled()) hide();
  });
})();
