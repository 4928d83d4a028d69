// Coding agents: which window holds a chat, the bridge an agent starts to reach the tool
// server, and the input and stopping of runs.
import { invoke } from './transport';

/** How an agent starts the MCP bridge to this window: the command and its arguments. */
export type McpLaunch = { command: string; args: string[] };

export const agent = {
  /** The label of another window that holds the chat; null when none or the caller does. */
  chatHolder: (chat: string) => invoke<string | null>('agent_chat_holder', { chat }),
  /** Answers the label of another window holding it; else claims it for this window (no chat: drops this window's claims) and answers null. */
  claimChat: (chat?: string) => invoke<string | null>('agent_claim_chat', { chat }),
  mcpBridge: () => invoke<McpLaunch>('agent_mcp_bridge'),
  /** Waits until the login shell's search path is known; answers whether it was found. */
  pathSettled: () => invoke<boolean>('agent_path_settled'),
  write: (run: number, line: string) => invoke<null>('agent_write', { run, line }),
  stop: (run: number) => invoke<null>('agent_stop', { run }),
  stopAll: () => invoke<null>('agent_stop_all'),
};
