// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { signedIn, clientOf, useStandin } from '../testing/accountStandin';
import { filingStore, page } from '../filing/fixtures';
import { createHostedInbox } from './hostedInbox';

vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

const box = useStandin();
const ingest = (title: string) => ({ nodes: [{ title, category_path: 'A', body_md: `All about ${title}.` }] });
const T = (day: number) => `2026-06-${String(day).padStart(2, '0')}T00:00:00.000Z`;

/** One device: its own client of the account and its own wiki. */
async function device(email: string, seed = {}) {
  const client = clientOf(box.s);
  await client.signInWithPassword(email, 'correct horse');
  const uid = (await client.currentUserId())!;
  const inbox = createHostedInbox(client);
  const store = await filingStore(seed, { hosted: () => inbox, userId: () => uid });
  store.wiki.set({ session: { user: uid }, user: { id: uid }, kbScopeReady: true });
  return { ...store, inbox, uid };
}

describe('the hosted inbox on the stand-in', () => {
  it('lists the own pending rows newest first, and changes rows only where the operation allows', async () => {
    const { client, uid } = await signedIn(box.s, 'a@example.test');
    const other = await signedIn(box.s, 'b@example.test');
    const add = (id: string, day: number, extra = {}) => box.s.admin.addInboxItem(uid, { id, created_at: T(day), payload: ingest(id), ...extra });
    add('old', 1);
    add('seen', 2, { consumed_at: T(3) });
    add('new', 4);
    add('done', 5, { status: 'merged' });
    box.s.admin.addInboxItem(other.uid, { id: 'theirs', created_at: T(6) });
    const inbox = createHostedInbox(client, () => '2026-07-01T00:00:00.000Z');

    const listed = await inbox.listPendingRows();
    expect(listed.map((r) => [r.id, r.consumed_at])).toEqual([['new', null], ['seen', T(3)], ['old', null]]);
    expect(Object.keys(listed[0]!).sort()).toEqual(['consumed_at', 'created_at', 'id', 'original_payload', 'payload', 'source']);

    const row = (id: string) => box.s.admin.rows('ingest_inbox').find((r) => r.id === id)!;
    // Content writes and claims hold only while the row is pending.
    await inbox.rewriteRow('done', { type: 'changeset', ops: [] }, { first: true });
    expect(row('done').payload).toEqual(ingest('done'));
    await inbox.rewriteRow('old', { narrowed: true }, { first: true });
    expect(row('old')).toMatchObject({ payload: { narrowed: true }, original_payload: { first: true } });
    await inbox.rewriteRow('old', { again: true });
    expect(row('old')).toMatchObject({ payload: { again: true }, original_payload: { first: true } });
    await inbox.supersedeRow('done', 'new');
    expect(row('done')).toMatchObject({ status: 'merged', superseded_by: null });
    await inbox.supersedeRow('seen', 'new');
    expect(row('seen')).toMatchObject({ status: 'superseded', superseded_by: 'new', consumed_at: '2026-07-01T00:00:00.000Z' });
    expect(await inbox.claimRow('new')).toBe(true);
    expect(await inbox.claimRow('new')).toBe(false);
    expect(row('new')).toMatchObject({ status: 'merged', consumed_at: '2026-07-01T00:00:00.000Z' });
    // Resolve and reopen write whatever the status.
    await inbox.reopenRow('new');
    expect(row('new')).toMatchObject({ status: 'pending', consumed_at: '2026-07-01T00:00:00.000Z' });
    await inbox.resolveRow('new', 'discarded');
    expect(row('new').status).toBe('discarded');
    // Another user's row is out of reach.
    expect(await inbox.claimRow('theirs')).toBe(false);
    await inbox.resolveRow('theirs', 'merged');
    expect(row('theirs')).toMatchObject({ status: 'pending', consumed_at: null });
  });

  it('reads and writes the automatic-import time of the profile, and fails when no profile row changed', async () => {
    const { client, uid } = await signedIn(box.s, 'a@example.test');
    const inbox = createHostedInbox(client);
    expect(await inbox.readAutoImportSince()).toBeNull();
    await inbox.writeAutoImportSince(T(9));
    expect(await inbox.readAutoImportSince()).toBe(T(9));
    await inbox.writeAutoImportSince(null);
    expect(await inbox.readAutoImportSince()).toBeNull();
    box.s.state.rows.set('profiles', box.s.state.table('profiles').filter((r) => r.user_id !== uid));
    await expect(inbox.writeAutoImportSince(T(9))).rejects.toThrow('profile_not_updated');
  });

  it('passes on the service error and honours the abort signal', async () => {
    const { client } = await signedIn(box.s, 'a@example.test');
    const inbox = createHostedInbox(client);
    box.s.admin.fault({ op: 'rest.update:ingest_inbox', kind: 'code', code: '57014' });
    await expect(inbox.claimRow('x')).rejects.toMatchObject({ name: 'ServiceError', code: '57014' });
    const ctrl = new AbortController();
    ctrl.abort();
    await expect(inbox.listPendingRows(ctrl.signal)).rejects.toThrow(/abort/i);
    await client.signOut();
    await expect(inbox.listPendingRows()).rejects.toThrow('inbox_session_unavailable');
  });
});

