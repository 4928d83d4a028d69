/**
 * 32-bit FNV-1a over the UTF-16 code units of a text.
 * Each 16-bit unit is XORed into the hash whole, then the hash is multiplied by the prime
 * modulo 2^32. Used for the schema fingerprint, the body hash, page shards
 * and check-in hashes.
 */
export const FNV_OFFSET_BASIS = 2166136261;
export const FNV_PRIME = 16777619;

/** Unsigned 32-bit FNV-1a of the text's UTF-16 code units. */
export function fnv1a32(text: string): number {
  let h = FNV_OFFSET_BASIS;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, FNV_PRIME) >>> 0;
  }
  return h >>> 0;
}

/** The schema fingerprint: FNV-1a read as signed 32-bit, 0 becomes 1. */
export function schemaFingerprintOf(text: string): number {
  const signed = fnv1a32(text) | 0;
  return signed === 0 ? 1 : signed;
}

/** The body hash: UTF-16 length, ":", FNV-1a as 8 lower-case hex digits. */
export function bodyHash(body: string): string {
  return `${body.length}:${fnv1a32(body).toString(16).padStart(8, '0')}`;
}

/** How many shards `pageShard` answers. */
export const PAGE_SHARDS = 6;

/** A page's shard number (exportSyncRows): FNV-1a of the id modulo 6. */
export function pageShard(pageId: string): number {
  return fnv1a32(pageId) % PAGE_SHARDS;
}
