// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { HostedInboxFake } from '../testing/hostedInboxFake';
import { filingStore, page, volume } from './fixtures';
import { planSupersede } from './inbox';
import type { InboxItem } from './inboxCore';

const ingest = (title: string) => ({ nodes: [{ title, category_path: 'A', body_md: `All about ${title}.` }] });

function desktopSetting(value: string | null = null) {
  return { value, get() { return this.value; }, set(v: string | null) { this.value = v; } };
}

async function hostedStore(fake: HostedInboxFake, seed = {}) {
  const store = await filingStore(seed, { hosted: () => fake, userId: () => 'u1' });
  store.wiki.set({ session: { token: 't' }, user: { id: 'u1' }, kbScopeReady: true });
  return store;
}

afterEach(() => vi.useRealTimers());

describe('automatic import, local items', () => {
  it('turning review off leaves the three waiting items; a fourth created later is imported', async () => {
    const setting = desktopSetting();
    const { wiki, local } = await filingStore({}, { reviewSetting: setting });
    for (const [i, t] of ['One', 'Two', 'Three'].entries()) local.add({ id: `local_agent_${i}`, createdAt: `2026-06-0${i + 1}T00:00:00.000Z`, payload: ingest(t) });
    await wiki.loadInbox();
    await wiki.setReviewBeforeImport(false);
    expect(setting.value).not.toBeNull();
    await wiki.loadInbox();
    expect(wiki.get().nodes).toEqual([]);
    expect(wiki.get().inboxItems).toHaveLength(3);

    local.add({ id: 'local_agent_4', createdAt: '2027-01-01T00:00:00.000Z', payload: ingest('Four') });
    await wiki.loadInbox();
    expect(wiki.get().nodes.map((n) => n.title)).toEqual(['Four']);
    expect(local.status('local_agent_4')).toBe('merged');
    expect(wiki.get().autoImportedCount).toBe(1);
    expect(wiki.get().inboxItems.map((i) => i.id)).toEqual(['local_agent_0', 'local_agent_1', 'local_agent_2']);
  });

  it('never imports translations, nor items written while another volume was current', async () => {
    const trees = [
      volume('t_0001', { status: 'archived', archivedAt: '2026-06-05T00:00:00.000Z' }),
      volume('t_0002', { createdAt: '2026-06-05T00:00:00.000Z' }),
    ];
    const { wiki, local } = await filingStore({ trees, nodes: [page('n_0001_aaaa', 'Old', { treeId: 't_0002' })] }, { reviewSetting: desktopSetting('2026-06-01T00:00:00.000Z') });
    local.add({ id: 'local_agent_old', createdAt: '2026-06-04T00:00:00.000Z', payload: ingest('Stale') });
    local.add({ id: 'local_agent_tr', createdAt: '2026-06-20T00:00:00.000Z', payload: { type: 'translation', title: 'Old', lang: 'de', body_md: 'Alt' } });
    await wiki.loadInbox();
    expect(wiki.get().nodes.map((n) => n.title)).toEqual(['Old']);
    expect(wiki.get().translations).toEqual([]);
    expect(wiki.get().autoImportNotices).toEqual([expect.objectContaining({ id: 'local_agent_old', held: true, reason: 'volume' })]);
    expect(wiki.get().inboxItems.find((i) => i.id === 'local_agent_old')!.handledBefore).toBe(true);
    expect(local.status('local_agent_old')).toBe('pending');
  });
});

