// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createWiki } from '../../store';
import { MemoryRepository, type MemorySeed } from '../../repository/memoryRepository';
import { memoryStorage } from '../../memory/storage';
import { normaliseCandidates } from '../../filing/reader';
import { page, volume } from '../../filing/fixtures';
import { COLLAPSED_KEY } from '../../../shared/markdown/page/sections';
import type { Node, Tombstone } from '../../records';
import {
  STARTER_KEY, STARTER_PINNED_TIME, isStarterPage, pinStarterCandidates, starterInboxItem, starterItemsToOffer, starterKnowledgeBase,
  starterVolume, type StarterLanguage,
} from './starter';

const IDS = ['n_ob_01_welcome', 'n_ob_02_files', 'n_ob_03_capture', 'n_ob_04_wiki', 'n_ob_06_recall'];
const QUIZ_IDS = [
  'q_welcome_1', 'q_welcome_2', 'q_welcome_3', 'q_files_1', 'q_files_2', 'q_files_3', 'q_capture_1', 'q_capture_2', 'q_capture_3',
  'q_wiki_1', 'q_wiki_2', 'q_recall_1', 'q_recall_2', 'q_recall_3',
];
const LANGS: StarterLanguage[] = ['en', 'de', 'zh'];

describe('starterVolume', () => {
  it('has the English titles and the fixed records', () => {
    const v = starterVolume('en');
    expect(v.nodes.map((n) => [n.id, n.title])).toEqual([
      ['n_ob_01_welcome', 'Welcome to Varzo'],
      ['n_ob_02_files', 'Working on files with your AI Agent'],
      ['n_ob_03_capture', 'Keeping what you learn in your wiki'],
      ['n_ob_04_wiki', 'Your wiki keeps itself tidy'],
      ['n_ob_06_recall', 'Recall colours and review'],
    ]);
    expect(v.tree).toEqual({ id: 't_0001', name: '', status: 'active', createdAt: STARTER_PINNED_TIME, updatedAt: STARTER_PINNED_TIME });
    for (const n of v.nodes) {
      expect(n).toMatchObject({
        treeId: 't_0001', provenance: 'llm_unverified', locked: false, flag: 'none', R: 0, S: 1.5, D: 0, viewCount: 0, tags: [],
        lastReviewedAt: null, lastViewedAt: null, createdAt: STARTER_PINNED_TIME, updatedAt: STARTER_PINNED_TIME, categoryPath: 'Getting Started with Varzo',
      });
    }
  });

  it.each(LANGS)('in %s: the same ids, 14 quizzes (8 mcq, 6 truefalse), links to pages of the same language, the welcome sections and diagram', (lang) => {
    const v = starterVolume(lang);
    expect(v.nodes.map((n) => n.id)).toEqual(IDS);
    expect(v.quizzes.map((q) => q.id)).toEqual(QUIZ_IDS);
    expect(v.quizzes.filter((q) => q.kind === 'mcq')).toHaveLength(8);
    expect(v.quizzes.filter((q) => q.kind === 'truefalse')).toHaveLength(6);
    const titles = new Set(v.nodes.map((n) => n.title));
    expect(titles.size).toBe(5);
    expect(v.nodes.map((n) => n.links.length)).toEqual([3, 2, 2, 2, 1]);
    for (const n of v.nodes) for (const l of n.links) expect(titles).toContain(l);
    const welcome = v.nodes[0]!.bodyMd;
    expect(welcome.match(/^## .+$/gm)).toHaveLength(4);
    expect(welcome).toMatch(/^```animation\n[\s\S]*<script>[\s\S]*```$/m);
    for (const q of v.quizzes) {
      expect(q.explanation).toBeTruthy();
      if (q.kind === 'mcq') expect(q.options).toContain(q.answer);
      else expect(['true', 'false']).toContain(q.answer);
    }
  });

  it.each(LANGS)('in %s: the item survives the filing reader whole', (lang) => {
    const item = starterInboxItem(lang, '2026-12-01T00:00:00.000Z');
    expect(item).toMatchObject({ id: 'local_starter', source: 'varzo', createdAt: '2026-12-01T00:00:00.000Z', payload: { type: 'ingest' } });
    const read = normaliseCandidates((item.payload as { nodes: unknown }).nodes);
    expect(read).toHaveLength(5);
    expect(read.flatMap((c) => c.quizzes)).toHaveLength(14);
    expect(read.every((c) => c.category_path === starterVolume(lang).nodes[0]!.categoryPath)).toBe(true);
  });

  it('makes a fresh knowledge base of the starter volume only', () => {
    const kb = starterKnowledgeBase('de');
    expect(kb.trees.map((t) => t.id)).toEqual(['t_0001']);
    expect(kb.nodes[0]!.title).toBe('Willkommen bei Varzo');
    expect(kb.quizzes).toHaveLength(14);
    expect([kb.sources, kb.reviewLog, kb.tombstones]).toEqual([[], [], []]);
  });
});

describe('isStarterPage', () => {
  it.each([
    [{ id: 'n_ob_09_other', title: 'Anything' }, true],
    [{ id: 'n_0001_abcd', title: '  willkommen bei VARZO ' }, true],
    [{ id: 'n_0001_abcd', title: '欢迎使用 Varzo' }, true],
    [{ id: 'n_0001_abcd', title: 'Welcome to Varzo, again' }, false],
  ])('%o → %s', (p, expected) => expect(isStarterPage(p)).toBe(expected));
});

describe('offering the starter item', () => {
  const base = { lang: 'en' as const, stored: null, titles: [], ids: [], accountWikiDecides: false, createdAt: '2026-12-01T00:00:00.000Z' };
  it.each([
    ['a fresh wiki', {}, true],
    ['consumed', { stored: 'consumed' }, false],
    ['forced by the tour', { stored: 'forced' }, true],
    ['signed in, sync settled and pages', { accountWikiDecides: true }, false],
    ['a page of a starter title, in other case and blanks', { titles: ['  WELCOME to varzo '] }, false],
    ['a starter title of another language only', { titles: ['Willkommen bei Varzo'] }, true],
    ['a page with a starter id', { ids: ['n_ob_04_wiki'] }, false],
    ['forced, but a starter page remains', { stored: 'forced', ids: ['n_ob_01_welcome'] }, false],
  ])('%s', (_name, over, offered) => {
    expect(starterItemsToOffer({ ...base, ...over }).map((i) => i.id)).toEqual(offered ? ['local_starter'] : []);
  });
});

describe('pinning', () => {
  const draft = (title: string) => normaliseCandidates([{ title, body_md: 'x' }])[0]!;
  const ts = (id: string, deletedAt: string, kind: Tombstone['kind'] = 'node'): Tombstone => ({ id, kind, deletedAt });
  it.each([
    ['no deletion', [], STARTER_PINNED_TIME],
    ['a later deletion gives one millisecond more', [ts('n_ob_01_welcome', '2026-08-03T10:00:00.000Z')], '2026-08-03T10:00:00.001Z'],
    ['the latest of two deletions', [ts('n_ob_01_welcome', '2026-08-03T10:00:00.000Z'), ts('n_ob_01_welcome', '2026-09-01T00:00:00.999Z')], '2026-09-01T00:00:01.000Z'],
    ['an earlier deletion counts for nothing', [ts('n_ob_01_welcome', '2026-06-30T00:00:00.000Z')], STARTER_PINNED_TIME],
    ['another kind or another page', [ts('n_ob_01_welcome', '2026-08-03T10:00:00.000Z', 'reviewLog'), ts('n_ob_02_files', '2026-08-03T10:00:00.000Z')], STARTER_PINNED_TIME],
  ])('%s', (_name, tombstones, at) => {
    const [c] = pinStarterCandidates([draft(' welcome to VARZO')], tombstones);
    expect([c!.pinned_id, c!.pinned_at]).toEqual(['n_ob_01_welcome', at]);
  });

  it('pins by the first language that has the title and leaves other drafts alone', () => {
    const [a, b] = pinStarterCandidates([draft('记忆颜色与复习'), draft('Heap')], []);
    expect(a!.pinned_id).toBe('n_ob_06_recall');
    expect(b!.pinned_id).toBeUndefined();
  });
});

// ---- the store: offering, filing and the language change ----

async function starterStore(lang: { current: string }, seed: MemorySeed = {}) {
  const repo = new MemoryRepository({ trees: [volume('t_0001', { name: '' })], ...seed });
  const storage = memoryStorage();
  let clock = Date.parse('2026-12-10T12:00:00.000Z');
  const wiki = createWiki({ repository: repo, storage, now: () => (clock += 1000), log: { error() {}, warn() {} } }, {}, { mainWindow: true }, {
    language: () => lang.current, startedAt: '2026-12-10T11:00:00.000Z',
  });
  wiki.configureFiling({ starterItem: () => wiki.offeredStarterItem() });
  await wiki.hydrate();
  return { wiki, repo, storage };
}

async function fileStarter(wiki: Awaited<ReturnType<typeof starterStore>>['wiki']) {
  await wiki.loadInbox();
  wiki.beginInboxReview('local_starter');
  const review = wiki.get().pendingReview!;
  await wiki.commitIngest(review.candidates, review.conversation);
  await wiki.finishInboxReview('merged');
}

describe('filing the starter item', () => {
  it('writes the five pages with their ids, pinned time and quiz ids, collapses their sections and consumes the item', async () => {
    const { wiki, repo, storage } = await starterStore({ current: 'en' });
    await wiki.loadInbox();
    expect(wiki.get().inboxItems.map((i) => i.id)).toEqual(['local_starter']);
    await fileStarter(wiki);
    const rows = (await repo.loadNodes()).sort((a, b) => a.id.localeCompare(b.id));
    expect(rows.map((n) => [n.id, n.updatedAt])).toEqual(IDS.map((id) => [id, STARTER_PINNED_TIME]));
    expect((await repo.loadQuizzes()).map((q) => q.id).sort()).toEqual([...QUIZ_IDS].sort());
    expect(storage.getItem(STARTER_KEY)).toBe('consumed');
    const collapsed = JSON.parse(storage.getItem(COLLAPSED_KEY)!);
    expect(collapsed['n_ob_01_welcome']).toEqual(['what-varzo-is-for', 'where-to-use-varzo', "whats-in-this-guide", 'common-questions']);
    await wiki.loadInbox();
    expect(wiki.get().inboxItems).toEqual([]);
  });

  it('gives a new id when a trashed page holds the pinned one, and keeps a taken quiz id numbered', async () => {
    const trashed = page('n_ob_02_files', 'Old files page', { deletedAt: '2026-12-09T00:00:00.000Z' });
    const other = page('n_0001_zzzz', 'Other');
    const { wiki, repo } = await starterStore({ current: 'en' }, {
      nodes: [trashed, other], quizzes: [{ id: 'q_welcome_1', nodeId: other.id, kind: 'truefalse', prompt: 'p', answer: 'true' }],
    });
    await fileStarter(wiki);
    const files = (await repo.loadNodes()).find((n) => n.title === 'Working on files with your AI Agent')!;
    expect(files.id).toMatch(/^n_0002_[0-9a-z]{4}$/);
    expect(files.updatedAt).not.toBe(STARTER_PINNED_TIME);
    const quizzes = await repo.loadQuizzes();
    expect(quizzes.filter((q) => q.nodeId === files.id).map((q) => q.id)).toEqual([0, 1, 2].map((i) => `${files.id}_q${i}`));
    expect(quizzes.filter((q) => q.nodeId === 'n_ob_01_welcome').map((q) => q.id)).toEqual(['n_ob_01_welcome_q0', 'q_welcome_2', 'q_welcome_3']);
  });

  it('takes one millisecond after a later deletion of the page on another device', async () => {
    const { wiki, repo } = await starterStore({ current: 'en' });
    await repo.putTombstone({ id: 'n_ob_04_wiki', kind: 'node', deletedAt: '2026-10-05T08:00:00.000Z' });
    await fileStarter(wiki);
    expect((await repo.loadNodes()).find((n) => n.id === 'n_ob_04_wiki')!.updatedAt).toBe('2026-10-05T08:00:00.001Z');
  });
});

describe('relanguageOnboarding', () => {
  async function filedInEnglish(change: (wiki: Awaited<ReturnType<typeof starterStore>>['wiki']) => Promise<void> = async () => {}) {
    const lang = { current: 'en' };
    const store = await starterStore(lang);
    await fileStarter(store.wiki);
    await change(store.wiki);
    lang.current = 'de';
    await store.wiki.relanguageOnboarding('de');
    const rows = new Map((await store.repo.loadNodes()).map((n) => [n.id, n]));
    return { ...store, rows };
  }
  const de = starterVolume('de');
  const en = starterVolume('en');

  it('rewrites untouched pages and their quizzes by id, keeping the pinned time', async () => {
    const { rows, repo } = await filedInEnglish();
    for (const n of de.nodes) {
      expect(rows.get(n.id)).toMatchObject({ title: n.title, summary: n.summary, bodyMd: n.bodyMd, links: n.links, categoryPath: 'Erste Schritte mit Varzo', updatedAt: STARTER_PINNED_TIME });
    }
    const quizzes = await repo.loadQuizzes();
    expect(quizzes.find((q) => q.id === 'q_welcome_1')).toMatchObject({ prompt: de.quizzes[0]!.prompt, answer: de.quizzes[0]!.answer, options: de.quizzes[0]!.options });
  });

  it.each<[string, (n: Node) => Partial<Node>, (row: Node) => void]>([
    ['an edited page is kept', () => ({ provenance: 'user_edited' }), (r) => expect(r.title).toBe('Your wiki keeps itself tidy')],
    ['a locked page is kept', () => ({ locked: true }), (r) => expect(r.title).toBe('Your wiki keeps itself tidy')],
    ['a page moved out of the chapter keeps its path', () => ({ categoryPath: 'Mine' }), (r) => expect([r.title, r.categoryPath]).toEqual(['Dein Wiki hält sich selbst ordentlich', 'Mine'])],
    ['a changed body no longer matches', (n) => ({ bodyMd: n.bodyMd + '\n\nMy own note.' }), (r) => expect(r.title).toBe('Your wiki keeps itself tidy')],
  ])('%s', async (_name, over, check) => {
    const { rows } = await filedInEnglish(async (wiki) => {
      const n = wiki.get().nodes.find((x) => x.id === 'n_ob_04_wiki')!;
      await wiki.currentRepository().upsertNode({ ...n, ...over(n) });
      await wiki.reloadKnowledgeBase();
    });
    check(rows.get('n_ob_04_wiki')!);
    expect(rows.get('n_ob_06_recall')!.title).toBe('Erinnerungsfarben und Wiederholung');
  });

  it('matches a page of another id by title and body, its quizzes by position; the time becomes now', async () => {
    const welcome = en.nodes[0]!;
    const copy = page('n_0007_wxyz', welcome.title, { bodyMd: welcome.bodyMd, categoryPath: 'Getting Started with Varzo' });
    const quizzes = en.quizzes.filter((q) => q.nodeId === welcome.id).map((q, i) => ({ ...q, id: `n_0007_wxyz_q${i}`, nodeId: copy.id }));
    const lang = { current: 'en' };
    const { wiki, repo } = await starterStore(lang, { nodes: [copy], quizzes });
    await wiki.relanguageOnboarding('zh');
    const row = (await repo.loadNodes())[0]!;
    const zh = starterVolume('zh');
    expect(row).toMatchObject({ id: copy.id, title: '欢迎使用 Varzo', categoryPath: 'Varzo 新手入门' });
    expect(row.updatedAt).not.toBe(copy.updatedAt);
    expect((await repo.loadQuizzes()).map((q) => [q.id, q.prompt])).toEqual(quizzes.map((q, i) => [q.id, zh.quizzes[i]!.prompt]));
  });

  it('leaves a title match with a different body alone', async () => {
    const copy = page('n_0007_wxyz', 'Welcome to Varzo', { bodyMd: 'Mine.' });
    const { wiki, repo } = await starterStore({ current: 'en' }, { nodes: [copy] });
    await wiki.relanguageOnboarding('de');
    expect((await repo.loadNodes())[0]!.title).toBe('Welcome to Varzo');
  });
});
