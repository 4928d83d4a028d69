/** A least-recently-used map from part path to the part's JSON text, bounded by total text length. */
export const DEFAULT_CACHE_UNITS = 32 * 1024 * 1024;
/** The cache one window's syncs share. */
export const WINDOW_CACHE_UNITS = 8 * 1024 * 1024;

export class PartCache {
  private readonly entries = new Map<string, string>();
  /** path to the text and the name it was found to hash to */
  private readonly checked = new Map<string, { text: string; hash: string }>();
  private total = 0;

  constructor(readonly bound: number = DEFAULT_CACHE_UNITS) {}

  get(path: string): string | undefined {
    const text = this.entries.get(path);
    if (text === undefined) return undefined;
    this.entries.delete(path);
    this.entries.set(path, text);
    return text;
  }

  /** `hash`: the name the text is known to hash to. */
  set(path: string, text: string, hash?: string): void {
    if (text.length > this.bound) return;
    const old = this.entries.get(path);
    if (old !== undefined) {
      this.entries.delete(path);
      this.total -= old.length;
    }
    this.checked.delete(path);
    for (const [p, t] of this.entries) {
      if (this.total + text.length <= this.bound) break;
      this.entries.delete(p);
      this.checked.delete(p);
      this.total -= t.length;
    }
    this.entries.set(path, text);
    this.total += text.length;
    if (hash !== undefined) this.checked.set(path, { text, hash });
  }

  /** Whether this very text was found to hash to `hash`. */
  isChecked(path: string, text: string, hash: string): boolean {
    const c = this.checked.get(path);
    return c !== undefined && c.text === text && c.hash === hash;
  }

  markChecked(path: string, text: string, hash: string): void {
    if (this.entries.get(path) === text) this.checked.set(path, { text, hash });
  }

  has(path: string): boolean {
    return this.entries.has(path);
  }

  get size(): number {
    return this.total;
  }
}
