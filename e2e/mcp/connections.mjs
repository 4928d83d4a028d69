// Helpers of the MCP tests that drive the program's endpoint: a raw line socket to it, and the
// page's record of the "mcp-request" events it receives.
import net from 'node:net';

// (unref'd: a pending wait does not keep the test process alive)
const sleep = (ms) => new Promise((r) => setTimeout(r, ms).unref());

// A loopback connection to the endpoint: `line(ms)` resolves with the next line, "<timeout>"
// after `ms`; `closed` settles when the socket closes.
export function lineSocket(port) {
  const socket = net.connect(port, '127.0.0.1');
  const lines = [];
  const waiters = [];
  let rest = '';
  const closed = new Promise((ok) => socket.on('close', ok));
  socket.on('error', () => {});
  socket.on('data', (d) => {
    rest += d.toString('utf8');
    for (let nl; (nl = rest.indexOf('\n')) >= 0; rest = rest.slice(nl + 1)) lines.push(rest.slice(0, nl));
    while (waiters.length && lines.length) waiters.shift()(lines.shift());
  });
  const line = (ms = 60000) =>
    lines.length ? Promise.resolve(lines.shift()) : Promise.race([new Promise((ok) => waiters.push(ok)), sleep(ms).then(() => '<timeout>')]);
  return { socket, line, closed, connected: new Promise((ok) => socket.once('connect', ok)) };
}

// Run in the page: records every "mcp-request" the page receives, without taking the event hook
// away from the interface's tool server.
export function recordRequests() {
  window.__mcpSeen = [];
  const next = window.__varzo_event;
  window.__varzo_event = (name, payload) => {
    if (name === 'mcp-request') window.__mcpSeen.push(payload);
    if (next) next(name, payload);
  };
  return true;
}
