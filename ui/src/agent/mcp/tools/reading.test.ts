// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { browseWiki, listPagesToReview, readPage, resolvePages, searchWiki } from './reading';
import { manyPages, page, toolEnv } from './fixtures';
import { READ_LIMIT, READ_LIMIT_NOTE, readLimit } from './wikiData';

const pending = (id: string, nodes: unknown[], createdAt = '2026-06-09T00:00:00.000Z') => ({ id, source: 'claude', createdAt, payload: { type: 'ingest', nodes }, status: 'pending' });

describe('varzo_browse_wiki', () => {
  it('lists 100 pages in full and gives 101 a tiered overview', async () => {
    const full = await toolEnv({ nodes: manyPages(100) });
    const a = await full.call(browseWiki);
    expect(a.text).toContain('CATEGORY "Topic 0":');
    expect(a.text).toContain('10. "Page number 99" (Summary 99)');
    expect(a.structuredContent).toEqual({ formatted: a.text });

    const large = await toolEnv({ nodes: manyPages(101) });
    const b = await large.call(browseWiki);
    expect(b.text).toMatch(/^Your wiki is large \(101 pages across 11 top-level categories\), so this is a TIERED overview/);
    expect(b.text).toContain('"Topic 10": 1 page');
    expect(b.text).not.toContain('Page number');
  });

  it('drills into a chapter with its sub-chapters, refuses an unknown one, and shows waiting-only pages of the scope', async () => {
    const env = await toolEnv(
      { nodes: [page('a', 'Cells', { categoryPath: 'Bio' }), page('b', 'Mitosis', { categoryPath: 'Bio/Division' }), page('c', 'Atoms', { categoryPath: 'Chem' })] },
      { rows: [pending('local_agent_1', [{ title: 'Meiosis', category_path: 'Bio/Division', body_md: 'x' }, { title: 'Cells', category_path: 'Bio', body_md: 'newer' }, { title: 'Ions', category_path: 'Chem', body_md: 'y' }])] },
    );
    const r = await env.call(browseWiki, { category_path: 'Bio/' });
    expect(r.text).toContain('1. "Cells"');
    expect(r.text).toContain('"Bio/Division" (1 page)');
    // the newer version of an accepted page is not listed as waiting-only; a page outside the scope is not either
    expect(r.text).toContain('Waiting in the review inbox (saved, not accepted yet): "Meiosis" [category: Bio/Division]. Read one');
    expect(r.text).not.toContain('Ions');
    expect((await env.call(browseWiki, { category_path: 'Physics' })).text).toBe(
      'No category "Physics" in the wiki. Call varzo_browse_wiki with no argument to see the top-level categories.',
    );
  });

  it('says an empty wiki is empty', async () => {
    const env = await toolEnv();
    expect((await env.call(browseWiki)).text).toBe('(your wiki is empty — every page will be new)');
  });
});

describe('varzo_search_wiki', () => {
  it('lists accepted hits, then waiting ones, and points at a newer waiting version', async () => {
    const env = await toolEnv(
      { nodes: [page('a', 'Gradient descent', { categoryPath: 'ML', summary: 'Optimisation' }), page('b', 'Sourdough', { categoryPath: 'Food' })] },
      { rows: [pending('local_agent_1', [{ title: 'Stochastic gradient descent', category_path: 'ML', body_md: 'x' }, { title: 'Gradient descent', category_path: 'ML', body_md: 'y' }])] },
    );
    const r = await env.call(searchWiki, { query: 'gradient descent' });
    expect(r.text).toContain('  · "Gradient descent"  [category: ML] (Optimisation)');
    expect(r.text).toContain("Also waiting in the user's Varzo review inbox (saved, not accepted yet):");
    expect(r.text).toContain('"Stochastic gradient descent"');
    expect(r.text).toContain('A newer version of "Gradient descent" is waiting for review; varzo_read_page shows it.');
    expect(r.text).toContain('Chapters in this wiki: "ML", "Food".');
    expect(r.structuredContent!.hits).toEqual([
      { title: 'Gradient descent', category_path: 'ML', summary: 'Optimisation' },
      { title: 'Stochastic gradient descent', category_path: 'ML', summary: '(waiting for review, not accepted yet)' },
    ]);
  });

  it('answers NEW when nothing matches, naming the category', async () => {
    const env = await toolEnv({ nodes: [page('a', 'Cells', { categoryPath: 'Bio' })] });
    const r = await env.call(searchWiki, { query: 'quantum', category_path: 'Bio' });
    expect(r.text).toMatch(/^No existing page matches "quantum" in "Bio"\. Treat these concepts as NEW pages\./);
  });
});

