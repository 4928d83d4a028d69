// The knowledge globe: the least familiar pages as glowing planets on an invisible sphere, linked
// pages near each other, their links as faint lines. Turn and zoom it, hover a planet for its
// links, drag planets, click one to open its page. The 3-D engine loads on first use.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { GlobeEngine, PlanetDatum } from './engine';
import {
  buildPlanets, choosePlanets, dotDiameter, dotStyle, GLOBE_THEMES, globeFitDistance, labelFont, labelFontSize, labelScroll, labelWidth,
  LABEL_WINDOW, layoutKey, layoutOnSphere, LINK_ALTITUDE, NARROW_MAX_WIDTH, NARROW_PLANET_LIMIT, PLANET_LIMIT, springSettled, springStep, stars,
  TRANSITION_MS, type GlobePageInput, type GlobePlanet,
} from './model';
import './globe.css';

export type EngineLoader = () => Promise<{ createGlobeEngine(container: HTMLElement, w: number, h: number): GlobeEngine }>;

const loadEngine: EngineLoader = () => import('./engine');

/** Kept until the interface restarts: the last angle and zoom, and whether a globe was shown. */
const memory: { view: { lat: number; lng: number; zoom: number } | null; shown: boolean } = { view: null, shown: false };
export const rememberedView = () => memory.view;

export interface KnowledgeGlobeProps {
  pages: readonly GlobePageInput[];
  edges: readonly { srcId: string; dstId: string }[];
  pick: boolean;
  theme: 'light' | 'dark';
  onOpen(id: string): void;
  load?: EngineLoader;
}

const reducedMotion = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;

let measureCanvas: HTMLCanvasElement | null = null;
function measure(text: string, font: string): number | null {
  try {
    measureCanvas ??= document.createElement('canvas');
    const ctx = measureCanvas.getContext('2d');
    if (!ctx) return null;
    ctx.font = font;
    return ctx.measureText(text).width;
  } catch {
    return null;
  }
}

const toUnit = (lat: number, lng: number): [number, number, number] => {
  const r = Math.PI / 180;
  return [Math.cos(lat * r) * Math.cos(lng * r), Math.sin(lat * r), Math.cos(lat * r) * Math.sin(lng * r)];
};
const toLatLng = (v: readonly number[]) => {
  const n = Math.hypot(v[0]!, v[1]!, v[2]!) || 1;
  return { lat: (Math.asin(v[1]! / n) * 180) / Math.PI, lng: (Math.atan2(v[2]!, v[0]!) * 180) / Math.PI };
};

function styleKey(p: GlobePlanet) {
  return `${p.color}|${p.r.toFixed(2)}|${p.flagged}|${p.mastered}|${p.weight}`;
}

function restyle(el: HTMLElement, p: GlobePlanet, narrow: boolean, still: boolean) {
  const dot = el.firstElementChild as HTMLElement;
  Object.assign(dot.style, dotStyle(p));
  dot.classList.toggle('vz-planet-pulse', p.mastered && !still);
  const label = el.lastElementChild as HTMLElement;
  const px = labelFontSize(p.weight, narrow);
  label.style.font = labelFont(px);
  label.style.bottom = `${dotDiameter(p.weight) + 10}px`;
  const text = label.firstElementChild as HTMLElement;
  text.textContent = p.title;
  const scroll = labelScroll(labelWidth(p.title, px, measure));
  label.classList.toggle('vz-planet-scrolls', scroll !== null && !still);
  if (scroll) {
    text.style.setProperty('--vz-scroll', `${scroll.distance}px`);
    text.style.setProperty('--vz-scroll-time', `${scroll.seconds}s`);
  }
  el.dataset.style = styleKey(p);
}

