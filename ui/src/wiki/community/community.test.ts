// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createWiki } from '../store';
import { MemoryRepository, type MemorySeed } from '../repository/memoryRepository';
import { memoryStorage } from '../memory/storage';
import { page, volume } from '../filing/fixtures';
import { FakeCommunity } from '../testing/communityFake';
import { publishVolume } from './publish';
import { utf8Length } from '../../shared/utf8';
import { publishSizeLimit, stripChatbotFootnotes, VolumeTooLargeError, type VolumeSnapshot } from './snapshot';
import { chapterSummaries, draftVolumeOverview, guessDiscipline, overviewLanguage } from './overview';

let uuids = 0;
const uuid = () => `${String(++uuids).padStart(8, '0')}-aaaa-bbbb-cccc-dddddddddddd`;

async function communityStore(seed: MemorySeed = {}, fake: FakeCommunity | null = new FakeCommunity()) {
  const repo = new MemoryRepository({ trees: [volume('t_0001')], ...seed });
  const logs: string[] = [];
  const wiki = createWiki({ repository: repo, storage: memoryStorage(), now: () => Date.parse('2026-12-10T00:00:00.000Z'), log: { error: (m) => logs.push(m), warn: (m) => logs.push(m) } });
  wiki.configureCommunity({ community: () => fake, uuid });
  await wiki.hydrate();
  return { wiki, repo, fake: fake!, logs };
}

const snapshot = (over: Partial<VolumeSnapshot> = {}): VolumeSnapshot => ({
  schema: 1, title: 'Biology notes', description: '', language: 'English', tags: [], categories: [{ path: 'Cells' }],
  nodes: [{ title: 'Cell', categoryPath: 'Cells', summary: 's', bodyMd: 'b', order: 0, links: [], tags: [], quizzes: [] }], ...over,
});

describe('stripChatbotFootnotes', () => {
  it.each([
    ['a link to a chatbot host', 'Text[^1].\n\n[^1]: [chat](https://chatgpt.com/share/abc)', 'Text.\n'],
    ['a subdomain of a host, without a link', 'A[^x] b\n[^x]: see www.claude.ai/chat/1', 'A b'],
    ['another host stays', 'A[^1]\n[^1]: [paper](https://example.org/x)', 'A[^1]\n[^1]: [paper](https://example.org/x)'],
    ['a look-alike host stays', 'A[^1]\n[^1]: https://notpoe.com/a', 'A[^1]\n[^1]: https://notpoe.com/a'],
    ['the link target decides, not its text', 'A[^1]\n[^1]: [claude.ai](https://example.org)', 'A[^1]\n[^1]: [claude.ai](https://example.org)'],
  ])('%s', (_n, body, out) => expect(stripChatbotFootnotes(body)).toBe(out));
});

