// The local agent inbox over the `agent_inbox` table: the pending rows as inbox items, and the
// status and payload writes of the wiki's inbox, queued per row.
import type { InboxItem, LocalInbox, ResolveStatus } from '../../wiki/filing/inboxCore';

/** The repository's operations on `agent_inbox`. */
export interface AgentInboxRows {
  loadAgentInbox(): Promise<{ id: string; source: string; createdAt: string; payload: unknown; status?: string }[]>;
  putAgentInbox(row: { id: string; source: string; createdAt: string; payload: unknown; status?: string }): Promise<void>;
  retirePendingAgentInbox(id: string, payload: unknown | null): Promise<boolean>;
  pruneAgentInbox(before: string): Promise<number>;
  setAgentInboxStatus(id: string, status: string, reopened?: boolean): Promise<void>;
}

export const PRUNE_AFTER_MS = 720 * 3_600_000;
/** Session storage keeps the reopened ids over a reload of the window, not over a restart. */
export const HANDLED_KEY = 'varzo.agentInbox.handledBefore';

type SessionStore = Pick<Storage, 'getItem' | 'setItem'>;

function readHandled(store: SessionStore | null): Set<string> {
  try {
    const v: unknown = JSON.parse(store?.getItem(HANDLED_KEY) ?? '[]');
    return new Set(Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
  } catch {
    return new Set();
  }
}

export class AgentInbox implements LocalInbox {
  private listed = new Map<string, InboxItem & { status: string }>();
  private queues = new Map<string, Promise<void>>();
  /** Rows reopened since the program started. */
  readonly handledBefore: Set<string>;
  loaded = false;

  constructor(
    private readonly rows: AgentInboxRows,
    private readonly log: Pick<Console, 'warn'> = console,
    private readonly now: () => number = Date.now,
    private readonly session: SessionStore | null = null,
  ) {
    this.handledBefore = readHandled(session);
  }

  /** Marks a row handled before (reopened here or in another window). */
  markHandled(id: string): void {
    this.handledBefore.add(id);
    try {
      this.session?.setItem(HANDLED_KEY, JSON.stringify([...this.handledBefore]));
    } catch {
      // kept for this page only
    }
  }

  private queue(id: string, job: () => Promise<void>, failure: string): Promise<void> {
    const next = (this.queues.get(id) ?? Promise.resolve()).then(job).catch((e) => this.log.warn(failure, e));
    this.queues.set(id, next);
    return next;
  }

  /** The rows of the last load and later writes, oldest first, with their status. */
  rowsNow(): readonly (InboxItem & { status: string })[] {
    return [...this.listed.values()];
  }

  /** Adds a row written here to the list. */
  adopt(row: InboxItem & { status: string }): void {
    this.listed.set(row.id, row);
  }

  /** Pending rows, oldest first. */
  async items(): Promise<InboxItem[]> {
    const rows = await this.rows.loadAgentInbox();
    this.loaded = true;
    this.listed = new Map();
    const out: InboxItem[] = [];
    for (const r of rows) {
      if ((r.status ?? 'pending') !== 'pending') continue;
      const item: InboxItem = { id: r.id, source: r.source, createdAt: r.createdAt, payload: r.payload, ...(this.handledBefore.has(r.id) ? { handledBefore: true } : {}) };
      this.listed.set(r.id, { ...item, status: 'pending' });
      out.push(item);
    }
    return out;
  }

  resolve(id: string, status: ResolveStatus): Promise<void> {
    const row = this.listed.get(id);
    if (row) row.status = status;
    return this.queue(id, () => this.rows.setAgentInboxStatus(id, status), '[agent inbox] status write failed');
  }

  reopen(id: string): Promise<void> {
    this.markHandled(id);
    const row = this.listed.get(id);
    if (row) row.status = 'pending';
    return this.queue(id, () => this.rows.setAgentInboxStatus(id, 'pending', true), '[agent inbox] status write failed');
  }

  rewrite(id: string, payload: unknown): Promise<void> {
    const row = this.listed.get(id);
    if (row) row.payload = payload;
    return this.queue(id, async () => {
      if (row) await this.rows.putAgentInbox({ id, source: row.source, createdAt: row.createdAt, payload, status: row.status });
      else await this.rows.retirePendingAgentInbox(id, payload);
    }, '[agent inbox] payload write failed');
  }

  /** Removes finished rows older than 720 hours that no undo record names. */
  prune(): Promise<number> {
    return this.rows.pruneAgentInbox(new Date(this.now() - PRUNE_AFTER_MS).toISOString());
  }
}
