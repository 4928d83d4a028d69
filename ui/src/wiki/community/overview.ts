// The drafted overview that prefills the publish dialog: title, description, tags and discipline
// from the pages' chapters, titles and tags.
import type { Node } from '../records';
import { chapterKey } from '../filing/match';

export type OverviewLanguage = 'en' | 'zh' | 'de';

export const communityDisciplines = ['AI & ML', 'Law', 'Medicine', 'Science', 'Engineering', 'Humanities', 'History & Culture', 'Others'] as const;
export type Discipline = (typeof communityDisciplines)[number];
export const DISCIPLINE_KEYS: Record<Discipline, string> = {
  'AI & ML': 'aiml', Law: 'law', Medicine: 'medicine', Science: 'science', Engineering: 'engineering', Humanities: 'humanities',
  'History & Culture': 'historyCulture', Others: 'others',
};

export interface ChapterSummary {
  /** The first spelling met; "" for pages without a chapter. */
  name: string;
  count: number;
  leads: string[];
  subs: string[];
}

type Page = Pick<Node, 'title' | 'categoryPath' | 'tags'> & Partial<Pick<Node, 'deletedAt'>>;

export function chapterSummaries(pages: readonly Page[]): ChapterSummary[] {
  const groups = new Map<string, ChapterSummary & { subKeys: Set<string> }>();
  for (const p of pages) {
    const parts = p.categoryPath.split('/').map((x) => x.trim()).filter((x) => x !== '');
    const first = parts[0] ?? '';
    const key = first === '' ? '' : 'k:' + chapterKey(first);
    let g = groups.get(key);
    if (!g) groups.set(key, (g = { name: first, count: 0, leads: [], subs: [], subKeys: new Set() }));
    g.count++;
    if (g.leads.length < 5 && p.title.trim() !== '') g.leads.push(p.title.trim());
    const sub = parts[1];
    if (sub && !g.subKeys.has(sub.toLowerCase())) {
      g.subKeys.add(sub.toLowerCase());
      g.subs.push(sub);
    }
  }
  return [...groups.values()]
    .map((g, i) => ({ g, i }))
    .sort((a, b) => b.g.count - a.g.count || a.i - b.i)
    .map(({ g: { subKeys: _k, ...g } }) => g);
}

const WORDS: Record<OverviewLanguage, { join: string; last: string; paren: (s: string) => string; pages: (n: number) => string; and: string }> = {
  en: { join: ', ', last: ' and ', paren: (s) => ` (${s})`, pages: (n) => `${n} page${n === 1 ? '' : 's'}`, and: ' and ' },
  zh: { join: '、', last: '和', paren: (s) => `（${s}）`, pages: (n) => `${n} 页`, and: '和' },
  de: { join: ', ', last: ' und ', paren: (s) => ` (${s})`, pages: (n) => `${n} ${n === 1 ? 'Seite' : 'Seiten'}`, and: ' und ' },
};

const TEMPLATES: Record<OverviewLanguage, Record<'many' | 'one' | 'none' | 'manyBare' | 'oneBare' | 'noneBare', string>> = {
  en: {
    many: 'Covers {chapters}. {pages}, including {leads}.', one: 'Covers {chapter} in {pages}, including {leads}.', none: '{pages}, including {leads}.',
    manyBare: 'Covers {chapters}, across {pages}.', oneBare: 'Covers {chapter}, across {pages}.', noneBare: '{pages}.',
  },
  zh: {
    many: '涵盖{chapters}。共 {pages}，包括{leads}。', one: '涵盖{chapter}，共 {pages}，包括{leads}。', none: '共 {pages}，包括{leads}。',
    manyBare: '涵盖{chapters}，共 {pages}。', oneBare: '涵盖{chapter}，共 {pages}。', noneBare: '共 {pages}。',
  },
  de: {
    many: 'Behandelt {chapters}. {pages}, darunter {leads}.', one: 'Behandelt {chapter} auf {pages}, darunter {leads}.', none: '{pages}, darunter {leads}.',
    manyBare: 'Behandelt {chapters} auf {pages}.', oneBare: 'Behandelt {chapter} auf {pages}.', noneBare: '{pages}.',
  },
};

function joinList(items: readonly string[], lang: OverviewLanguage): string {
  const w = WORDS[lang];
  if (items.length <= 1) return items[0] ?? '';
  if (items.length === 2) return items[0] + w.last + items[1];
  return items.slice(0, -1).join(w.join) + w.last + items[items.length - 1];
}

const fill = (template: string, values: Record<string, string>) => template.replace(/\{(\w+)\}/g, (_, k: string) => values[k] ?? '');

const STRUCTURAL = new RegExp(
  [
    '^(?:chapter|chap|ch|part|pt|section|sect|unit|lesson|module|week|day|volume|vol|book|page|kapitel|teil|abschnitt|lektion)\\.?\\s*[-–—.:#]?\\s*\\d+$',
    '^第\\s*[0-9零〇一二三四五六七八九十百千两]+\\s*[章节節部篇课課讲講]$',
    '^(?:appendix|preface|foreword|附录|附錄|前言|序言)$',
    '^\\d+$',
  ].join('|'),
  'i',
);

export const isStructuralTag = (tag: string) => STRUCTURAL.test(tag.trim());

