// The controller of interactive content, run inside its frame before the content. It keeps the
// content still until the user runs it: animation frames after the first one wait, interval
// timers do not start, and what each frame draws (2-D canvas calls, gradients, paths, document
// mutations) is hashed. 300 ms after load it decides:
// - live at once: interval timers, a non-2-D canvas with waiting frames, endless animations,
//   SVG animation elements, video or audio;
// - not live and free to run: no waiting frames;
// - otherwise it steps the waiting frames one per frame: two frames that changed the drawing make
//   it live, running out of frame requests makes it not live, 16 unchanged frames make it idle.
// Idle, it tries one frame a second (two changing ones in a row make it live) and wakes on input,
// stepping every frame again until 120 unchanged frames and 500 ms without input have passed;
// awake, two frames in a row that change with no input for 500 ms make it live.
// Live content is frozen and reported ({__varzoAnim: "live", live}); the host's "play" and "pause"
// messages run and freeze it.
export const ANIMATION_CONTROLLER = String.raw`(function () {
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
  var cancelRaf = window.cancelAnimationFrame.bind(window);
  var later = window.setTimeout.bind(window);
  var cancelLater = window.clearTimeout.bind(window);
  var realSetInterval = window.setInterval.bind(window);
  var realClearInterval = window.clearInterval.bind(window);
  var perf = window.performance;
  var clock = function () { return perf.now(); };

  var STEP_LIVE = 2, CALM_IDLE = 16, IDLE_MS = 1000, IDLE_LIVE = 2, AWAKE_CALM = 120, AWAKE_QUIET_MS = 500;

  /* ---------- what a frame draws, as a 32-bit FNV-1a hash ---------- */
  var h = 0, touched = false, inFrame = false;
  function mixText(s) {
    if (!inFrame) return;
    touched = true;
    s = String(s);
    for (var i = 0; i < s.length; i++) { h ^= s.charCodeAt(i); h = Math.imul(h, 16777619) >>> 0; }
    h ^= 31; h = Math.imul(h, 16777619) >>> 0;
  }
  var ids = new WeakMap(), nextId = 1, looks = new WeakMap();
  function identity(o) {
    var look = looks.get(o);
    if (look !== undefined) return look;
    if (o && o.data && typeof o.width === 'number' && o.data.length !== undefined) {
      // image data: its size and a sample of its bytes
      var d = o.data, step = Math.max(1, Math.floor(d.length / 256)), s = o.width + 'x' + o.height + ':';
      for (var i = 0; i < d.length; i += step) s += d[i] + ',';
      return s;
    }
    var id = ids.get(o);
    if (id === undefined) { id = 'o' + nextId++; ids.set(o, id); }
    return id;
  }
  function value(a) { return a !== null && (typeof a === 'object' || typeof a === 'function') ? identity(a) : String(a); }
  function mixCall(name, args) {
    mixText(name);
    for (var i = 0; i < args.length; i++) mixText(value(args[i]));
  }

  function wrapMethods(proto, skip, around) {
    if (!proto) return;
    Object.getOwnPropertyNames(proto).forEach(function (name) {
      if (name === 'constructor' || skip.test(name)) return;
      var d = Object.getOwnPropertyDescriptor(proto, name);
      if (!d || !d.configurable) return;
      try {
        if (typeof d.value === 'function') {
          var f = d.value;
          Object.defineProperty(proto, name, { configurable: true, writable: true, value: function () { return around(this, name, f, arguments); } });
        } else if (d.set) {
          var set = d.set;
          Object.defineProperty(proto, name, { configurable: true, get: d.get, set: function (v) { mixCall(name, [v]); set.call(this, v); } });
        }
      } catch (e) {}
    });
  }
  var READS = /^(get|is|measure|create|save$|restore$)/;
  wrapMethods(window.CanvasRenderingContext2D && CanvasRenderingContext2D.prototype, READS, function (ctx, name, f, args) {
    mixCall(name, args);
    return f.apply(ctx, args);
  });
  // Gradients, patterns and paths are hashed by how they were made, so one made anew each frame
  // with the same stops draws the same.
  function madeBy(o, text) { if (o && typeof o === 'object') looks.set(o, text); return o; }
  ['createLinearGradient', 'createRadialGradient', 'createConicGradient', 'createPattern'].forEach(function (name) {
    var proto = window.CanvasRenderingContext2D && CanvasRenderingContext2D.prototype;
    var f = proto && proto[name];
    if (typeof f !== 'function') return;
    proto[name] = function () {
      var parts = [name];
      for (var i = 0; i < arguments.length; i++) parts.push(value(arguments[i]));
      return madeBy(f.apply(this, arguments), parts.join(','));
    };
  });
  function grow(o, name, args) {
    var parts = [looks.get(o) || '', name];
    for (var i = 0; i < args.length; i++) parts.push(value(args[i]));
    var text = parts.join(',');
    looks.set(o, text.length > 4096 ? hashOf(text) : text);
  }
  function hashOf(text) {
    var x = 2166136261;
    for (var i = 0; i < text.length; i++) { x ^= text.charCodeAt(i); x = Math.imul(x, 16777619) >>> 0; }
    return 'h' + x;
  }
  wrapMethods(window.CanvasGradient && CanvasGradient.prototype, /^$/, function (g, name, f, args) { grow(g, name, args); return f.apply(g, args); });
  wrapMethods(window.Path2D && Path2D.prototype, /^$/, function (p, name, f, args) { grow(p, name, args); return f.apply(p, args); });
  if (window.Path2D) {
    var RealPath = Path2D;
    window.Path2D = function (from) {
      var p = arguments.length ? new RealPath(from) : new RealPath();
      looks.set(p, 'path,' + (arguments.length ? value(from) : ''));
      return p;
    };
    window.Path2D.prototype = RealPath.prototype;
  }
  var otherCanvas = false;
  if (window.HTMLCanvasElement) {
    var getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type) {
      if (!/^2d$/i.test(String(type))) otherCanvas = true;
      return getContext.apply(this, arguments);
    };
  }
  function mixRecord(r) {
    mixText(r.type + ':' + identity(r.target));
    if (r.type === 'attributes') mixText(r.attributeName + '=' + r.target.getAttribute(r.attributeName));
    else if (r.type === 'characterData') mixText(r.target.data);
    else {
      for (var i = 0; i < r.addedNodes.length; i++) {
        var n = r.addedNodes[i];
        mixText(n.nodeType === 1 ? n.outerHTML.slice(0, 2000) : n.textContent);
      }
      mixText('-' + r.removedNodes.length);
    }
  }
  var observer = new MutationObserver(function () {});
  observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });

  /* ---------- frames ---------- */
  // wait: before the decision; step, idle, awake: deciding; free: not live; held: live and
  // frozen; play: live and running.
  var state = 'wait';
  var queue = [], nextFrame = 1e9, firstAsked = false, firstPending = null, ticking = false;
  var last = null, changes = 0, calm = 0, idleRun = 0, idleTimer = null, lastInput = -Infinity;
  var running = function () { return state === 'free' || state === 'play'; };

  function rethrow(e) { later(function () { throw e; }, 0); }
  function runFrame(cbs, t) {
    h = 2166136261; touched = false;
    observer.takeRecords();
    inFrame = true;
    for (var i = 0; i < cbs.length; i++) call(cbs[i], t);
    observer.takeRecords().forEach(mixRecord);
    inFrame = false;
    var drawn = touched ? h : null;
    // A frame that draws nothing leaves the drawing as it was.
    var changed = drawn !== null && drawn !== last;
    if (drawn !== null) last = drawn;
    return changed;
  }
  function tick(t) {
    ticking = false;
    if (state !== 'step' && state !== 'awake') return;
    if (!queue.length) return;
    var cbs = queue; queue = [];
    var changed = runFrame(cbs, t);
    if (state === 'step') {
      if (changed) { calm = 0; if (++changes >= STEP_LIVE) return goLive(); }
      else if (++calm >= CALM_IDLE) return goIdle();
      if (!queue.length && firstPending === null) return settle();
    } else {
      // Awake, what input changes is allowed; changes with no input for 500 ms are its own.
      var quiet = clock() - lastInput >= AWAKE_QUIET_MS;
      calm = changed ? 0 : calm + 1;
      idleRun = changed && quiet ? idleRun + 1 : 0;
      if (idleRun >= IDLE_LIVE) return goLive();
      if (calm >= AWAKE_CALM && quiet) return goIdle();
    }
    kick();
  }
  function kick() {
    if (ticking || !queue.length || (state !== 'step' && state !== 'awake')) return;
    ticking = true;
    raf(tick);
  }
  function idleTry() {
    idleTimer = null;
    if (state !== 'idle') return;
    if (queue.length) {
      var cbs = queue; queue = [];
      if (runFrame(cbs, clock())) { if (++idleRun >= IDLE_LIVE) return goLive(); }
      else idleRun = 0;
    }
    idleTimer = later(idleTry, IDLE_MS);
  }
  function goIdle() {
    state = 'idle';
    idleRun = 0;
    if (idleTimer === null) idleTimer = later(idleTry, IDLE_MS);
  }
  function wake() {
    lastInput = clock();
    if (state !== 'idle') return;
    if (idleTimer !== null) { cancelLater(idleTimer); idleTimer = null; }
    state = 'awake';
    calm = 0;
    idleRun = 0;
    kick();
  }
  ['pointerdown', 'pointermove', 'pointerup', 'keydown', 'keyup', 'wheel', 'input', 'change', 'touchstart', 'touchmove', 'resize'].forEach(function (type) {
    window.addEventListener(type, wake, { capture: true, passive: true });
  });

  // Frames handed to the real scheduler, by our id; one that arrives once the content is held waits.
  var scheduled = {};
  function schedule(entry, onFrame) {
    scheduled[entry.id] = entry;
    entry.real = raf(function (t) { delete scheduled[entry.id]; onFrame(t); });
  }
  function call(entry, t) { try { entry.cb(t); } catch (e) { rethrow(e); } }
  function hold(entry) { queue.push(entry); kick(); }
  function runOrHold(entry) {
    schedule(entry, function (t) { if (running()) call(entry, t); else hold(entry); });
  }
  window.requestAnimationFrame = function (cb) {
    var entry = { id: ++nextFrame, cb: cb };
    if (running()) runOrHold(entry);
    else if (firstAsked) hold(entry);
    else {
      // The first frame runs; when it arrives after the decision it is treated like the others.
      firstAsked = true;
      firstPending = entry;
      schedule(entry, function (t) {
        firstPending = null;
        if (state === 'wait') runFrame([entry], t);
        else if (running()) call(entry, t);
        else hold(entry);
      });
    }
    return entry.id;
  };
  window.cancelAnimationFrame = function (id) {
    var entry = scheduled[id];
    if (entry) {
      cancelRaf(entry.real);
      delete scheduled[id];
      if (firstPending === entry) firstPending = null;
      return;
    }
    for (var i = 0; i < queue.length; i++) if (queue[i].id === id) { queue.splice(i, 1); return; }
  };

  /* ---------- timers ---------- */
  var usedInterval = false, timers = {}, nextTimer = 1;
  window.setInterval = function (fn, ms) {
    usedInterval = true;
    var args = Array.prototype.slice.call(arguments, 2);
    var id = nextTimer++;
    timers[id] = { fn: fn, ms: ms, args: args, real: running() ? realSetInterval.apply(window, [fn, ms].concat(args)) : null };
    return id;
  };
  window.clearInterval = function (id) {
    var t = timers[id];
    if (!t) return;
    if (t.real !== null) realClearInterval(t.real);
    delete timers[id];
  };

  /* ---------- freezing and running ---------- */
  var freezeStyle = document.createElement('style');
  freezeStyle.textContent = '*, *::before, *::after { animation-play-state: paused !important; }';
  function each(selector, f) { Array.prototype.forEach.call(document.querySelectorAll(selector), function (el) { try { f(el); } catch (e) {} }); }
  function animations() { try { return document.getAnimations(); } catch (e) { return []; } }
  function endless() {
    return animations().some(function (a) { var t = a.effect && a.effect.getTiming(); return !!t && t.iterations === Infinity; });
  }
  function freeze() {
    (document.head || document.documentElement).appendChild(freezeStyle);
    each('svg', function (s) { s.pauseAnimations(); });
    each('video, audio', function (m) { m.pause(); });
    Object.keys(timers).forEach(function (id) { var t = timers[id]; if (t.real !== null) { realClearInterval(t.real); t.real = null; } });
  }
  function run() {
    if (freezeStyle.parentNode) freezeStyle.parentNode.removeChild(freezeStyle);
    each('svg', function (s) { s.unpauseAnimations(); });
    Object.keys(timers).forEach(function (id) { var t = timers[id]; if (t.real === null) t.real = realSetInterval.apply(window, [t.fn, t.ms].concat(t.args)); });
    var cbs = queue; queue = [];
    cbs.forEach(runOrHold);
  }
  function stopDeciding() {
    if (idleTimer !== null) { cancelLater(idleTimer); idleTimer = null; }
  }
  function goLive() {
    stopDeciding();
    state = 'held';
    animations().forEach(function (a) {
      var t = a.effect && a.effect.getTiming();
      if (t && t.iterations !== Infinity) { try { a.finish(); } catch (e) {} }
    });
    freeze();
    post({ __varzoAnim: 'live', live: true });
  }
  function settle() {
    stopDeciding();
    state = 'free';
    run();
    post({ __varzoAnim: 'live', live: false });
  }
  function decide() {
    if (state !== 'wait') return;
    var waiting = queue.length > 0 || firstPending !== null;
    var live = usedInterval || (otherCanvas && waiting) || endless() ||
      !!document.querySelector('animate, animateTransform, animateMotion, set, video, audio');
    if (live) goLive();
    else if (!waiting) settle();
    else { state = 'step'; kick(); }
  }
  window.addEventListener('load', function () { later(decide, 300); });
  window.addEventListener('message', function (e) {
    if (e.source !== parent || !e.data) return;
    if (e.data.__varzoAnim === 'play' && state === 'held') { state = 'play'; run(); }
    else if (e.data.__varzoAnim === 'pause' && state === 'play') { state = 'held'; freeze(); }
  });
})();`;
