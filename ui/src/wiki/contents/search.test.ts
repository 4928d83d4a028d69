import { describe, expect, it } from 'vitest';
import type { Tree } from '../records';
import { findVolumes, resolvePage, searchShelf, searchWiki, summarizeVolumes, type SearchPage } from './search';
import { dedupeQueuedDrafts, queuedDraftNodes, remapDraftsToWiki } from './drafts';
import { editSimilarity, foldText, isNearTitle, markdownPlainText, ngramSimilarity, titleKey } from './textKeys';

let seq = 0;
function page(title: string, over: Partial<SearchPage> = {}): SearchPage {
  seq++;
  return { id: `n_${String(seq).padStart(4, '0')}_test`, title, categoryPath: '', summary: '', treeId: 't_0001', aliases: [], bodyMd: '', ...over };
}
const shown = (s: { before: string; match: string; after: string } | undefined) => (s ? `${s.before}[${s.match}]${s.after}` : undefined);

describe('text keys', () => {
  it('keys, folding and plain text', () => {
    expect(titleKey('  Reward-Model! ')).toBe('rewardmodel');
    expect(titleKey(' ?!? ')).toBe('?!?');
    expect(foldText('Ça Ŝuffit, NAÏVE')).toBe('ca suffit, naive');
    const md = '# Head\n```js\ncode\n```\n![img](x.png) see [text](http://u) and [[Page|shown]] [[Whole]]\nnote[^1]\n[^1]: foot <b>bold</b> **x** a|b';
    expect(markdownPlainText(md)).toBe('Head code see text and shown Whole note foot bold x a b');
  });

  it('similarities', () => {
    const cases: [number, number][] = [
      [ngramSimilarity('', ''), 1],
      [ngramSimilarity('abc', ''), 0],
      [ngramSimilarity('ab', 'ab'), 1],
      [ngramSimilarity('abcd', 'abce'), 0.5],
      [editSimilarity('kitten', 'sitting'), 1 - 3 / 7],
    ];
    for (const [got, want] of cases) expect(got).toBeCloseTo(want);
    expect(isNearTitle('Reward models', 'reward model')).toBe(true);
    expect(isNearTitle('!!!', '!!!')).toBe(false);
  });
});

describe('searchWiki', () => {
  it('scores every rule from 100 to 30 and shows a title, a snippet or nothing', () => {
    const body = 'Intro text. ' + 'x'.repeat(60) + ' the gradient descent step moves downhill ' + 'y'.repeat(100);
    const pages = [
      page('Gradient Descent'), // 100 (title key)
      page('Gradient descent methods'), // 90
      page('Stochastic gradient descent'), // 80
      page('Descent of gradient'), // 70
      page('SGD', { aliases: ['mini gradient descent variant'] }), // 60
      page('Optimizers', { bodyMd: body }), // 40 body
      page('Learning rates', { summary: 'About gradient descent tuning' }), // 40 summary
      page('Backprop', { summary: 'gradient flows', bodyMd: 'going downhill by descent' }), // 30
      page('Unrelated'),
    ];
    const { active } = searchWiki(pages, 't_0001', '  gradient   descent ');
    expect(active.map((h) => [h.page.title, h.score])).toEqual([
      ['Gradient Descent', 100],
      ['Gradient descent methods', 90],
      ['Stochastic gradient descent', 80],
      ['Descent of gradient', 70],
      ['SGD', 60],
      ['Optimizers', 40],
      ['Learning rates', 40],
      ['Backprop', 30],
    ]);
    const by = (t: string) => active.find((h) => h.page.title === t)!;
    expect(shown(by('Stochastic gradient descent').title)).toBe('Stochastic [gradient descent]');
    expect(shown(by('Descent of gradient').title)).toBe('Descent of [gradient]');
    expect(by('SGD').title).toBeUndefined();
    expect(by('SGD').snippet).toBeUndefined();
    expect(shown(by('Optimizers').snippet)).toBe('…' + 'x'.repeat(35) + ' the [gradient descent] step moves downhill ' + 'y'.repeat(59) + '…');
    expect(shown(by('Learning rates').snippet)).toBe('About [gradient descent] tuning');
    expect(shown(by('Backprop').snippet)).toBe('[gradient] flows');
  });

  it('an alias equal up to case and punctuation scores 100', () => {
    const { active } = searchWiki([page('RLHF', { aliases: ['Reward-Model'] })], 't_0001', 'reward model');
    expect(active[0]!.score).toBe(100);
  });

  it('folds accents and marks the accented letters of the title', () => {
    const { active } = searchWiki([page('Crème brûlée basics'), page('Ａｂｃ')], 't_0001', 'creme BRULEE');
    expect(active).toHaveLength(1);
    expect(shown(active[0]!.title)).toBe('[Crème brûlée] basics');
    // Decomposed input maps back over base letter and mark together.
    const nfd = 'Cafe\u0301 noir';
    expect(shown(searchWiki([page(nfd)], 't_0001', 'café').active[0]!.title)).toBe('[Cafe\u0301] noir');
  });

  it('orders equal scores by title length, then title; keeps 30; leaves other volumes and an empty query out', () => {
    const pages = [page('zeta net'), page('beta net'), page('a net'), page('net beta', { treeId: 't_0002' })];
    expect(searchWiki(pages, 't_0001', 'net').active.map((h) => h.page.title)).toEqual(['a net', 'beta net', 'zeta net']);
    const many = Array.from({ length: 40 }, (_, i) => page(`topic ${i}`));
    expect(searchWiki(many, 't_0001', 'topic').active).toHaveLength(30);
    expect(searchWiki(pages, 't_0001', '   ')).toEqual({ active: [], shelf: [] });
  });

  it('caches the plain body per record and sees a replaced record', () => {
    const p = page('P', { bodyMd: 'old words' });
    expect(searchWiki([p], 't_0001', 'new').active).toHaveLength(0);
    const q = { ...p, bodyMd: 'new words' };
    expect(searchWiki([q], 't_0001', 'new').active).toHaveLength(1);
  });

  it('adds shelf matches', () => {
    const pages = [page('Kubernetes'), page('Kubernetes networking', { treeId: 't_0002' }), page('Other', { treeId: 't_0002' })];
    expect(searchWiki(pages, 't_0001', 'kubernetes').shelf.map((p) => p.title)).toEqual(['Kubernetes networking']);
  });
});

