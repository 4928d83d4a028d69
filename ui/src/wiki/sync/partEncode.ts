/**
 * A part's upload form, the same code on the page's thread and in the push workers: the gzip of
 * its JSON text, and the name its content hashes to, worked out from the text alone. It needs
 * nothing of the page, so a worker runs it with no other module of the program.
 */
import { gzipSync } from 'fflate';
import { partCanonicalText, sha256Hex16 } from './canonical';

/** Gzip of the UTF-8 bytes of a text: the platform's compression stream (native, off the page's thread) where there is one. */
export async function encodePart(text: string): Promise<Uint8Array> {
  const bytes = new TextEncoder().encode(text);
  if (typeof CompressionStream !== 'function') return gzipSync(bytes);
  // The bytes go in and the output is read straight off the stream: no blob stream, pipe or
  // response around it, whose machinery costs more of the page's thread than the coding.
  const gzip = new CompressionStream('gzip');
  const writer = gzip.writable.getWriter();
  // A failure of the coding errors the readable side too, and is thrown from the reads below.
  writer.write(bytes).catch(() => undefined);
  writer.close().catch(() => undefined);
  const reader = gzip.readable.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    size += value.length;
  }
  if (chunks.length === 1) return chunks[0]!;
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

/** A part's name and gzip, from its JSON text (`JSON.stringify` of the part). */
export interface EncodedPart { hash: string; bytes: Uint8Array }

/**
 * The name and upload bytes of the part whose JSON text this is. A part's records are plain JSON
 * values, so the text parsed back names the same content as the part itself.
 */
export async function encodePartText(text: string): Promise<EncodedPart> {
  const [hash, bytes] = await Promise.all([sha256Hex16(partCanonicalText(JSON.parse(text) as object)), encodePart(text)]);
  return { hash, bytes };
}

// ---- the push workers' messages ----------------------------------------------------------------

export interface EncodeRequest { id: number; text: string }
export type EncodeReply = { id: number; ok: true; hash: string; bytes: Uint8Array } | { id: number; ok: false; message: string };

/** A push worker's answer to one request; its bytes fill their own buffer, so that it can be handed over. */
export async function answerEncode(req: EncodeRequest): Promise<EncodeReply> {
  try {
    const { hash, bytes } = await encodePartText(req.text);
    const own = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer ? bytes : bytes.slice();
    return { id: req.id, ok: true, hash, bytes: own };
  } catch (e) {
    return { id: req.id, ok: false, message: e instanceof Error ? e.message : String(e) };
  }
}
