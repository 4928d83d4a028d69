// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { filingStore, page } from './fixtures';
import { decideOne, pendingFieldChanges, pendingPageChanges, sentenceRuns, pendingQuizChanges, pendingVersionFor, pendingVersionText, proposedBody } from './pending';
import { keptForPage } from './pageChanges';
import type { InboxItem } from './inboxCore';

const cs = (id: string, createdAt: string, ops: unknown[]): InboxItem => ({ id, source: 'claude', createdAt, payload: { type: 'changeset', ops } });

describe('pending page changes', () => {
  const pages = [page('n_1', 'Heap'), page('n_2', 'Stack')];
  const items = [
    cs('b', '2026-06-02T00:00:00.000Z', [{ kind: 'update_page', target: { title: 'Heap' }, body_md: 'Newer.' }]),
    cs('a', '2026-06-01T00:00:00.000Z', [
      { kind: 'update_page', target: { title: 'Heap' }, body_md: 'Older.', summary: 'S2', tags: ['x'] },
      { kind: 'edit_quizzes', target: { id: 'n_1' }, add: [{ prompt: 'q', answer: true }] },
      { kind: 'update_page', target: { id: 'n_9' }, body_md: 'not here' },
    ]),
    cs('s', '2026-06-03T00:00:00.000Z', [{ kind: 'move', target: { title: 'Heap' }, to_category_path: 'B' }, { kind: 'update_page', target: { title: 'Heap' }, body_md: 'x' }]),
  ];

  it('groups page-level operations by page, oldest first, leaving structural changesets out', () => {
    const m = pendingPageChanges(items, pages);
    expect([...m.keys()]).toEqual(['n_1']);
    expect(m.get('n_1')!.map((c) => [c.itemId, c.opIndex])).toEqual([['a', 0], ['a', 1], ['b', 0]]);
    expect(proposedBody(m.get('n_1')!, 'Current.')).toBe('Newer.');
    expect(proposedBody([], 'Current.')).toBe('Current.');
  });

  it('replays quiz edits and reports changed fields', () => {
    const changes = pendingPageChanges(items, pages).get('n_1')!;
    const current = [{ id: 'n_1_q0', nodeId: 'n_1', kind: 'truefalse', prompt: 'old', answer: 'true' }];
    expect(pendingQuizChanges(changes, 'n_1', current)).toEqual({ added: [expect.objectContaining({ id: 'n_1_q1', prompt: 'q' })], removed: [] });
    const replaced = pendingQuizChanges([{ itemId: 'x', opIndex: 0, createdAt: '', op: { kind: 'edit_quizzes', replace: [{ prompt: 'old', answer: true }] } }], 'n_1', current);
    expect(replaced).toEqual({ added: [], removed: [] });
    expect(pendingFieldChanges(changes, { summary: 'S1', tags: [], links: [], lastVerifiedAt: null })).toEqual([
      { field: 'summary', before: 'S1', after: 'S2' },
      { field: 'tags', before: '', after: 'x' },
    ]);
  });

  it('the snoozed check needs every waiting item kept', () => {
    expect(keptForPage('n_1', ['a', 'b'], { n_1: ['a', 'b', 'c'] })).toBe(true);
    expect(keptForPage('n_1', ['a', 'b'], { n_1: ['a'] })).toBe(false);
    expect(keptForPage('n_1', [], { n_1: ['a'] })).toBe(false);
  });
});

