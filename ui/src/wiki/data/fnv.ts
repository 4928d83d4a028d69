/**
 * 32-bit FNV-1a over the UTF-16 code units of a text (Overview "Shared types and helpers").
 * Each 16-bit unit is XORed into the hash whole, then the hash is multiplied by the prime
 * modulo 2^32. Used for the schema fingerprint (3.103), the body hash (3.107), page shards
 * (3.109/3.145) and check-in hashes (3.134).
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

/** The schema fingerprint of 3.103: FNV-1a read as signed 32-bit, 0 becomes 1. */
export function schemaFingerprintOf(text: string): number {
  const signed = fnv1a32(text) | 0;
  return signed === 0 ? 1 : signed;
}

/** The body hash of 3.107: UTF-16 length, ":", FNV-1a as 8 lower-case hex digits. */
export function bodyHash(body: string): string {
  return `${body.length}:${fnv1a32(body).toString(16).padStart(8, '0')}`;
}

/** A page's shard number (3.109 exportSyncRows): FNV-1a of the id modulo 6. */
export function pageShard(pageId: string): number {
  return fnv1a32(pageId) % 6;
}
