/** The push worker on a Node worker thread (tests and benchmarks). */
import { parentPort } from 'node:worker_threads';
import { answerEncode, type EncodeRequest } from '../sync/partEncode';

parentPort!.on('message', (req: EncodeRequest) => {
  void answerEncode(req).then((reply) => parentPort!.postMessage(reply, reply.ok ? [reply.bytes.buffer as ArrayBuffer] : []));
});
