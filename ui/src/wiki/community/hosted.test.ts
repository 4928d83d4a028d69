// @vitest-environment node
// The community shelf over the real client and the account stand-in: two program homes, one
// publishing, the other importing through its hosted inbox.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useStandin } from '../testing/accountStandin';
import { createHome, type Home } from '../testing/syncHome';
import { page } from '../testing/syncFixtures';
import { DownloadTooLargeError } from './service';
import { hostedCommunity, readCapped } from './hosted';

vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

const box = useStandin();
const homes: Home[] = [];
afterEach(async () => {
  for (const h of homes.splice(0)) await h.dispose();
});

async function home(email: string): Promise<Home> {
  const h = await createHome(box.s, email, { community: true });
  homes.push(h);
  // What the account's sign-in gives the store.
  h.wiki.set({ session: { user: h.uid }, user: { id: h.uid, email }, kbScopeReady: true });
  return h;
}

const details = { title: 'Cell biology', description: 'Cells and membranes', language: 'English', tags: ['biology'], authorName: 'Alice A.' };

async function publisher(): Promise<Home> {
  const a = await home('alice@example.test');
  await a.writePage(page('n_0001', { title: 'Cell', categoryPath: 'Cells', bodyMd: 'A cell is the unit of life.' }));
  await a.writePage(page('n_0002', { title: 'Membrane', categoryPath: 'Cells', bodyMd: 'The membrane encloses the cell.' }));
  return a;
}

