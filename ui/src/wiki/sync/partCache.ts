/** A least-recently-used map from part path to the part's JSON text, bounded by total text length. */
export const DEFAULT_CACHE_UNITS = 32 * 1024 * 1024;
/** The cache one window's syncs share. */
export const WINDOW_CACHE_UNITS = 8 * 1024 * 1024;

export class PartCache {
  private readonly entries = new Map<string, string>();
  private total = 0;

  constructor(readonly bound: number = DEFAULT_CACHE_UNITS) {}

  get(path: string): string | undefined {
    const text = this.entries.get(path);
    if (text === undefined) return undefined;
    this.entries.delete(path);
    this.entries.set(path, text);
    return text;
  }

  set(path: string, text: string): void {
    if (text.length > this.bound) return;
    const old = this.entries.get(path);
    if (old !== undefined) {
      this.entries.delete(path);
      this.total -= old.length;
    }
    for (const [p, t] of this.entries) {
      if (this.total + text.length <= this.bound) break;
      this.entries.delete(p);
      this.total -= t.length;
    }
    this.entries.set(path, text);
    this.total += text.length;
  }

  has(path: string): boolean {
    return this.entries.has(path);
  }

  get size(): number {
    return this.total;
  }
}