describe('searchShelf', () => {
  it('scores keys, contained keys, words and trigrams', () => {
    const pages = [
      page('Vector DB', { treeId: 't_2', aliases: ['Vector database'] }),
      page('Vector databases in practice', { treeId: 't_2' }),
      page('Storage', { treeId: 't_2', summary: 'vector and database notes' }),
      page('Vector database', { treeId: 't_0001' }),
      page('Cooking', { treeId: 't_2' }),
    ];
    const got = searchShelf(pages, 't_0001', 'vector database', []);
    expect(got.map((h) => [h.page.title, h.score])).toEqual([
      ['Vector DB', 1],
      ['Vector databases in practice', 0.8],
      ['Storage', 0.6],
    ]);
    expect(searchShelf(pages, 't_0001', '  ', ['  '])).toEqual([]);
    expect(searchShelf(pages, 't_0001', 'x', ['Cooking'])[0]!.page.title).toBe('Cooking');
  });
});

describe('resolvePage', () => {
  const active = page('Attention', { categoryPath: 'ML/Transformers' });
  const shelved = page('attention!', { treeId: 't_0002' });
  const twoA = page('Tokenizer', { treeId: 't_0002' });
  const twoB = page('Other', { treeId: 't_0003', aliases: ['tokenizer'] });
  const pages = [active, shelved, twoA, twoB, page('Attention heads')];

  it.each([
    ['active over shelf', { title: 'ATTENTION' }, { kind: 'found', page: active, shelved: false, alsoOnShelf: [shelved] }],
    ['chapter narrows to the shelf', { title: 'attention', categoryPath: '' }, { kind: 'found', page: active }],
    ['chapter key compares trimmed parts', { title: 'attention', categoryPath: ' ml / transformers ' }, { kind: 'found', page: active }],
    ['chapter that matches nothing', { title: 'attention', categoryPath: 'Other' }, { kind: 'none' }],
    ['two on the shelf', { title: 'x', aka: ['Tokenizer'] }, { kind: 'ambiguous', candidates: [twoA, twoB], shelved: true }],
    ['no names', { title: '  ' }, { kind: 'none', near: [] }],
  ])('%s', (_name, want, expected) => {
    expect(resolvePage(pages, 't_0001', want)).toMatchObject(expected);
  });

  it('lists near pages, the active volume first', () => {
    const r = resolvePage(pages, 't_0001', { title: 'Attention head' });
    expect(r.kind).toBe('none');
    if (r.kind === 'none') expect(r.near.map((p) => p.title)).toEqual(['Attention heads', 'Attention', 'attention!']);
  });
});

