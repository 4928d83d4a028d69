// Identifiers of pages ("n"), filed conversations ("s") and volumes ("t"):
// prefix, "_", one more than the largest number in use (at least four digits), "_", four random
// characters of 0-9 and a-z.

export type IdPrefix = 'n' | 's' | 't';

const ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyz';

/** Random bytes from the platform's cryptographic source; injected in tests. */
export type RandomBytes = (count: number) => Uint8Array;

export const cryptoBytes: RandomBytes = (count) => crypto.getRandomValues(new Uint8Array(count));

/** The largest number in use among ids of the form prefix + "_" + digits at their start. */
export function largestNumber(prefix: IdPrefix, ids: Iterable<string>): number {
  const pattern = new RegExp(`^${prefix}_(\\d+)`);
  let max = 0;
  for (const id of ids) {
    const m = pattern.exec(id);
    if (m) max = Math.max(max, Number(m[1]));
  }
  return max;
}

/**
 * A new id after the numbers of `ids`. Trashed ids (`taken`) are not numbered from, but a draw
 * that equals one of them, or a live id, is drawn again, so a new page never takes over the id
 * of a trashed one (restoring it would then collide).
 */
export function newId(prefix: IdPrefix, ids: Iterable<string>, taken: ReadonlySet<string> = new Set(), random: RandomBytes = cryptoBytes): string {
  const live = new Set(ids);
  const number = String(largestNumber(prefix, live) + 1).padStart(4, '0');
  for (;;) {
    const bytes = random(4);
    let tail = '';
    for (const b of bytes) tail += ALPHABET[b % 36];
    const id = `${prefix}_${number}_${tail}`;
    if (!live.has(id) && !taken.has(id)) return id;
  }
}