describe('hosted inbox', () => {
  it('two devices with review off: only the one whose claim changes the row imports it', async () => {
    const fake = new HostedInboxFake();
    fake.autoImportSince = '2026-06-01T00:00:00.000Z';
    fake.add({ id: 'h1', created_at: '2026-06-02T00:00:00.000Z', payload: ingest('Shared') });
    const a = await hostedStore(fake);
    const b = await hostedStore(fake);
    await Promise.all([a.wiki.loadInbox(), b.wiki.loadInbox()]);
    const imported = [a, b].map((s) => s.wiki.get().nodes.length);
    expect(imported.sort()).toEqual([0, 1]);
    expect(fake.row('h1')!.status).toBe('merged');
    expect(a.wiki.get().inboxItems).toEqual([]);
    expect(b.wiki.get().inboxItems).toEqual([]);
    expect(fake.calls.filter((c) => c.startsWith('claim'))).toEqual(['claim h1', 'claim h1']);
  });

  it('a claim older than five minutes is released: the item comes back handled-before and is not imported again', async () => {
    const fake = new HostedInboxFake();
    fake.autoImportSince = '2026-06-01T00:00:00.000Z';
    fake.add({ id: 'h2', created_at: '2026-06-02T00:00:00.000Z', payload: ingest('Stuck') });
    const { wiki, storage } = await hostedStore(fake);
    storage.setItem('varzo.autoImport.claims.u1', JSON.stringify({ h2: Date.parse('2026-06-10T11:50:00.000Z') }));
    await wiki.loadInbox();
    expect(wiki.get().inboxItems).toEqual([expect.objectContaining({ id: 'h2', handledBefore: true })]);
    expect(wiki.get().nodes).toEqual([]);
    expect(fake.calls).toContain('reopen h2');
    expect(JSON.parse(storage.getItem('varzo.reopenedInbox.v1.u1') ?? '{}')).toHaveProperty('h2');
    expect(storage.getItem('varzo.autoImport.claims.u1')).toBeNull();
  });

  it('an older changeset keeps only the fields a newer one does not set', async () => {
    const fake = new HostedInboxFake();
    const older = { type: 'changeset', ops: [{ kind: 'update_page', target: { title: 'P' }, summary: 'S1', body_md: 'B1' }] };
    fake.add({ id: 'old', created_at: '2026-06-02T00:00:00.000Z', payload: older });
    fake.add({ id: 'new', created_at: '2026-06-03T00:00:00.000Z', payload: { type: 'changeset', ops: [{ kind: 'update_page', target: { title: 'P' }, body_md: 'B2' }] } });
    const { wiki } = await hostedStore(fake, { nodes: [page('n_0001_pppp', 'P')] });
    await wiki.loadInbox();
    const narrowed = { type: 'changeset', ops: [{ kind: 'update_page', target: { title: 'P' }, summary: 'S1' }] };
    expect(fake.row('old')).toMatchObject({ payload: narrowed, original_payload: older, status: 'pending' });
    expect(wiki.get().inboxItems.map((i) => [i.id, i.payload])).toEqual([['new', fake.row('new')!.payload], ['old', narrowed]]);
  });

  it('a pull that takes longer than 20 s fails with inbox_pull_timeout and the local items stay listed', async () => {
    vi.useFakeTimers();
    const fake = new HostedInboxFake();
    fake.hold = new Promise(() => {});
    const { wiki, local } = await hostedStore(fake);
    local.add({ id: 'local_agent_k', payload: ingest('Local') });
    const pulled = wiki.loadInbox().then(() => 'ok', (e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(await pulled).toBe('inbox_pull_timeout');
    expect(wiki.get().inboxItems.map((i) => i.id)).toEqual(['local_agent_k']);
    expect(wiki.get().inboxUnreachable).toBe(true);
  });

  it('a held ingest row is narrowed again until the service shows the held payload', async () => {
    const fake = new HostedInboxFake();
    const full = { nodes: [{ title: 'Locked', category_path: 'A', body_md: 'x' }, { title: 'Free', category_path: 'A', body_md: 'y' }] };
    fake.add({ id: 'h3', created_at: '2026-06-02T00:00:00.000Z', payload: full });
    const { wiki, storage } = await hostedStore(fake, { nodes: [page('n_0001_lock', 'Locked', { locked: true })] });
    await wiki.loadInbox();
    wiki.beginInboxReview('h3');
    const r = await wiki.commitIngest(wiki.get().pendingReview!.candidates, null);
    expect(r.heldInInbox).toBe(true);
    expect((fake.row('h3')!.payload as typeof full).nodes.map((n) => n.title)).toEqual(['Locked']);
    await wiki.loadInbox();
    expect(storage.getItem('varzo.heldInbox.v1.u1')).toBeNull();
    expect(wiki.get().inboxItems.map((i: InboxItem) => i.id)).toEqual(['h3']);
  });
});

describe('planSupersede', () => {
  it('supersedes an older item left with nothing, by the newer one that took its field', () => {
    const pages = [page('n_1', 'P')];
    const items: InboxItem[] = [
      { id: 'a', source: 's', createdAt: '2026-01-01T00:00:00.000Z', payload: { type: 'changeset', ops: [{ kind: 'update_page', target: { title: 'P' }, body_md: 'x' }] } },
      { id: 'b', source: 's', createdAt: '2026-01-02T00:00:00.000Z', payload: { type: 'changeset', ops: [{ kind: 'update_page', target: { id: 'n_1' }, body_md: 'y', verified: false }] } },
      { id: 'c', source: 's', createdAt: '2026-01-03T00:00:00.000Z', payload: { type: 'changeset', ops: [{ kind: 'move', target: { title: 'P' } }] } },
    ];
    expect(planSupersede(items, pages, () => false)).toEqual({ superseded: [{ id: 'a', by: 'b' }], rewritten: [] });
    expect(planSupersede(items, pages, (id) => id === 'a')).toEqual({ superseded: [], rewritten: [] });
  });
});
