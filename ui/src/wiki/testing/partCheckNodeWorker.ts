/** The part check worker on a Node worker thread (tests and benchmarks). */
import { parentPort } from 'node:worker_threads';
import { answerCheck, type CheckRequest } from '../sync/partCheck';

parentPort!.on('message', (req: CheckRequest) => {
  void answerCheck(req).then((reply) => parentPort!.postMessage(reply));
});