describe('varzo_resolve_pages', () => {
  it('gives candidates with the same-title warning, a waiting draft as the same page, and the chapters', async () => {
    const env = await toolEnv(
      { nodes: [page('a', 'Photosynthesis', { categoryPath: 'Bio', aliases: ['光合作用'] }), page('b', 'Cell wall', { categoryPath: 'Bio' })] },
      { rows: [pending('local_agent_1', [{ title: 'Calvin cycle', category_path: 'Bio', body_md: 'x' }])] },
    );
    const r = await env.call(resolvePages, { drafts: [{ title: '光合作用', aka: 'Photosynthesis' }, 'Calvin cycle', { summary: 'no title' }] });
    expect(r.text).toContain('Draft 1: "光合作用"');
    expect(r.text).toMatch(/- "Photosynthesis" \[category: Bio\] SAME TITLE/);
    expect(r.text).toContain('Draft 2: "Calvin cycle"');
    expect(r.text).toContain('"Calvin cycle" [category: Bio] is waiting in the review inbox: it is the same page.');
    const s = r.structuredContent as { resolved: { draft: string; candidates: { title: string; same_title: boolean }[] }[]; pending: unknown[]; chapters: string[] };
    expect(s.resolved).toHaveLength(2);
    expect(s.resolved[0]!.candidates[0]).toMatchObject({ title: 'Photosynthesis', same_title: true });
    expect(s.pending).toHaveLength(1);
    expect(s.chapters).toEqual(['Bio']);
  });

  it('asks for drafts when none has a title', async () => {
    const env = await toolEnv();
    const r = await env.call(resolvePages, { drafts: [{ summary: 'x' }] });
    expect(r).toMatchObject({ isError: true, structuredContent: { resolved: [] } });
  });
});

