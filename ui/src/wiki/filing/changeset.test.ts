// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { MemoryRepository } from '../repository/memoryRepository';
import { filingStore, page } from './fixtures';
import type { InboxItem } from './inboxCore';

const changeset = (id: string, ops: unknown[], extra: Record<string, unknown> = {}) => ({
  id, payload: { type: 'changeset', ops, ...extra },
});
const update = (title: string, body: string) => ({ kind: 'update_page', target: { title }, body_md: body });

async function withItem(nodes: ReturnType<typeof page>[], ops: unknown[], others: { id: string; payload: unknown }[] = []) {
  const store = await filingStore({ nodes });
  for (const o of others) store.local.add(o);
  const item = store.local.add(changeset('local_agent_c1', ops));
  await store.wiki.publishLocalInbox();
  return { ...store, item };
}

describe('applyChangeset: locks, drafts and missing pages', () => {
  it('every target locked: nothing applied, retryable, the item unchanged', async () => {
    const { wiki, local, item, repo } = await withItem([page('n_1', 'A', { locked: true }), page('n_2', 'B', { locked: true })], [update('A', 'x'), update('B', 'y')]);
    const r = await wiki.applyChangeset(item);
    expect(r).toMatchObject({ outcome: 'blocked', issues: ['lockedPages'], lockedBodyPages: ['A', 'B'], lockedBodyRetryable: true });
    expect(local.rows[0]).toMatchObject({ status: 'pending', payload: item.payload });
    expect(await repo.listActionLog('t_0001')).toEqual([]);
  });

  it('one locked and one free: the free one applies and the item keeps only the locked operation', async () => {
    const { wiki, local, item, repo } = await withItem([page('n_1', 'A', { locked: true }), page('n_2', 'B')], [update('A', 'x'), update('B', 'new B')]);
    const r = await wiki.applyChangeset(item);
    expect(r).toMatchObject({ outcome: 'partial', issues: ['lockedPages'], heldInInbox: true, lockedBodyRetryable: true, pageIds: ['n_2'] });
    expect(local.rows[0]).toMatchObject({ status: 'pending', payload: { type: 'changeset', ops: [update('A', 'x')] } });
    expect((await repo.loadNodes()).find((n) => n.id === 'n_2')!.bodyMd).toBe('new B');
    expect((await repo.listActionLog('t_0001'))[0]).toMatchObject({ heldPages: ['A'], envelopeType: 'changeset' });
  });

  it('a page still waiting as a draft in another item blocks the whole changeset', async () => {
    const draft = { id: 'local_agent_d1', payload: { nodes: [{ title: 'Drafted', category_path: 'A', body_md: 'd' }] } };
    const { wiki, repo, item } = await withItem([page('n_2', 'B')], [update('B', 'changed'), update('Drafted', 'x')], [draft]);
    const r = await wiki.applyChangeset(item);
    expect(r).toMatchObject({ outcome: 'blocked', issues: ['pendingPages'], pendingPages: ['Drafted'] });
    expect((await repo.loadNodes())[0]!.bodyMd).not.toBe('changed');
  });

  it('a page that is nowhere is reported missing and the rest applies', async () => {
    const { wiki, local, item } = await withItem([page('n_2', 'B')], [update('Nowhere', 'x'), update('B', 'changed')]);
    const r = await wiki.applyChangeset(item);
    expect(r).toMatchObject({ outcome: 'applied', issues: ['missingPages'], missingPages: ['Nowhere'] });
    expect(local.status(item.id)).toBe('merged');
  });

  it('a second whole accept pressed while the first runs answers "nothing"; a later one finds the item gone', async () => {
    const { wiki, item } = await withItem([page('n_2', 'B')], [update('B', 'changed')]);
    const [first, second] = await Promise.all([wiki.applyChangeset(item), wiki.applyChangeset(item)]);
    expect([first.outcome, second.outcome]).toEqual(['applied', 'nothing']);
    expect((await wiki.applyChangeset(item)).outcome).toBe('nothing');
  });
});

