// The MCP server of the main window: each JSON-RPC line an agent sends through its bridge arrives
// as an "mcp-request" event and is answered with one `mcp_reply` line. Requests of one connection
// are answered in order; different connections interleave at their waits.

export type McpRequestEvent = { conn: number; line: string; panel?: boolean; window?: string | null; chat?: string | null };

export type ToolContext = { source: string; agentLabel: string; conn: number; panel: boolean; window?: string; chat?: string | null };

export type ToolContent = { type: 'text'; text: string } | { type: 'image'; data: string; mimeType: 'image/png' };
export type ToolResult = { content: ToolContent[]; structuredContent?: Record<string, unknown>; isError?: boolean };

export type ServedTool = {
  name: string;
  title: string;
  description: string;
  inputSchema: Record<string, unknown>;
  annotations: Record<string, boolean>;
  run(args: Record<string, unknown>, context: ToolContext): Promise<ToolResult> | ToolResult;
};

export type ToolServerDeps = {
  tools: readonly ServedTool[];
  reply(conn: number, line: string): Promise<unknown>;
  /** Settles when the agent inbox has been loaded (or its wait gave up). */
  inboxLoaded: Promise<unknown>;
  /** Settles when the wiki store has finished loading. */
  wikiLoaded(): Promise<unknown>;
  /** Whether the wiki store has loaded already (no wait, no timer). */
  wikiReady?(): boolean;
  wikiFailed(): boolean;
  /** The chat the main window's agent panel shows now. */
  mainChat(): string | null;
  instructions: string;
  setTimeout?: (fn: () => void, ms: number) => unknown;
};

export const PROTOCOL_VERSION = '2025-06-18';
export const SERVER_INFO = { name: 'varzo-local', title: 'Varzo (this computer)', version: '0.1.0' } as const;
const WIKI_WAIT_MS = 30_000;

export const WIKI_FAILED_TEXT =
  "Varzo on this computer could not open the user's wiki, so it cannot answer from it and nothing was read or saved. Do not treat any page as new and do not save now. Tell the user that Varzo could not load their wiki and that they should restart the Varzo app, then try again.";

/** Tools that work without the wiki: files, notes, drawings and office documents. */
const WITHOUT_WIKI = new Set([
  'varzo_read_file',
  'varzo_open_file',
  'varzo_propose_note_edit',
  'varzo_note_edit_status',
  'varzo_draw',
  'varzo_office_find',
  'varzo_office_propose',
  'varzo_office_review',
]);

/** The source written into inbox items for a client name. */
export function sourceOf(clientName: string): 'claude' | 'chatgpt' | 'assistant' {
  const name = clientName.toLowerCase();
  if (name.includes('claude') || name.includes('anthropic')) return 'claude';
  if (/openai|chatgpt|codex/.test(name) || /\bgpt\b/.test(name)) return 'chatgpt';
  return 'assistant';
}

const LABELS: [string, string][] = [
  ['claude', 'Claude Code'],
  ['codex', 'Codex'],
  ['opencode', 'OpenCode'],
  ['gemini', 'Gemini CLI'],
  ['cursor', 'Cursor'],
];

/** The agent's name shown to the user for a client name. */
export function agentLabelOf(clientName: string): string {
  const name = clientName.toLowerCase();
  for (const [part, label] of LABELS) if (name.includes(part)) return label;
  return clientName.trim() || 'AI Agent';
}

type Answer = { jsonrpc: '2.0'; id: unknown } & ({ result: unknown } | { error: { code: number; message: string } });

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function toolText(text: string, isError = false, structuredContent?: Record<string, unknown>): ToolResult {
  return { content: [{ type: 'text', text }], ...(structuredContent ? { structuredContent } : {}), ...(isError ? { isError: true } : {}) };
}

export type LocalToolServer = ReturnType<typeof createLocalToolServer>;