describe('the community shelf on the account service', () => {
  it('publishes a volume that another account imports from its inbox as its new active volume', async () => {
    const { admin } = box.s;
    const a = await publisher();
    box.s.state.table('profiles').find((r) => r.user_id === a.uid)!.display_name = 'Alice A.';
    expect(await a.wiki.communityAuthor()).toBe('Alice A.');

    const { slug } = await a.wiki.publishVolumeToCommunity('t_0001', details);
    const [vol] = admin.rows('volumes');
    expect(vol).toMatchObject({ owner_id: a.uid, slug, title: 'Cell biology', status: 'published', source_tree_id: 't_0001', author_name: 'Alice A.' });
    const [ver] = admin.rows('volume_versions');
    expect(ver).toMatchObject({ id: vol!.latest_version_id, volume_id: vol!.id, version_no: 1, node_count: 2 });
    const [file] = admin.objects(`${vol!.id}/`, 'volumes');
    expect(file).toMatchObject({ path: ver!.content_ref, contentType: 'application/json', cacheControl: 'max-age=3600' });
    expect(file!.path).toMatch(new RegExp(`^${vol!.id}/v1-[0-9a-f]{8}\\.json$`));
    expect((await a.repo.loadTrees()).find((t) => t.id === 't_0001')?.publishedVolumeId).toBe(vol!.id);

    const b = await home('bob@example.test');
    expect(await b.wiki.communityAuthor()).toBe('bob');
    await b.writePage(page('n_0001', { title: 'Bob own page', treeId: 't_0001' }));
    admin.addInboxItem(b.uid, { source: 'community', payload: { type: 'import', title: 'Cell biology', volumeId: vol!.id, versionId: ver!.id } });
    await b.wiki.loadInbox();
    const item = b.wiki.get().inboxItems.find((i) => (i.payload as { type?: string }).type === 'import');
    expect(item).toBeDefined();
    await b.wiki.importCommunityVolume(item!);

    const s = b.wiki.get();
    const imported = s.trees.find((t) => t.id === s.activeTreeId)!;
    expect(imported).toMatchObject({ name: 'Cell biology', status: 'active' });
    expect(imported.id).not.toBe('t_0001');
    const pages = (await b.repo.loadNodes()).filter((n) => n.treeId === imported.id);
    expect(pages.map((n) => n.title).sort()).toEqual(['Cell', 'Membrane']);
    expect([...(await b.repo.loadBodies(pages.map((n) => n.id))).values()].sort()).toEqual(['A cell is the unit of life.', 'The membrane encloses the cell.']);
    expect((await b.repo.loadTrees()).find((t) => t.id === 't_0001')?.status).toBe('archived');
    expect(admin.rows('ingest_inbox').find((r) => r.id === item!.id)?.status).toBe('merged');
    expect(admin.requests().filter((r) => r.op === 'rpc:record_volume_import').map((r) => [r.userId, r.status])).toEqual([[b.uid, 200]]);
    expect(b.wiki.get().inboxItems.some((i) => i.id === item!.id)).toBe(false);
  });

  it('republishes as a new version that only the owner may write, and unpublishes row and files', async () => {
    const { admin } = box.s;
    const a = await publisher();
    await a.wiki.publishVolumeToCommunity('t_0001', details);
    await a.writePage(page('n_0003', { title: 'Nucleus', categoryPath: 'Cells' }));
    await a.wiki.publishVolumeToCommunity('t_0001', { ...details, title: 'Cells, second edition' });
    const [vol] = admin.rows('volumes');
    const versions = admin.rows('volume_versions').sort((x, y) => Number(x.version_no) - Number(y.version_no));
    expect(versions.map((v) => [v.version_no, v.node_count])).toEqual([[1, 2], [2, 3]]);
    expect(vol).toMatchObject({ title: 'Cells, second edition', latest_version_id: versions[1]!.id });
    expect(admin.objects(`${vol!.id}/`, 'volumes')).toHaveLength(2);

    const bob = hostedCommunity((await home('bob@example.test')).client);
    expect(await bob.updateVolume(String(vol!.id), { title: 'taken' })).toBeNull();
    await expect(bob.upload(`${vol!.id}/v9-00000000.json`, '{}')).rejects.toThrow(/row-level security/);
    await expect(bob.insertVersion({ volume_id: String(vol!.id), version_no: 9, content_ref: 'x', outline: null, node_count: 0, size_bytes: 2, changelog: null })).rejects.toThrow(/row-level security/);
    await bob.deleteVolume(String(vol!.id));
    expect(admin.rows('volumes')).toHaveLength(1);
    expect(await bob.contentRef(String(versions[1]!.id))).toBe(versions[1]!.content_ref);

    await a.wiki.unpublishVolumeFromCommunity('t_0001');
    expect(admin.rows('volumes')).toEqual([]);
    expect(admin.objects(`${vol!.id}/`, 'volumes')).toEqual([]);
    expect((await a.repo.loadTrees()).find((t) => t.id === 't_0001')?.publishedVolumeId).toBeUndefined();
  });

  it('a device that pulls a volume whose community row is gone drops the stale id', async () => {
    const { admin, state } = box.s;
    const a = await publisher();
    await a.wiki.publishVolumeToCommunity('t_0001', details);
    await a.sync.sync();
    const other = await home('alice@example.test');
    await other.sync.sync();
    const published = admin.rows('volumes')[0]!.id;
    expect(other.wiki.get().trees.find((t) => t.id === 't_0001')?.publishedVolumeId).toBe(published);

    // The volume is deleted on the community site; the next pull repairs the record.
    state.rows.set('volumes', []);
    await a.writePage(page('n_0004', { title: 'Ribosome', categoryPath: 'Cells' }));
    await a.sync.sync();
    await other.sync.sync();
    expect(other.wiki.get().trees.find((t) => t.id === 't_0001')?.publishedVolumeId).toBeUndefined();
    expect((await other.repo.loadTrees()).find((t) => t.id === 't_0001')?.publishedVolumeId).toBeUndefined();
  });

  it('stops reading a download past its limit', async () => {
    const a = await publisher();
    await a.wiki.publishVolumeToCommunity('t_0001', details);
    const ref = box.s.admin.rows('volume_versions')[0]!.content_ref as string;
    const size = box.s.admin.objects(ref, 'volumes')[0]!.size;
    const shelf = hostedCommunity((await home('bob@example.test')).client);
    expect(JSON.parse(await shelf.download(ref, size)).nodes).toHaveLength(2);
    await expect(shelf.download(ref, size - 1)).rejects.toBeInstanceOf(DownloadTooLargeError);
  });

  it.each([
    ['a declared length over the limit', { 'content-length': '11' }, 'x'.repeat(11)],
    ['a stream without a length that grows past it', {}, 'x'.repeat(11)],
  ])('refuses %s', async (_n, headers, text) => {
    const stream = new ReadableStream<Uint8Array>({
      start(c) {
        for (const ch of text) c.enqueue(new TextEncoder().encode(ch));
        c.close();
      },
    });
    await expect(readCapped(new Response(stream, { headers }), 10)).rejects.toBeInstanceOf(DownloadTooLargeError);
    expect(await readCapped(new Response('é'.repeat(5)), 10)).toBe('ééééé');
  });
});
