// What the knowledge globe computes before anything is drawn: which pages become planets, where
// they sit on the sphere, their colours and dots, labels, the camera distance and the stars.
import { mulberry32 } from '../memory/quizzes';

export const GLOBE_RADIUS = 100;
export const PLANET_LIMIT = 50;
export const NARROW_PLANET_LIMIT = 22;
export const NARROW_MAX_WIDTH = 767;
export const LAYOUT_ITERATIONS = 300;
export const LABEL_WINDOW = 87;
export const LABEL_SCROLL_FROM = 81;
export const TRANSITION_MS = 700;
export const NO_STATE_COLOR = 'rgb(88, 92, 100)';
export const PLANET_ALTITUDE = 0.012;
export const LINK_ALTITUDE = 0.002;

export interface GlobeTheme {
  gradient: [string, string, string];
  aura: string;
  vignette: [string, string];
  fog: string;
  link: string;
  stars: string;
  fallback: string;
}

export const GLOBE_THEMES: Record<'light' | 'dark', GlobeTheme> = {
  light: {
    gradient: ['#0c1024', '#090c1c', '#070912'], aura: 'rgba(48,60,116,0.20)', vignette: ['rgba(7,9,22,0.42)', 'rgba(4,5,14,0.82)'],
    fog: '#0b0e20', link: '#8088b8', stars: '#cdd6f0', fallback: '#0a0c18',
  },
  dark: {
    gradient: ['#18191c', '#121315', '#0b0c0d'], aura: 'rgba(255,255,255,0.035)', vignette: ['rgba(8,8,9,0.42)', 'rgba(4,4,5,0.82)'],
    fog: '#121315', link: '#8a8d94', stars: '#d6d8dc', fallback: '#121315',
  },
};

export interface GlobePageInput {
  id: string;
  title: string;
  flag: string;
  /** The knowledge state, or null without one. */
  state: { K: number; color: string; brightness: number; flashing: boolean } | null;
}

export interface GlobePlanet {
  id: string;
  title: string;
  lat: number;
  lng: number;
  color: string;
  r: number;
  flagged: boolean;
  mastered: boolean;
  weight: number;
}

export interface PlanetChoice {
  ids: string[];
  links: [string, string][];
  weights: Map<string, number>;
}

/** The least familiar pages (ids sorted as texts), their links once per pair, and their weights. */
export function choosePlanets(pages: readonly GlobePageInput[], edges: readonly { srcId: string; dstId: string }[], limit: number): PlanetChoice {
  const ordered = pages.map((p, i) => ({ p, i, k: p.state?.K ?? 0 })).sort((a, b) => a.k - b.k || a.i - b.i);
  const ids = ordered.slice(0, limit).map((x) => x.p.id).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const kept = new Set(ids);
  const seen = new Set<string>();
  const links: [string, string][] = [];
  for (const e of edges) {
    if (e.srcId === e.dstId || !kept.has(e.srcId) || !kept.has(e.dstId)) continue;
    const [a, b] = e.srcId < e.dstId ? [e.srcId, e.dstId] : [e.dstId, e.srcId];
    const key = a + '\n' + b;
    if (seen.has(key)) continue;
    seen.add(key);
    links.push([e.srcId, e.dstId]);
  }
  const degree = new Map(ids.map((id) => [id, 0]));
  for (const [a, b] of links) {
    degree.set(a, degree.get(a)! + 1);
    degree.set(b, degree.get(b)! + 1);
  }
  const most = Math.max(1, ...degree.values());
  const weights = new Map(ids.map((id) => [id, Math.min(1, 0.35 + (degree.get(id)! / most) * 0.65)]));
  return { ids, links, weights };
}

type Vec = [number, number, number];

