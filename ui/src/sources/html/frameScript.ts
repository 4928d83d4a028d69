// The host's script inside an HTML page's frame, run before the page: the scroll guard, the size
// and animation reporters (with play and pause), the edit script (blocks, text the page's script writes, the format selection, the
// label bar to pick, move and delete elements), the reading place of window pages, and the
// reports for Chat and the context menu. Messages carry the host's key, adopted from its first
// message. Everything it draws lives in a shadow root outside the page's elements.

export const FRAME_SCRIPT = String.raw`(function () {
  var key = null;
  var editing = false;
  var labels = {};
  var menuOn = false, placeOn = false;
  var post = function (m) { if (key) { m.key = key; try { parent.postMessage(m, '*'); } catch (e) {} } };
  var rectOf = function (r) { return { left: r.left, top: r.top, width: r.width, height: r.height }; };
  var num = function (el) { return el && el.getAttribute && el.hasAttribute('data-varzo-e') ? Number(el.getAttribute('data-varzo-e')) : null; };
  var later = function (f, ms) { return setTimeout(f, ms); };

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

  /* ---------- the overlay: label bar, pick outline, SVG text input ---------- */
  var uiHost = null, ui = null;
  function overlay() {
    if (ui) return ui;
    uiHost = document.createElement('varzo-overlay');
    uiHost.style.cssText = 'position:fixed;inset:0;pointer-events:none;z-index:2147483647;display:block';
    document.documentElement.appendChild(uiHost);
    ui = uiHost.attachShadow({ mode: 'open' });
    ui.innerHTML = '<style>' +
      '.bar{position:fixed;display:flex;gap:2px;pointer-events:auto;font:12px/1.2 system-ui,sans-serif;background:#1f2937;color:#fff;border-radius:6px;padding:2px;box-shadow:0 2px 8px rgba(0,0,0,.25)}' +
      '.bar button{all:unset;cursor:grab;padding:2px 6px;border-radius:4px;white-space:nowrap;touch-action:none}' +
      '.bar button:hover{background:#4f46e5}' +
      '.pick{position:fixed;outline:2px solid #4f46e5;outline-offset:2px;border-radius:2px;background:rgba(79,70,229,.08)}' +
      'input{position:fixed;pointer-events:auto;font:inherit;padding:2px 4px;border:2px solid #4f46e5;border-radius:4px}' +
      '[hidden]{display:none!important}</style>' +
      '<div class="pick" hidden></div><div class="bar" role="toolbar" hidden></div>';
    return ui;
  }
  var inUi = function (t) { return !!uiHost && t === uiHost; };

  /* ---------- text blocks ---------- */
  function blocks() { return document.querySelectorAll('[data-varzo-t]'); }
  var focusWas = {};
  var drafts = {};
  function block(el) { return el && el.closest ? el.closest('[data-varzo-t]') : null; }
  function elementOf(node) { return node && (node.nodeType === 1 ? node : node.parentElement); }
  function idOf(el) { return Number(el.getAttribute('data-varzo-t')); }
  function commit(el) {
    var id = idOf(el);
    var was = focusWas[id];
    clearTimeout(drafts[id]);
    delete drafts[id];
    if (was !== undefined && el.innerHTML !== was) { post({ __varzoEdit: 1, id: id, html: el.innerHTML, was: was }); focusWas[id] = el.innerHTML; }
  }

  /* ---------- text the page's script writes ---------- */
  var scripted = null, sids = 0, sessions = {};
  function textNodes(el) {
    var out = [], w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (var n = w.nextNode(); n; n = w.nextNode()) out.push(n);
    return out;
  }
  function startScripted(el) {
    if (scripted && scripted.el === el) return;
    endScripted();
    var s = { sid: ++sids, el: el, nodes: textNodes(el).map(function (n) { return { node: n, was: n.data, before: n.data }; }) };
    sessions[s.sid] = s;
    scripted = s;
    el.setAttribute('data-varzo-s', '');
    el.setAttribute('contenteditable', 'plaintext-only');
    if (el.contentEditable !== 'plaintext-only') el.setAttribute('contenteditable', 'true');
  }
  function scriptEdits(s) {
    var edits = [], bad = false;
    s.nodes.forEach(function (n) {
      var now = s.el.contains(n.node) ? n.node.data : '';
      if (now !== n.was) edits.push({ was: n.was, now: now });
    });
    textNodes(s.el).forEach(function (node) {
      if (node.data.trim() && !s.nodes.some(function (n) { return n.node === node; })) bad = true;
    });
    return { edits: edits, bad: bad };
  }
  function commitScripted(draft) {
    var s = scripted;
    if (!s) return;
    clearTimeout(s.timer);
    var r = scriptEdits(s);
    if (r.edits.length || r.bad) {
      var m = { __varzoEdit: 'script', sid: s.sid, edits: r.edits, el: num(s.el) };
      if (draft) m.draft = true;
      if (r.bad) m.bad = true;
      post(m);
    }
    if (!draft) s.nodes.forEach(function (n) { n.before = n.was; n.was = s.el.contains(n.node) ? n.node.data : ''; });
  }
  function endScripted() {
    var s = scripted;
    if (!s) return;
    commitScripted(false);
    s.el.removeAttribute('contenteditable');
    s.el.removeAttribute('data-varzo-s');
    scripted = null;
  }
  function revertScript(sid) {
    var s = sessions[sid];
    if (!s) return;
    s.nodes.forEach(function (n) {
      n.node.data = n.before;
      n.was = n.before;
      if (!s.el.contains(n.node)) s.el.appendChild(n.node);
    });
  }
  // Text inside SVG: a small input over it.
  function svgInput(textEl) {
    var nodes = textNodes(textEl);
    if (nodes.length !== 1) return;
    var node = nodes[0], r = textEl.getBoundingClientRect();
    var input = document.createElement('input');
    input.value = node.data;
    input.style.left = r.left + 'px';
    input.style.top = r.top + 'px';
    input.style.minWidth = Math.max(60, r.width + 16) + 'px';
    overlay().appendChild(input);
    var done = false;
    var finish = function (keep) {
      if (done) return;
      done = true;
      input.remove();
      if (!keep || input.value === node.data) return;
      var sid = ++sids;
      sessions[sid] = { sid: sid, el: textEl, nodes: [{ node: node, was: input.value, before: node.data }] };
      var was = node.data;
      node.data = input.value;
      post({ __varzoEdit: 'script', sid: sid, edits: [{ was: was, now: input.value }], el: null });
    };
    input.addEventListener('keydown', function (e) {
      e.stopPropagation();
      if (e.key === 'Enter') finish(true);
      else if (e.key === 'Escape') finish(false);
    });
    input.addEventListener('blur', function () { finish(true); });
    later(function () { input.focus(); input.select(); }, 0);
  }

  /* ---------- the selection and the format commands ---------- */
  var selTimer = 0, selShown = false, selRange = null, selBlock = null;
  function reportSel() {
    var s = getSelection();
    var r = s && s.rangeCount && !s.isCollapsed ? s.getRangeAt(0) : null;
    var a = r && block(elementOf(r.startContainer));
    if (!r || !a || a !== block(elementOf(r.endContainer))) {
      if (selShown) { selShown = false; post({ __varzoEdit: 'sel', rect: null }); }
      return;
    }
    selRange = r.cloneRange();
    selBlock = a;
    selShown = true;
    post({
      __varzoEdit: 'sel', rect: rectOf(r.getBoundingClientRect()), text: s.toString().slice(0, 100000), block: idOf(a),
      b: document.queryCommandState('bold'), i: document.queryCommandState('italic'), u: document.queryCommandState('underline'),
    });
  }
  document.addEventListener('selectionchange', function () {
    if (!editing || selTimer) return;
    selTimer = later(function () { selTimer = 0; reportSel(); }, 16);
  });
  function safeLink(v) { return typeof v === 'string' && v.trim() !== '' && !/^\s*(javascript|vbscript|data):/i.test(v); }
  function runCmd(cmd, value) {
    var el = selBlock;
    if (!editing || !el || !selRange || !el.isConnected) return;
    el.focus();
    var s = getSelection();
    s.removeAllRanges();
    s.addRange(selRange);
    if (cmd === 'bold' || cmd === 'italic' || cmd === 'underline') document.execCommand(cmd);
    else if (cmd === 'color' && /^#[0-9a-f]{6}$/i.test(String(value))) {
      document.execCommand('styleWithCSS', false, true);
      document.execCommand('foreColor', false, value);
      document.execCommand('styleWithCSS', false, false);
    } else if (cmd === 'clearFormat') { document.execCommand('removeFormat'); document.execCommand('unlink'); }
    else if (cmd === 'link' && safeLink(value)) document.execCommand('createLink', false, String(value).trim());
    commit(el);
    reportSel();
  }

  /* ---------- the label bar: pick, move, delete ---------- */
  var picked = null, hovered = null, drag = null;
  function kindOf(el) {
    var n = el.tagName.toLowerCase();
    var c = (String(el.className && el.className.baseVal !== undefined ? el.className.baseVal : el.className || '') + ' ' + el.id).toLowerCase();
    if (/^h[1-6]$/.test(n)) return 'heading';
    if (n === 'p') return 'paragraph';
    if (n === 'ul' || n === 'ol' || n === 'dl') return 'list';
    if (n === 'li' || n === 'dt' || n === 'dd') return 'listItem';
    if (n === 'table') return 'table';
    if (n === 'img' || n === 'figure' || n === 'picture') return 'image';
    if (n === 'blockquote') return 'quote';
    if (n === 'pre') return 'code';
    if (/slide/.test(c)) return 'slide';
    if (/card/.test(c)) return 'card';
    if (/^(section|article|main|header|footer|aside|nav|div)$/.test(n)) return 'section';
    return null;
  }
  function likeSiblings(el) {
    var p = el.parentElement;
    return p ? Array.prototype.filter.call(p.children, function (c) { return c.tagName === el.tagName; }) : [el];
  }
  function levels(el) {
    var out = [];
    for (var a = el; a && a !== document.body && a !== document.documentElement && out.length < 3; a = a.parentElement) if (kindOf(a)) out.unshift(a);
    return out;
  }
  function hideBar() { if (ui) { ui.querySelector('.bar').hidden = true; } hovered = null; }
  function showBar(el) {
    var lv = levels(el);
    if (!lv.length) return hideBar();
    var inner = lv[lv.length - 1];
    if (hovered === inner) return;
    hovered = inner;
    var bar = overlay().querySelector('.bar');
    bar.textContent = '';
    lv.forEach(function (l) {
      var b = document.createElement('button');
      var sibs = likeSiblings(l);
      b.textContent = '⠿ ' + (labels[kindOf(l)] || kindOf(l)) + (sibs.length > 1 ? ' ' + (sibs.indexOf(l) + 1) + '/' + sibs.length : '');
      b.addEventListener('pointerdown', function (e) {
        e.preventDefault();
        e.stopPropagation();
        drag = { el: l, y: e.clientY, moved: false, id: e.pointerId };
        try { b.setPointerCapture(e.pointerId); } catch (err) {}
      });
      b.addEventListener('pointermove', function (e) { if (drag && Math.abs(e.clientY - drag.y) > 6) drag.moved = true; });
      b.addEventListener('pointerup', function (e) {
        var d = drag;
        drag = null;
        if (!d) return;
        if (!d.moved) return pick(d.el);
        var best = null, bestD = Infinity;
        likeSiblings(d.el).forEach(function (s) {
          if (s === d.el) return;
          var r = s.getBoundingClientRect(), dist = Math.abs(r.top + r.height / 2 - e.clientY);
          if (dist < bestD) { bestD = dist; best = s; }
        });
        if (!best) return;
        var r = best.getBoundingClientRect();
        post({ __varzoEdit: 'move', element: num(d.el), name: d.el.tagName.toLowerCase(), to: num(best), after: e.clientY > r.top + r.height / 2 });
      });
      bar.appendChild(b);
    });
    var r = inner.getBoundingClientRect();
    bar.hidden = false;
    bar.style.left = Math.max(0, r.left) + 'px';
    bar.style.top = Math.max(0, r.top - 24) + 'px';
  }
  function pickedReport() {
    if (!picked) return { __varzoEdit: 'pick', rect: null };
    var sibs = likeSiblings(picked), i = sibs.indexOf(picked);
    return {
      __varzoEdit: 'pick', rect: rectOf(picked.getBoundingClientRect()), x: (picked.innerText || picked.textContent || '').slice(0, 8000),
      element: num(picked), name: picked.tagName.toLowerCase(), image: picked.tagName === 'IMG',
      prev: i > 0 ? num(sibs[i - 1]) : null, next: i >= 0 && i < sibs.length - 1 ? num(sibs[i + 1]) : null,
    };
  }
  function drawPick() {
    var box = overlay().querySelector('.pick');
    if (!picked) { box.hidden = true; return; }
    var r = picked.getBoundingClientRect();
    box.hidden = false;
    box.style.cssText = 'left:' + r.left + 'px;top:' + r.top + 'px;width:' + r.width + 'px;height:' + r.height + 'px';
  }
  function pick(el) {
    picked = el;
    if (document.activeElement && document.activeElement.blur) document.activeElement.blur();
    drawPick();
    post(pickedReport());
  }
  function unpick(report) {
    if (!picked) return;
    picked = null;
    drawPick();
    if (report) post({ __varzoEdit: 'pick', rect: null });
  }

  function on() {
    editing = true;
    document.documentElement.setAttribute('data-varzo-editing', '');
    blocks().forEach(function (el) { el.setAttribute('contenteditable', 'true'); el.setAttribute('spellcheck', 'true'); });
  }
  function off() {
    var a = block(document.activeElement);
    if (a) commit(a);
    endScripted();
    unpick(false);
    hideBar();
    editing = false;
    document.documentElement.removeAttribute('data-varzo-editing');
    blocks().forEach(function (el) { el.removeAttribute('contenteditable'); });
    post({ __varzoEdit: 'isOff' });
  }
  function flush() {
    var a = block(document.activeElement);
    if (a) commit(a);
    commitScripted(false);
  }

  document.addEventListener('focusin', function (e) {
    var el = block(e.target);
    if (editing && el) focusWas[idOf(el)] = el.innerHTML;
  }, true);
  document.addEventListener('focusout', function (e) {
    if (!editing) return;
    var el = block(e.target);
    if (el) commit(el);
    if (scripted && e.target === scripted.el) endScripted();
  }, true);
  document.addEventListener('input', function (e) {
    if (!editing) return;
    if (scripted && scripted.el.contains(e.target)) {
      var s = scripted;
      clearTimeout(s.timer);
      s.timer = later(function () { if (scripted === s) commitScripted(true); }, 300);
      return;
    }
    var el = block(e.target);
    if (!el) return;
    var id = idOf(el);
    if (drafts[id]) return;
    drafts[id] = later(function () {
      if (!drafts[id]) return;
      delete drafts[id];
      post({ __varzoEdit: 1, id: id, html: el.innerHTML, was: focusWas[id], draft: true });
    }, 300);
  }, true);
  document.addEventListener('pointerdown', function (e) {
    var t = e.target;
    if (!editing) { if (e.button === 0 && !inUi(t)) post({ __varzoPress: 1 }); return; }
    if (inUi(t) || !t.closest) return;
    if (picked && t !== picked) unpick(true);
    if (t.tagName === 'IMG' && !block(t)) { e.preventDefault(); pick(t); return; }
    var svgText = t.closest('svg') && t.closest('text');
    if (svgText) { e.preventDefault(); svgInput(svgText); return; }
    if (block(t) || (scripted && scripted.el.contains(t))) return;
    // Text the page's script wrote: an element with text of its own, holding no block.
    var own = Array.prototype.some.call(t.childNodes, function (n) { return n.nodeType === 3 && n.data.trim(); });
    if (own && !t.querySelector('[data-varzo-t]') && !/^(HTML|BODY|SCRIPT|STYLE)$/.test(t.tagName)) startScripted(t);
  }, true);
  document.addEventListener('mouseover', function (e) {
    if (!editing || inUi(e.target) || drag) return;
    if (e.target.nodeType === 1) showBar(e.target);
  }, true);
  document.addEventListener('keydown', function (e) {
    if (!editing) return;
    var mod = e.ctrlKey || e.metaKey;
    if (mod && !e.altKey && (e.key === 'z' || e.key === 'Z' || e.key === 'y' || e.key === 'Y')) {
      e.preventDefault();
      post({ __varzoEdit: e.key === 'y' || e.key === 'Y' || e.shiftKey ? 'redo' : 'undo' });
      return;
    }
    var el = block(e.target) || (scripted && scripted.el.contains(e.target) ? scripted.el : null);
    if (el && ((e.key === 'Enter' && !e.shiftKey) || e.key === 'Escape')) { e.preventDefault(); el.blur(); return; }
    if (picked && !el && (e.key === 'Delete' || e.key === 'Backspace')) {
      e.preventDefault();
      post({ __varzoEdit: 'del', element: num(picked), name: picked.tagName.toLowerCase() });
    } else if (picked && e.key === 'Escape') unpick(true);
  }, true);
  document.addEventListener('paste', function (e) {
    if (!editing || !(block(e.target) || scripted)) return;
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
  var pickFrame = 0;
  window.addEventListener('scroll', function () {
    if (!drag) hideBar();
    if (!picked || pickFrame) return;
    pickFrame = requestAnimationFrame(function () { pickFrame = 0; drawPick(); post(pickedReport()); });
  }, true);

  /* ---------- animation: the report that the page animates, play and pause ---------- */
  var realFrame = window.requestAnimationFrame.bind(window), realCancel = window.cancelAnimationFrame.bind(window);
  var frames = 0, animates = false, paused = false, held = [], stopped = [];
  function animating() {
    if (animates || !key) return;
    animates = true;
    post({ __varzoAnim: 'animates' });
  }
  window.requestAnimationFrame = function (cb) {
    if (++frames > 30) animating();
    if (paused) { held.push(cb); return -held.length; }
    return realFrame(cb);
  };
  window.cancelAnimationFrame = function (id) {
    if (id < 0) held[-id - 1] = null; else realCancel(id);
  };
  setInterval(function () { frames = 0; }, 1000);
  var media = function () { return Array.prototype.slice.call(document.querySelectorAll('video, audio')); };
  var cssAnimations = function () { return document.getAnimations ? document.getAnimations() : []; };
  var looks = 0, look = setInterval(function () {
    if (cssAnimations().some(function (a) { return a.playState === 'running'; }) || media().some(function (m) { return !m.paused; })) animating();
    if (animates || ++looks >= 10) clearInterval(look);
  }, 1000);
  function setPaused(on) {
    if (on === paused) return;
    paused = on;
    if (on) {
      stopped = cssAnimations().filter(function (a) { return a.playState === 'running'; }).concat(media().filter(function (m) { return !m.paused; }));
      stopped.forEach(function (a) { a.pause(); });
    } else {
      stopped.forEach(function (a) { try { var p = a.play(); if (p && p.catch) p.catch(function () {}); } catch (e) {} });
      stopped = [];
      var h = held;
      held = [];
      h.forEach(function (cb) { if (cb) realFrame(cb); });
    }
  }

  /* ---------- the reading place of a window page ---------- */
  function placePath() {
    var el = document.elementFromPoint(window.innerWidth / 2, window.innerHeight / 2), path = [];
    if (!el || inUi(el)) return path;
    for (; el && el.parentElement; el = el.parentElement) path.unshift(Array.prototype.indexOf.call(el.parentElement.children, el));
    return path.slice(0, 64);
  }
  function atPath(path) {
    var el = document.documentElement;
    for (var i = 0; el && i < path.length; i++) el = el.children[path[i]];
    return el || null;
  }
  function visible(el) {
    var r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) return false;
    if (r.bottom <= 0 || r.top >= window.innerHeight || r.right <= 0 || r.left >= window.innerWidth) return false;
    for (var a = el; a && a.nodeType === 1; a = a.parentElement) {
      var cs = getComputedStyle(a);
      if (cs.visibility === 'hidden' || cs.opacity === '0') return false;
    }
    return true;
  }
  var placeTimer = 0, restoring = false;
  function reportPlace() {
    if (!placeOn || restoring) return;
    clearTimeout(placeTimer);
    placeTimer = later(function () { post({ __varzoEdit: 'place', path: placePath(), x: window.scrollX, y: window.scrollY }); }, 250);
  }
  function restorePlace(m) {
    if (!Array.isArray(m.path)) return;
    restoring = true;
    window.scrollTo(Number(m.x) || 0, Number(m.y) || 0);
    var presses = 0;
    var step = function () {
      var el = atPath(m.path);
      if (!el || visible(el) || presses >= 40) { restoring = false; reportPlace(); return; }
      presses++;
      var target = document.activeElement || document.body || document.documentElement;
      ['keydown', 'keyup'].forEach(function (type) {
        target.dispatchEvent(new KeyboardEvent(type, { key: 'ArrowRight', code: 'ArrowRight', keyCode: 39, which: 39, bubbles: true, cancelable: true }));
      });
      later(step, 60);
    };
    later(step, 0);
  }
  ['scroll', 'keydown', 'click'].forEach(function (k) { window.addEventListener(k, reportPlace, { capture: true, passive: true }); });
  window.addEventListener('load', reportPlace);

  /* ---------- Chat at a selection, the context menu ---------- */
  function reportChatSel() {
    var s = getSelection();
    var text = s ? s.toString().slice(0, 100000) : '';
    var r = text && s.rangeCount ? s.getRangeAt(0).getBoundingClientRect() : { left: 0, top: 0, width: 0, height: 0 };
    post({ __varzoSel: 1, text: text, left: r.left, top: r.top, width: r.width, height: r.height });
  }
  document.addEventListener('pointerup', function (e) {
    if (editing || e.button !== 0 || (e.ctrlKey && /Mac/.test(navigator.platform))) return;
    later(reportChatSel, 0);
  }, true);
  document.addEventListener('keyup', function () { if (!editing) reportChatSel(); }, true);
  function lineUnder(x, y, target) {
    var r = document.caretRangeFromPoint ? document.caretRangeFromPoint(x, y) : null;
    var node = r && r.startContainer;
    var box = elementOf(node) || target;
    while (box && box.parentElement && getComputedStyle(box).display.indexOf('inline') === 0) box = box.parentElement;
    if (!box) return '';
    var words = [];
    textNodes(box).forEach(function (n) {
      var re = /\S+/g, m, range = document.createRange();
      while ((m = re.exec(n.data))) {
        range.setStart(n, m.index);
        range.setEnd(n, m.index + m[0].length);
        var b = range.getBoundingClientRect();
        if (b.top <= y && b.bottom >= y) words.push(m[0]);
      }
    });
    return words.join(' ').slice(0, 80);
  }
  document.addEventListener('contextmenu', function (e) {
    var t = e.target;
    if (!menuOn || !t || !t.closest || inUi(t)) return;
    if (t.isContentEditable || t.closest('input, textarea, select, [contenteditable]:not([contenteditable="false"])')) return;
    e.preventDefault();
    var s = getSelection();
    post({ __varzoMenu: 1, x: e.clientX, y: e.clientY, pageY: e.clientY + window.scrollY, line: lineUnder(e.clientX, e.clientY, t).replace(/\s+/g, ' ').trim(), selection: s ? s.toString().slice(0, 100000) : '' });
  }, true);

  // Escape or F11 in the page ask the host to leave presenting (it ignores them otherwise).
  window.addEventListener('keydown', function (e) {
    if (e.key === 'F11' || (e.key === 'Escape' && !editing)) post({ __varzoPresent: 'leave' });
  }, true);

  /* ---------- the host's messages ---------- */
  window.addEventListener('message', function (e) {
    if (e.source !== parent || !e.data || typeof e.data !== 'object') return;
    var m = e.data;
    if (key === null && typeof m.key === 'string') key = m.key;
    if (m.key !== key) return;
    if (m.__varzoAnim === 'play' || m.__varzoAnim === 'pause') return setPaused(m.__varzoAnim === 'pause');
    var kind = m.__varzoEdit;
    if (kind === 'hello') { menuOn = !!m.menu; placeOn = !!m.place; size(true); if (frames > 30) animating(); }
    else if (kind === 'on') { labels = m.labels || {}; on(); }
    else if (kind === 'off') off();
    else if (kind === 'cmd') runCmd(m.cmd, m.value);
    else if (kind === 'unpick') unpick(false);
    else if (kind === 'flush') { flush(); post({ __varzoEdit: 'flushed', id: m.id }); }
    else if (kind === 'revert') { var el = document.querySelector('[data-varzo-t="' + Number(m.id) + '"]'); if (el) { el.innerHTML = m.html; focusWas[Number(m.id)] = m.html; } }
    else if (kind === 'revertScript') revertScript(Number(m.sid));
    else if (kind === 'place') restorePlace(m);
  });
  var watch = function () {
    size();
    if (window.ResizeObserver) new ResizeObserver(function () { size(); }).observe(document.documentElement);
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch); else watch();
  window.addEventListener('load', function () { size(); });
})();`;
