import { describe, expect, it } from 'vitest';
import { chapterKey, chapterMatchKey, matchCandidate, planFiling, titleKey, wordSimilarity } from './match';
import { convertMathDelimiters, derivedSummary, planCommit, type CommitPlanInput } from './commitPlan';
import { candidate, countingBytes, page } from './fixtures';

describe('match keys', () => {
  it.each([
    ['B-Tree index!', 'btreeindex'],
    ['  ', ''],
    ['???', '???'],
    ['数据 库', '数据库'],
  ])('titleKey(%j) = %j', (t, k) => expect(titleKey(t)).toBe(k));

  it.each([
    [' Databases / Indexing // ', 'databases/indexing', 'databases/indexing'],
    ['(Uncategorized)', '(uncategorized)', ''],
    ['uncategorized', 'uncategorized', ''],
    ['', '', ''],
  ])('chapter keys of %j', (p, k, m) => {
    expect(chapterKey(p)).toBe(k);
    expect(chapterMatchKey(p)).toBe(m);
  });

  it.each([
    ['a b c', 'c b a', 1],
    ['', '  ', 1],
    ['one two', 'two three', 1 / 3],
    ['Ünïcode 数据', 'ünïcode', 1 / 2],
  ])('wordSimilarity(%j, %j)', (a, b, s) => expect(wordSimilarity(a, b)).toBeCloseTo(s));
});

describe('matchCandidate and planFiling', () => {
  const body = Array.from({ length: 40 }, (_, i) => `word${i}`).join(' ');
  const pages = [
    page('n_1', 'B-tree', { bodyMd: body }),
    page('n_2', 'Heap', { aliases: ['Binary heap'], provenance: 'user_edited' }),
    page('n_3', 'Locked', { locked: true }),
  ];

  it.each([
    ['force_new always makes a new page', candidate('B-tree', { force_new: true }), { action: 'new' }],
    ['a near-duplicate body is skipped', candidate('b tree', { body_md: body + ' word0' }), { action: 'skip', targetId: 'n_1' }],
    ['a changed body updates', candidate('B-Tree', { body_md: body + ' extra1 extra2 extra3' }), { action: 'update', targetId: 'n_1', targetProtected: false }],
    ['a blank body never skips', candidate('B-tree', { body_md: '' }), { action: 'update', targetId: 'n_1' }],
    ['an alias matches; user edits are protected', candidate('Binary Heap'), { action: 'update', targetId: 'n_2', targetProtected: true }],
    ['a locked target is protected', candidate('Locked'), { action: 'update', targetId: 'n_3', targetProtected: true }],
    ['the chapter must match', candidate('B-tree', { category_path: 'Other' }), { action: 'new' }],
    ['no chapter: flagged', candidate('B-tree', { category_path: ' / ' }), { action: 'flag-new', flag: 'unclassified' }],
    ['an update target by id wins over chapter', candidate('Else', { disposition: 'update', target_id: 'n_2', category_path: '' }), { action: 'update', targetId: 'n_2' }],
    ['an unknown target id falls back to matching', candidate('Heap', { disposition: 'update', target_id: 'n_9' }), { action: 'update', targetId: 'n_2' }],
  ])('%s', (_name, c, expected) => {
    expect(matchCandidate(c, pages)).toMatchObject(expected);
  });

  it('plans a repeat within one batch as an update of the first', () => {
    const plans = planFiling([candidate('Graph'), candidate('graph!', { body_md: 'A different text entirely' }), candidate('Tree', { category_path: '' })], pages);
    expect(plans.map((p) => [p.action, p.targetId])).toEqual([['new', undefined], ['update', 'stub_graph'], ['flag-new', undefined]]);
  });
});

describe('derived summaries and math delimiters', () => {
  it.each([
    ['# Title\n\nignored', 'Title'],
    ['**Bold** first sentence. Second one.', 'Bold first sentence.'],
    ['Version 2.5 is out! More later', 'Version 2.5 is out!'],
    ['中文句子。\n后面', '中文句子。'],
    ['句号后没有空白。后面', '句号后没有空白。后面'],
  ])('%j', (body, expected) => expect(derivedSummary(body)).toBe(expected));

  it('falls back to a clause, then to a cut of at most 161 characters', () => {
    const clause = 'A'.repeat(50) + ', ' + 'b '.repeat(100);
    expect(derivedSummary(clause)).toBe('A'.repeat(50));
    const long = Array.from({ length: 60 }, (_, i) => `w${i}`).join(' ');
    const cut = derivedSummary(long);
    expect(cut.endsWith('…')).toBe(true);
    expect(cut.length).toBeLessThanOrEqual(161);
    expect(long.startsWith(cut.slice(0, -1))).toBe(true);
    expect(derivedSummary('x'.repeat(200))).toBe('x'.repeat(160) + '…');
  });

  it('converts bracket math to dollar math', () => {
    expect(convertMathDelimiters('Energy \\(E=mc^2\\) and\n\\[ a^2 + b^2 \\]\nmore')).toBe('Energy $E=mc^2$ and\n\n$$\na^2 + b^2\n$$\n\nmore');
  });
});

