// The controller runs in a document of its own with a hand-driven clock: frames every 16 ms,
// timers when due, and the messages it posts to its parent recorded.
import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';
import { ANIMATION_CONTROLLER } from './animationController';

type Fn = (...a: unknown[]) => void;

class FakeContext {
  #fill: unknown = '#000';
  get fillStyle() {
    return this.#fill;
  }
  set fillStyle(v: unknown) {
    this.#fill = v;
  }
  clearRect() {}
  fillRect() {}
  beginPath() {}
  arc() {}
  fill() {}
  fillText() {}
  createLinearGradient() {
    return new FakeGradient();
  }
}
class FakeGradient {
  addColorStop() {}
}

function frameWith(content: string, options: { holdFirstFrame?: boolean } = {}) {
  const body = '<div id="out">0</div>';
  const dom = new JSDOM(`<!DOCTYPE html><html><head></head><body>${body}</body></html>`, { runScripts: 'outside-only' });
  const w = dom.window as unknown as Record<string, unknown> & Window & typeof globalThis;
  let now = 0;
  let frames: { id: number; cb: Fn }[] = [];
  let timers: { id: number; at: number; fn: Fn; every?: number }[] = [];
  let ids = 0;
  const posts: unknown[] = [];
  let heldFirst: Fn | null = null;
  Object.assign(w, {
    requestAnimationFrame: (cb: Fn) => {
      if (options.holdFirstFrame && ids === 0) heldFirst = cb;
      else frames.push({ id: ids + 1, cb });
      return ++ids;
    },
    cancelAnimationFrame: (id: number) => (frames = frames.filter((f) => f.id !== id)),
    setTimeout: (fn: Fn, ms = 0) => (timers.push({ id: ++ids, at: now + ms, fn }), ids),
    clearTimeout: (id: number) => (timers = timers.filter((t) => t.id !== id)),
    setInterval: (fn: Fn, ms = 0) => (timers.push({ id: ++ids, at: now + ms, fn, every: Math.max(1, ms) }), ids),
    clearInterval: (id: number) => (timers = timers.filter((t) => t.id !== id)),
    postMessage: (m: unknown) => posts.push(m),
    CanvasRenderingContext2D: FakeContext,
    CanvasGradient: FakeGradient,
  });
  (w.performance as { now: () => number }).now = () => now;
  w.HTMLMediaElement.prototype.pause = () => {};
  (w.HTMLCanvasElement.prototype as { getContext: unknown }).getContext = function (type: string) {
    return type === '2d' ? new FakeContext() : {};
  };
  w.eval(ANIMATION_CONTROLLER);
  w.eval(content);
  w.dispatchEvent(new w.Event('load'));

  const advance = (ms: number) => {
    const end = now + ms;
    while (now < end) {
      now = Math.min(end, Math.floor(now / 16) * 16 + 16);
      for (let due = timers.find((t) => t.at <= now); due; due = timers.find((t) => t.at <= now)) {
        if (due.every) due.at += due.every;
        else timers = timers.filter((t) => t !== due);
        due.fn();
      }
      if (now % 16 === 0) {
        const run = frames;
        frames = [];
        for (const f of run) f.cb(now);
      }
    }
  };
  const message = (data: unknown) => w.dispatchEvent(new w.MessageEvent('message', { data, source: w as unknown as Window }));
  const out = () => Number(w.document.getElementById('out')!.textContent);
  const verdicts = () => posts.filter((p) => (p as { __varzoAnim?: unknown }).__varzoAnim === 'live').map((p) => (p as { live: boolean }).live);
  const n = () => Number(w.eval('n'));
  /** Delivers a first frame the scheduler held back. */
  const deliverFirst = () => heldFirst?.(now);
  return { w, advance, message, out, n, verdicts, deliverFirst };
}

// A frame loop that writes `value(n)` into #out on frame n.
const loop = (value: string) =>
  `var n = 0; requestAnimationFrame(function tick() { n++; document.getElementById('out').textContent = String(${value}); requestAnimationFrame(tick); });`;
// A canvas loop that draws with `draw` (given ctx and n) every frame.
const canvasLoop = (draw: string) =>
  `var c = document.createElement('canvas'); document.body.append(c); var ctx = c.getContext('2d'); var n = 0;` +
  `requestAnimationFrame(function tick() { n++; ${draw}; requestAnimationFrame(tick); });`;