const KEYWORDS: Record<Exclude<Discipline, 'Others'>, readonly string[]> = {
  'AI & ML': ['machine learning', 'deep learning', 'neural', 'transformer', 'attention', 'llm', 'nlp', 'rag', 'embedding', 'reinforcement learning', '机器学习', '深度学习', '神经', '人工智能', '大模型', 'künstliche intelligenz', 'neuronale', 'maschinelles lernen'],
  Law: ['law', 'legal', 'statute', 'court', 'litigation', '法律', '合同法', 'recht', 'gesetz'],
  Medicine: ['medicine', 'medical', 'clinical', 'anatomy', 'pharmac*', 'diagnos*', '医学', '医疗', '临床', '解剖', 'medizin'],
  Science: ['physics', 'chemistry', 'biology', 'mathematic*', 'calculus', '统计学', '物理', '化学', '生物', '数学', 'physik', 'chemie', 'biologie', 'mathematik'],
  Engineering: ['database', 'compiler', 'circuit', 'operating system', 'distributed system', '数据库', '编译', '电路', 'ingenieurwesen', 'datenbank'],
  Humanities: ['philosophy', 'psychology', 'literature', 'linguistic*', 'grammar', '哲学', '心理', '文学', '语言学', '语法', 'philosophie', 'psychologie'],
  'History & Culture': ['history', 'culture', 'mytholog*', 'archaeolog*', 'art', '历史', '文化', '艺术', '考古', 'geschichte', 'kultur'],
};

const CJK = /[\u3400-\u9fff\uf900-\ufaff]/;
const LATIN = /[a-z\u00c0-\u024f]/;

function occurs(text: string, keyword: string): boolean {
  if (CJK.test(keyword)) return text.includes(keyword);
  const prefix = keyword.endsWith('*');
  const word = prefix ? keyword.slice(0, -1) : keyword;
  for (let at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
    if (at > 0 && LATIN.test(text[at - 1]!)) continue;
    const after = text[at + word.length];
    if (!prefix && after !== undefined && LATIN.test(after)) continue;
    return true;
  }
  return false;
}

export function guessDiscipline(pages: readonly Page[]): Discipline {
  const text = ' ' + pages.flatMap((p) => [p.title, p.categoryPath, ...p.tags]).join(' ').toLowerCase() + ' ';
  if (text.trim() === '') return 'Others';
  const counts = (Object.keys(KEYWORDS) as Exclude<Discipline, 'Others'>[]).map((d) => [d, KEYWORDS[d].filter((k) => occurs(text, k)).length] as const);
  const best = Math.max(...counts.map(([, n]) => n));
  const winners = counts.filter(([, n]) => n === best);
  return best >= 2 && winners.length === 1 ? winners[0]![0] : 'Others';
}

export interface DraftedOverview {
  title: string;
  description: string;
  tags: string[];
  discipline: Discipline;
}

export function draftVolumeOverview(pagesIn: readonly Page[], lang: OverviewLanguage): DraftedOverview {
  const pages = pagesIn.filter((p) => !p.deletedAt);
  if (pages.length === 0) return { title: '', description: '', tags: [], discipline: 'Others' };
  const groups = chapterSummaries(pages);
  const named = groups.filter((g) => g.name !== '');
  const w = WORDS[lang];

  const title =
    named.length === 0
      ? groups.length === 1 && pages.length === 1 ? (groups[0]!.leads[0] ?? '') : ''
      : named.length === 1 || named[0]!.count >= 0.6 * pages.length ? named[0]!.name : named[0]!.name + w.and + named[1]!.name;

  const chapters = named.slice(0, 3).map((g) => g.name + (g.subs.length > 0 ? w.paren(g.subs.slice(0, 2).join(w.join)) : ''));
  const from = named.length > 0 ? named : groups;
  const leads: string[] = [];
  for (let round = 0; leads.length < 5 && from.some((g) => g.leads.length > round); round++) {
    for (const g of from) if (g.leads[round] !== undefined && leads.length < 5) leads.push(g.leads[round]!);
  }
  const shape = named.length === 0 ? 'none' : named.length === 1 ? 'one' : 'many';
  const template = TEMPLATES[lang][leads.length > 0 ? shape : (`${shape}Bare` as const)];
  const description = fill(template, { chapters: joinList(chapters, lang), chapter: chapters[0] ?? '', pages: w.pages(pages.length), leads: joinList(leads, lang) });

  const counted = new Map<string, { tag: string; n: number; first: number }>();
  let order = 0;
  for (const p of pages) {
    for (const tag of p.tags) {
      const t = tag.trim();
      if (t === '' || isStructuralTag(t)) continue;
      const k = t.toLowerCase();
      const c = counted.get(k);
      if (c) c.n++;
      else counted.set(k, { tag: t, n: 1, first: order++ });
    }
  }
  let tags = [...counted.values()].sort((a, b) => b.n - a.n || a.first - b.first).slice(0, 5).map((c) => c.tag);
  if (tags.length === 0) tags = groups.filter((g) => g.name !== '').slice(0, 5).map((g) => g.name);
  return { title, description, tags, discipline: guessDiscipline(pages) };
}

/** The language of the drafted texts: the knowledge language when it names one, else the interface's. */
export function overviewLanguage(knowledgeLanguage: string | null, interfaceLanguage: string): OverviewLanguage {
  const k = (knowledgeLanguage ?? '').toLowerCase();
  const word = (w: string) => new RegExp(`(^|[^a-z])${w}([^a-z]|$)`).test(k);
  if (/中文|汉语|漢語|chinese|mandarin/.test(k) || word('zh')) return 'zh';
  if (/deutsch|german/.test(k) || word('de')) return 'de';
  if (/english|englisch|英语|英文/.test(k) || word('en')) return 'en';
  if (interfaceLanguage.startsWith('zh')) return 'zh';
  if (interfaceLanguage.startsWith('de')) return 'de';
  return 'en';
}