describe('publishVolume on the fake service', () => {
  it('publishes a snapshot of exactly the limit and refuses one byte more before anything is sent', async () => {
    const base = utf8Length(JSON.stringify(snapshot()));
    const exact = snapshot({ description: 'x'.repeat(publishSizeLimit - base) });
    expect(utf8Length(JSON.stringify(exact))).toBe(publishSizeLimit);
    const fake = new FakeCommunity();
    await expect(publishVolume(fake, 'user-1', exact, { authorName: null, uuid })).resolves.toMatchObject({ slug: expect.stringMatching(/^biology-notes-\d{8}$/) });
    const over = new FakeCommunity();
    await expect(publishVolume(over, 'user-1', snapshot({ description: 'x'.repeat(publishSizeLimit - base + 1) }), { authorName: null, uuid })).rejects.toBeInstanceOf(VolumeTooLargeError);
    expect(over.calls).toEqual([]);
  });

  it.each([
    ['!!! ???', /^volume-\d{8}$/],
    // NFKD leaves the diaeresis as a mark of its own, which is neither letter nor digit.
    ['Zellbiologie: Übersicht', /^zellbiologie-u-bersicht-\d{8}$/],
    ['细胞 生物学', /^细胞-生物学-\d{8}$/],
  ])('the slug of %j', async (title, slug) => {
    const fake = new FakeCommunity();
    const r = await publishVolume(fake, 'user-1', snapshot({ title }), { authorName: 'Ann', uuid });
    expect(r.slug).toMatch(slug);
    expect(fake.volumes[0]).toMatchObject({ slug: r.slug, status: 'published', discipline: 'Others', latest_version_id: r.versionId, owner_id: 'user-1' });
    expect([...fake.files.keys()]).toEqual([expect.stringMatching(new RegExp(`^${r.volumeId}/v1-[0-9]{8}\\.json$`))]);
  });

  it.each<[string, (f: FakeCommunity) => void, RegExp | typeof VolumeTooLargeError]>([
    ['a failed upload deletes the new row', (f) => f.failing.set('upload', 'network down'), /network down/],
    ['an upload refused for its size is VolumeTooLargeError', (f) => f.failing.set('upload', 'Payload Too Large'), VolumeTooLargeError],
    ['a failed version insert removes the file and the row', (f) => f.failing.set('insertVersion', 'insert failed'), /insert failed/],
  ])('%s', async (_n, fault, error) => {
    const fake = new FakeCommunity();
    fault(fake);
    await expect(publishVolume(fake, 'user-1', snapshot(), { authorName: null, uuid })).rejects.toThrow(error as never);
    expect([fake.volumes, [...fake.files.keys()], fake.versions]).toEqual([[], [], []]);
  });

  it('a republication numbers its version; one failing after the upload keeps the earlier version as the latest', async () => {
    const fake = new FakeCommunity();
    const first = await publishVolume(fake, 'user-1', snapshot(), { authorName: null, uuid });
    const second = await publishVolume(fake, 'user-1', snapshot({ title: 'Biology II' }), { existingId: first.volumeId, authorName: 'Ann', discipline: 'Science', uuid });
    expect(second.slug).toBe(first.slug);
    expect(fake.versions.map((v) => v.version_no)).toEqual([1, 2]);
    expect(fake.volumes[0]).toMatchObject({ title: 'Biology II', discipline: 'Science', latest_version_id: second.versionId });
    fake.failing.set('insertVersion', 'boom');
    await expect(publishVolume(fake, 'user-1', snapshot(), { existingId: first.volumeId, authorName: null, uuid })).rejects.toThrow('boom');
    expect(fake.volumes).toHaveLength(1);
    expect(fake.volumes[0]!.latest_version_id).toBe(second.versionId);
    expect(fake.files.size).toBe(2);
  });
});

