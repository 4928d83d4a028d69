/**
 * The agent panel's chats, kept in the shared database (table agent_chat) per workspace and
 * agent.
 */
import { parseJson, rowText, rowTextOrNull, type OpenDatabase, type SqlRow } from '../shared/sqlDatabase';

export interface AgentChatSummary {
  id: string;
  /** the custom title when the user gave one, else the title of the first message */
  title: string;
  named: boolean;
  provider: string;
  createdAt: string;
  updatedAt: string;
}

export interface AgentChat {
  sessionId: string | null;
  provider: string;
  items: unknown[];
}

export interface AgentChatInput {
  id: string;
  workspace: string;
  title: string;
  sessionId?: string | null;
  provider?: string | null;
  items: unknown[];
}

/** The agent of a chat stored without one. */
export const DEFAULT_PROVIDER = 'claude';

function summaryFromRow(r: SqlRow): AgentChatSummary {
  const custom = rowTextOrNull(r.custom_title);
  return {
    id: rowText(r.id),
    title: custom ?? rowText(r.title),
    named: custom !== null,
    provider: rowTextOrNull(r.provider) ?? DEFAULT_PROVIDER,
    createdAt: rowText(r.created_at),
    updatedAt: rowText(r.updated_at),
  };
}

function chatFromRow(r: SqlRow): AgentChat {
  const items = parseJson(r.items);
  return { sessionId: rowTextOrNull(r.session_id), provider: rowTextOrNull(r.provider) ?? DEFAULT_PROVIDER, items: Array.isArray(items) ? items : [] };
}

export class AgentChatStore {
  constructor(
    private readonly db: OpenDatabase,
    private readonly now: () => number = () => Date.now(),
  ) {}

  /** the workspace's chats of one agent, newest first; a chat without provider belongs to "claude" */
  async listAgentChats(workspace: string, provider = DEFAULT_PROVIDER): Promise<AgentChatSummary[]> {
    const rows = await (await this.db()).select(
      "SELECT id, title, custom_title, provider, created_at, updated_at FROM agent_chat WHERE workspace = $1 AND COALESCE(provider, 'claude') = $2 ORDER BY updated_at DESC, id DESC",
      [workspace, provider],
    );
    return rows.map(summaryFromRow);
  }
  async loadAgentChat(id: string): Promise<AgentChat | null> {
    const [row] = await (await this.db()).select('SELECT session_id, provider, items FROM agent_chat WHERE id = $1', [id]);
    return row ? chatFromRow(row) : null;
  }
  /** a new chat is created now; an existing one keeps its workspace, creation time and custom title */
  async putAgentChat(chat: AgentChatInput) {
    const t = new Date(this.now()).toISOString();
    await (await this.db()).execute(
      'INSERT INTO agent_chat (id, workspace, title, custom_title, session_id, provider, items, created_at, updated_at) VALUES ($1, $2, $3, NULL, $4, $5, $6, $7, $7) ON CONFLICT(id) DO UPDATE SET title = excluded.title, session_id = excluded.session_id, provider = excluded.provider, items = excluded.items, updated_at = excluded.updated_at',
      [chat.id, chat.workspace, chat.title, chat.sessionId ?? null, chat.provider ?? null, JSON.stringify(chat.items ?? []), t],
    );
  }
  async renameAgentChat(id: string, title: string) {
    const custom = title.trim();
    await (await this.db()).execute('UPDATE agent_chat SET custom_title = $2 WHERE id = $1', [id, custom === '' ? null : custom]);
  }
  async deleteAgentChat(id: string) {
    await (await this.db()).execute('DELETE FROM agent_chat WHERE id = $1', [id]);
  }
}
