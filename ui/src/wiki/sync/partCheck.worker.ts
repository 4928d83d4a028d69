/**
 * A part check worker of the program: answers each request of its pool with the part check of
 * the bytes it was handed. It loads no other code and reaches nothing but its pool.
 */
import { answerCheck, type CheckRequest } from './partCheck';

const scope = self as unknown as { onmessage: ((e: MessageEvent<CheckRequest>) => void) | null; postMessage(message: unknown): void };

scope.onmessage = (e) => {
  void answerCheck(e.data).then((reply) => scope.postMessage(reply));
};