describe('two devices of one account on the stand-in', () => {
  it('with review off, only the device whose claim changes the row imports it; the other drops it', async () => {
    const { uid } = await signedIn(box.s, 'a@example.test');
    box.s.state.table('profiles').find((r) => r.user_id === uid)!.inbox_auto_import_since = T(1);
    box.s.admin.addInboxItem(uid, { id: 'shared', created_at: T(2), payload: ingest('Shared') });
    const a = await device('a@example.test');
    const b = await device('a@example.test');
    await Promise.all([a.wiki.loadInbox(), b.wiki.loadInbox()]);
    expect([a, b].map((d) => d.wiki.get().nodes.map((n) => n.title)).sort()).toEqual([[], ['Shared']]);
    expect(box.s.admin.rows('ingest_inbox')[0]).toMatchObject({ status: 'merged' });
    expect(box.s.admin.requests().filter((r) => r.op === 'rest.update:ingest_inbox')).toHaveLength(2);
    for (const d of [a, b]) {
      expect(d.wiki.get().inboxItems).toEqual([]);
      expect(d.storage.getItem(`varzo.autoImport.claims.${uid}`)).toBeNull();
    }
  });

  it('releases a claim left for five minutes: the row is pending again and comes back handled-before', async () => {
    const { uid } = await signedIn(box.s, 'a@example.test');
    box.s.state.table('profiles').find((r) => r.user_id === uid)!.inbox_auto_import_since = T(1);
    // The device that claimed it closed before importing.
    box.s.admin.addInboxItem(uid, { id: 'stuck', created_at: T(2), payload: ingest('Stuck'), status: 'merged', consumed_at: T(3) });
    const d = await device('a@example.test');
    d.storage.setItem(`varzo.autoImport.claims.${uid}`, JSON.stringify({ stuck: Date.parse('2026-06-10T11:50:00.000Z') }));
    await d.wiki.loadInbox();
    expect(box.s.admin.rows('ingest_inbox')[0]).toMatchObject({ status: 'pending' });
    expect(d.wiki.get().nodes).toEqual([]);
    expect(d.storage.getItem(`varzo.autoImport.claims.${uid}`)).toBeNull();
    // The next pull lists the row itself, handled before, and leaves it waiting.
    await d.wiki.loadInbox();
    expect(d.wiki.get().inboxItems).toEqual([expect.objectContaining({ id: 'stuck', handledBefore: true })]);
    expect(d.storage.getItem(`varzo.reopenedInbox.v1.${uid}`)).toBeNull();
    expect(d.wiki.get().nodes).toEqual([]);
  });

  it('supersedes an older changeset on the service and narrows one that keeps a field; the other device sees it so', async () => {
    const { uid } = await signedIn(box.s, 'a@example.test');
    const upd = (fields: object) => ({ type: 'changeset', ops: [{ kind: 'update_page', target: { title: 'P' }, ...fields }] });
    box.s.admin.addInboxItem(uid, { id: 'oldest', created_at: T(1), payload: upd({ body_md: 'B0' }) });
    box.s.admin.addInboxItem(uid, { id: 'older', created_at: T(2), payload: upd({ summary: 'S1', body_md: 'B1' }) });
    box.s.admin.addInboxItem(uid, { id: 'newest', created_at: T(3), payload: upd({ body_md: 'B2' }) });
    const seed = { nodes: [page('n_0001_pppp', 'P')] };
    const a = await device('a@example.test', seed);
    await a.wiki.loadInbox();
    const rows = Object.fromEntries(box.s.admin.rows('ingest_inbox').map((r) => [r.id, r]));
    expect(rows.oldest).toMatchObject({ status: 'superseded', superseded_by: 'newest' });
    expect(rows.older).toMatchObject({ status: 'pending', payload: upd({ summary: 'S1' }), original_payload: upd({ summary: 'S1', body_md: 'B1' }) });
    expect(a.wiki.get().inboxItems.map((i) => i.id)).toEqual(['newest', 'older']);

    const b = await device('a@example.test', seed);
    await b.wiki.loadInbox();
    expect(b.wiki.get().inboxItems.map((i) => [i.id, i.payload, i.originalPayload])).toEqual([
      ['newest', upd({ body_md: 'B2' }), undefined],
      ['older', upd({ summary: 'S1' }), upd({ summary: 'S1', body_md: 'B1' })],
    ]);
  });
});
