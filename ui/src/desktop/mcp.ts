// The MCP tool server's side of the relay. `ready` opens the gate: requests queued for the page
// come in and later ones follow, either as "mcp-request" events or, when the main window's web
// process reads its connections itself, through the port it installs in this page. `reply`
// writes one answer line to the connection, through the port when the connection is one of its.
import { invoke } from './transport';

export type McpRequest = { conn: number; line: string; panel: boolean; window?: string; chat?: string };

type Port = {
  ready(handler: (conn: number, line: string, panel: boolean, window: string | null, chat: string | null) => void): void;
  reply(conn: number, line: string, done: (error: string | null) => void): boolean;
};

const PORT_GLOBAL = '__varzoMcpPort';
let port: Port | null = null;

function takePort(): Port | null {
  const scope = globalThis as Record<string, unknown>;
  const found = scope[PORT_GLOBAL] as Port | undefined;
  delete scope[PORT_GLOBAL];
  return found && typeof found.ready === 'function' && typeof found.reply === 'function' ? found : null;
}

export const mcp = {
  ready: async (onRequest?: (request: McpRequest) => void): Promise<null> => {
    const answer = await invoke<null | 'port'>('mcp_ready');
    if (answer !== 'port' || !onRequest) return null;
    port = takePort();
    port?.ready((conn, line, panel, window, chat) =>
      onRequest({ conn, line, panel, ...(window !== null ? { window } : {}), ...(chat !== null ? { chat } : {}) }),
    );
    return null;
  },
  reply: (conn: number, line: string): Promise<null> => {
    if (port) {
      let settle!: (error: string | null) => void;
      const written = new Promise<null>((resolve, reject) => {
        settle = (error) => (error === null ? resolve(null) : reject(error));
      });
      if (port.reply(conn, line, settle)) return written;
    }
    return invoke<null>('mcp_reply', { conn, line });
  },
};
