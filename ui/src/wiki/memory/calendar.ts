// Local calendar: day keys "YYYY-MM-DD", local
// midnight, weeks from Monday. The time zone is passed in as a `Zone`.

export interface LocalParts {
  y: number;
  m: number; // 1..12
  d: number;
  hh: number;
  mm: number;
}

export interface Zone {
  /** The zone's name as `AnsweredDays.tz` records it. */
  name: string;
  /** Local calendar fields of an instant. */
  parts(ms: number): LocalParts;
  /** The instant of a local wall time (the first one when it occurs twice). */
  instant(y: number, m: number, d: number, hh?: number): number;
}

function pad(n: number, w = 2): string {
  return String(n).padStart(w, '0');
}

/** The system zone, read at each call (it follows changes of the process's TZ). */
export const systemZone: Zone = {
  get name() {
    return systemZoneName();
  },
  parts(ms) {
    const t = new Date(ms);
    return { y: t.getFullYear(), m: t.getMonth() + 1, d: t.getDate(), hh: t.getHours(), mm: t.getMinutes() };
  },
  instant(y, m, d, hh = 0) {
    return new Date(y, m - 1, d, hh).getTime();
  },
};

/** The system's zone name, else "UTC" and the offset in minutes east of UTC. */
export function systemZoneName(now = Date.now()): string {
  try {
    const n = new Intl.DateTimeFormat().resolvedOptions().timeZone;
    if (n) return n;
  } catch {
    /* fall through */
  }
  return 'UTC' + -new Date(now).getTimezoneOffset();
}

const zoneCache = new Map<string, Zone>();

/** A zone by IANA name, computed with Intl (independent of the process's TZ). */
export function namedZone(name: string): Zone {
  const cached = zoneCache.get(name);
  if (cached) return cached;
  const fmt = new Intl.DateTimeFormat('en-US', {
    timeZone: name,
    hourCycle: 'h23',
    year: 'numeric',
    month: 'numeric',
    day: 'numeric',
    hour: 'numeric',
    minute: 'numeric',
    second: 'numeric',
  });
  const hourCache = new Map<number, { off: number }>();
  const offsetAt = (ms: number): number => {
    // Offsets change at most on whole quarter hours; cache per 15 minutes.
    const slot = Math.floor(ms / 900_000);
    const hit = hourCache.get(slot);
    if (hit) return hit.off;
    const p: Record<string, number> = {};
    for (const x of fmt.formatToParts(new Date(slot * 900_000))) if (x.type !== 'literal') p[x.type] = Number(x.value);
    const asUtc = Date.UTC(p.year!, p.month! - 1, p.day!, p.hour!, p.minute!, p.second!);
    const off = asUtc - slot * 900_000;
    if (hourCache.size > 100_000) hourCache.clear();
    hourCache.set(slot, { off });
    return off;
  };
  const zone: Zone = {
    name,
    parts(ms) {
      const t = new Date(ms + offsetAt(ms));
      return { y: t.getUTCFullYear(), m: t.getUTCMonth() + 1, d: t.getUTCDate(), hh: t.getUTCHours(), mm: t.getUTCMinutes() };
    },
    instant(y, m, d, hh = 0) {
      const wall = Date.UTC(y, m - 1, d, hh);
      let guess = wall - offsetAt(wall);
      guess = wall - offsetAt(guess);
      return guess;
    },
  };
  zoneCache.set(name, zone);
  return zone;
}

/** A zone by `AnsweredDays.tz` text: "UTC<minutes>" is a fixed offset, else an IANA name. */
export function zoneFromName(name: string): Zone {
  const m = /^UTC(-?\d+)$/.exec(name);
  if (!m) return namedZone(name);
  const off = Number(m[1]) * 60_000;
  return {
    name,
    parts(ms) {
      const t = new Date(ms + off);
      return { y: t.getUTCFullYear(), m: t.getUTCMonth() + 1, d: t.getUTCDate(), hh: t.getUTCHours(), mm: t.getUTCMinutes() };
    },
    instant: (y, mo, d, hh = 0) => Date.UTC(y, mo - 1, d, hh) - off,
  };
}

export function dayKey(ms: number, zone: Zone = systemZone): string {
  const p = zone.parts(ms);
  return `${pad(p.y, 4)}-${pad(p.m)}-${pad(p.d)}`;
}

function keyFields(key: string): [number, number, number] {
  const [y, m, d] = key.split('-').map(Number) as [number, number, number];
  return [y, m, d];
}

/** Local midnight of the day key. */
export function keyStart(key: string, zone: Zone = systemZone): number {
  const [y, m, d] = keyFields(key);
  return zone.instant(y, m, d, 0);
}

/** Local noon of the day key. */
export function keyNoon(key: string, zone: Zone = systemZone): number {
  const [y, m, d] = keyFields(key);
  return zone.instant(y, m, d, 12);
}

/** The day key `n` days after `key` (calendar arithmetic, zone-free). */
export function addDays(key: string, n: number): string {
  const [y, m, d] = keyFields(key);
  const t = new Date(Date.UTC(y, m - 1, d + n));
  return `${pad(t.getUTCFullYear(), 4)}-${pad(t.getUTCMonth() + 1)}-${pad(t.getUTCDate())}`;
}

/** 0 for Monday ... 6 for Sunday. */
export function weekdayOfKey(key: string): number {
  const [y, m, d] = keyFields(key);
  return (new Date(Date.UTC(y, m - 1, d)).getUTCDay() + 6) % 7;
}

export function startOfDay(ms: number, zone: Zone = systemZone): number {
  return keyStart(dayKey(ms, zone), zone);
}

export function mondayKey(ms: number, zone: Zone = systemZone): string {
  const k = dayKey(ms, zone);
  return addDays(k, -weekdayOfKey(k));
}

/** Monday's local midnight of the week of an instant. */
export function weekStart(ms: number, zone: Zone = systemZone): number {
  return keyStart(mondayKey(ms, zone), zone);
}