/** Positions on the unit sphere: a golden-angle spiral relaxed by repulsion and link springs. */
export function layoutOnSphere(ids: readonly string[], links: readonly [string, string][], iterations = LAYOUT_ITERATIONS): Map<string, { lat: number; lng: number }> {
  const n = ids.length;
  const pts: Vec[] = ids.map((_, d) => {
    const y = n === 1 ? 0 : 1 - (2 * d) / (n - 1);
    const radius = Math.sqrt(Math.max(0, 1 - y * y));
    const theta = d * Math.PI * (3 - Math.sqrt(5));
    return [Math.cos(theta) * radius, y, Math.sin(theta) * radius];
  });
  if (n >= 2) {
    const index = new Map(ids.map((id, i) => [id, i]));
    const pairs = links.map(([a, b]) => [index.get(a)!, index.get(b)!] as const).filter(([a, b]) => a !== undefined && b !== undefined);
    const force: Vec[] = pts.map(() => [0, 0, 0]);
    for (let u = 0; u < iterations; u++) {
      const step = 0.1 * (1 - u / iterations) + 0.004;
      for (const f of force) f[0] = f[1] = f[2] = 0;
      for (let i = 0; i < n; i++) {
        const p = pts[i]!;
        for (let j = i + 1; j < n; j++) {
          const q = pts[j]!;
          const dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
          const d2 = dx * dx + dy * dy + dz * dz + 0.0001;
          const s = 0.9 / (d2 * Math.sqrt(d2));
          force[i]![0] += dx * s; force[i]![1] += dy * s; force[i]![2] += dz * s;
          force[j]![0] -= dx * s; force[j]![1] -= dy * s; force[j]![2] -= dz * s;
        }
      }
      for (const [a, b] of pairs) {
        const p = pts[a]!, q = pts[b]!;
        const dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
        force[a]![0] += 0.95 * dx; force[a]![1] += 0.95 * dy; force[a]![2] += 0.95 * dz;
        force[b]![0] -= 0.95 * dx; force[b]![1] -= 0.95 * dy; force[b]![2] -= 0.95 * dz;
      }
      for (let i = 0; i < n; i++) {
        const f = force[i]!, p = pts[i]!;
        const len = Math.hypot(f[0], f[1], f[2]);
        if (len < 0.000001) continue;
        const move = Math.min(step, len) / len;
        p[0] += f[0] * move; p[1] += f[1] * move; p[2] += f[2] * move;
        const r = Math.hypot(p[0], p[1], p[2]) || 1;
        p[0] /= r; p[1] /= r; p[2] /= r;
      }
    }
  }
  const deg = 180 / Math.PI;
  return new Map(ids.map((id, i) => {
    const [x, y, z] = pts[i]!;
    return [id, { lat: Math.asin(Math.max(-1, Math.min(1, y))) * deg, lng: Math.atan2(z, x) * deg }];
  }));
}

/** The key whose change lays the globe out anew. */
export const layoutKey = (pageIds: readonly string[], links: readonly { srcId: string; dstId: string }[], limit: number) =>
  [limit, [...pageIds].sort().join(','), links.map((e) => e.srcId + '>' + e.dstId).join(',')].join('|');

export function buildPlanets(pages: readonly GlobePageInput[], choice: PlanetChoice, layout: Map<string, { lat: number; lng: number }>): GlobePlanet[] {
  const byId = new Map(pages.map((p) => [p.id, p]));
  return choice.ids.flatMap((id) => {
    const p = byId.get(id);
    const at = layout.get(id);
    if (!p || !at) return [];
    return [{
      id, title: p.title, lat: at.lat, lng: at.lng, color: p.state?.color ?? NO_STATE_COLOR, r: p.state?.brightness ?? 0,
      flagged: p.flag !== 'none' && p.flag !== '', mastered: p.state?.flashing ?? false, weight: choice.weights.get(id) ?? 0.35,
    }];
  });
}

// ---- colours and dots ----

function parseColor(c: string): [number, number, number] {
  const m = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)/.exec(c);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3])];
  const h = /^#([0-9a-f]{6})$/i.exec(c);
  if (h) return [0, 2, 4].map((i) => parseInt(h[1]!.slice(i, i + 2), 16)) as [number, number, number];
  return [88, 92, 100];
}

function toHsl([r, g, b]: [number, number, number]): [number, number, number] {
  r /= 255; g /= 255; b /= 255;
  const max = Math.max(r, g, b), min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  const h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return [h / 6, s, l];
}

function fromHsl([h, s, l]: [number, number, number]): [number, number, number] {
  if (s === 0) return [l, l, l].map((x) => Math.round(x * 255)) as [number, number, number];
  const hue = (p: number, q: number, t: number) => {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  return [hue(p, q, h + 1 / 3), hue(p, q, h), hue(p, q, h - 1 / 3)].map((x) => Math.round(x * 255)) as [number, number, number];
}

const rgb = (c: [number, number, number]) => `rgb(${c[0]}, ${c[1]}, ${c[2]})`;
const rgba = (c: [number, number, number], a: number) => `rgba(${c[0]}, ${c[1]}, ${c[2]}, ${a})`;

/** Saturation times (1 + factor), at most 1; a positive lightness shift scaled by (1 − lightness). */
export function tintColor(color: string, factor: number, shift: number): string {
  const [h, s, l] = toHsl(parseColor(color));
  const sat = Math.min(1, s * (1 + factor));
  const light = Math.max(0, Math.min(1, shift > 0 ? l + shift * (1 - l) : l + shift));
  return rgb(fromHsl([h, sat, light]));
}

/** The per-page noise offset: (h mod 45, g mod 45) of the rolling hash h and g = (h as int32) >> 4. */
export function noiseOffset(id: string): [number, number] {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) >>> 0;
  const g = (h | 0) >> 4;
  return [h % 45, g % 45];
}

export const dotDiameter = (weight: number) => Math.round(9 + weight * 11);

const NOISE = (() => {
  const svg = "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'><filter id='n'><feTurbulence type='fractalNoise' baseFrequency='0.22' numOctaves='3' seed='7'/><feColorMatrix type='saturate' values='0'/><feComponentTransfer><feFuncR type='linear' slope='1.7' intercept='-0.35'/><feFuncG type='linear' slope='1.7' intercept='-0.35'/><feFuncB type='linear' slope='1.7' intercept='-0.35'/></feComponentTransfer></filter><rect width='64' height='64' filter='url(#n)'/></svg>";
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
})();

