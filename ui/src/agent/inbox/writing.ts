// The writing side of the local agent inbox in the main window: new pending rows from the agent
// tools, and the rewriting of pending saves when a newer save takes their pages.
import type { AgentInbox, AgentInboxRows } from './agentInbox';
import { pageKey } from '../mcp/tools/wikiData';
import { normaliseCandidate } from '../../wiki/filing/reader';
import { envelopeType } from '../../wiki/filing/envelopes';

export type PendingSave = { id: string; payload: { nodes: unknown[] } & Record<string, unknown>; source: string; createdAt: string };

export type InboxWriterDeps = {
  inbox: AgentInbox;
  rows: AgentInboxRows;
  /** Has the wiki republish its local inbox and reload the inbox view. */
  republish(): Promise<void>;
  now?: () => number;
  random?: () => number;
  log?: Pick<Console, 'warn'>;
};

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** "local_agent_", the time in base 36 and six random base-36 characters. */
export function agentItemId(now: number, random: () => number = Math.random): string {
  let tail = '';
  for (let i = 0; i < 6; i++) tail += Math.floor(random() * 36).toString(36);
  return `local_agent_${now.toString(36)}${tail}`;
}

/** The key of a draft, or null for one without a title, forced new or naming a page id. */
export function draftKey(raw: unknown): string | null {
  if (!isObject(raw) || raw.force_new === true || (typeof raw.target_id === 'string' && raw.target_id !== '')) return null;
  const c = normaliseCandidate(raw);
  return c ? pageKey(c.title, c.category_path) : null;
}

const titled = (nodes: readonly unknown[]) => nodes.some((n) => normaliseCandidate(n) !== null);

export type InboxWriter = ReturnType<typeof createInboxWriter>;

export function createInboxWriter(deps: InboxWriterDeps) {
  const now = deps.now ?? Date.now;
  const log = deps.log ?? console;
  const pending = () => deps.inbox.rowsNow().filter((r) => r.status === 'pending');

  function pendingSaves(): PendingSave[] {
    const out: PendingSave[] = [];
    for (const r of pending()) {
      const p = r.payload;
      if (!isObject(p) || envelopeType(p) !== 'ingest' || !Array.isArray(p.nodes)) continue;
      out.push({ id: r.id, payload: p as PendingSave['payload'], source: r.source, createdAt: r.createdAt });
    }
    return out.reverse();
  }

  /** Applies `change` to the nodes of a pending save; a save left with no titled page is superseded. */
  async function rewritePendingSave(id: string, change: (nodes: unknown[]) => unknown[]): Promise<void> {
    const row = deps.inbox.rowsNow().find((r) => r.id === id);
    if (!row || row.status !== 'pending' || !isObject(row.payload) || !Array.isArray(row.payload.nodes)) return;
    const before = { payload: row.payload, status: row.status };
    const nodes = change([...row.payload.nodes]);
    const retire = !titled(nodes);
    const payload = { ...row.payload, nodes };
    if (retire) row.status = 'superseded';
    else row.payload = payload;
    try {
      const still = await deps.rows.retirePendingAgentInbox(id, retire ? null : payload);
      if (!still) row.status = 'superseded';
    } catch (error) {
      log.warn(retire ? '[agent inbox] status write failed' : '[agent inbox] payload write failed', error);
      row.payload = before.payload;
      row.status = before.status;
    }
  }

  /** Removes the pages of `keys` from every other pending save. */
  async function supersede(newId: string, keys: ReadonlySet<string>): Promise<void> {
    if (keys.size === 0) return;
    for (const save of pendingSaves()) {
      if (save.id === newId || !save.payload.nodes.some((n) => keys.has(draftKey(n) ?? ''))) continue;
      try {
        await rewritePendingSave(save.id, (nodes) => nodes.filter((n) => !keys.has(draftKey(n) ?? '')));
      } catch (error) {
        log.warn('[agent inbox] could not retire an older version', error);
      }
    }
  }

  /** Writes a new pending row, runs the follow-up with its id, and republishes the inbox. */
  async function queueAgentItem(payload: unknown, source: string, followUp?: (id: string) => Promise<void>): Promise<string> {
    const at = now();
    const row = { id: agentItemId(at, deps.random), source, createdAt: new Date(at).toISOString(), payload, status: 'pending' };
    await deps.rows.putAgentInbox(row);
    deps.inbox.adopt(row);
    if (followUp) await followUp(row.id).catch((error) => log.warn('[agent inbox] retire failed', error));
    await deps.republish().catch((error) => log.warn('[agent inbox] not republished', error));
    return row.id;
  }

  return {
    pendingPayloads: () => pending().map((r) => r.payload),
    pendingSaves,
    pendingIds: () => pending().map((r) => r.id),
    rewritePendingSave,
    supersede,
    queueAgentItem,
  };
}
