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

let body = null;
const rawBody = () => {
  if (!body) {
    body = new Uint8Array(64 * 1024 * 1024);
    for (let i = 0; i < body.length; i += 4096) body[i] = i & 255;
  }
  return body;
};

// The parts of the bench, each one turn of its kind. A driver that keeps several sides running
// asks each for the same part in turn (runPart), so that all of them meet the same load.
const parts = {
  // Small calls, then one raw call each way unless { small: true }.
  async warmup({ small }) {
    for (let i = 0; i < 300; i++) await invoke('echo', { i });
    if (small) return {};
    await invoke('sink', null, rawBody());
    await invoke('big', { size: rawBody().length });
    return {};
  },
  // Sequential small calls. The page clock is coarse (1 ms): the page times batches of 20 calls,
  // per call; the native side timestamps every arrival of "seq", and the gap between two
  // arrivals is one full round trip.
  async small({ batches }) {
    await invoke('seq-reset', {});
    const lat = [];
    const tAll = performance.now();
    for (let b = 0; b < batches; b++) {
      const t = performance.now();
      for (let i = 0; i < 20; i++) await invoke('seq', { i, text: 'a small call' });
      lat.push((performance.now() - t) / 20);
    }
    const meanMs = (performance.now() - tAll) / (batches * 20);
    const native = await invoke('seq-stats', {});
    return { lat, meanMs, gaps: native.gaps, nativeP50: native.p50, nativeP99: native.p99 };
  },
  // 8 calls in flight.
  async flight({ calls }) {
    let next = 0;
    const t0 = performance.now();
    await Promise.all(Array.from({ length: 8 }, async () => {
      while (next < calls) { next++; await invoke('echo', { n: next }); }
    }));
    return { callsPerSecond: calls / ((performance.now() - t0) / 1000) };
  },
  async upload({ times }) {
    const t = performance.now();
    for (let i = 0; i < times; i++) await invoke('sink', null, rawBody());
    return { uploadMiBs: (times * 64) / ((performance.now() - t) / 1000) };
  },
  async download({ times }) {
    const size = rawBody().length;
    const t = performance.now();
    for (let i = 0; i < times; i++) {
      const got = await invoke('big', { size });
      if (got.length !== size) throw new Error('short answer');
    }
    return { downloadMiBs: (times * 64) / ((performance.now() - t) / 1000) };
  },
};

window.runPart = async (turn) => JSON.stringify(await parts[turn.part](turn));

// Every part once, in one go. { smallOnly } skips the raw transfers.
window.runBench = async (options = {}) => {
  await parts.warmup({ small: true });
  const small = await parts.small({ batches: 200 });
  small.lat.sort((a, b) => a - b);
  const result = {
    p50: quantile(small.lat, 0.5), p99: quantile(small.lat, 0.99), meanMs: small.meanMs,
    nativeP50: small.nativeP50, nativeP99: small.nativeP99,
  };
  Object.assign(result, await parts.flight({ calls: 10000 }));
  if (options.smallOnly) return JSON.stringify(result);
  await invoke('sink', null, rawBody());
  Object.assign(result, await parts.upload({ times: 3 }));
  await invoke('big', { size: rawBody().length });
  Object.assign(result, await parts.download({ times: 3 }));
  return JSON.stringify(result);
};