describe('the store operations', () => {
  const pages = [page('n_0001_aaaa', 'Cell', { categoryPath: 'Cells', bodyMd: 'Cells[^1].\n\n[^1]: [c](https://chatgpt.com/x)' }), page('n_0002_bbbb', 'Gone', { deletedAt: '2026-12-09T00:00:00.000Z' })];

  it('without a service or a user: "Sign in to publish", "Sign in first", "import_signin_required"', async () => {
    const { wiki } = await communityStore({ nodes: pages }, null);
    await expect(wiki.publishVolumeToCommunity('t_0001', { title: 'T', description: '', language: 'English', tags: [], authorName: null })).rejects.toThrow('Sign in to publish');
    await expect(wiki.unpublishVolumeFromCommunity('t_0001')).rejects.toThrow('Sign in first');
    await expect(wiki.importCommunityVolume({ id: 'r1', source: 'community', createdAt: '', payload: { type: 'import', title: 'X', volumeId: 'v', versionId: 'w' } })).rejects.toThrow('import_signin_required');
    const signedOut = await communityStore({ nodes: pages });
    signedOut.fake.user = null;
    await expect(signedOut.wiki.publishVolumeToCommunity('t_0001', { title: 'T', description: '', language: 'English', tags: [], authorName: null })).rejects.toThrow('Sign in to publish');
  });

  it('publishes the live pages, stripped, remembers the community id, and unpublishes the row before the files', async () => {
    const { wiki, repo, fake } = await communityStore({ nodes: pages, quizzes: [{ id: 'n_0001_aaaa_q0', nodeId: 'n_0001_aaaa', kind: 'truefalse', prompt: 'p', answer: 'true', options: [] }] });
    const r = await wiki.publishVolumeToCommunity('t_0001', { title: 'Cells', description: 'd', language: 'English', tags: ['bio'], authorName: 'Ann' });
    const row = fake.volumes[0]!;
    expect(r.slug).toBe(row.slug);
    const uploaded = JSON.parse([...fake.files.values()][0]!) as VolumeSnapshot;
    expect(uploaded.nodes.map((n) => [n.title, n.bodyMd, n.quizzes])).toEqual([['Cell', 'Cells.\n', [{ kind: 'truefalse', prompt: 'p', answer: 'true' }]]]);
    expect((await repo.loadTrees())[0]!.publishedVolumeId).toBe(row.id);

    fake.failing.set('deleteVolume', 'row delete refused');
    await expect(wiki.unpublishVolumeFromCommunity('t_0001')).rejects.toThrow('row delete refused');
    expect([fake.files.size, (await repo.loadTrees())[0]!.publishedVolumeId]).toEqual([1, row.id]);
    fake.failing.clear();
    fake.failing.set('remove', 'storage down');
    await wiki.unpublishVolumeFromCommunity('t_0001');
    expect(fake.volumes).toEqual([]);
    expect(fake.calls.indexOf('deleteVolume')).toBeLessThan(fake.calls.lastIndexOf('list'));
    expect((await repo.loadTrees())[0]!.publishedVolumeId).toBeUndefined();
  });

  it('deleting a shelved published volume removes its community volume, row before files', async () => {
    const { wiki, fake } = await communityStore({
      trees: [volume('t_0001'), volume('t_0002', { status: 'archived', publishedVolumeId: 'vol-9' })],
      nodes: [page('n_0009_aaaa', 'Shelved', { treeId: 't_0002' })],
    });
    fake.volumes.push({
      id: 'vol-9', owner_id: 'user-1', author_name: null, slug: 's', title: 'Shelved', description: '', language: 'English', tags: [], discipline: 'Others',
      status: 'published', source_tree_id: 't_0002', latest_version_id: null, updated_at: '2026-12-01T00:00:00.000Z',
    });
    fake.files.set('vol-9/v1-aaaaaaaa.json', '{}');
    fake.files.set('vol-1/v1-bbbbbbbb.json', '{}');
    await wiki.deleteTree('t_0002');
    expect(fake.volumes).toEqual([]);
    expect([...fake.files.keys()]).toEqual(['vol-1/v1-bbbbbbbb.json']);
    expect(fake.calls.filter((c) => ['deleteVolume', 'list', 'remove'].includes(c))).toEqual(['deleteVolume', 'list', 'remove']);
  });

  it('refuses a volume without live pages', async () => {
    const { wiki } = await communityStore({ nodes: [pages[1]!] });
    await expect(wiki.publishVolumeToCommunity('t_0001', { title: 'T', description: '', language: 'English', tags: [], authorName: null })).rejects.toThrow('Needs at least one page');
    await expect(wiki.publishVolumeToCommunity('t_0404', { title: 'T', description: '', language: 'English', tags: [], authorName: null })).rejects.toThrow('Volume not found');
  });

  it('reconciles: a stale id is removed, a row naming the volume is adopted, and the next publication creates a new volume', async () => {
    const { wiki, repo, fake } = await communityStore({
      nodes: pages,
      trees: [volume('t_0001', { publishedVolumeId: 'gone-elsewhere' }), volume('t_0002', { status: 'archived' })],
    });
    fake.volumes.push({ id: 'cv-2', owner_id: 'user-1', author_name: null, slug: 's', title: 't', description: '', language: 'English', tags: [], discipline: 'Others', status: 'published', source_tree_id: 't_0002', latest_version_id: null, updated_at: '' });
    await wiki.reconcilePublishedVolumes();
    const trees = await repo.loadTrees();
    expect(trees.map((t) => [t.id, t.publishedVolumeId])).toEqual([['t_0001', undefined], ['t_0002', 'cv-2']]);
    await wiki.publishVolumeToCommunity('t_0001', { title: 'Again', description: '', language: 'English', tags: [], authorName: null });
    expect(fake.volumes).toHaveLength(2);
  });

  const importItem = { id: 'row-1', source: 'community', createdAt: '2026-12-01T00:00:00.000Z', payload: { type: 'import', title: 'Shared', volumeId: 'cv-1', versionId: 'ver-1' } };
  function offer(fake: FakeCommunity, doc: unknown) {
    const text = typeof doc === 'string' ? doc : JSON.stringify(doc);
    fake.versions.push({ id: 'ver-1', volume_id: 'cv-1', version_no: 1, content_ref: 'cv-1/v1-x.json', outline: null, node_count: 0, size_bytes: text.length, changelog: null });
    fake.files.set('cv-1/v1-x.json', text);
  }

  it.each([
    ['not JSON', '{nodes: ['],
    ['no nodes list', { title: 'x', nodes: 'many' }],
    ['larger than the publish limit', 'x'.repeat(publishSizeLimit + 1)],
  ])('a download that is %s fails with import_download_failed and writes nothing', async (_n, doc) => {
    const { wiki, repo, fake } = await communityStore({ nodes: pages });
    offer(fake, doc);
    await expect(wiki.importCommunityVolume(importItem)).rejects.toThrow('import_download_failed');
    expect((await repo.loadTrees()).map((t) => t.id)).toEqual(['t_0001']);
  });

  it('checks every page of a hostile snapshot before writing, and makes the import the active volume', async () => {
    const { wiki, repo, fake } = await communityStore({ nodes: pages });
    offer(fake, {
      title: '  Shared  ', categories: [{ path: 'A', order: 3 }, { path: 'Empty' }, { path: 7 }],
      nodes: [
        { title: 42, bodyMd: 'skipped' },
        { title: 'Kept', categoryPath: ' A / B / C ', summary: { evil: 1 }, bodyMd: ['x'], tags: ['ok', 3, null], links: 'nope', order: '5', quizzes: [{ prompt: 'Q?', answer: true }] },
        { title: 'Second', categoryPath: 'A', bodyMd: 'Body', order: 9, translations: [{ lang: 'German', bodyMd: 'Text' }, { lang: 'Klingonish', bodyMd: 'T' }] },
        'not a page',
      ],
    });
    await wiki.importCommunityVolume(importItem);
    const s = wiki.get();
    const imported = s.trees.find((t) => t.name === 'Shared')!;
    expect(s.activeTreeId).toBe(imported.id);
    expect(imported).toMatchObject({ categoryOrder: { A: 3 }, emptyCategories: ['Empty'] });
    const rows = (await repo.loadNodes()).filter((n) => n.treeId === imported.id);
    expect(rows.map((n) => [n.title, n.categoryPath, n.summary, n.bodyMd, n.tags, n.links, n.sortOrder])).toEqual([
      ['Kept', 'A/B', '', '', ['ok'], [], 1],
      ['Second', 'A', '', 'Body', [], [], 9],
    ]);
    expect(rows[0]).toMatchObject({ provenance: 'llm_unverified', R: 0.05, S: 1.5, D: 5, locked: false, flag: 'none' });
    expect((await repo.loadQuizzes()).map((q) => [q.id, q.kind])).toEqual([[`${rows[0]!.id}_q0`, 'truefalse']]);
    expect((await repo.loadTranslations()).map((t) => t.id)).toEqual([`${rows[1]!.id}:de`]);
    expect(fake.imports).toEqual([['cv-1', 'ver-1']]);
  });

  it.each([
    [500, null],
    [501, 'import_too_large'],
  ])('a snapshot of %i pages into an empty wiki: %s', async (count, error) => {
    const { wiki, repo } = await communityStore();
    const nodes = Array.from({ length: count }, (_, i) => ({ title: `P${i}`, bodyMd: 'b' }));
    const run = wiki.importSnapshotIntoNewVolume({ title: 'Big', nodes });
    if (error) await expect(run).rejects.toThrow(error);
    else await run;
    expect((await repo.loadNodes()).length).toBe(error ? 0 : count);
  });

  // The import names both "Same"; shelving the first then makes its name unique on the shelf.
  it('importing the same snapshot twice gives two volumes, the new one active', async () => {
    const { wiki } = await communityStore({ nodes: [page('n_0001_aaaa', 'Mine')] });
    await wiki.importSnapshotIntoNewVolume({ title: 'Same', nodes: [{ title: 'X', bodyMd: 'b' }] });
    await wiki.importSnapshotIntoNewVolume({ title: 'Same', nodes: [{ title: 'X', bodyMd: 'b' }] });
    const s = wiki.get();
    expect(s.trees.map((t) => [t.id.slice(0, 6), t.name, t.status])).toEqual([['t_0001', 't_0001', 'archived'], ['t_0002', 'Same (2)', 'archived'], ['t_0003', 'Same', 'active']]);
    expect(s.nodes.filter((n) => n.title === 'X')).toHaveLength(2);
  });
});