export function KnowledgeGlobe({ pages, edges, pick, theme, onOpen, load = loadEngine }: KnowledgeGlobeProps) {
  const { t } = useTranslation();
  const panel = useRef<HTMLDivElement>(null);
  const host = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ w: number; h: number }>({ w: 0, h: 0 });
  const [engine, setEngine] = useState<GlobeEngine | null>(null);
  const [failed, setFailed] = useState(false);
  const [ready, setReady] = useState(false);
  const narrow = size.w > 0 && globalThis.innerWidth <= NARROW_MAX_WIDTH;
  const limit = narrow ? NARROW_PLANET_LIMIT : PLANET_LIMIT;
  const still = reducedMotion();
  const transition = still ? 0 : TRANSITION_MS;
  const colors = GLOBE_THEMES[theme];

  // Which pages and where: only when the page set, the links or the limit change.
  const key = layoutKey(pages.map((p) => p.id), edges, limit);
  const placed = useMemo(() => {
    const choice = choosePlanets(pages, edges, limit);
    return { choice, layout: layoutOnSphere(choice.ids, choice.links) };
  }, [key]);
  const planets = useMemo(() => buildPlanets(pages, placed.choice, placed.layout), [pages, placed]);

  const live = useRef({ planets, onOpen, pick, narrow, hover: null as string | null, drag: null as null | { id: string }, fit: 310, over: false });
  live.current.planets = planets;
  live.current.onOpen = onOpen;
  live.current.pick = pick;
  live.current.narrow = narrow;
  const data = useRef<PlanetDatum[]>([]);
  const elements = useRef(new Map<string, HTMLElement>());

  useEffect(() => {
    const el = panel.current;
    if (!el) return;
    const read = () => setSize((s) => (s.w === el.clientWidth && s.h === el.clientHeight ? s : { w: el.clientWidth, h: el.clientHeight }));
    read();
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(read) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);

  // The engine, once the panel has a size.
  const started = size.w > 0 && size.h > 0;
  useEffect(() => {
    if (!started || !host.current) return;
    let gone = false;
    let made: GlobeEngine | null = null;
    load()
      .then((m) => {
        if (gone || !host.current) return;
        made = m.createGlobeEngine(host.current, panel.current!.clientWidth, panel.current!.clientHeight);
        made.onReady(() => !gone && setReady(true));
        setEngine(made);
      })
      .catch((e) => {
        console.warn('[globe] the 3-D renderer could not be set up', e);
        if (!gone) setFailed(true);
      });
    return () => {
      gone = true;
      made?.dispose();
    };
  }, [started, load]);

  const linkPositions = (pairs: readonly [string, string][]) => {
    const at = new Map(data.current.map((d) => [d.id, d]));
    const out = new Float32Array(pairs.length * 6);
    pairs.forEach(([a, b], i) => {
      const p = at.get(a), q = at.get(b);
      if (!p || !q || !engine) return;
      out.set(engine.coords(p.lat, p.lng, LINK_ALTITUDE), i * 6);
      out.set(engine.coords(q.lat, q.lng, LINK_ALTITUDE), i * 6 + 3);
    });
    return out;
  };
  const ownLinks = (id: string) => placed.choice.links.filter(([a, b]) => a === id || b === id);
  const showHover = (id: string | null) => {
    if (!engine) return;
    live.current.hover = id;
    engine.setLines('hover', id ? linkPositions(ownLinks(id)) : null, { color: '#ffffff', opacity: 0.95, width: 1.6, front: true });
  };

  // Size, camera and controls.
  useEffect(() => {
    if (!engine || size.w === 0) return;
    engine.setSize(size.w, size.h);
    const fit = globeFitDistance(size.w, size.h, engine.fov());
    const before = live.current.fit;
    live.current.fit = fit;
    if (!placedOnce.current) {
      placedOnce.current = true;
      const v = memory.view;
      engine.setPov({ lat: v?.lat ?? 12, lng: v?.lng ?? 0, distance: fit * (v?.zoom ?? 1) });
      const p = engine.pov();
      if (panel.current) panel.current.dataset.view = [p.lat, p.lng, p.distance / fit].map((x) => x.toFixed(3)).join(',');
    } else if (Math.abs(fit - before) > 0.5) {
      const p = engine.pov();
      engine.setPov({ ...p, distance: p.distance * (fit / before) });
    }
    applyControls();
    const p = engine.pov();
    engine.fog(colors.fog, p.distance - 115, p.distance + 98);
  });
  const placedOnce = useRef(false);
  /** Auto-rotation only for the first globe since start, never under reduced motion, paused while pointed at or picking. */
  const rotates = useRef(!memory.shown);
  function applyControls() {
    if (!engine) return;
    const fit = live.current.fit;
    const autoRotate = rotates.current && !still && !live.current.pick && !live.current.over && !live.current.drag;
    engine.controls({ autoRotate, speed: 0.45, minDistance: 0.52 * fit, maxDistance: 1.55 * fit });
  }
  useEffect(() => {
    if (!engine) return;
    engine.onCameraChange(() => {
      const p = engine.pov();
      memory.view = { lat: p.lat, lng: p.lng, zoom: p.distance / live.current.fit };
      // The view as the page shows it, for tests of the real program.
      if (panel.current) panel.current.dataset.view = [p.lat, p.lng, memory.view.zoom].map((x) => x.toFixed(3)).join(',');
      engine.fog(colors.fog, p.distance - 115, p.distance + 98);
    });
    return () => {
      memory.shown = true;
    };
  }, [engine]);

  // The planets: laid out anew when the page set changes, restyled in place otherwise.
  useEffect(() => {
    if (!engine) return;
    data.current = placed.choice.ids.map((id) => ({ id, ...placed.layout.get(id)! }));
    elements.current.clear();
    engine.onVisibility((el, front) => {
      el.style.opacity = front ? '1' : '0.5';
      el.style.pointerEvents = live.current.narrow ? 'none' : front || live.current.pick ? 'auto' : 'none';
    });
    engine.setPlanets(data.current, (d) => planetElement(d.id), transition);
    const timer = setTimeout(() => {
      engine.setLines('all', linkPositions(placed.choice.links), { color: colors.link, opacity: 0.15, width: 0.8, front: false });
    }, 150 + transition);
    return () => clearTimeout(timer);
  }, [engine, placed, ready, colors.link]);

  useEffect(() => {
    for (const p of planets) {
      const el = elements.current.get(p.id);
      if (el && el.dataset.style !== styleKey(p)) restyle(el, p, narrow, still);
    }
  }, [planets, narrow, still]);

  function planetElement(id: string): HTMLElement {
    const cached = elements.current.get(id);
    if (cached) return cached;
    const p = live.current.planets.find((x) => x.id === id)!;
    const el = document.createElement('div');
    el.className = 'vz-planet';
    el.dataset.nodeId = id;
    el.setAttribute('role', 'link');
    el.setAttribute('aria-label', p.title);
    const dot = document.createElement('span');
    dot.className = 'vz-planet-dot';
    const label = document.createElement('span');
    label.className = 'vz-planet-label';
    label.style.width = `${LABEL_WINDOW}px`;
    const text = document.createElement('span');
    text.className = 'vz-planet-text';
    label.append(text);
    el.append(dot, label);
    restyle(el, p, live.current.narrow, still);
    attachPointer(el, id);
    elements.current.set(id, el);
    return el;
  }

  function attachPointer(el: HTMLElement, id: string) {
    el.addEventListener('pointerenter', () => !live.current.drag && showHover(id));
    el.addEventListener('pointerleave', () => !live.current.drag && showHover(null));
    el.addEventListener('pointerdown', (down) => {
      if (down.button !== 0) return;
      down.stopPropagation();
      const x0 = down.clientX, y0 = down.clientY;
      let dragging = false;
      const datum = data.current.find((d) => d.id === id);
      const pos = datum ? toUnit(datum.lat, datum.lng) : [0, 0, 1];
      const vel = [0, 0, 0];
      let target = [...pos];
      let frame = 0;
      let last = 0;
      let released = false;
      const step = (now: number) => {
        springStep(pos, vel, target, last ? now - last : 0);
        last = now;
        const n = Math.hypot(pos[0]!, pos[1]!, pos[2]!) || 1;
        pos[0]! /= n; pos[1]! /= n; pos[2]! /= n;
        if (released && springSettled(pos, vel, target)) {
          place(target);
          frame = 0;
          live.current.drag = null;
          if (!el.matches(':hover')) showHover(null);
          return;
        }
        place(pos);
        frame = requestAnimationFrame(step);
      };
      // Only the dragged planet's segments are recomputed each frame, in place.
      const mine = placed.choice.links.flatMap((pair, i) => (pair[0] === id || pair[1] === id ? [[pair, i] as const] : []));
      const place = (v: readonly number[]) => {
        if (!datum || !engine) return;
        Object.assign(datum, toLatLng(v));
        engine.movePlanets(0);
        const segments = linkPositions(mine.map(([pair]) => pair));
        engine.patchLines('hover', 0, segments);
        mine.forEach(([, i], k) => engine.patchLines('all', i, segments.subarray(k * 6, k * 6 + 6)));
      };
      const move = (e: PointerEvent) => {
        if (!dragging && Math.hypot(e.clientX - x0, e.clientY - y0) > 5) {
          dragging = true;
          live.current.drag = { id };
          applyControls();
        }
        if (!dragging || !engine || !panel.current) return;
        const r = panel.current.getBoundingClientRect();
        const g = engine.toGlobe(e.clientX - r.left, e.clientY - r.top);
        if (!g) return;
        target = toUnit(g.lat, g.lng);
        if (still) place(target);
        else if (!frame) frame = requestAnimationFrame(step);
      };
      const up = (e: PointerEvent) => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', up);
        if (!dragging) {
          if (Math.hypot(e.clientX - x0, e.clientY - y0) <= 6) live.current.onOpen(id);
          return;
        }
        released = true;
        if (still || !frame) {
          place(target);
          live.current.drag = null;
        }
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', up);
    });
  }

  // Narrow screens: a tap opens the nearest front planet within 30 pixels.
  const tap = useRef<{ x: number; y: number; t: number } | null>(null);
  const onPanelDown = (e: React.PointerEvent) => {
    tap.current = narrow ? { x: e.clientX, y: e.clientY, t: Date.now() } : null;
  };
  const onPanelUp = (e: React.PointerEvent) => {
    const s = tap.current;
    tap.current = null;
    if (!s || !engine || !panel.current || Date.now() - s.t > 500 || Math.hypot(e.clientX - s.x, e.clientY - s.y) > 10) return;
    const r = panel.current.getBoundingClientRect();
    let best: { id: string; d: number } | null = null;
    for (const d of data.current) {
      const el = elements.current.get(d.id);
      if (el && el.style.opacity === '0.5') continue;
      const at = engine.toScreen(d.lat, d.lng, 0.012);
      const dist = Math.hypot(at.x - (e.clientX - r.left), at.y - (e.clientY - r.top));
      if (dist <= 30 && (!best || dist < best.d)) best = { id: d.id, d: dist };
    }
    if (best) onOpen(best.id);
  };

  const starList = useMemo(() => stars(size.w, size.h), [size.w, size.h]);
  const target = Math.max(80, Math.min(0.74 * size.h, size.h - 124, size.w - 96));
  const background = failed
    ? colors.fallback
    : `radial-gradient(circle ${target / 2}px at 50% calc(50% - ${0.08 * target}px), ${colors.aura}, transparent 64%), linear-gradient(180deg, ${colors.gradient[0]} 0%, ${colors.gradient[1]} 56%, ${colors.gradient[2]} 100%)`;

  return (
    <div
      ref={panel}
      className={'vz-globe' + (still ? ' vz-globe-still' : '')}
      data-tour="globe"
      data-globe-ready={ready ? '' : undefined}
      style={{ background }}
      onPointerEnter={() => {
        live.current.over = true;
        applyControls();
      }}
      onPointerLeave={() => {
        live.current.over = false;
        applyControls();
      }}
      onPointerDown={onPanelDown}
      onPointerUp={onPanelUp}
    >
      {failed ? (
        <p className="vz-globe-fallback" role="status">{t('home.globeUnavailable')}</p>
      ) : (
        <>
          <div className="vz-globe-stars" aria-hidden="true">
            {starList.map((s, i) => (
              <span key={i} style={{ left: s.x, top: s.y, width: s.radius * 2, height: s.radius * 2, opacity: s.opacity, background: colors.stars }} />
            ))}
          </div>
          <div ref={host} className="vz-globe-host" />
          <div className="vz-globe-vignette" aria-hidden="true" style={{ background: `radial-gradient(ellipse at center, transparent 0%, transparent 50%, ${colors.vignette[0]} 74%, ${colors.vignette[1]} 100%)` }} />
        </>
      )}
    </div>
  );
}
