// Shared by every side of the IPC benchmark: the same calls over the same kind of transport.
// JSON calls take the framework's message channel when the page has one (as the interface's
// invoke does), or the bare side's script message handler "ipc" when it registered one.
const channel = !window.__benchFetchOnly && typeof window.__varzo_ipc === 'function' ? window.__varzo_ipc : null;
const replyChannel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;

const readAnswer = async (res) => {
  if (!res.ok) throw new Error(await res.text());
  if ((res.headers.get('content-type') || '').startsWith('application/octet-stream')) {
    // Large answers are read by streaming into a buffer sized from Content-Length.
    const length = Number(res.headers.get('content-length'));
    const out = new Uint8Array(length);
    const reader = res.body.getReader();
    let at = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      out.set(value, at);
      at += value.length;
    }
    return out;
  }
  return JSON.parse(await res.text());
};

window.invoke = async (cmd, args, raw) => {
  if (channel && !raw) {
    const answer = await channel(cmd, JSON.stringify(args));
    if (typeof answer === 'string') return JSON.parse(answer);
    if (typeof answer === 'number') return readAnswer(await fetch('/__answer/' + answer, { method: 'POST' }));
    throw new Error(answer[0]);
  }
  if (replyChannel && !raw) return JSON.parse(await replyChannel.postMessage(cmd + '\n' + JSON.stringify(args)));
  const init = { method: 'POST', headers: {} };
  if (raw) { init.body = raw; init.headers['content-type'] = 'application/octet-stream'; }
  else { init.body = JSON.stringify(args); init.headers['content-type'] = 'application/json'; }
  return readAnswer(await fetch('/__ipc/' + cmd, init));
};

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];

// { smallOnly } skips the raw transfers.
window.runBench = async (options = {}) => {
  for (let i = 0; i < 300; i++) await invoke('echo', { i });
  // Sequential small calls. The page clock is coarse (1 ms): the page times batches of 20 calls,
  // per call; the native side timestamps every arrival of "seq", and the gap between two
  // arrivals is one full round trip.
  await invoke('seq-reset', {});
  const lat = [];
  const tAll = performance.now();
  for (let b = 0; b < 200; b++) {
    const t = performance.now();
    for (let i = 0; i < 20; i++) await invoke('seq', { i, text: 'a small call' });
    lat.push((performance.now() - t) / 20);
  }
  const meanMs = (performance.now() - tAll) / 4000;
  const native = await invoke('seq-stats', {});
  lat.sort((a, b) => a - b);
  const result = { p50: quantile(lat, 0.5), p99: quantile(lat, 0.99), meanMs, nativeP50: native.p50, nativeP99: native.p99 };

  let next = 0;
  const total = 10000;
  const t0 = performance.now();
  await Promise.all(Array.from({ length: 8 }, async () => {
    while (next < total) { next++; await invoke('echo', { n: next }); }
  }));
  result.callsPerSecond = total / ((performance.now() - t0) / 1000);
  if (options.smallOnly) return JSON.stringify(result);

  const size = 64 * 1024 * 1024;
  const body = new Uint8Array(size);
  for (let i = 0; i < size; i += 4096) body[i] = i & 255;
  await invoke('sink', null, body);
  let t = performance.now();
  for (let i = 0; i < 3; i++) await invoke('sink', null, body);
  result.uploadMiBs = (3 * 64) / ((performance.now() - t) / 1000);
  await invoke('big', { size });
  t = performance.now();
  for (let i = 0; i < 3; i++) {
    const got = await invoke('big', { size });
    if (got.length !== size) throw new Error('short answer');
  }
  result.downloadMiBs = (3 * 64) / ((performance.now() - t) / 1000);
  return JSON.stringify(result);
};
