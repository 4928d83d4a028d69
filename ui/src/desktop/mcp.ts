// The MCP tool server's side of the relay. `ready` opens the gate: requests held for the page
// come in as "mcp-request" events, and later ones follow. When the main window's web process
// reads its connections itself, `ready` hands the port it puts into this page the handler, and their
// requests enter through the same event entry as the program's events. `reply` writes one
// answer line, through the port when the connection is one of its.
import { invoke } from './transport';

type Port = {
  ready(handler: (conn: number, line: string, panel: boolean, window: string | null, chat: string | null) => void): void;
  reply(conn: number, line: string, done: (error: string | null) => void): boolean;
};

// The port stays where the web process put it (like the other native globals, a test may wrap
// its functions); it is looked up on every call.
const PORT_GLOBAL = '__varzoMcpPort';
let ported = false;

function portOf(): Port | null {
  const found = (globalThis as unknown as Record<string, unknown>)[PORT_GLOBAL] as Port | undefined;
  return found && typeof found.ready === 'function' && typeof found.reply === 'function' ? found : null;
}

export const mcp = {
  ready: async (): Promise<null> => {
    if ((await invoke<null | 'port'>('mcp_ready')) !== 'port') return null;
    const port = portOf();
    ported = port !== null;
    port?.ready((conn, line, panel, window, chat) =>
      globalThis.window.__varzo_event?.('mcp-request', {
        conn,
        line,
        panel,
        ...(window !== null ? { window } : {}),
        ...(chat !== null ? { chat } : {}),
      }),
    );
    return null;
  },
  reply: (conn: number, line: string): Promise<null> => {
    const port = ported ? portOf() : null;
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