describe('the pending-version text', () => {
  const heap = page('n_1', 'Heap', { categoryPath: 'DS' });
  it('shows the newest of two drafts and says one older version waits', () => {
    const payloads = [
      { type: 'changeset', ops: [{ kind: 'update_page', target: { title: 'Heap' }, body_md: 'First draft.' }] },
      { type: 'changeset', ops: [{ kind: 'update_page', target: { id: 'n_1' }, body_md: 'Second draft.' }, { kind: 'delete', target: { id: 'n_1' } }] },
    ];
    const v = pendingVersionFor(payloads, heap, [heap], ['2026-06-01T00:00:00.000Z', '2026-06-02T00:00:00.000Z']);
    const text = pendingVersionText(v, true, '2026-06-03T00:00:00.000Z');
    expect(text).toContain('----- BEGIN PENDING VERSION -----\nSecond draft.\n----- END PENDING VERSION -----');
    expect(text).toContain('(1 older pending version is also waiting; the newest is shown.)');
    expect(text).toContain('Other pending changes to this page: delete this page.');
    expect(text).toContain('proposed BEFORE the page above was last changed');
    expect(text.startsWith('PENDING, NOT YET ACCEPTED')).toBe(true);
  });

  it('a draft of a page not accepted yet, with its quizzes, and nothing without drafts', () => {
    const quizzes = Array.from({ length: 22 }, (_, i) => ({ prompt: `q${i}`, answer: true }));
    const v = pendingVersionFor([{ nodes: [{ title: 'Heap', category_path: 'DS', body_md: 'Draft body.', quizzes }] }], heap);
    const text = pendingVersionText(v, false);
    expect(text).toContain('# Heap  (category: DS, pending review)');
    expect(text).toContain('summary: (none)');
    expect(text).toContain('(2 more pending quizzes are not shown.)');
    expect(text).toContain('including its quizzes,');
    expect(pendingVersionText(null, false)).toBe('');
    expect(pendingVersionFor([{ nodes: [{ title: 'Heap', category_path: 'Other', body_md: 'x' }] }], heap)).toBeNull();
  });
});

describe('page-level decisions', () => {
  async function withChange(ops: unknown[], over = {}) {
    const store = await filingStore({ nodes: [page('n_0001_aaaa', 'Heap', { bodyMd: 'Old body.', summary: 'Old', ...over })] });
    const item = store.local.add({ id: 'local_agent_p1', payload: { type: 'changeset', ops } });
    await store.wiki.publishLocalInbox();
    return { ...store, item };
  }

  it('decidePageChange after the page was edited elsewhere answers "failed" with "saveFailed" and changes nothing', async () => {
    const { wiki, local } = await withChange([{ kind: 'update_page', target: { title: 'Heap' }, body_md: 'New body.' }]);
    const r = await wiki.decidePageChange('n_0001_aaaa', { base: 'A body from before.', body: 'New body.', proposal: 'New body.' });
    expect(r).toMatchObject({ outcome: 'failed', issues: ['saveFailed'] });
    expect(wiki.getNode('n_0001_aaaa')!.bodyMd).toBe('Old body.');
    expect(local.status('local_agent_p1')).toBe('pending');
  });

  it('taking part of the proposal keeps the operation; taking all of it consumes it; both are undoable', async () => {
    const { wiki, local, repo } = await withChange([{ kind: 'update_page', target: { title: 'Heap' }, body_md: 'New body.', summary: 'New' }]);
    const part = await wiki.decidePageChange('n_0001_aaaa', { base: 'Old body.', body: 'Half new.', proposal: 'New body.' });
    expect(part.outcome).toBe('applied');
    expect(wiki.getNode('n_0001_aaaa')!.bodyMd).toBe('Half new.');
    expect((local.rows[0]!.payload as { ops: unknown[] }).ops).toEqual([{ kind: 'update_page', target: { title: 'Heap' }, body_md: 'New body.', summary: 'New' }]);
    await wiki.decidePageChange('n_0001_aaaa', { base: 'Half new.', body: 'New body.', proposal: 'New body.' });
    expect((local.rows[0]!.payload as { ops: unknown[] }).ops).toEqual([{ kind: 'update_page', target: { title: 'Heap' }, summary: 'New' }]);
    await wiki.decidePageField('n_0001_aaaa', 'summary', 'keep');
    expect(local.status('local_agent_p1')).toBe('discarded');
    const records = await repo.listActionLog('t_0001');
    expect(records.every((r) => Array.isArray(r.applied) && r.applied.length === 1)).toBe(true);
    expect(await wiki.undoLastMessage()).toBe('local_agent_p1');
    expect(wiki.getNode('n_0001_aaaa')!.bodyMd).toBe('Half new.');
  });

  it('accepting all waiting changes of a page from two items is one undo record that reopens both', async () => {
    const store = await filingStore({ nodes: [page('n_0001_aaaa', 'Heap', { bodyMd: 'Old.' })] });
    store.local.add({ id: 'local_agent_x', createdAt: '2026-06-01T00:00:00.000Z', payload: { type: 'changeset', ops: [{ kind: 'update_page', target: { title: 'Heap' }, summary: 'S' }] } });
    store.local.add({ id: 'local_agent_y', createdAt: '2026-06-02T00:00:00.000Z', payload: { type: 'changeset', ops: [{ kind: 'update_page', target: { title: 'Heap' }, body_md: 'New.' }] } });
    await store.wiki.publishLocalInbox();
    const r = await store.wiki.acceptPageChanges('n_0001_aaaa');
    expect(r).toMatchObject({ outcome: 'applied', undoable: true });
    expect(store.wiki.getNode('n_0001_aaaa')).toMatchObject({ bodyMd: 'New.', summary: 'S' });
    expect([store.local.status('local_agent_x'), store.local.status('local_agent_y')]).toEqual(['merged', 'merged']);
    const records = await store.repo.listActionLog('t_0001');
    expect(records).toHaveLength(1);
    await store.wiki.undoLastMessage();
    expect(store.wiki.getNode('n_0001_aaaa')).toMatchObject({ bodyMd: 'Old.' });
    expect([store.local.status('local_agent_x'), store.local.status('local_agent_y')]).toEqual(['pending', 'pending']);
  });

  it('discarding and keeping in the inbox', async () => {
    const { wiki, local } = await withChange([{ kind: 'update_page', target: { title: 'Heap' }, body_md: 'x' }, { kind: 'update_page', target: { title: 'Other' }, body_md: 'y' }]);
    wiki.keepChangesInInbox('n_0001_aaaa');
    expect(wiki.keptForPage('n_0001_aaaa')).toBe(true);
    expect((await wiki.discardPageChanges('n_0001_aaaa')).outcome).toBe('applied');
    expect((local.rows[0]!.payload as { ops: unknown[] }).ops).toEqual([{ kind: 'update_page', target: { title: 'Other' }, body_md: 'y' }]);
  });
});