/** The dot's style: size, fill, noise, shadows, border. */
export function dotStyle(p: Pick<GlobePlanet, 'id' | 'color' | 'r' | 'flagged' | 'mastered' | 'weight'>): Record<string, string> {
  const size = dotDiameter(p.weight);
  const c = p.color;
  const [ox, oy] = noiseOffset(p.id);
  const base = parseColor(c);
  const dark = base.map((x) => Math.round(x * 0.45)) as [number, number, number];
  const alpha = (col: string, a: number) => rgba(parseColor(col), a);
  const glow = p.mastered
    ? `0 0 ${1.2 * size}px ${0.55 * size}px ${rgba(base, 0.6)}`
    : `0 0 ${(0.45 + p.r * 0.5) * size}px ${(0.1 + p.r * 0.3) * size}px ${rgba(base, +(0.16 + p.r * 0.4).toFixed(3))}`;
  return {
    width: `${size}px`,
    height: `${size}px`,
    borderRadius: '50%',
    backgroundImage: `${NOISE}, radial-gradient(circle at 36% 32%, ${tintColor(c, 0.55, 0.16)} 0%, ${tintColor(c, 0.5, 0.07)} 38%, ${tintColor(c, 0.45, 0)} 72%, ${tintColor(c, 0.4, -0.09)} 100%)`,
    backgroundBlendMode: 'overlay, normal',
    backgroundPosition: `${ox}px ${oy}px, 0 0`,
    backgroundSize: '64px 64px, 100% 100%',
    boxShadow: [
      `inset 0 0 0 1px ${alpha(tintColor(c, 0.6, 0.18), 0.6)}`,
      `inset ${0.08 * size}px ${0.06 * size}px ${0.3 * size}px ${alpha(tintColor(c, 0.6, 0.22), 0.4)}`,
      `inset ${-0.2 * size}px ${-0.16 * size}px ${0.42 * size}px ${rgba(dark, 0.55)}`,
      glow,
    ].join(', '),
    border: p.flagged ? '2px dashed #8b5cf6' : 'none',
    boxSizing: 'border-box',
  };
}

// ---- labels ----

export const labelFontSize = (weight: number, narrow: boolean) => (narrow ? 8.5 : 9.5 + weight * 2.5);
export const labelFont = (px: number) => `500 ${px}px Inter, system-ui, sans-serif`;

const CJK_CHAR = /[\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\uff00-\uffef]/;

/** The text's width: measured when a measurement is given, else estimated. */
export function labelWidth(title: string, px: number, measure?: (text: string, font: string) => number | null): number {
  const m = measure?.(title, labelFont(px));
  if (typeof m === 'number' && Number.isFinite(m)) return m;
  let w = 0;
  for (const ch of title) w += CJK_CHAR.test(ch) ? px : 0.58 * px;
  return w;
}

/** The label's back-and-forth scroll, or null when it fits. */
export function labelScroll(width: number): { distance: number; seconds: number } | null {
  if (width <= LABEL_SCROLL_FROM) return null;
  return { distance: LABEL_SCROLL_FROM - width, seconds: Math.max(4, width / 22) };
}

// ---- camera and background ----

export function globeTargetDiameter(w: number, h: number): number {
  return Math.max(80, Math.min(0.74 * h, h - 2 * 62, w - 2 * 48));
}

export function globeFitDistance(w: number, h: number, fovDegrees: number): number {
  if (!(w > 0) || !(h > 0)) return 310;
  const target = globeTargetDiameter(w, h);
  const half = (fovDegrees / 2) * (Math.PI / 180);
  return GLOBE_RADIUS / Math.sin(Math.atan((Math.min(target, 0.98 * h) / h) * Math.tan(half)));
}

export interface Star {
  x: number;
  y: number;
  radius: number;
  opacity: number;
}

export function stars(w: number, h: number): Star[] {
  const count = Math.min(120, Math.round((w * h) / 11_000));
  const next = mulberry32(2654435761);
  return Array.from({ length: Math.max(0, count) }, () => ({ x: next() * w, y: next() * h, radius: 0.35 + next() * 1.05, opacity: 0.1 + next() * 0.32 }));
}

/** One step of the drag spring (stiffness 90, damping 2·√90·0.55), in place. */
export function springStep(pos: number[], vel: number[], target: readonly number[], frameMs: number): void {
  const dt = (frameMs > 0 ? Math.min(frameMs, 33) : 16) / 1000;
  const k = 90;
  const c = 2 * Math.sqrt(90) * 0.55;
  for (let i = 0; i < pos.length; i++) {
    const a = k * (target[i]! - pos[i]!) - c * vel[i]!;
    vel[i]! += a * dt;
    pos[i]! += vel[i]! * dt;
  }
}

export function springSettled(pos: readonly number[], vel: readonly number[], target: readonly number[]): boolean {
  let d = 0, v = 0;
  for (let i = 0; i < pos.length; i++) {
    d += (target[i]! - pos[i]!) ** 2;
    v += vel[i]! ** 2;
  }
  return d < 0.000004 && v < 0.00001;
}
