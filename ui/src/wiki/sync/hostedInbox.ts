/**
 * The hosted account's inbox over the service client: the user's `ingest_inbox` rows and the
 * automatic-import time of the user's profile. Every write of a row's content or a claim holds only
 * while the row is still pending, so two devices never both take one row.
 */
import type { HostedInbox, HostedRow, ResolveStatus } from '../filing/inboxCore';
import { serviceError, ServiceError, type HostedClient } from './service';

const ROW_COLUMNS = 'id, source, payload, created_at, original_payload, consumed_at';

interface Answer<T> {
  data: T | null;
  error: unknown;
}

/** The query's rows, or the service's error with its message. */
async function rowsOf<T>(query: PromiseLike<Answer<T>>): Promise<T> {
  const { data, error } = await query;
  if (error) throw serviceError(error);
  return data as T;
}

export function createHostedInbox(client: HostedClient, now: () => string = () => new Date().toISOString()): HostedInbox {
  const user = async (): Promise<string> => {
    const id = await client.currentUserId();
    if (!id) throw new ServiceError('inbox_session_unavailable', null, null);
    return id;
  };
  const rows = () => client.from('ingest_inbox');
  const withSignal = <Q extends { abortSignal(s: AbortSignal): Q }>(q: Q, signal?: AbortSignal): Q => (signal ? q.abortSignal(signal) : q);

  /** Changes the row where it is still pending; answers whether one changed. */
  async function whilePending(id: string, change: Record<string, unknown>, signal?: AbortSignal): Promise<boolean> {
    const changed = await rowsOf<{ id: string }[]>(withSignal(rows().update(change).eq('id', id).eq('status', 'pending').select('id'), signal));
    return (changed ?? []).length > 0;
  }

  return {
    async listPendingRows(signal) {
      const uid = await user();
      const q = rows().select(ROW_COLUMNS).eq('user_id', uid).eq('status', 'pending').order('created_at', { ascending: false });
      return (await rowsOf<HostedRow[]>(withSignal(q, signal))) ?? [];
    },
    async resolveRow(id: string, status: ResolveStatus, signal) {
      await rowsOf(withSignal(rows().update({ status, consumed_at: now() }).eq('id', id), signal));
    },
    async reopenRow(id, signal) {
      await rowsOf(withSignal(rows().update({ status: 'pending', consumed_at: now() }).eq('id', id), signal));
    },
    async rewriteRow(id, payload, original, signal) {
      await whilePending(id, { payload, ...(original !== undefined ? { original_payload: original } : {}) }, signal);
    },
    async supersedeRow(id, by, signal) {
      await whilePending(id, { status: 'superseded', superseded_by: by, consumed_at: now() }, signal);
    },
    claimRow(id, signal) {
      return whilePending(id, { status: 'merged', consumed_at: now() }, signal);
    },
    async readAutoImportSince(signal) {
      const uid = await user();
      const found = await rowsOf<{ inbox_auto_import_since: string | null }[]>(
        withSignal(client.from('profiles').select('inbox_auto_import_since').eq('user_id', uid).limit(1), signal),
      );
      return found?.[0]?.inbox_auto_import_since ?? null;
    },
    async writeAutoImportSince(value, signal) {
      const uid = await user();
      const changed = await rowsOf<{ user_id: string }[]>(
        withSignal(client.from('profiles').update({ inbox_auto_import_since: value }).eq('user_id', uid).select('user_id'), signal),
      );
      if ((changed ?? []).length === 0) throw new ServiceError('profile_not_updated', null, null);
    },
  };
}