describe('interactive content controller', () => {
  it.each([
    { name: 'a frame loop that changes the text every frame', content: loop('n'), expected: [true] },
    { name: 'a canvas drawn at a new place every frame', content: canvasLoop('ctx.clearRect(0, 0, 300, 150); ctx.fillRect(n, 10, 20, 20)'), expected: [true] },
    { name: 'interval timers', content: "setInterval(function () { document.getElementById('out').textContent = '9'; }, 50);", expected: [true] },
    { name: 'a WebGL canvas with waiting frames', content: "document.createElement('canvas').getContext('webgl'); requestAnimationFrame(function f() { requestAnimationFrame(f); });", expected: [true] },
    { name: 'a video', content: "document.body.append(document.createElement('video'));", expected: [true] },
    { name: 'one drawing and no further frames', content: "requestAnimationFrame(function () { document.getElementById('out').textContent = '1'; });", expected: [false] },
    { name: 'a frame loop that draws nothing new', content: loop('1'), expected: [] },
    {
      name: 'a canvas redrawn the same, with a new gradient of the same stops each frame',
      content: canvasLoop("var g = ctx.createLinearGradient(0, 0, 10, 0); g.addColorStop(0, 'red'); ctx.fillStyle = g; ctx.fillRect(0, 0, 20, 20)"),
      expected: [],
    },
    { name: 'static text', content: "document.getElementById('out').textContent = '3';", expected: [false] },
  ])('$name: the verdicts posted are $expected', ({ content, expected }) => {
    const f = frameWith(content);
    f.advance(3000);
    expect(f.verdicts()).toEqual(expected);
  });

  it('freezes live content after two changed frames and holds it until play, then pause holds it again', () => {
    const f = frameWith(loop('n'));
    f.advance(280);
    expect(f.out()).toBe(1);
    f.advance(500);
    const held = f.out();
    expect(held).toBe(3);
    f.advance(1000);
    expect(f.out()).toBe(held);
    f.message({ __varzoAnim: 'play' });
    f.advance(160);
    expect(f.out()).toBeGreaterThan(held + 5);
    f.message({ __varzoAnim: 'pause' });
    const paused = f.out();
    f.advance(500);
    expect(f.out()).toBe(paused);
  });

  it('never starts held interval timers before play', () => {
    const f = frameWith("setInterval(function () { var o = document.getElementById('out'); o.textContent = String(Number(o.textContent) + 1); }, 50);");
    f.advance(2000);
    expect(f.out()).toBe(0);
    f.message({ __varzoAnim: 'play' });
    f.advance(500);
    expect(f.out()).toBeGreaterThanOrEqual(9);
  });

  it('keeps the first frame waiting when it arrives after the content was frozen', () => {
    // The interval makes it live at 300 ms, before the scheduler delivered the first frame.
    const f = frameWith(`setInterval(function () {}, 1000); ${loop('n')}`, { holdFirstFrame: true });
    f.advance(400);
    expect(f.verdicts()).toEqual([true]);
    f.deliverFirst();
    f.advance(300);
    expect(f.n()).toBe(0);
    f.message({ __varzoAnim: 'play' });
    f.advance(100);
    expect(f.n()).toBeGreaterThan(3);
  });

  it('goes idle on still frames, becomes live when it starts to change on its own, and wakes on input without counting what input changed', () => {
    // Still for 100 frames, then moving.
    const f = frameWith(loop('n < 100 ? 0 : n'));
    f.advance(1500);
    expect(f.verdicts()).toEqual([]);
    const idle = f.n();
    f.advance(2000);
    // idle: about one frame a second
    expect(f.n() - idle).toBeLessThanOrEqual(3);
    expect(f.verdicts()).toEqual([]);

    const g = frameWith(
      `var x = 0; window.addEventListener('pointermove', function () { x++; });` + loop('x'),
    );
    g.advance(1500);
    g.w.dispatchEvent(new g.w.Event('pointermove'));
    g.advance(100);
    expect(g.out()).toBe(1);
    // awake: every frame runs until 120 still frames and 500 ms without input have passed
    g.advance(2500);
    expect(g.verdicts()).toEqual([]);
    const calm = g.n();
    g.advance(2000);
    expect(g.n() - calm).toBeLessThanOrEqual(3);

    f.advance(120 * 1000);
    expect(f.verdicts()).toEqual([true]);
  });

  it('becomes live when woken content goes on changing without input', () => {
    // Still until it is woken, then moving on its own.
    const f = frameWith(`var woke = false; window.addEventListener('resize', function () { woke = true; }); ${loop("woke ? n : 0")}`);
    f.advance(1500);
    f.w.dispatchEvent(new f.w.Event('resize'));
    f.advance(400);
    expect(f.verdicts()).toEqual([]);
    f.advance(300);
    expect(f.verdicts()).toEqual([true]);
    const held = f.n();
    f.advance(1000);
    expect(f.n()).toBe(held);
  });

  it('drops a waiting frame that the content cancels', () => {
    const f = frameWith(
      "var id; requestAnimationFrame(function () { document.getElementById('out').textContent = '1'; id = requestAnimationFrame(function () { document.getElementById('out').textContent = '2'; }); });" +
        "window.addEventListener('load', function () { setTimeout(function () { cancelAnimationFrame(id); }, 100); });",
    );
    f.advance(2000);
    expect(f.out()).toBe(1);
    expect(f.verdicts()).toEqual([false]);
  });
});
