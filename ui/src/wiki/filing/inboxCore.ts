// The inbox's shared pieces: items, the local and hosted inboxes behind their ports, the ledgers
// in local storage that make hosted rows converge, and the routing of resolve, rewrite and reopen.
import { readKey, removeKey, writeKey, type KeyValueStorage } from '../memory/storage';
import { STARTER_ITEM_ID } from './envelopes';

export interface InboxItem {
  id: string;
  source: string;
  createdAt: string;
  payload: unknown;
  /** The payload as first received, when the row was narrowed since. */
  originalPayload?: unknown;
  handledBefore?: boolean;
}

export type ResolveStatus = 'merged' | 'discarded';

/** The local agent inbox over the `agent_inbox` table. */
export interface LocalInbox {
  /** Pending rows, oldest first; reopened ones marked handled-before. */
  items(): Promise<InboxItem[]>;
  resolve(id: string, status: ResolveStatus): void | Promise<void>;
  reopen(id: string): void | Promise<void>;
  rewrite(id: string, payload: unknown): void | Promise<void>;
}

export interface HostedRow {
  id: string;
  source: string;
  payload: unknown;
  created_at: string;
  original_payload?: unknown;
  consumed_at?: string | null;
}

/** The hosted account's inbox; every operation honours its abort signal. */
export interface HostedInbox {
  listPendingRows(signal?: AbortSignal): Promise<HostedRow[]>;
  resolveRow(id: string, status: ResolveStatus, signal?: AbortSignal): Promise<void>;
  reopenRow(id: string, signal?: AbortSignal): Promise<void>;
  /** Only where the row is still pending. */
  rewriteRow(id: string, payload: unknown, original?: unknown, signal?: AbortSignal): Promise<void>;
  /** Only where the row is still pending. */
  supersedeRow(id: string, by: string, signal?: AbortSignal): Promise<void>;
  /** Only where the row is still pending; true when a row changed. */
  claimRow(id: string, signal?: AbortSignal): Promise<boolean>;
  readAutoImportSince(signal?: AbortSignal): Promise<string | null>;
  writeAutoImportSince(value: string | null, signal?: AbortSignal): Promise<void>;
}

export const isLocalId = (id: string) => id.startsWith('local_');
export const isStarter = (id: string) => id === STARTER_ITEM_ID;

export const STARTER_KEY = 'varzo.starterInbox';
export const LEDGER_KEYS = {
  consumed: 'varzo.consumedOps.v1',
  resolveIntent: 'varzo.inboxResolveIntent.v1',
  reopened: 'varzo.reopenedInbox.v1',
  held: 'varzo.heldInbox.v1',
  claims: 'varzo.autoImport.claims',
  snoozed: 'varzo.snoozedChanges.v1',
  touched: 'varzo.touchedChanges.v1',
} as const;
export type LedgerName = keyof typeof LEDGER_KEYS;

export interface LedgerValues {
  consumed: Record<string, string[]>;
  resolveIntent: Record<string, ResolveStatus[]>;
  reopened: Record<string, InboxItem>;
  held: Record<string, unknown>;
  claims: Record<string, number>;
  snoozed: Record<string, string[]>;
  /** item id to the pages edited here since the item arrived */
  touched: Record<string, string[]>;
}

/** The ledgers of one account (the key suffix is the signed-in user's id). A failed read is empty. */
export class Ledgers {
  constructor(private readonly storage: KeyValueStorage | null, private user: () => string | null = () => null) {}

  key(name: LedgerName): string {
    const u = this.user();
    return u ? `${LEDGER_KEYS[name]}.${u}` : LEDGER_KEYS[name];
  }

  read<N extends LedgerName>(name: N): LedgerValues[N] {
    try {
      const v: unknown = JSON.parse(readKey(this.storage, this.key(name)) ?? '{}');
      return (typeof v === 'object' && v !== null && !Array.isArray(v) ? v : {}) as LedgerValues[N];
    } catch {
      return {} as LedgerValues[N];
    }
  }

  write<N extends LedgerName>(name: N, value: LedgerValues[N]): void {
    if (Object.keys(value).length === 0) removeKey(this.storage, this.key(name));
    else writeKey(this.storage, this.key(name), JSON.stringify(value));
  }

  update<N extends LedgerName>(name: N, change: (v: LedgerValues[N]) => void): void {
    const v = this.read(name);
    change(v);
    this.write(name, v);
  }

  drop(name: LedgerName, id: string): void {
    this.update(name, (v) => {
      delete (v as Record<string, unknown>)[id];
    });
  }

  /** Keeps only the entries whose id is in `ids`. */
  prune(name: LedgerName, ids: ReadonlySet<string>): void {
    this.update(name, (v) => {
      for (const k of Object.keys(v)) if (!ids.has(k)) delete (v as Record<string, unknown>)[k];
    });
  }

  starter(): string | null {
    return readKey(this.storage, STARTER_KEY);
  }
  setStarter(value: string | null): void {
    if (value === null) removeKey(this.storage, STARTER_KEY);
    else writeKey(this.storage, STARTER_KEY, value);
  }
}

/** Canonical JSON: object keys sorted, absent values left out. */
export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return '[' + value.map((v) => (v === undefined ? 'null' : canonicalJson(v))).join(',') + ']';
  if (value && typeof value === 'object') {
    const o = value as Record<string, unknown>;
    return '{' + Object.keys(o).filter((k) => o[k] !== undefined).sort().map((k) => JSON.stringify(k) + ':' + canonicalJson(o[k])).join(',') + '}';
  }
  return JSON.stringify(value) ?? 'null';
}

export const opKey = (op: unknown): string => JSON.stringify(op);
