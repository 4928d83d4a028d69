// The starter volume: a short guide to the program in English, German and Chinese, offered to a
// new user as the inbox item "local_starter" and filed like any conversation. Its pages keep
// fixed ids and a fixed time so that copies filed on several devices sync as the same pages.
import type { KnowledgeBaseExport, Node, Quiz, Tombstone, Tree } from '../../records';
import type { InboxItem } from '../../filing/inboxCore';
import type { FilingCandidate } from '../../filing/reader';
import { SORT_STEP } from '../../pages/chapters';
import { EXPORT_VERSION } from '../../sync/export';
import { FIRST_VOLUME } from '../../store/volumes';
import { de } from './texts/de';
import { en } from './texts/en';
import { zh } from './texts/zh';
import {
  STARTER_LANGUAGES, STARTER_PINNED_TIME, STARTER_SHAPE, type StarterLanguage, type StarterPageId, type StarterQuizText, type StarterTexts,
} from './structure';

export { STARTER_PINNED_TIME, STARTER_LANGUAGES, STARTER_PAGE_IDS, type StarterLanguage } from './structure';

export const STARTER_ITEM_ID = 'local_starter';
export const STARTER_KEY = 'varzo.starterInbox';
export const STARTER_ID_PREFIX = 'n_ob_';

const TEXTS: Record<StarterLanguage, StarterTexts> = { en, de, zh };

export const starterTexts = (lang: StarterLanguage): StarterTexts => TEXTS[lang];
export const isStarterLanguage = (v: unknown): v is StarterLanguage => typeof v === 'string' && (STARTER_LANGUAGES as readonly string[]).includes(v);

const lowerTitle = (t: string) => t.trim().toLowerCase();

/** Every starter title (trimmed, lower case) with its page id; the first language that has a title names it. */
const TITLE_IDS: ReadonlyMap<string, StarterPageId> = (() => {
  const m = new Map<string, StarterPageId>();
  for (const lang of STARTER_LANGUAGES) {
    for (const p of STARTER_SHAPE) {
      const k = lowerTitle(TEXTS[lang].pages[p.id].title);
      if (!m.has(k)) m.set(k, p.id);
    }
  }
  return m;
})();

export const STARTER_CHAPTERS: readonly string[] = STARTER_LANGUAGES.map((l) => TEXTS[l].chapter);

export function starterIdOfTitle(title: string): StarterPageId | null {
  return TITLE_IDS.get(lowerTitle(title)) ?? null;
}

export function isStarterPage(page: Pick<Node, 'id' | 'title'>): boolean {
  return page.id.startsWith(STARTER_ID_PREFIX) || TITLE_IDS.has(lowerTitle(page.title));
}

const quizRecord = (pageId: string, id: string, kind: string, q: StarterQuizText): Quiz => ({
  id, nodeId: pageId, kind, prompt: q.prompt, answer: q.answer, ...(q.options ? { options: [...q.options] } : {}), explanation: q.explanation,
});

/** The pages' links name the linked pages by their titles in the same language. */
const linkTitles = (texts: StarterTexts, links: readonly StarterPageId[]) => links.map((id) => texts.pages[id].title);

export function starterVolume(lang: StarterLanguage): { tree: Tree; nodes: Node[]; quizzes: Quiz[] } {
  const texts = TEXTS[lang];
  const tree: Tree = { id: FIRST_VOLUME, name: '', status: 'active', createdAt: STARTER_PINNED_TIME, updatedAt: STARTER_PINNED_TIME };
  const nodes: Node[] = STARTER_SHAPE.map((shape, i) => {
    const t = texts.pages[shape.id];
    return {
      id: shape.id, title: t.title, categoryPath: texts.chapter, summary: t.summary, tags: [], links: linkTitles(texts, shape.links),
      aliases: [], sourceIds: [], treeId: FIRST_VOLUME, provenance: 'llm_unverified', locked: false, flag: 'none',
      R: 0, S: 1.5, D: 0, viewCount: 0, lastReviewedAt: null, lastViewedAt: null, lastVerifiedAt: null,
      sortOrder: (i + 1) * SORT_STEP, createdAt: STARTER_PINNED_TIME, updatedAt: STARTER_PINNED_TIME, bodyMd: t.body,
    };
  });
  const quizzes = STARTER_SHAPE.flatMap((shape) => shape.quizzes.map((q, i) => quizRecord(shape.id, q.id, q.kind, TEXTS[lang].pages[shape.id].quizzes[i]!)));
  return { tree, nodes, quizzes };
}

