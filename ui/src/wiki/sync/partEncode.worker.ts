/**
 * A push worker of the program: answers each request of its pool with the name and gzip of the
 * part text it was handed (the bytes handed back). It loads no other code and reaches nothing but
 * its pool.
 */
import { answerEncode, type EncodeRequest } from './partEncode';

const scope = self as unknown as { onmessage: ((e: MessageEvent<EncodeRequest>) => void) | null; postMessage(message: unknown, transfer?: Transferable[]): void };

scope.onmessage = (e) => {
  void answerEncode(e.data).then((reply) => scope.postMessage(reply, reply.ok ? [reply.bytes.buffer] : []));
};
