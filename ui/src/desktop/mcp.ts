// The MCP tool server's side of the relay: `ready` has the queued agent requests sent as
// "mcp-request" events; `reply` writes one answer line to a bridge connection.
import { invoke } from './transport';

export const mcp = {
  ready: () => invoke<null>('mcp_ready'),
  reply: (conn: number, line: string) => invoke<null>('mcp_reply', { conn, line }),
};
