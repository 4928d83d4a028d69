// The page as one self-contained HTML file, copied in the state it is shown in: style
// sheets (imports followed), images, fonts and pictures named by CSS inlined as data
// addresses, canvases as images, form values kept (never a password or a file name), every
// script, handler and script address removed, and a policy that runs no script.
async () => {
  const PAGE = location.href;
  const ONE_LIMIT = 15 * 1024 * 1024;
  const FETCH_LIMIT = 15000;
  const PARALLEL = 6;
  let budget = 120 * 1024 * 1024;
  let inlined = 0;
  let skipped = 0;

  const KEEP = /^(data:|blob:|javascript:|about:|mailto:|tel:)/i;
  const absolute = (value, base = document.baseURI) => {
    const v = String(value).trim();
    if (!v || KEEP.test(v)) return value;
    try {
      return new URL(v, base).href;
    } catch {
      return value;
    }
  };
  const isHttp = (url) => /^https?:/i.test(url);

  // Runs thunks in order, at most PARALLEL at a time.
  const pool = async (thunks) => {
    let next = 0;
    const worker = async () => {
      while (next < thunks.length) {
        const job = thunks[next++];
        try {
          await job();
        } catch {
          // one job's failure leaves its element as it was
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(PARALLEL, thunks.length) }, worker));
  };

  const timed = async (url, use) => {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), FETCH_LIMIT);
    try {
      const response = await fetch(url, { cache: 'force-cache', signal: abort.signal });
      return await use(response);
    } finally {
      clearTimeout(timer);
    }
  };

  const asDataUrl = (blob) => new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });

  const resources = new Map();
  const dataOf = (url) => {
    if (!isHttp(url)) return Promise.resolve(null);
    if (!resources.has(url)) {
      resources.set(url, (async () => {
        try {
          const data = await timed(url, async (response) => {
            const declared = Number(response.headers.get('content-length'));
            if (!response.ok || declared > ONE_LIMIT || declared > budget) return null;
            const blob = await response.blob();
            if (blob.size > ONE_LIMIT || blob.size > budget) return null;
            budget -= blob.size;
            return asDataUrl(blob);
          });
          if (data) {
            inlined++;
            return data;
          }
        } catch {
          // unreachable, refused or too slow: stays a web address
        }
        skipped++;
        return null;
      })());
    }
    return resources.get(url);
  };

  const textOf = async (url) => {
    try {
      return await timed(url, (response) => (response.ok ? response.text() : null));
    } catch {
      return null;
    }
  };

  const URL_IN_CSS = /url\(\s*(['"]?)([^'")]+)\1\s*\)/g;
  const cssAbsolute = (css, base) =>
    css.replace(URL_IN_CSS, (whole, quote, address) =>
      address.startsWith('#') ? whole : 'url("' + absolute(address, base) + '")');
  const cssInlined = async (css) => {
    const found = new Set();
    for (const match of css.matchAll(URL_IN_CSS)) if (isHttp(match[2])) found.add(match[2]);
    const data = new Map();
    await pool([...found].map((url) => async () => data.set(url, await dataOf(url))));
    return css.replace(URL_IN_CSS, (whole, quote, address) =>
      data.get(address) ? 'url("' + data.get(address) + '")' : whole);
  };

  const sheetText = async (sheet, depth) => {
    const base = sheet.href || document.baseURI;
    let rules = null;
    try {
      rules = sheet.cssRules;
    } catch {
      rules = null; // another site's sheet: the browser keeps its rules from scripts
    }
    if (rules) {
      const parts = [];
      for (const rule of rules) {
        if (rule instanceof CSSImportRule) {
          const inner = rule.styleSheet && depth < 4 ? await sheetText(rule.styleSheet, depth + 1) : null;
          const media = rule.media ? rule.media.mediaText : '';
          if (inner == null) parts.push(cssAbsolute(rule.cssText, base));
          else parts.push(media ? '@media ' + media + ' {\n' + inner + '\n}' : inner);
        } else {
          parts.push(cssAbsolute(rule.cssText, base));
        }
      }
      return parts.join('\n');
    }
    if (sheet.href) {
      const text = await textOf(sheet.href);
      if (text != null) return cssAbsolute(text, sheet.href);
    }
    return null;
  };

  const live = document.documentElement;
  // The copy lives in a document without a browsing context: nothing in it loads or runs.
  const inert = document.implementation.createHTMLDocument('');
  const copy = inert.importNode(live, true);
  // A deep copy keeps document order: the n-th match of a selector pairs live and copy.
  const pairs = (selector) => {
    const a = live.querySelectorAll(selector);
    const b = copy.querySelectorAll(selector);
    return Array.from(a, (el, i) => [el, b[i]]).filter(([, c]) => c);
  };
  const jobs = [];
  const styleWith = (text, media) => {
    const style = inert.createElement('style');
    if (media) style.setAttribute('media', media);
    style.textContent = text;
    return style;
  };

  for (const [el, twin] of pairs('link, style')) {
    if (el.localName === 'link') {
      const rel = (el.getAttribute('rel') || '').toLowerCase().split(/\s+/);
      if (!rel.includes('stylesheet')) continue;
      if (!el.sheet || el.sheet.disabled) {
        twin.remove();
        continue;
      }
    }
    const sheet = el.sheet;
    if (!sheet) continue;
    jobs.push(async () => {
      const text = await sheetText(sheet, 0);
      if (text != null) twin.replaceWith(styleWith(await cssInlined(text), el.getAttribute('media')));
      else if (el.localName === 'link') twin.setAttribute('href', absolute(el.getAttribute('href') || ''));
    });
  }
  const head = () => {
    let h = copy.querySelector('head');
    if (!h) {
      h = inert.createElement('head');
      copy.insertBefore(h, copy.firstChild);
    }
    return h;
  };
  for (const sheet of document.adoptedStyleSheets || []) {
    const style = styleWith('', null);
    head().appendChild(style);
    jobs.push(async () => {
      const text = await sheetText(sheet, 0);
      style.textContent = text == null ? '' : await cssInlined(text);
    });
  }

  for (const [img, twin] of pairs('img')) {
    for (const name of ['srcset', 'sizes', 'loading']) twin.removeAttribute(name);
    const src = absolute(img.currentSrc || img.getAttribute('src') || '');
    twin.setAttribute('src', src);
    jobs.push(async () => {
      const data = await dataOf(src);
      if (data) twin.setAttribute('src', data);
    });
  }

  for (const [canvas, twin] of pairs('canvas')) {
    let data = null;
    try {
      data = canvas.toDataURL();
    } catch {
      data = null; // drew pictures from another site: left blank
    }
    if (!data) continue;
    const img = inert.createElement('img');
    img.setAttribute('src', data);
    for (const name of ['style', 'class']) if (canvas.hasAttribute(name)) img.setAttribute(name, canvas.getAttribute(name));
    img.setAttribute('width', String(canvas.clientWidth || canvas.width));
    img.setAttribute('height', String(canvas.clientHeight || canvas.height));
    twin.replaceWith(img);
  }

  for (const el of copy.querySelectorAll('[style]')) {
    const style = el.getAttribute('style');
    if (!/url\(/i.test(style)) continue;
    el.setAttribute('style', cssAbsolute(style, document.baseURI));
    jobs.push(async () => el.setAttribute('style', await cssInlined(el.getAttribute('style'))));
  }

  const ADDRESSES = ['href', 'xlink:href', 'src', 'action', 'formaction', 'data', 'poster', 'background', 'to', 'from', 'values'];
  // Whether an address runs script: its scheme as the browser reads it, without the control
  // characters and blanks it drops. Only the first characters are looked at (data addresses are long).
  const runsScript = (value) => {
    let head = '';
    for (let i = 0; i < value.length && head.length < 11; i++) {
      const c = value.charCodeAt(i);
      if (c > 0x20 && (c < 0x7f || c > 0x9f)) head += value[i];
    }
    return /^(javascript|vbscript):/i.test(head);
  };
  // Done before the jobs put long data addresses in; nothing the jobs write needs it.
  const everything = [copy, ...copy.querySelectorAll('*')];
  for (const el of everything) {
    for (const attr of Array.from(el.attributes)) {
      const name = attr.name.toLowerCase();
      if (name.startsWith('on') || name === 'srcdoc') {
        el.removeAttribute(attr.name);
        continue;
      }
      if (ADDRESSES.includes(name) && runsScript(attr.value))
        el.removeAttribute(attr.name);
    }
  }
  for (const el of everything) {
    for (const name of ['href', 'src', 'poster', 'action', 'data', 'background']) {
      const value = el.getAttribute(name);
      if (value === null || /^\s*data:/i.test(value) || (name === 'href' && /^\s*#/.test(value))) continue;
      el.setAttribute(name, absolute(value));
    }
    const srcset = el.getAttribute('srcset');
    if (srcset !== null) {
      el.setAttribute('srcset', srcset.split(',').map((candidate) => {
        const parts = candidate.trim().split(/\s+/);
        if (parts[0]) parts[0] = absolute(parts[0]);
        return parts.join(' ');
      }).filter((c) => c).join(', '));
    }
  }

  await pool(jobs);

  const REMOVED = "script, noscript, varzo-ask, varzo-menu, varzo-bookmark-menu, base, link[rel~='preload'], " +
    "link[rel~='modulepreload'], link[rel~='prefetch'], link[rel~='preconnect'], link[rel~='dns-prefetch'], " +
    "link[rel~='manifest'], link[rel~='serviceworker'], meta[http-equiv], meta[charset], template[shadowroot]";
  for (const el of copy.querySelectorAll(REMOVED)) el.remove();
  for (const [field, twin] of pairs('input, textarea, select')) {
    const tag = field.localName;
    if (tag === 'textarea') {
      twin.textContent = field.value;
    } else if (tag === 'select') {
      Array.from(field.options).forEach((option, i) => {
        if (!twin.options[i]) return;
        if (option.selected) twin.options[i].setAttribute('selected', '');
        else twin.options[i].removeAttribute('selected');
      });
    } else {
      const type = field.type;
      if (type === 'checkbox' || type === 'radio') {
        if (field.checked) twin.setAttribute('checked', '');
        else twin.removeAttribute('checked');
      } else if (type === 'password' || type === 'file') {
        twin.removeAttribute('value');
      } else {
        twin.setAttribute('value', field.value);
      }
    }
  }

  const meta = (attrs) => {
    const m = inert.createElement('meta');
    for (const [k, v] of Object.entries(attrs)) m.setAttribute(k, v);
    return m;
  };
  head().prepend(
    meta({ charset: 'utf-8' }),
    meta({ 'http-equiv': 'Content-Security-Policy', content: "script-src 'none'; object-src 'none'; base-uri 'none'" }),
    meta({ name: 'varzo-saved-from', content: PAGE }),
  );

  const html = '<!DOCTYPE html>\n<!-- Saved by Varzo from ' + PAGE.replaceAll('--', '%2D%2D') + ' on ' +
    new Date().toISOString() + ' -->\n' + copy.outerHTML + '\n';
  return { kind: 'html', html, inlined, skipped };
}