describe('the reading tools over a changing store', () => {
  it('answer from the store as it is now after renames, edits, moves and deletions', async () => {
    const env = await toolEnv({ nodes: [page('a', 'Cells', { categoryPath: 'Bio', bodyMd: 'old body' }), page('b', 'Atoms', { categoryPath: 'Chem' })] });
    const read = async (title: string) => (await env.call(readPage, { title })).text;
    expect(await read('Cells')).toContain('old body');
    expect((await env.call(browseWiki)).text).toContain('CATEGORY "Bio":\n1. "Cells"');

    // the old title stays as an alias
    env.wiki.renameNode('a', 'Cell biology');
    expect(await read('Cells')).toMatch(/^# Cell biology {2}\(category: Bio\)/);
    expect(await read('Cell biology')).toContain('old body');

    env.wiki.updateBody('a', 'new body');
    expect(await read('Cell biology')).toContain('new body');

    env.wiki.moveNodeToCategory('a', 'Life');
    const moved = await read('Cell biology');
    expect(moved).toContain('(category: Life)');
    expect(moved).toContain('Chapters in this wiki: "Life", "Chem"');
    expect((await env.call(readPage, { title: 'Cell biology', category_path: 'Bio' })).text).toContain('NEW page');

    await env.wiki.deleteNode('b');
    const browsed = (await env.call(browseWiki)).text;
    expect(browsed).not.toContain('Atoms');
    expect(browsed).toContain('CATEGORY "Life":\n1. "Cell biology"');
  });
});

describe('varzo_read_page', () => {
  it('reads 30 of a chapter of 40 and says there are more; brief leaves the bodies out', async () => {
    const env = await toolEnv({ nodes: manyPages(40, () => ({ categoryPath: 'Long' })) });
    const r = await env.call(readPage, { category_path: 'Long' });
    expect(r.text).toMatch(/^Chapter "Long" has 40 pages; this shows the first 30\./);
    expect(r.text.match(/^# /gm)).toHaveLength(30);
    expect(r.text).toContain('Body of Page number 0.');
    const brief = await env.call(readPage, { category_path: 'Long', brief: 'yes' });
    expect(brief.text).not.toContain('Body of');
  });

  it('reads one page by an alias with its quizzes and source, and appends a newer waiting draft', async () => {
    const env = await toolEnv(
      {
        nodes: [page('p1', 'Mitosis', { categoryPath: 'Bio', summary: 'Cell division', aliases: ['Cell division'], sourceIds: ['s1'] })],
        quizzes: [{ id: 'q1', nodeId: 'p1', kind: 'truefalse', prompt: 'Mitosis makes two cells', answer: 'true' }],
        sources: [{ id: 's1', title: 'Biology lecture' } as never],
      },
      { rows: [pending('local_agent_1', [{ title: 'Mitosis', category_path: 'Bio', body_md: 'The newer body.' }])] },
    );
    const r = await env.call(readPage, { title: 'cell  division' });
    expect(r.text).toContain('# Mitosis  (category: Bio)');
    expect(r.text).toContain('id: p1  source: Biology lecture');
    expect(r.text).toContain('- q1 — Mitosis makes two cells');
    expect(r.text).toContain('A NEWER VERSION OF THIS PAGE IS WAITING');
    expect(r.text).toContain('The newer body.');
    expect(r.structuredContent).toMatchObject({ found: true, id: 'p1', quiz_count: 1, source_title: 'Biology lecture', pending: { body_md: 'The newer body.' } });
  });

  it('shows a title that exists only as a waiting draft instead of NEW', async () => {
    const env = await toolEnv({}, { rows: [pending('local_agent_1', [{ title: 'Meiosis', category_path: 'Bio', body_md: 'Draft body.' }])] });
    const r = await env.call(readPage, { title: 'Meiosis' });
    expect(r.text).toContain('Draft body.');
    expect(r.text).not.toContain('NEW page');
    const none = await env.call(readPage, { title: 'Osmosis', category_path: 'Bio' });
    expect(none.text).toMatch(/^No existing Varzo page matches "Osmosis" under "Bio"\. Treat this concept as a NEW page \(do not merge\)\./);
    expect((await env.call(readPage, {})).isError).toBe(true);
  });

  it('cuts a text over the read limit without splitting a surrogate pair', async () => {
    const body = 'a'.repeat(READ_LIMIT - 1) + '😀' + 'tail';
    expect(readLimit(body)).toBe('a'.repeat(READ_LIMIT - 1) + READ_LIMIT_NOTE);
    expect(READ_LIMIT_NOTE).toContain('excerpt');
    expect(readLimit('short')).toBe('short');
  });
});

describe('varzo_list_pages_to_review', () => {
  it('puts unopened pages in to read, read-but-untested ones in to test, and answered-wrong ones in fading', async () => {
    const env = await toolEnv({
      nodes: [
        page('new', 'Never opened', { viewCount: 0 }),
        page('read', 'Read once', { viewCount: 2, lastViewedAt: '2026-06-01T00:00:00.000Z' }),
        page('wrong', 'Answered wrong', { viewCount: 3, lastReviewedAt: '2026-06-09T00:00:00.000Z', R: 0.2, S: 1 }),
      ],
      quizzes: [
        { id: 'q1', nodeId: 'read', kind: 'truefalse', prompt: 'p', answer: 'true' },
        { id: 'q2', nodeId: 'wrong', kind: 'truefalse', prompt: 'p', answer: 'true' },
      ],
      reviewLog: [{ nodeId: 'wrong', quizId: 'q2', correct: false, reviewedAt: '2026-06-09T00:00:00.000Z' } as never],
    });
    const r = await env.call(listPagesToReview);
    const s = r.structuredContent as { counts: Record<string, number>; to_read: { id: string }[]; to_test: { id: string }[]; fading: { id: string; reason: string }[] };
    expect(s.to_read.map((p) => p.id)).toEqual(['new']);
    expect(s.to_test.map((p) => p.id)).toEqual(['read']);
    expect(s.fading).toEqual([expect.objectContaining({ id: 'wrong', reason: 'failed' })]);
    expect(r.text).toContain('To read (never opened) (1):');
    expect(r.text).toContain('"Answered wrong" [category: A] (answered wrong)');
  });
});
