// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { candidate, filingStore, page } from './fixtures';

describe('undo journal', () => {
  it('undoing a filing of three pages, one of them reviewed: two gone with tombstones, one in the trash, the message under review again', async () => {
    const { wiki, repo, local } = await filingStore();
    const payload = { nodes: ['P1', 'P2', 'P3'].map((t) => ({ title: t, category_path: 'A', body_md: `Body ${t}` })) };
    const item = local.add({ id: 'local_agent_u1', payload });
    await wiki.publishLocalInbox();
    wiki.beginInboxReview(item.id);
    const r = await wiki.commitIngest(['P1', 'P2', 'P3'].map((t) => candidate(t, { body_md: `Body ${t}` })), null);
    await wiki.finishInboxReview('merged');
    expect(local.status(item.id)).toBe('merged');
    const [p1, p2, p3] = r.persisted.map((e) => e.page.id);
    wiki.set((s) => ({ reviewLog: [...s.reviewLog, { nodeId: p2!, quizId: '', reviewedAt: '2026-06-10T13:00:00.000Z', correct: true }] }));

    expect(wiki.get().processedMessages).toMatchObject([{ undoable: true, addedPageIds: [p1, p2, p3], kind: 'accept' }]);
    const reopened = await wiki.undoLastMessage();
    expect(reopened).toBe(item.id);
    const s = wiki.get();
    expect(s.nodes).toEqual([]);
    expect(s.trashedNodes.map((n) => n.id)).toEqual([p2]);
    const tombs = (await repo.loadTombstones()).map((t) => t.id).sort();
    expect(tombs).toEqual([p1, p3].sort());
    expect(local.status(item.id)).toBe('pending');
    expect(s.pendingReview?.inboxId).toBe(item.id);
    expect(s.inboxItems.find((i) => i.id === item.id)).toMatchObject({ handledBefore: true, payload });
    expect(await repo.listActionLog('t_0001')).toEqual([]);
  });

  it('a page edited since makes the message not undoable, and undo then does nothing', async () => {
    const { wiki, local } = await filingStore({ nodes: [page('n_0001_aaaa', 'Heap')] });
    const item = local.add({ id: 'local_agent_u2', payload: { nodes: [] } });
    await wiki.commitIngest([candidate('Heap', { body_md: 'Filed text.' })], null, item);
    expect(wiki.get().processedMessages[0]!.undoable).toBe(true);
    wiki.updateBody('n_0001_aaaa', 'The user wrote this.');
    await wiki.refreshUndo();
    expect(wiki.get().processedMessages[0]!.undoable).toBe(false);
    expect(await wiki.undoLastMessage(wiki.get().processedMessages[0]!.id)).toBeNull();
    expect(wiki.getNode('n_0001_aaaa')!.bodyMd).toBe('The user wrote this.');
  });

  it('an undone update restores the text; a record without snapshots keeps a version of the page first', async () => {
    const heap = page('n_0001_aaaa', 'Heap', { bodyMd: 'Original.' });
    const { wiki, repo } = await filingStore({ nodes: [heap] });
    await repo.putActionLog({
      id: 'legacy', volumeId: 't_0001', at: 1, source: 'claude', envelopeType: 'changeset', kind: 'accept',
      inverses: [{ kind: 'update_page', targetId: heap.id, before: { bodyMd: 'Before the change.', summary: '', tags: [], links: [], flag: 'none' } }],
      item: { id: 'local_agent_old', payload: { type: 'changeset', ops: [] }, source: 'claude' },
    });
    await wiki.refreshUndo();
    expect(await wiki.undoLastMessage('legacy')).toBe('local_agent_old');
    expect(wiki.getNode(heap.id)!.bodyMd).toBe('Before the change.');
    expect((await repo.listNodeVersions(heap.id)).map((v) => v.bodyMd)).toEqual(['Original.']);
  });

  it('undoing a merge restores both pages, both quiz sets and both histories, and drops the redirect', async () => {
    const a = page('n_0001_aaaa', 'Into', { bodyMd: 'Into body.' });
    const b = page('n_0002_bbbb', 'From', { bodyMd: 'From body.' });
    const quizzes = [
      { id: 'n_0001_aaaa_q0', nodeId: a.id, kind: 'truefalse', prompt: 'qa', answer: 'true' },
      { id: 'n_0002_bbbb_q0', nodeId: b.id, kind: 'truefalse', prompt: 'qb', answer: 'true' },
    ];
    const reviewLog = [{ nodeId: b.id, quizId: 'n_0002_bbbb_q0', reviewedAt: '2026-06-01T00:00:00.000Z', correct: true }];
    const { wiki, local, repo } = await filingStore({ nodes: [a, b], quizzes, reviewLog });
    const item = local.add({ id: 'local_agent_m1', payload: { type: 'changeset', ops: [{ kind: 'merge', from: { title: 'From' }, into: { title: 'Into' } }] } });
    await wiki.publishLocalInbox();
    await wiki.applyChangeset(item);
    expect(wiki.get().nodes.map((n) => n.id)).toEqual([a.id]);
    expect(wiki.get().reviewLog.map((e) => e.quizId)).toEqual(['n_0001_aaaa_q1']);

    await wiki.undoLastMessage();
    const s = wiki.get();
    expect(s.nodes.map((n) => [n.id, n.bodyMd]).sort()).toEqual([[a.id, 'Into body.'], [b.id, 'From body.']]);
    expect(s.quizzes.map((q) => q.id).sort()).toEqual(['n_0001_aaaa_q0', 'n_0002_bbbb_q0']);
    expect(s.reviewLog).toEqual(reviewLog);
    expect(s.mergeRedirects).toEqual({});
    expect((await repo.loadNodes()).map((n) => n.id).sort()).toEqual([a.id, b.id]);
    expect(await repo.loadReviewLog()).toEqual(reviewLog);
  });

  it('undoing a discard only brings the message back', async () => {
    const { wiki, local, repo } = await filingStore({ nodes: [page('n_1', 'A')] });
    const item = local.add({ id: 'local_agent_d1', payload: { type: 'changeset', ops: [] } });
    await wiki.publishLocalInbox();
    await wiki.discardInboxItem(item);
    expect(local.status(item.id)).toBe('discarded');
    expect(wiki.get().processedMessages).toMatchObject([{ kind: 'discard', undoable: true }]);
    await wiki.undoLastMessage();
    expect(local.status(item.id)).toBe('pending');
    expect(wiki.get().pendingChangeset?.item.id).toBe(item.id);
    expect((await repo.loadNodes()).map((n) => n.bodyMd)).toEqual(['Body of A.']);
  });

  it('forgetting leaves the pages as they are', async () => {
    const { wiki, local } = await filingStore();
    const item = local.add({ id: 'local_agent_f1', payload: { nodes: [] } });
    await wiki.commitIngest([candidate('Kept')], null, item);
    await wiki.forgetAllMessages();
    expect(wiki.get().processedMessages).toEqual([]);
    expect(wiki.get().nodes.map((n) => n.title)).toEqual(['Kept']);
  });
});
