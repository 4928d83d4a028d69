// The tool server's relay calls: requests through the web process's port enter the page's event
// entry like the program's events; replies go through the port for its connections, otherwise
// to the program.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: { cmd: string; args: unknown }[] = [];
let readyAnswer: null | 'port' = null;
vi.mock('./transport', () => ({
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    return cmd === 'mcp_ready' ? readyAnswer : null;
  }),
}));

type Handler = (conn: number, line: string, panel: boolean, window: string | null, chat: string | null) => void;

function fakePort(owned: Set<number>, outcome: (conn: number) => string | null) {
  const port = {
    handler: null as Handler | null,
    written: [] as [number, string][],
    ready(handler: Handler) {
      port.handler = handler;
    },
    reply(conn: number, line: string, done: (error: string | null) => void) {
      if (!owned.has(conn)) return false;
      port.written.push([conn, line]);
      done(outcome(conn));
      return true;
    },
  };
  return port;
}

const scope = globalThis as unknown as Record<string, unknown>;

beforeEach(() => {
  calls.length = 0;
  vi.resetModules();
  delete scope.__varzoMcpPort;
});

describe('mcp relay calls', () => {
  it('without the port, requests stay events and replies go to the program', async () => {
    readyAnswer = null;
    const port = fakePort(new Set([1]), () => null);
    scope.__varzoMcpPort = port;
    const { mcp } = await import('./mcp');
    await mcp.ready();
    expect(port.handler).toBeNull();
    await mcp.reply(1, '{"id":1}');
    expect(calls).toEqual([
      { cmd: 'mcp_ready', args: {} },
      { cmd: 'mcp_reply', args: { conn: 1, line: '{"id":1}' } },
    ]);
  });

  it('with the port, requests enter the event entry and its connections are answered through it', async () => {
    readyAnswer = 'port';
    const port = fakePort(new Set([4, 5]), (conn) => (conn === 5 ? 'Broken pipe' : null));
    scope.__varzoMcpPort = port;
    const { mcp } = await import('./mcp');
    await mcp.ready();

    const seen: [string, unknown][] = [];
    window.__varzo_event = (name, payload) => seen.push([name, payload]);
    port.handler!(4, '{"id":1}', true, 'main', null);
    port.handler!(6, '{"id":2}', false, null, 'chat-1');
    expect(seen).toEqual([
      ['mcp-request', { conn: 4, line: '{"id":1}', panel: true, window: 'main' }],
      ['mcp-request', { conn: 6, line: '{"id":2}', panel: false, chat: 'chat-1' }],
    ]);

    await expect(mcp.reply(4, 'a')).resolves.toBeNull();
    await expect(mcp.reply(5, 'b')).rejects.toBe('Broken pipe');
    // Not the port's (gone, or served by the program): the program answers, "closed" included.
    await expect(mcp.reply(6, 'c')).resolves.toBeNull();
    expect(port.written).toEqual([
      [4, 'a'],
      [5, 'b'],
    ]);
    expect(calls.map((c) => c.cmd)).toEqual(['mcp_ready', 'mcp_reply']);
  });
});