describe('applyChangeset: a save that fails keeps its operation in the item', () => {
  it('resolves nothing when the only operation failed to save, and holds the failed one beside applied ones', async () => {
    const nodes = [page('n_1', 'A'), page('n_2', 'B')];
    const store = await filingStore({ nodes });
    const upsert = MemoryRepository.prototype.upsertNode;
    (store.repo as MemoryRepository).upsertNode = async function (n) {
      if (n.id === 'n_1' && n.bodyMd === 'fails') throw new Error('disk full');
      return upsert.call(this, n);
    };
    const only = store.local.add(changeset('local_agent_f1', [update('A', 'fails')]));
    const both = store.local.add(changeset('local_agent_f2', [update('A', 'fails'), update('B', 'saved')]));
    await store.wiki.publishLocalInbox();

    const r1 = await store.wiki.applyChangeset(only);
    expect(r1).toMatchObject({ outcome: 'blocked', issues: ['saveFailed'], failedPages: ['A'] });
    expect(store.local.rows[0]).toMatchObject({ status: 'pending', payload: only.payload });
    expect(store.wiki.get().nodes.find((n) => n.id === 'n_1')!.bodyMd).toBe(nodes[0]!.bodyMd);

    const r2 = await store.wiki.applyChangeset(both);
    expect(r2).toMatchObject({ outcome: 'partial', issues: ['saveFailed'], heldInInbox: true });
    expect(store.local.rows[1]).toMatchObject({ status: 'pending', payload: { ops: [update('A', 'fails')] } });
  });

  it('saved together: every operation on a page that failed is held and the page and its quizzes return to before; a move between them sees the saved text', async () => {
    const nodes = [page('n_1', 'A'), page('n_2', 'B', { categoryPath: 'C' })];
    const store = await filingStore({ nodes });
    const upsert = MemoryRepository.prototype.upsertNode;
    (store.repo as MemoryRepository).upsertNode = async function (n) {
      if (n.id === 'n_1' && n.bodyMd === 'fails') throw new Error('disk full');
      return upsert.call(this, n);
    };
    const quizzes = { kind: 'edit_quizzes', target: { title: 'A' }, add: [{ kind: 'truefalse', prompt: 'Is it?', answer: true }] };
    const move = { kind: 'move', target: { title: 'B' }, to_category_path: 'D' };
    const ops = [update('A', 'fails'), quizzes, update('B', 'saved'), move, update('B', 'saved again')];
    const item = store.local.add(changeset('local_agent_f3', ops));
    await store.wiki.publishLocalInbox();

    const r = await store.wiki.applyChangeset(item);
    expect(r).toMatchObject({ outcome: 'partial', issues: ['saveFailed'], failedPages: ['A'], heldInInbox: true });
    expect(store.local.rows[0]).toMatchObject({ status: 'pending', payload: { ops: [update('A', 'fails'), quizzes] } });
    const s = store.wiki.get();
    expect(s.nodes.find((n) => n.id === 'n_1')!.bodyMd).toBe(nodes[0]!.bodyMd);
    expect(s.quizzes.filter((q) => q.nodeId === 'n_1')).toEqual([]);
    const stored = (await store.repo.loadNodes()).find((n) => n.id === 'n_2')!;
    expect([stored.bodyMd, stored.categoryPath]).toEqual(['saved again', 'D']);
    expect(await store.repo.loadQuizzes()).toEqual([]);
    const [record] = await store.repo.listActionLog('t_0001');
    expect((record!.inverses as { kind: string; targetId: string }[]).map((x) => [x.kind, x.targetId])).toEqual([['update_page', 'n_2'], ['move', 'n_2'], ['update_page', 'n_2']]);
  });
});

