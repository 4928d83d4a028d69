// The document of an HTML page's frame: the page (annotated while editing) after a content
// security policy that allows no network access but style sheets and fonts of a few web-font
// services, with the scripts of the host put in front: the scroll guard, the size reporter and
// the edit script. The frame is sandboxed with "allow-scripts" only, so it has an opaque origin
// and the program's IPC refuses it.

/** Web-font services whose style sheets and fonts a page may load. */
export const WEB_FONT_HOSTS = ['https://fonts.googleapis.com', 'https://fonts.gstatic.com', 'https://use.typekit.net', 'https://fonts.bunny.net'];

export function framePolicy(hosts: readonly string[] = WEB_FONT_HOSTS): string {
  const h = hosts.join(' ');
  return (
    `default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline' ${h}; font-src data: ${h}; ` +
    "img-src data:; media-src data:; connect-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'"
  );
}

/** Runs inside the frame before the page. Messages carry the host's key, adopted from its first message. */
const HOST_SCRIPT = String.raw`(function () {
  var key = null;
  var editing = false;
  var labels = {};
  var post = function (m) { if (key) { m.key = key; try { parent.postMessage(m, '*'); } catch (e) {} } };
  // scrollIntoView scrolls this frame only, never the program around it.
  Element.prototype.scrollIntoView = function () {
    var r = this.getBoundingClientRect();
    window.scrollBy(0, r.top - (window.innerHeight - r.height) / 2);
  };
  var lastH = 0, lastW = 0;
  function size(force) {
    if (!key) return;
    var d = document.documentElement;
    var h = Math.ceil(Math.max(d.scrollHeight, document.body ? document.body.scrollHeight : 0));
    var w = Math.ceil(d.scrollWidth);
    if (force === true || h !== lastH || w !== lastW) { lastH = h; lastW = w; post({ __varzoSize: 1, height: h, width: w }); }
  }
  function blocks() { return document.querySelectorAll('[data-varzo-t]'); }
  var focusWas = {};
  var drafts = {};
  function block(el) { return el && el.closest ? el.closest('[data-varzo-t]') : null; }
  function idOf(el) { return Number(el.getAttribute('data-varzo-t')); }
  function commit(el) {
    var id = idOf(el);
    var was = focusWas[id];
    delete drafts[id];
    if (was !== undefined && el.innerHTML !== was) { post({ __varzoEdit: 1, id: id, html: el.innerHTML, was: was }); focusWas[id] = el.innerHTML; }
  }
  function on() {
    editing = true;
    document.documentElement.setAttribute('data-varzo-editing', '');
    blocks().forEach(function (el) { el.setAttribute('contenteditable', 'true'); el.setAttribute('spellcheck', 'true'); });
  }
  function off() {
    var a = block(document.activeElement);
    if (a) commit(a);
    editing = false;
    document.documentElement.removeAttribute('data-varzo-editing');
    blocks().forEach(function (el) { el.removeAttribute('contenteditable'); });
    post({ __varzoEdit: 'isOff' });
  }
  document.addEventListener('focusin', function (e) {
    var el = block(e.target);
    if (editing && el) focusWas[idOf(el)] = el.innerHTML;
  }, true);
  document.addEventListener('focusout', function (e) {
    var el = block(e.target);
    if (editing && el) commit(el);
  }, true);
  document.addEventListener('input', function (e) {
    var el = block(e.target);
    if (!editing || !el) return;
    var id = idOf(el);
    if (drafts[id]) return;
    drafts[id] = setTimeout(function () {
      if (!drafts[id]) return;
      delete drafts[id];
      post({ __varzoEdit: 1, id: id, html: el.innerHTML, was: focusWas[id], draft: true });
    }, 300);
  }, true);
  document.addEventListener('keydown', function (e) {
    if (!editing) return;
    var el = block(e.target);
    var mod = e.ctrlKey || e.metaKey;
    if (mod && !e.altKey && (e.key === 'z' || e.key === 'Z' || e.key === 'y')) {
      e.preventDefault();
      post({ __varzoEdit: e.key === 'y' || e.shiftKey ? 'redo' : 'undo' });
      return;
    }
    if (el && ((e.key === 'Enter' && !e.shiftKey) || e.key === 'Escape')) { e.preventDefault(); el.blur(); }
  }, true);
  document.addEventListener('paste', function (e) {
    if (!editing || !block(e.target)) return;
    e.preventDefault();
    var text = e.clipboardData ? e.clipboardData.getData('text/plain') : '';
    document.execCommand('insertText', false, text);
  }, true);
  document.addEventListener('click', function (e) {
    if (editing && e.target.closest && e.target.closest('a, button, input[type=submit]')) e.preventDefault();
  }, true);
  ['wheel', 'touchstart', 'touchmove'].forEach(function (k) {
    window.addEventListener(k, function (e) { if (editing) e.stopPropagation(); }, { capture: true, passive: true });
  });
  window.addEventListener('message', function (e) {
    if (e.source !== parent || !e.data || typeof e.data !== 'object') return;
    var m = e.data;
    if (key === null && typeof m.key === 'string') key = m.key;
    if (m.key !== key) return;
    var kind = m.__varzoEdit;
    if (kind === 'hello') size(true);
    else if (kind === 'on') { labels = m.labels || {}; on(); }
    else if (kind === 'off') off();
    else if (kind === 'flush') { var a = block(document.activeElement); if (a) commit(a); post({ __varzoEdit: 'flushed', id: m.id }); }
    else if (kind === 'revert') { var el = document.querySelector('[data-varzo-t="' + Number(m.id) + '"]'); if (el) { el.innerHTML = m.html; focusWas[Number(m.id)] = m.html; } }
  });
  var watch = function () {
    size();
    if (window.ResizeObserver) new ResizeObserver(function () { size(); }).observe(document.documentElement);
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch); else watch();
  window.addEventListener('load', function () { size(); });
})();`;

const EDIT_STYLE =
  '[data-varzo-editing] [data-varzo-t]{outline:1px dashed rgba(91,99,240,.45);outline-offset:2px;cursor:text}' +
  '[data-varzo-editing] [data-varzo-t]:focus{outline:2px solid rgba(91,99,240,.9)}';

const escapeScript = (s: string) => s.replace(/<\/script/gi, '<\\/script');

/** Where the host's head goes: after a leading doctype (and anything before it), so the page keeps its mode. */
export function headAt(src: string): number {
  const m = /^(\uFEFF?\s*(?:<!--[\s\S]*?-->\s*)*<!doctype[^>]*>)/i.exec(src);
  return m ? m[1]!.length : 0;
}

/**
 * The page's canvas stays light in either theme: pages style themselves for a light canvas, and
 * their own light boxes would carry light text on a dark one.
 */
export function frameDocument(page: string, o: { hosts?: readonly string[] } = {}): string {
  const at = headAt(page);
  const head =
    `<meta http-equiv="Content-Security-Policy" content="${framePolicy(o.hosts)}">` +
    `<meta name="referrer" content="no-referrer">` +
    `<meta name="color-scheme" content="light">` +
    `<style>${EDIT_STYLE}</style>` +
    `<script>${escapeScript(HOST_SCRIPT)}</script>`;
  return page.slice(0, at) + head + page.slice(at);
}
