// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { candidate, filingStore, page } from './fixtures';
import type { QuizDraft } from './reader';

const live = (n: number, prefix = 'p') => Array.from({ length: n }, (_, i) => page(`n_${String(i + 1).padStart(4, '0')}_${prefix}000`.slice(0, 11), `Page ${i}`));
const tf = (prompt: string): QuizDraft => ({ kind: 'truefalse', prompt, answer: 'true' });
const errorCode = async (p: Promise<unknown>) => p.then(() => null, (e: Error) => e.message);

describe('commitIngest: the volume cap', () => {
  it.each([
    ['499 live + 1 new files', 499, 1, null],
    ['500 live + 1 new is refused', 500, 1, 'active_volume_cap_exceeded'],
    ['an empty volume and 501 new is too large by itself', 0, 501, 'ingest_batch_too_large'],
  ])('%s', async (_n, count, added, expected) => {
    const { wiki, repo } = await filingStore({ nodes: live(count) });
    const batch = Array.from({ length: added }, (_, i) => candidate(`New ${i}`));
    expect(await errorCode(wiki.commitIngest(batch, null))).toBe(expected);
    const rows = await repo.loadNodes();
    expect(rows).toHaveLength(expected === null ? count + added : count);
  });

  it('lets updates into a full volume through', async () => {
    const pages = live(500);
    const { wiki } = await filingStore({ nodes: pages });
    const r = await wiki.commitIngest([candidate('Page 3', { body_md: 'A wholly rewritten body.' })], null);
    expect(r.persisted.map((e) => [e.page.id, e.isNew])).toEqual([[pages[3]!.id, false]]);
  });
});

describe('commitIngest: pages, quizzes, sources and the undo record', () => {
  it('files new pages, updates, a source, numbered quizzes, versions and one undo record', async () => {
    const heap = page('n_0001_heap', 'Heap', { summary: 'old', bodyMd: 'Old heap text.' });
    const { wiki, repo } = await filingStore({
      nodes: [heap],
      quizzes: [{ id: 'n_0001_heap_q0', nodeId: heap.id, kind: 'truefalse', prompt: 'kept', answer: 'true' }],
      reviewLog: [{ nodeId: heap.id, quizId: 'n_0001_heap_q4', reviewedAt: '2026-05-01T00:00:00.000Z', correct: true }],
    });
    const item = { id: 'local_agent_x1', source: 'claude', createdAt: '2026-06-01T00:00:00.000Z', payload: { nodes: [] } };
    const r = await wiki.commitIngest(
      [
        candidate('Heap', { body_md: 'New heap text with more words.', quizzes: [tf('kept'), tf('fresh')] }),
        candidate('Stack', { quizzes: [tf('a'), tf('b')] }),
      ],
      { title: 'Chat', summary: 'About memory.' },
      item,
    );
    const s = wiki.get();
    const stack = r.persisted.find((e) => e.isNew)!.page;
    expect(s.quizzes.filter((q) => q.nodeId === heap.id).map((q) => q.id)).toEqual(['n_0001_heap_q0', 'n_0001_heap_q5']);
    expect(s.quizzes.filter((q) => q.nodeId === stack.id).map((q) => q.id)).toEqual([`${stack.id}_q0`, `${stack.id}_q1`]);
    expect((await repo.loadQuizzes()).length).toBe(4);
    const source = (await repo.loadSources())[0]!;
    expect(source).toMatchObject({ title: 'Chat', summaryMd: 'About memory.' });
    expect((await repo.loadNodes()).find((n) => n.id === heap.id)).toMatchObject({ bodyMd: 'New heap text with more words.', sourceIds: [source.id], lastImportedAt: expect.any(String) });
    expect((await repo.listNodeVersions(heap.id)).map((v) => v.bodyMd)).toEqual(['Old heap text.']);
    expect(s.newNodeIds).toEqual([stack.id]);
    expect(s.updatedNodeIds).toEqual([heap.id]);
    const [record] = await repo.listActionLog('t_0001');
    expect(record).toMatchObject({ envelopeType: 'ingest', kind: 'accept', source: 'claude', item: { id: item.id } });
    expect((record!.inverses as { kind: string }[]).map((i) => i.kind)).toEqual(['update_page', 'edit_quizzes', 'add_page']);
    expect((record!.applied as { nodeId: string }[]).map((a) => a.nodeId)).toEqual([heap.id, stack.id]);
    expect(record!.heldPages).toBeUndefined();
    expect(s.processedMessages).toHaveLength(1);
  });

  it('skips a near-duplicate and writes nothing, not even an undo record', async () => {
    const body = Array.from({ length: 30 }, (_, i) => `w${i}`).join(' ');
    const { wiki, repo } = await filingStore({ nodes: [page('n_0001_aaaa', 'Same', { bodyMd: body })] });
    const r = await wiki.commitIngest([candidate('Same', { body_md: body })], { summary: 'S' });
    expect(r.persisted).toEqual([]);
    expect(await repo.loadSources()).toEqual([]);
    expect(await repo.listActionLog('t_0001')).toEqual([]);
  });

  it('holds a candidate aimed at a locked page in the inbox and files the rest', async () => {
    const locked = page('n_0001_lock', 'Locked', { locked: true, provenance: 'user_locked' });
    const { wiki, repo, local } = await filingStore({ nodes: [locked] });
    const item = local.add({
      id: 'local_agent_l1',
      payload: { nodes: [{ title: 'Locked', category_path: 'A', body_md: 'x', disposition: 'update', target_id: locked.id }, { title: 'Free', category_path: 'A', body_md: 'y' }], report: 'r' },
    });
    await wiki.publishLocalInbox();
    const r = await wiki.commitIngest(
      [candidate('Locked', { disposition: 'update', target_id: locked.id, force_new: false }), candidate('Free')],
      null,
      item,
    );
    expect(r).toMatchObject({ lockedPages: ['Locked'], heldInInbox: true });
    expect(local.status(item.id)).toBe('pending');
    const held = local.rows[0]!.payload as { nodes: Record<string, unknown>[]; report: string };
    expect(held.report).toBe('r');
    expect(held.nodes).toEqual([expect.objectContaining({ title: 'Locked', disposition: 'update', target_id: locked.id })]);
    expect(held.nodes[0]).not.toHaveProperty('force_new');
    expect(wiki.get().inboxItems.find((i) => i.id === item.id)).toMatchObject({ handledBefore: true, payload: held });
    expect((await repo.listActionLog('t_0001'))[0]!.heldPages).toEqual(['Locked']);
    expect((await repo.loadNodes()).find((n) => n.id === locked.id)!.bodyMd).toBe(locked.bodyMd);
  });

  it('with only locked targets writes nothing and keeps the item as it was', async () => {
    const locked = page('n_0001_lock', 'Locked', { locked: true });
    const { wiki, repo, local } = await filingStore({ nodes: [locked] });
    const payload = { nodes: [{ title: 'Locked', category_path: 'A', body_md: 'x' }] };
    const item = local.add({ id: 'local_agent_l2', payload });
    const r = await wiki.commitIngest([candidate('Locked')], null, item);
    expect(r).toEqual({ persisted: [], lockedPages: ['Locked'] });
    expect(local.rows[0]!.payload).toBe(payload);
    expect(await repo.listActionLog('t_0001')).toEqual([]);
  });
});