describe('draftVolumeOverview', () => {
  const p = (title: string, categoryPath: string, tags: string[] = []) => ({ title, categoryPath, tags });
  it.each([
    ['one group', [p('Mitosis', 'Biology/Cells'), p('Enzymes', 'Biology/Chemistry'), p('DNA', 'biology')], 'en',
      { title: 'Biology', description: 'Covers Biology (Cells, Chemistry) in 3 pages, including Mitosis, Enzymes and DNA.' }],
    ['60 % in the largest group', [p('A1', 'Alpha'), p('A2', 'Alpha'), p('A3', 'Alpha'), p('B1', 'Beta'), p('C1', 'Gamma')], 'en',
      { title: 'Alpha', description: 'Covers Alpha, Beta and Gamma. 5 pages, including A1, B1, C1, A2 and A3.' }],
    ['two groups', [p('A1', 'Alpha'), p('A2', 'Alpha'), p('B1', 'Beta'), p('B2', 'Beta')], 'de',
      { title: 'Alpha und Beta', description: 'Behandelt Alpha und Beta. 4 Seiten, darunter A1, B1, A2 und B2.' }],
    ['no chapter, one page', [p('Lonely', '')], 'zh', { title: 'Lonely', description: '共 1 页，包括Lonely。' }],
  ])('%s', (_n, pages, lang, expected) => expect(draftVolumeOverview(pages, lang as 'en')).toMatchObject(expected));

  it('takes the most frequent tags, skipping chapter-number tags, else the group names', () => {
    expect(draftVolumeOverview([p('a', 'X', ['Chapter 1', 'bio', '第3章']), p('b', 'X', ['Bio', 'ch. 2', 'cells', '12'])], 'en').tags).toEqual(['bio', 'cells']);
    expect(draftVolumeOverview([p('a', 'Genetics', ['Chapter 1']), p('b', 'Ecology', ['Lesson - 2', 'Appendix'])], 'en').tags).toEqual(['Genetics', 'Ecology']);
  });

  it.each([
    [[p('Modern art', 'Notes'), p('Old stuff', 'Notes', ['history'])], 'History & Culture'],
    [[p('Modern art', 'Notes')], 'Others'],
    [[p('Neural nets', 'ML', ['transformer', 'embedding'])], 'AI & ML'],
    [[p('Party', 'Articles', ['startup'])], 'Others'],
    [[p('数据库与编译原理', '')], 'Engineering'],
    [[p('Pharmacology and diagnostics', '')], 'Medicine'],
    [[p('Law and history', 'Court culture')], 'Others'],
  ])('guessDiscipline %#', (pages, d) => expect(guessDiscipline(pages)).toBe(d));

  it('groups chapters by their key form, sorted by size with ties in order of appearance', () => {
    expect(chapterSummaries([p('a', 'X'), p('b', 'Y'), p('c', ' y '), p('d', '')]).map((g) => [g.name, g.count])).toEqual([['Y', 2], ['X', 1], ['', 1]]);
  });

  it.each([
    ['中文', 'en', 'zh'], ['German', 'en', 'de'], ['en', 'zh-CN', 'en'], ['Klingon', 'de', 'de'], [null, 'fr', 'en'], ['Deutsch', 'en', 'de'],
  ])('overviewLanguage(%j, %j) → %s', (k, ui, out) => expect(overviewLanguage(k, ui)).toBe(out));
});
