// The Ask button: a chip over a selection; a click hands the passage over as a new-window
// request at the Ask address. DOM calls only (pages with strict policies refuse markup and
// style elements), no timers or button elements (saved pages).
(() => {
  if (window.top !== window || window.__varzoAsk) return;
  window.__varzoAsk = true;
  const LABEL = __LABEL__;
  const PREFIX = 'https://ask.varzo.invalid/';
  const LIMIT = 4000;
  const SVG = 'http://www.w3.org/2000/svg';
  let host = null;
  let menuHolds = false;

  const apple = () => /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent || '');
  const menuPress = (e) => e.button === 0 && e.ctrlKey && apple();
  const css = (el, props) => {
    for (const [k, v] of Object.entries(props)) el.style.setProperty(k, v);
  };
  const cut = (text, n) => {
    if (text.length <= n) return text;
    const code = text.charCodeAt(n - 1);
    return text.slice(0, code >= 0xd800 && code <= 0xdbff ? n - 1 : n);
  };
  const menuShown = () => {
    const menu = document.querySelector('varzo-menu');
    return !!menu && menu.style.display !== 'none';
  };
  const hide = () => {
    if (host) host.style.display = 'none';
  };

  const icon = () => {
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('width', '14');
    svg.setAttribute('height', '14');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('fill', 'none');
    svg.setAttribute('stroke', 'currentColor');
    svg.setAttribute('stroke-width', '2');
    const path = document.createElementNS(SVG, 'path');
    path.setAttribute('d', 'M21 12a8 8 0 0 1-11.6 7.1L4 20l1-4.6A8 8 0 1 1 21 12z');
    svg.appendChild(path);
    return svg;
  };

  const build = () => {
    host = document.createElement('varzo-ask');
    css(host, { position: 'fixed', 'z-index': '2147483647', display: 'none', left: '0px', top: '0px' });
    const shadow = host.attachShadow({ mode: 'closed' });
    const chip = document.createElement('span');
    chip.setAttribute('role', 'button');
    css(chip, {
      display: 'inline-flex', 'align-items': 'center', gap: '6px', padding: '5px 10px',
      background: '#ffffff', color: '#5b6472', border: '1px solid #e6e9ee', 'border-radius': '999px',
      font: "500 12px/1.4 system-ui, -apple-system, 'Segoe UI', sans-serif", cursor: 'pointer',
      'box-shadow': '0 2px 8px rgba(20, 24, 40, 0.14)', 'user-select': 'none', 'white-space': 'nowrap',
    });
    chip.appendChild(icon());
    const text = document.createElement('span');
    text.textContent = LABEL;
    chip.appendChild(text);
    chip.addEventListener('mouseenter', () => chip.style.setProperty('color', '#5b63f0'));
    chip.addEventListener('mouseleave', () => chip.style.setProperty('color', '#5b6472'));
    chip.addEventListener('mousedown', (e) => {
      e.preventDefault();
      e.stopPropagation();
    });
    chip.addEventListener('click', (e) => {
      e.preventDefault();
      e.stopPropagation();
      const selection = window.getSelection();
      const passage = cut((selection ? selection.toString() : '').trim(), LIMIT);
      hide();
      if (passage) window.open(PREFIX + '#' + encodeURIComponent(passage));
    });
    shadow.appendChild(chip);
    (document.body || document.documentElement).appendChild(host);
  };

  const place = () => {
    const selection = window.getSelection();
    if (!selection || selection.isCollapsed || selection.rangeCount === 0 || !selection.toString().trim()) return hide();
    const rect = selection.getRangeAt(0).getBoundingClientRect();
    if (rect.width === 0 && rect.height === 0) return hide();
    if (!host || !host.isConnected) build();
    host.style.display = 'block';
    const w = host.offsetWidth || 80;
    const h = host.offsetHeight || 30;
    const left = Math.min(Math.max(8, rect.left + rect.width / 2 - w / 2), window.innerWidth - w - 8);
    const above = rect.top - h - 8;
    host.style.left = left + 'px';
    host.style.top = (above >= 8 ? above : rect.bottom + 8) + 'px';
  };
  const later = () => requestAnimationFrame(place);

  document.addEventListener('mouseup', (e) => {
    if (e.button === 0 && e.target !== host && !menuPress(e) && !menuHolds) later();
  }, true);
  document.addEventListener('keyup', () => {
    if (!menuHolds) later();
  }, true);
  document.addEventListener('contextmenu', () => {
    menuHolds = true;
    hide();
  }, true);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' || !menuShown()) menuHolds = false;
  }, true);
  document.addEventListener('mousedown', (e) => {
    if (e.button === 0 && !menuPress(e) && e.target !== document.querySelector('varzo-menu')) menuHolds = false;
    if (e.target !== host) hide();
  }, true);
  window.addEventListener('scroll', hide, true);
})();