/** The item offered in the inbox, in the filing reply format. */
export function starterInboxItem(lang: StarterLanguage, createdAt: string): InboxItem {
  const texts = TEXTS[lang];
  const nodes = STARTER_SHAPE.map((shape) => {
    const t = texts.pages[shape.id];
    return {
      title: t.title, category_path: texts.chapter, summary: t.summary, body_md: t.body, links: linkTitles(texts, shape.links),
      quizzes: shape.quizzes.map((q, i) => {
        const qt = t.quizzes[i]!;
        return { kind: q.kind, prompt: qt.prompt, ...(qt.options ? { options: [...qt.options] } : {}), answer: qt.answer, explanation: qt.explanation };
      }),
    };
  });
  return { id: STARTER_ITEM_ID, source: 'varzo', createdAt, payload: { type: 'ingest', nodes } };
}

export interface StarterOfferContext {
  lang: StarterLanguage;
  /** The stored value of "varzo.starterInbox". */
  stored: string | null;
  titles: readonly string[];
  ids: readonly string[];
  /** Signed in, the first cloud sync settled and the wiki not empty: the account's wiki decides. */
  accountWikiDecides: boolean;
  createdAt: string;
}

/** The starter items to offer: the item, or none. */
export function starterItemsToOffer(c: StarterOfferContext): InboxItem[] {
  if (c.stored === 'consumed') return [];
  if (c.accountWikiDecides) return [];
  if (c.ids.some((id) => id.startsWith(STARTER_ID_PREFIX))) return [];
  const item = starterInboxItem(c.lang, c.createdAt);
  const own = new Set((item.payload as { nodes: { title: string }[] }).nodes.map((n) => lowerTitle(n.title)));
  if (c.titles.some((t) => own.has(lowerTitle(t)))) return [];
  return [item];
}

/** One millisecond after a later deletion of the page, else the pinned time. */
function pinnedTime(id: string, tombstones: readonly Tombstone[]): string {
  let latest: string | null = null;
  for (const t of tombstones) {
    if (t.kind === 'node' && t.id === id && t.deletedAt > STARTER_PINNED_TIME && (latest === null || t.deletedAt > latest)) latest = t.deletedAt;
  }
  if (latest === null) return STARTER_PINNED_TIME;
  const ms = Date.parse(latest);
  return Number.isFinite(ms) ? new Date(ms + 1).toISOString() : STARTER_PINNED_TIME;
}

/** Pins each draft with a starter title to that page's id and update time. */
export function pinStarterCandidates(candidates: readonly FilingCandidate[], tombstones: readonly Tombstone[]): FilingCandidate[] {
  return candidates.map((c) => {
    const id = starterIdOfTitle(c.title);
    return id ? { ...c, pinned_id: id, pinned_at: pinnedTime(id, tombstones) } : c;
  });
}

/** Fixed quiz ids by page id and trimmed prompt, over every language. */
const QUIZ_IDS: ReadonlyMap<string, string> = (() => {
  const m = new Map<string, string>();
  for (const lang of STARTER_LANGUAGES) {
    for (const shape of STARTER_SHAPE) {
      shape.quizzes.forEach((q, i) => {
        const key = shape.id + '\n' + TEXTS[lang].pages[shape.id].quizzes[i]!.prompt.trim();
        if (!m.has(key)) m.set(key, q.id);
      });
    }
  }
  return m;
})();

/** The fixed id of the starter quiz of that page with that prompt, or null. */
export function starterQuizId(pageId: string, prompt: string): string | null {
  return QUIZ_IDS.get(pageId + '\n' + prompt.trim()) ?? null;
}

/** A fresh knowledge base of the starter volume, for an account that has no cloud copy yet. */
export function starterKnowledgeBase(lang: StarterLanguage): KnowledgeBaseExport {
  const v = starterVolume(lang);
  return {
    version: EXPORT_VERSION, nodes: v.nodes, sources: [], trees: [v.tree], quizzes: v.quizzes, reviewLog: [], tombstones: [],
    translations: [], annotations: [], dailyStats: [], internalizedEvents: [],
  };
}

/** Every language's texts of the starter pages and quizzes, for following a language change. */
export interface StarterIndex {
  byTitle: Map<string, { id: StarterPageId; lang: StarterLanguage }[]>;
  bodies: Map<string, Map<StarterLanguage, string>>;
  quizzes: Map<string, Map<StarterLanguage, Quiz>>;
}

export function starterIndex(): StarterIndex {
  const byTitle: StarterIndex['byTitle'] = new Map();
  const bodies: StarterIndex['bodies'] = new Map();
  const quizzes: StarterIndex['quizzes'] = new Map();
  for (const lang of STARTER_LANGUAGES) {
    const v = starterVolume(lang);
    for (const n of v.nodes) {
      const k = lowerTitle(n.title);
      byTitle.set(k, [...(byTitle.get(k) ?? []), { id: n.id as StarterPageId, lang }]);
      if (!bodies.has(n.id)) bodies.set(n.id, new Map());
      bodies.get(n.id)!.set(lang, n.bodyMd);
    }
    for (const q of v.quizzes) {
      if (!quizzes.has(q.id)) quizzes.set(q.id, new Map());
      quizzes.get(q.id)!.set(lang, q);
    }
  }
  return { byTitle, bodies, quizzes };
}
