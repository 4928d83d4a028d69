// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { agentLabelOf, createLocalToolServer, sourceOf, toolText, WIKI_FAILED_TEXT, type ServedTool, type ToolServerDeps } from './server';

const tool = (name: string, run: ServedTool['run']): ServedTool => ({
  name,
  title: name,
  description: `about ${name}`,
  inputSchema: { type: 'object', properties: {} },
  annotations: { readOnlyHint: true, destructiveHint: false, idempotentHint: true, openWorldHint: false },
  run,
});

function server(over: Partial<ToolServerDeps> = {}) {
  const replies: { conn: number; answer: unknown }[] = [];
  const deps: ToolServerDeps = {
    tools: [tool('varzo_browse_wiki', (args, ctx) => toolText(JSON.stringify({ args, ctx }))), tool('varzo_read_file', () => toolText('file'))],
    reply: async (conn, line) => void replies.push({ conn, answer: JSON.parse(line) }),
    inboxLoaded: Promise.resolve(),
    wikiLoaded: () => Promise.resolve(),
    wikiFailed: () => false,
    mainChat: () => 'chat-main',
    instructions: 'the guide',
    ...over,
  };
  const s = createLocalToolServer(deps);
  const ask = async (message: unknown, extra: object = {}) => {
    const before = replies.length;
    await s.handle({ conn: 1, line: typeof message === 'string' ? message : JSON.stringify(message), ...extra });
    return replies.length > before ? replies[replies.length - 1]!.answer : undefined;
  };
  return { s, ask, replies };
}

