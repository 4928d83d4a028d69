// Shared by both sides of the IPC benchmark: the same calls over the same kind of transport.
window.invoke = async (cmd, args, raw) => {
  const init = { method: 'POST', headers: {} };
  if (raw) { init.body = raw; init.headers['content-type'] = 'application/octet-stream'; }
  else { init.body = JSON.stringify(args); init.headers['content-type'] = 'application/json'; }
  const res = await fetch('/__ipc/' + cmd, init);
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
  return res.json();
};

window.runBench = async () => {
  for (let i = 0; i < 200; i++) await invoke('echo', { i });
  // The page clock is coarse (1 ms): time batches of 20 sequential calls, per call.
  const lat = [];
  for (let b = 0; b < 200; b++) {
    const t = performance.now();
    for (let i = 0; i < 20; i++) await invoke('echo', { i, text: 'a small call' });
    lat.push((performance.now() - t) / 20);
  }
  lat.sort((a, b) => a - b);
  const p50 = lat[Math.floor(lat.length * 0.5)];
  const p99 = lat[Math.floor(lat.length * 0.99)];

  let next = 0;
  const total = 10000;
  const t0 = performance.now();
  await Promise.all(Array.from({ length: 8 }, async () => {
    while (next < total) { next++; await invoke('echo', { n: next }); }
  }));
  const callsPerSecond = total / ((performance.now() - t0) / 1000);

  const size = 64 * 1024 * 1024;
  const body = new Uint8Array(size);
  for (let i = 0; i < size; i += 4096) body[i] = i & 255;
  let t = performance.now();
  for (let i = 0; i < 3; i++) await invoke('sink', null, body);
  const uploadMiBs = (3 * 64) / ((performance.now() - t) / 1000);
  t = performance.now();
  for (let i = 0; i < 3; i++) {
    const got = await invoke('big', { size });
    if (got.length !== size) throw new Error('short answer');
  }
  const downloadMiBs = (3 * 64) / ((performance.now() - t) / 1000);
  return JSON.stringify({ p50, p99, callsPerSecond, uploadMiBs, downloadMiBs });
};