describe('applyChangeset: structural operations', () => {
  const chapter = [
    page('n_1', 'One', { categoryPath: 'C', sortOrder: 1 }),
    page('n_2', 'Two', { categoryPath: 'C', sortOrder: 2 }),
    page('n_3', 'Three', { categoryPath: 'C', sortOrder: 3 }),
    page('n_9', 'Mover', { categoryPath: 'D', sortOrder: 1 }),
  ];
  const orderOf = (s: { nodes: { id: string; categoryPath: string; sortOrder?: number }[] }) =>
    s.nodes.filter((n) => n.categoryPath === 'C').sort((a, b) => a.sortOrder! - b.sortOrder!).map((n) => n.id);

  it.each([
    ['slot 1 is first', { slot: 1 }, ['n_9', 'n_1', 'n_2', 'n_3']],
    ['slot 99 is last', { slot: 99 }, ['n_1', 'n_2', 'n_3', 'n_9']],
    ['after a missing anchor is last', { after: 'Nope' }, ['n_1', 'n_2', 'n_3', 'n_9']],
    ['before Two', { before: 'two' }, ['n_1', 'n_9', 'n_2', 'n_3']],
  ])('move: %s', async (_n, position, order) => {
    const { wiki, item } = await withItem(chapter, [{ kind: 'move', target: { title: 'Mover' }, to_category_path: 'C', position }]);
    const r = await wiki.applyChangeset(item);
    expect(r.outcome).toBe('applied');
    expect(orderOf(wiki.get())).toEqual(order);
  });

  it('a rename to the same title and chapter records no undo step', async () => {
    const { wiki, item, repo } = await withItem(chapter, [{ kind: 'rename', target: { title: 'One' }, new_title: 'One', new_category_path: 'C' }]);
    await wiki.applyChangeset(item);
    expect(await repo.listActionLog('t_0001')).toEqual([]);
  });

  it('edit_quizzes: replace with the same set changes nothing; one new quiz keeps the others\' ids', async () => {
    const q = (id: string, prompt: string) => ({ id, nodeId: 'n_1', kind: 'truefalse', prompt, answer: 'true' });
    const store = await filingStore({ nodes: chapter, quizzes: [q('n_1_q0', 'a'), q('n_1_q1', 'b')] });
    const same = store.local.add(changeset('local_agent_q1', [{ kind: 'edit_quizzes', target: { title: 'One' }, replace: [{ prompt: 'a', answer: true }, { prompt: 'b', answer: true }] }]));
    const more = store.local.add(changeset('local_agent_q2', [{ kind: 'edit_quizzes', target: { title: 'One' }, replace: [{ prompt: 'b', answer: true }, { prompt: 'c', answer: false }] }]));
    await store.wiki.publishLocalInbox();
    await store.wiki.applyChangeset(same);
    expect(await store.repo.listActionLog('t_0001')).toEqual([]);
    await store.wiki.applyChangeset(more);
    expect(store.wiki.get().quizzes.filter((x) => x.nodeId === 'n_1').map((x) => [x.id, x.prompt])).toEqual([['n_1_q1', 'b'], ['n_1_q2', 'c']]);
  });

  it('merge, delete and add_page apply and are recorded for undo', async () => {
    const { wiki, item, repo } = await withItem(chapter, [
      { kind: 'merge', from: { title: 'Two' }, into: { title: 'One' } },
      { kind: 'delete', target: { title: 'Three' } },
      { kind: 'add_page', node: { title: 'Added', category_path: 'C', body_md: 'b', quizzes: [{ prompt: 'p', answer: true }] } },
    ]);
    const r = await wiki.applyChangeset(item, undefined, { openChangeRun: true });
    expect(r.outcome).toBe('applied');
    const s = wiki.get();
    expect(s.nodes.map((n) => n.title).sort()).toEqual(['Added', 'Mover', 'One']);
    expect(s.nodes.find((n) => n.id === 'n_1')!.bodyMd).toBe('Body of One.\n\nBody of Two.');
    expect(s.trashedNodes.map((n) => n.id)).toEqual(['n_3']);
    expect(s.mergeRedirects).toEqual({ n_2: 'n_1' });
    expect(s.changeRun?.length).toBeGreaterThan(1);
    const record = (await repo.listActionLog('t_0001'))[0]!;
    expect((record.inverses as { kind: string }[]).map((i) => i.kind)).toEqual(['merge', 'delete', 'add_page']);
  });
});

describe('applyChangeset with positions', () => {
  it('keepRemaining consumes the applied operation and keeps the others', async () => {
    const { wiki, local, item } = await withItem([page('n_1', 'A'), page('n_2', 'B')], [update('A', 'a2'), update('B', 'b2')]);
    const r = await wiki.applyChangeset(item, [1], { keepRemaining: true });
    expect(r.outcome).toBe('applied');
    expect(local.rows[0]).toMatchObject({ status: 'pending', payload: { ops: [update('A', 'a2')] } });
    expect(wiki.get().inboxItems.find((i: InboxItem) => i.id === item.id)!.payload).toMatchObject({ ops: [update('A', 'a2')] });
  });
  it('no valid position discards the item', async () => {
    const { wiki, local, item } = await withItem([page('n_1', 'A')], [update('A', 'a2')]);
    expect((await wiki.applyChangeset(item, [5, -1, 0.5])).outcome).toBe('nothing');
    expect(local.status(item.id)).toBe('discarded');
  });
});