export function createLocalToolServer(deps: ToolServerDeps) {
  const clientNames = new Map<number, string>();
  const chats = new Map<number, string | null>();
  const queues = new Map<number, Promise<void>>();
  const later = deps.setTimeout ?? ((fn: () => void, ms: number) => setTimeout(fn, ms));
  const byName = new Map(deps.tools.map((tool) => [tool.name, tool]));

  const wikiOrTimeout = () =>
    deps.wikiReady?.() ? undefined : Promise.race([deps.wikiLoaded().catch(() => undefined), new Promise<void>((resolve) => later(resolve, WIKI_WAIT_MS))]);

  function contextOf(event: McpRequestEvent): ToolContext {
    const name = clientNames.get(event.conn) ?? '';
    return {
      source: sourceOf(name),
      agentLabel: agentLabelOf(name),
      conn: event.conn,
      panel: event.panel === true,
      ...(event.window ? { window: event.window } : {}),
      ...(chats.has(event.conn) ? { chat: chats.get(event.conn) ?? null } : {}),
    };
  }

  async function callTool(name: string, args: Record<string, unknown>, event: McpRequestEvent): Promise<ToolResult> {
    const tool = byName.get(name)!;
    if (!WITHOUT_WIKI.has(name) && deps.wikiFailed()) return toolText(WIKI_FAILED_TEXT, true, { ready: false });
    try {
      return await tool.run(args, contextOf(event));
    } catch (error) {
      console.error('[mcp] tool failed', name, error);
      return toolText(`${name} failed on this computer: ${errorText(error)}`, true);
    }
  }

  /** The answer to one parsed message, or null when it gets none. */
  async function dispatch(message: unknown, event: McpRequestEvent): Promise<Answer | null> {
    if (!isObject(message) || !('id' in message)) return null;
    const id = message.id ?? null;
    const ok = (result: unknown): Answer => ({ jsonrpc: '2.0', id, result });
    const fail = (code: number, text: string): Answer => ({ jsonrpc: '2.0', id, error: { code, message: text } });
    const params = isObject(message.params) ? message.params : {};
    switch (message.method) {
      case 'initialize': {
        const info = isObject(params.clientInfo) ? params.clientInfo : {};
        clientNames.set(event.conn, typeof info.name === 'string' ? info.name : '');
        if (event.panel === true) chats.set(event.conn, event.window ? (event.chat ?? null) : deps.mainChat());
        return ok({
          protocolVersion: typeof params.protocolVersion === 'string' ? params.protocolVersion : PROTOCOL_VERSION,
          capabilities: { tools: { listChanged: false } },
          serverInfo: { ...SERVER_INFO },
          instructions: deps.instructions,
        });
      }
      case 'ping':
        return ok({});
      case 'tools/list':
        return ok({
          tools: deps.tools.map(({ name, title, description, inputSchema, annotations }) => ({ name, title, description, inputSchema, annotations })),
        });
      case 'tools/call': {
        const name = typeof params.name === 'string' ? params.name : '';
        if (!byName.has(name)) return fail(-32602, `Unknown tool: ${name}`);
        return ok(await callTool(name, isObject(params.arguments) ? params.arguments : {}, event));
      }
      default:
        return fail(-32601, `Method not found: ${typeof message.method === 'string' ? message.method : ''}`);
    }
  }

  function send(conn: number, answer: unknown): Promise<void> {
    return deps.reply(conn, JSON.stringify(answer)).then(
      () => undefined,
      (error) => console.warn('[mcp] reply failed', error),
    );
  }

  return {
    /** Handles one "mcp-request"; settles when its answer (if any) has been sent. */
    handle(event: McpRequestEvent): Promise<void> {
      let message: unknown;
      try {
        message = JSON.parse(event.line);
      } catch {
        return send(event.conn, { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error' } });
      }
      const isCall = isObject(message) && message.method === 'tools/call';
      const previous = queues.get(event.conn) ?? Promise.resolve();
      const run = previous
        .then(() => deps.inboxLoaded.catch(() => undefined))
        .then(() => (isCall ? wikiOrTimeout() : undefined))
        .then(() => dispatch(message, event))
        .then((answer) => (answer ? send(event.conn, answer) : undefined))
        .catch((error) => console.error('[mcp] request failed', error));
      queues.set(event.conn, run);
      void run.then(() => {
        if (queues.get(event.conn) === run) queues.delete(event.conn);
      });
      return run;
    },

    /** The chat a panel connection belongs to, recorded at its "initialize". */
    chatOf(conn: number): string | null {
      return chats.get(conn) ?? null;
    },
  };
}
