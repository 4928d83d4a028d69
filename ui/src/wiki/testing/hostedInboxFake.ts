// An in-memory hosted inbox: rows of `ingest_inbox` and one profile, shared by several stores the
// way the service is shared by several devices. Writes honour "where still pending".
import type { HostedInbox, HostedRow, ResolveStatus } from '../filing/inboxCore';

export interface FakeRow extends HostedRow {
  status: 'pending' | 'merged' | 'discarded' | 'superseded';
  superseded_by?: string;
}

export class HostedInboxFake implements HostedInbox {
  rows: FakeRow[] = [];
  autoImportSince: string | null = null;
  /** When set, `listPendingRows` waits for it. */
  hold: Promise<void> | null = null;
  calls: string[] = [];

  add(row: Omit<FakeRow, 'status' | 'source'> & Partial<FakeRow>): FakeRow {
    const full: FakeRow = { source: 'chatgpt', status: 'pending', ...row };
    this.rows.push(full);
    return full;
  }
  row(id: string) {
    return this.rows.find((r) => r.id === id);
  }
  private now() {
    return new Date().toISOString();
  }
  private pending(id: string) {
    const r = this.row(id);
    return r && r.status === 'pending' ? r : undefined;
  }

  async listPendingRows(signal?: AbortSignal): Promise<HostedRow[]> {
    this.calls.push('list');
    if (this.hold) await this.hold;
    signal?.throwIfAborted();
    return this.rows
      .filter((r) => r.status === 'pending')
      .sort((a, b) => (a.created_at < b.created_at ? 1 : -1))
      .map(({ status: _s, superseded_by: _b, ...r }) => structuredClone(r));
  }
  async resolveRow(id: string, status: ResolveStatus) {
    this.calls.push(`resolve ${id} ${status}`);
    const r = this.row(id);
    if (r) Object.assign(r, { status, consumed_at: this.now() });
  }
  async reopenRow(id: string) {
    this.calls.push(`reopen ${id}`);
    const r = this.row(id);
    if (r) Object.assign(r, { status: 'pending', consumed_at: this.now() });
  }
  async rewriteRow(id: string, payload: unknown, original?: unknown) {
    this.calls.push(`rewrite ${id}`);
    const r = this.pending(id);
    if (!r) return;
    r.payload = structuredClone(payload);
    if (original !== undefined) r.original_payload = structuredClone(original);
  }
  async supersedeRow(id: string, by: string) {
    this.calls.push(`supersede ${id} ${by}`);
    const r = this.pending(id);
    if (r) Object.assign(r, { status: 'superseded', superseded_by: by, consumed_at: this.now() });
  }
  async claimRow(id: string): Promise<boolean> {
    this.calls.push(`claim ${id}`);
    const r = this.pending(id);
    if (!r) return false;
    Object.assign(r, { status: 'merged', consumed_at: this.now() });
    return true;
  }
  async readAutoImportSince() {
    return this.autoImportSince;
  }
  async writeAutoImportSince(value: string | null) {
    this.autoImportSince = value;
  }
}