describe('volumes', () => {
  const tree = (id: string, name: string, over: Partial<Tree> = {}): Tree => ({
    id, name, status: 'archived', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z', ...over,
  });

  it('findVolumes: an id wins over names that contain it, then name keys, then containment', () => {
    const vols = [tree('t_0002_ab12', 'Notes'), tree('t_0003_zz99', 'about t_0002_ab12'), tree('t_0004_q', 'Machine-Learning 2')];
    expect(findVolumes(vols, ' t_0002_ab12 ').map((v) => v.id)).toEqual(['t_0002_ab12']);
    expect(findVolumes(vols, 'machine learning 2').map((v) => v.id)).toEqual(['t_0004_q']);
    expect(findVolumes(vols, 'learn').map((v) => v.id)).toEqual(['t_0004_q']);
    expect(findVolumes(vols, '--')).toEqual([]);
  });

  it('summarizeVolumes: active first, then newest shelving; top chapters by count, ties by first appearance', () => {
    const vols = [
      tree('t_a', 'Old', { archivedAt: '2026-01-01T00:00:00.000Z' }),
      tree('t_b', 'New', { archivedAt: '2026-03-01T00:00:00.000Z' }),
      tree('t_c', '', { status: 'active' }),
    ];
    const pages = [
      page('1', { treeId: 't_c', categoryPath: 'B/x' }),
      page('2', { treeId: 't_c', categoryPath: ' A ' }),
      page('3', { treeId: 't_c', categoryPath: '' }),
      page('4', { treeId: 't_c', categoryPath: 'A/y' }),
      page('5', { treeId: 't_c', categoryPath: 'B', deletedAt: '2026-01-01T00:00:00.000Z' }),
    ];
    const s = summarizeVolumes(vols, pages, 't_c', 2);
    expect(s.map((v) => v.id)).toEqual(['t_c', 't_b', 't_a']);
    expect(s[0]).toMatchObject({ active: true, pageCount: 4, topChapters: [{ chapter: 'A', pages: 2 }, { chapter: 'B', pages: 1 }] });
    expect(s[1]).toMatchObject({ pageCount: 0, topChapters: [], archivedAt: '2026-03-01T00:00:00.000Z' });
  });
});

describe('drafts', () => {
  const draft = (title: string, over: Record<string, unknown> = {}) => ({ title, body_md: '', ...over });

  it('remapDraftsToWiki stays in the named chapter and rewrites links to renamed drafts', () => {
    const existing = [{ title: 'Reward Model', categoryPath: 'RL' }, { title: 'Attention', categoryPath: 'NLP' }];
    const { nodes, remapped } = remapDraftsToWiki(
      [
        draft('reward models', { category_path: 'rl' }),
        draft('Attention', { category_path: 'Vision' }),
        draft('Attention', { links: ['Reward-Models!'] }),
        draft('Reward Model', { category_path: 'RL', links: ['reward models'] }),
      ],
      existing,
    );
    expect(remapped).toEqual([
      { from: 'reward models', to: 'Reward Model', reason: 'near' },
      { from: 'Attention', to: 'Attention', reason: 'exact' },
    ]);
    expect(nodes[0]).toMatchObject({ title: 'Reward Model', category_path: 'RL' });
    expect(nodes[1]).toMatchObject({ title: 'Attention', category_path: 'Vision' });
    expect(nodes[2]).toMatchObject({ category_path: 'NLP', links: ['Reward Model'] });
    expect(nodes[3]).toMatchObject({ title: 'Reward Model', links: ['Reward Model'] });
  });

  it('dedupeQueuedDrafts drops identical content and takes the title of the closest body', () => {
    const queued = [
      draft('Vector DB', { body_md: 'stores   embeddings', quizzes: [{ b: ' 1 ', a: '', c: [] }] }),
      draft('Vector DBs', { body_md: 'about cooking pasta' }),
    ];
    const out = dedupeQueuedDrafts(
      [
        draft('vector db', { body_md: 'stores embeddings', quizzes: [{ b: '1' }] }),
        draft('Vector DB', { body_md: 'stores embeddings', quizzes: [{ b: '1' }] }),
        draft('Vector DB', { body_md: 'pasta cooking about', links: ['vector db'] }),
      ],
      queued,
    );
    expect(out.droppedTitles).toEqual(['Vector DB']);
    expect(out.kept.map((d) => d.title)).toEqual(['vector db', 'Vector DBs']);
    expect(out.canonicalized).toEqual([{ from: 'Vector DB', to: 'Vector DBs' }]);
  });

  it('queuedDraftNodes takes titled nodes of every payload', () => {
    expect(
      queuedDraftNodes([{ nodes: [{ title: ' A ', body_md: 3, tags: ['x'] }, { title: ' ' }, null] }, { other: 1 }, null, { nodes: [{ title: 'B', summary: 's' }] }]),
    ).toEqual([{ title: 'A', body_md: '', tags: ['x'] }, { title: 'B', body_md: '', summary: 's' }]);
  });
});