describe('planCommit', () => {
  const at = '2026-06-01T10:00:00.000Z';
  const base = (over: Partial<CommitPlanInput>): CommitPlanInput => {
    const livePages = over.livePages ?? [];
    return {
      candidates: [], livePages, at, conversation: null, sources: [], activeVolumeId: 't_0001',
      allPages: livePages, random: countingBytes(), ...over,
    };
  };

  it('creates new pages last in their chapter with the filing defaults', () => {
    const live = [page('n_0004_aaaa', 'Old', { sortOrder: 5_000_000 }), page('n_0002_bbbb', 'Other', { categoryPath: 'B', sortOrder: 9e9 })];
    const trashed = page('n_0009_cccc', 'Trashed', { deletedAt: at });
    const plan = planCommit(base({ candidates: [candidate('Fresh', { summary: '', body_md: 'First line. Second.', source_ref: 'r' })], livePages: live, allPages: [...live, trashed] }));
    expect(plan.persisted).toHaveLength(1);
    const p = plan.persisted[0]!.page;
    expect(p).toMatchObject({
      title: 'Fresh', categoryPath: 'A', summary: 'First line.', provenance: 'llm_unverified', flag: 'none', R: 0.05, S: 1.5, D: 5,
      sortOrder: 6_000_000, treeId: 't_0001', sourceRef: 'r', createdAt: at, updatedAt: at, locked: false,
    });
    expect(p.id).toMatch(/^n_0010_[0-9a-z]{4}$/);
    expect(plan.persisted[0]!.isNew).toBe(true);
  });

  it('files two same-title candidates as one page with the second body and the quizzes of both', () => {
    const q = (prompt: string) => ({ kind: 'truefalse' as const, prompt, answer: 'true' });
    const plan = planCommit(base({ candidates: [candidate('Graph', { body_md: 'one', quizzes: [q('a')] }), candidate('graph', { body_md: 'two', quizzes: [q('b')] })] }));
    expect(plan.persisted).toHaveLength(1);
    expect(plan.persisted[0]).toMatchObject({ isNew: true, page: { bodyMd: 'two', title: 'Graph' } });
    expect(plan.persisted[0]!.quizzes.map((x) => x.prompt)).toEqual(['a', 'b']);
  });

  it('updates keep old fields where the candidate is empty and add the conversation source once', () => {
    const target = page('n_0001_aaaa', 'Heap', { summary: 'old sum', tags: ['t'], links: ['L'], sourceIds: ['s_0001_xxxx'] });
    const plan = planCommit(base({
      candidates: [candidate('Heap', { body_md: '  new body  ', summary: ' ' })],
      livePages: [target],
      conversation: { title: 'Chat', date: '2026-05-30', summary: 'S' },
      sources: [{ id: 's_0001_xxxx', importedAt: at, updatedAt: at, summaryMd: '' }],
    }));
    expect(plan.source).toMatchObject({ title: 'Chat', importedAt: '2026-05-30', updatedAt: at, summaryMd: 'S' });
    expect(plan.source!.id).toMatch(/^s_0002_/);
    expect(plan.persisted[0]).toMatchObject({
      isNew: false,
      page: { bodyMd: 'new body', summary: 'old sum', tags: ['t'], links: ['L'], sourceIds: ['s_0001_xxxx', plan.source!.id], updatedAt: at },
    });
    expect(plan.sources).toHaveLength(2);
  });

  it('writes nothing for a blank update, and then no source either', () => {
    const plan = planCommit(base({ candidates: [candidate('Heap', { body_md: ' ' })], livePages: [page('n_1', 'Heap')], conversation: { summary: 'S' } }));
    expect(plan.persisted).toEqual([]);
    expect(plan.source).toBeNull();
    expect(plan.sources).toEqual([]);
  });

  it('holds candidates whose target is locked, naming each title once', () => {
    const live = [page('n_1', 'Locked', { locked: true }), page('n_2', 'Free')];
    const plan = planCommit(base({
      candidates: [
        candidate('Anything', { disposition: 'update', target_id: 'n_1' }),
        candidate('Locked'),
        candidate('Free', { body_md: 'changed text' }),
      ],
      livePages: live,
    }));
    expect(plan.lockedPages).toEqual(['Locked']);
    expect(plan.lockedCandidates.map((c) => [c.title, c.disposition, c.target_id])).toEqual([['Anything', 'update', 'n_1'], ['Locked', 'update', 'n_1']]);
    expect(plan.persisted.map((e) => e.page.id)).toEqual(['n_2']);
  });

  it('uses a pinned id only when no page has it, with its time', () => {
    const pinned = candidate('Starter', { pinned_id: 'n_0001_strt', pinned_at: '2025-01-01T00:00:00.000Z' });
    const free = planCommit(base({ candidates: [pinned] }));
    expect(free.persisted[0]!.page).toMatchObject({ id: 'n_0001_strt', updatedAt: '2025-01-01T00:00:00.000Z', createdAt: at });
    const taken = planCommit(base({ candidates: [pinned], allPages: [page('n_0001_strt', 'Gone', { deletedAt: at })] }));
    expect(taken.persisted[0]!.page.id).not.toBe('n_0001_strt');
    expect(taken.persisted[0]!.page.updatedAt).toBe(at);
  });

  it('flags a page without a chapter', () => {
    const plan = planCommit(base({ candidates: [candidate('Loose', { category_path: '' })] }));
    expect(plan.persisted[0]!.page).toMatchObject({ flag: 'unclassified', categoryPath: '' });
  });
});
