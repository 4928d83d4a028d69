/**
 * The check of a downloaded part, the same code on the page's thread and in the check workers:
 * gunzip (stopped past the cap), parse, the part's canonical text and its name. It needs nothing
 * of the page, so a worker runs it with no other module of the program.
 */
import { Gunzip } from 'fflate';
import { partCanonicalText, sha256Hex16 } from './canonical';
import { ShardFormatError } from './errors';

/** 128 MiB: a part inflating past this is refused. */
export const MAX_INFLATED_BYTES = 134_217_728;

/** Fed to the inflater in slices so no single step can inflate far past the cap. */
const INFLATE_SLICE = 16 * 1024;

/** Gunzips to text, stopping as soon as the output passes `limit` bytes. */
export function gunzipText(bytes: Uint8Array, limit = MAX_INFLATED_BYTES): string {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  let total = 0;
  let out = '';
  let over = false;
  const inflater = new Gunzip((chunk) => {
    if (over) return;
    total += chunk.length;
    if (total > limit) {
      over = true;
      return;
    }
    out += decoder.decode(chunk, { stream: true });
  });
  for (let i = 0; i < bytes.length && !over; i += INFLATE_SLICE) {
    const end = Math.min(bytes.length, i + INFLATE_SLICE);
    inflater.push(bytes.subarray(i, end), end === bytes.length);
  }
  if (over) throw new ShardFormatError(`part inflates past ${limit} bytes`);
  if (bytes.length === 0) throw new ShardFormatError('part is empty');
  return out + decoder.decode();
}

/** The text a part came as and the name its content hashes to. */
export interface CheckedText { text: string; hash: string }

/** Gunzips and parses a part and names its content; throws what the page's check throws. */
export async function checkPartBytes(bytes: Uint8Array): Promise<CheckedText> {
  const text = gunzipText(bytes);
  return { text, hash: await sha256Hex16(partCanonicalText(JSON.parse(text) as object)) };
}

export function hashMismatch(got: string, expected: string): ShardFormatError {
  return new ShardFormatError(`part content hashes to ${got}, expected ${expected}`);
}

// ---- the check workers' messages ---------------------------------------------------------------

export interface CheckRequest { id: number; bytes: Uint8Array }
export type CheckReply = { id: number; ok: true; text: string; hash: string } | { id: number; ok: false; message: string };

/** A check worker's answer to one request. */
export async function answerCheck(req: CheckRequest): Promise<CheckReply> {
  try {
    const { text, hash } = await checkPartBytes(req.bytes);
    return { id: req.id, ok: true, text, hash };
  } catch (e) {
    return { id: req.id, ok: false, message: e instanceof Error ? e.message : String(e) };
  }
}