describe('LocalToolServer dispatch', () => {
  it.each([
    ['unparsable line', '{nope', { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error' } }],
    ['notification', { jsonrpc: '2.0', method: 'notifications/initialized' }, undefined],
    ['batch array', [{ jsonrpc: '2.0', id: 1, method: 'ping' }], undefined],
    ['ping with id 0', { jsonrpc: '2.0', id: 0, method: 'ping' }, { jsonrpc: '2.0', id: 0, result: {} }],
    ['ping with id null', { jsonrpc: '2.0', id: null, method: 'ping' }, { jsonrpc: '2.0', id: null, result: {} }],
    ['unknown method', { jsonrpc: '2.0', id: 'a', method: 'server/discover' }, { jsonrpc: '2.0', id: 'a', error: { code: -32601, message: 'Method not found: server/discover' } }],
    ['no method', { jsonrpc: '2.0', id: 2 }, { jsonrpc: '2.0', id: 2, error: { code: -32601, message: 'Method not found: ' } }],
    ['tool without name', { jsonrpc: '2.0', id: 3, method: 'tools/call', params: {} }, { jsonrpc: '2.0', id: 3, error: { code: -32602, message: 'Unknown tool: ' } }],
    ['unknown tool', { jsonrpc: '2.0', id: 4, method: 'tools/call', params: { name: 'rm' } }, { jsonrpc: '2.0', id: 4, error: { code: -32602, message: 'Unknown tool: rm' } }],
  ])('%s', async (_, message, answer) => {
    expect(await server().ask(message)).toEqual(answer);
  });

  it('answers with keys in protocol order, compact', async () => {
    const lines: string[] = [];
    const { s: t } = server({ reply: async (_c, line) => void lines.push(line) });
    await t.handle({ conn: 5, line: '{"method":"ping","id":7,"jsonrpc":"2.0"}' });
    await t.handle({ conn: 5, line: '[' });
    expect(lines).toEqual(['{"jsonrpc":"2.0","id":7,"result":{}}', '{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}}']);
  });

  it("initialize echoes the client's protocol version, else the default, and names the server", async () => {
    const { ask } = server();
    expect(await ask({ jsonrpc: '2.0', id: 1, method: 'initialize', params: {} })).toEqual({
      jsonrpc: '2.0',
      id: 1,
      result: {
        protocolVersion: '2025-06-18',
        capabilities: { tools: { listChanged: false } },
        serverInfo: { name: 'varzo-local', title: 'Varzo (this computer)', version: '0.1.0' },
        instructions: 'the guide',
      },
    });
    const echoed = (await ask({ jsonrpc: '2.0', id: 2, method: 'initialize', params: { protocolVersion: '2024-11-05' } })) as { result: { protocolVersion: string } };
    expect(echoed.result.protocolVersion).toBe('2024-11-05');
    const notText = (await ask({ jsonrpc: '2.0', id: 3, method: 'initialize', params: { protocolVersion: 5 } })) as { result: { protocolVersion: string } };
    expect(notText.result.protocolVersion).toBe('2025-06-18');
  });

  it('tools/list gives the served fields in order; tools/call passes arguments and the client context', async () => {
    const { ask } = server();
    const list = (await ask({ jsonrpc: '2.0', id: 1, method: 'tools/list' })) as { result: { tools: { name: string }[] } };
    expect(list.result.tools.map((t) => t.name)).toEqual(['varzo_browse_wiki', 'varzo_read_file']);
    expect(Object.keys(list.result.tools[0]!)).toEqual(['name', 'title', 'description', 'inputSchema', 'annotations']);
    await ask({ jsonrpc: '2.0', id: 2, method: 'initialize', params: { clientInfo: { name: 'claude-code' } } });
    const call = (await ask({ jsonrpc: '2.0', id: 3, method: 'tools/call', params: { name: 'varzo_browse_wiki', arguments: { category_path: 'A' } } }, { panel: true, window: 'win-1' })) as {
      result: { content: { text: string }[] };
    };
    expect(JSON.parse(call.result.content[0]!.text)).toEqual({
      args: { category_path: 'A' },
      ctx: { source: 'claude', agentLabel: 'Claude Code', conn: 1, panel: true, window: 'win-1' },
    });
    // arguments that are not an object arrive as an empty object
    const bare = (await ask({ jsonrpc: '2.0', id: 4, method: 'tools/call', params: { name: 'varzo_browse_wiki', arguments: [1] } })) as { result: { content: { text: string }[] } };
    expect(JSON.parse(bare.result.content[0]!.text).args).toEqual({});
  });

  it('a throwing tool answers a failed tool result, not a protocol error', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { ask } = server({
      tools: [
        tool('varzo_search_wiki', () => {
          throw new Error('disk gone');
        }),
      ],
    });
    expect(await ask({ jsonrpc: '2.0', id: 9, method: 'tools/call', params: { name: 'varzo_search_wiki' } })).toEqual({
      jsonrpc: '2.0',
      id: 9,
      result: { content: [{ type: 'text', text: 'varzo_search_wiki failed on this computer: disk gone' }], isError: true },
    });
    expect(error).toHaveBeenCalledWith('[mcp] tool failed', 'varzo_search_wiki', expect.any(Error));
    error.mockRestore();
  });

  it('when the wiki failed to load, wiki tools refuse and file tools still run', async () => {
    const { ask } = server({ wikiFailed: () => true });
    expect(await ask({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'varzo_browse_wiki' } })).toEqual({
      jsonrpc: '2.0',
      id: 1,
      result: { content: [{ type: 'text', text: WIKI_FAILED_TEXT }], structuredContent: { ready: false }, isError: true },
    });
    expect(await ask({ jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'varzo_read_file' } })).toEqual({
      jsonrpc: '2.0',
      id: 2,
      result: { content: [{ type: 'text', text: 'file' }] },
    });
  });

  it('records the chat of panel connections: the event chat for a named window, else the main panel chat', async () => {
    const { s } = server();
    const init = (conn: number, extra: object) => s.handle({ conn, line: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize' }), ...extra });
    await init(1, { panel: true, window: 'win-2', chat: 'chat-2' });
    await init(2, { panel: true });
    await init(3, { panel: true, window: 'win-3' });
    await init(4, {});
    expect([1, 2, 3, 4].map((c) => s.chatOf(c))).toEqual(['chat-2', 'chat-main', null, null]);
  });
});

describe('LocalToolServer order and waits', () => {
  it('answers one connection in request order while another connection passes it', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const { s, replies } = server({
      tools: [tool('varzo_browse_wiki', async () => (await gate, toolText('slow')))],
    });
    const line = (id: number, method: string, params: object = {}) => JSON.stringify({ jsonrpc: '2.0', id, method, params });
    const a1 = s.handle({ conn: 1, line: line(1, 'tools/call', { name: 'varzo_browse_wiki' }) });
    const a2 = s.handle({ conn: 1, line: line(2, 'ping') });
    await s.handle({ conn: 2, line: line(10, 'ping') });
    expect(replies.map((r) => [r.conn, (r.answer as { id: number }).id])).toEqual([[2, 10]]);
    release();
    await Promise.all([a1, a2]);
    expect(replies.map((r) => [r.conn, (r.answer as { id: number }).id])).toEqual([
      [2, 10],
      [1, 1],
      [1, 2],
    ]);
  });

  it('waits for the inbox before any answer; a tool call waits for the wiki at most 30 s', async () => {
    vi.useFakeTimers();
    try {
      let inbox!: () => void;
      const { s, replies } = server({ inboxLoaded: new Promise<void>((r) => (inbox = r)), wikiLoaded: () => new Promise(() => {}) });
      void s.handle({ conn: 1, line: '{"jsonrpc":"2.0","id":1,"method":"ping"}' });
      void s.handle({ conn: 2, line: '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"varzo_browse_wiki"}}' });
      await vi.advanceTimersByTimeAsync(1000);
      expect(replies).toEqual([]);
      inbox();
      await vi.advanceTimersByTimeAsync(0);
      expect(replies.map((r) => r.conn)).toEqual([1]);
      await vi.advanceTimersByTimeAsync(29_999);
      expect(replies.map((r) => r.conn)).toEqual([1]);
      await vi.advanceTimersByTimeAsync(1);
      expect(replies.map((r) => r.conn)).toEqual([1, 2]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a failed reply is logged and the connection goes on', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    let calls = 0;
    const { s: s2 } = server({
      reply: async () => {
        if (++calls === 1) throw new Error('closed');
      },
    });
    await s2.handle({ conn: 1, line: '{"jsonrpc":"2.0","id":1,"method":"ping"}' });
    await s2.handle({ conn: 1, line: '{"jsonrpc":"2.0","id":2,"method":"ping"}' });
    expect(calls).toBe(2);
    expect(warn).toHaveBeenCalledWith('[mcp] reply failed', expect.any(Error));
    warn.mockRestore();
  });
});

describe('client names', () => {
  it.each([
    ['claude-code', 'claude', 'Claude Code'],
    ['Anthropic Desktop', 'claude', 'Anthropic Desktop'],
    ['codex-mcp-client', 'chatgpt', 'Codex'],
    ['ChatGPT', 'chatgpt', 'ChatGPT'],
    ['my gpt tool', 'chatgpt', 'my gpt tool'],
    ['gptish', 'assistant', 'gptish'],
    ['opencode', 'assistant', 'OpenCode'],
    ['gemini-cli-mcp-client', 'assistant', 'Gemini CLI'],
    ['cursor-vscode', 'assistant', 'Cursor'],
    ['  ', 'assistant', 'AI Agent'],
    ['', 'assistant', 'AI Agent'],
  ])('%j → %s, %s', (name, source, label) => {
    expect([sourceOf(name), agentLabelOf(name)]).toEqual([source, label]);
  });
});