describe('one press of a body review', () => {
  const base = 'Intro stays.\n\nFirst old.\n\nMiddle stays.\n\nSecond old.';
  const proposal = 'Intro stays.\n\nFirst new.\n\nMiddle stays.\n\nSecond new.';

  it('applying one passage saves it and keeps offering the rest; keeping the other then leaves the proposal equal to the page', () => {
    const first = decideOne(base, proposal, 'h0u0', true);
    expect(first).toEqual({ body: 'Intro stays.\n\nFirst new.\n\nMiddle stays.\n\nSecond old.', proposal });
    const second = decideOne(first.body, first.proposal, 'h0u0', false);
    expect(second).toEqual({ body: first.body, proposal: first.body });
  });

  it('keeping a passage first drops it from the proposal and saves nothing', () => {
    expect(decideOne(base, proposal, 'h1u0', false)).toEqual({ body: base, proposal: 'Intro stays.\n\nFirst new.\n\nMiddle stays.\n\nSecond old.' });
  });

  it('two edits in one paragraph: one applied, the other kept, gives the old text of the second', () => {
    const old = 'The heap is a tree. It keeps the smallest key on top. Inserts take log time.';
    const next = 'The heap is a complete tree. It keeps the smallest key on top. Inserts take logarithmic time.';
    const applied = decideOne(old, next, 'h0u0e0', true);
    expect(applied.body).toBe('The heap is a complete tree. It keeps the smallest key on top. Inserts take log time.');
    const kept = decideOne(applied.body, applied.proposal, 'h0u0', false);
    expect(kept).toEqual({ body: applied.body, proposal: applied.body });
  });
});

describe('sentence-level before/after', () => {
  it.each([
    ['same text', 'A. B.', 'A.  B.', []],
    ['one sentence changed between kept ones', 'A one. B two. C three.', 'A one. B 2! C three.', [{ removed: 'B two.', added: 'B 2!' }]],
    ['line breaks split, removed and added runs joined by blanks', 'Keep.\nOld one. Old two.', 'Keep.\nNew one.', [{ removed: 'Old one. Old two.', added: 'New one.' }]],
    ['only added', 'A.', 'A. B?', [{ removed: '', added: 'B?' }]],
  ] as const)('%s', (_, before, after, runs) => {
    expect(sentenceRuns(before, after)).toEqual(runs);
  });
});
