// The starter volume's store operations: what the inbox offers, the pin step of its filing, and
// following a change of interface language.
import type { Node, Quiz } from '../../records';
import type { WikiCore } from '../../store/wikiStore';
import type { FilingCandidate } from '../../filing/reader';
import { volumeOf } from '../../store/volumes';
import { volumeEdges } from '../../store/links';
import { parseSections, writeCollapsed } from '../../../shared/markdown/page/sections';
import {
  STARTER_CHAPTERS, STARTER_ID_PREFIX, isStarterPage, STARTER_KEY, STARTER_LANGUAGES, STARTER_PINNED_TIME, isStarterLanguage, pinStarterCandidates,
  starterIndex, starterItemsToOffer, starterVolume, type StarterLanguage,
} from './starter';
import { STARTER_SHAPE } from './structure';

export interface StarterDeps {
  /** The interface language now. */
  language(): string;
  /** When the interface started (the item's creation time). */
  startedAt: string;
}

const lowerTitle = (t: string) => t.trim().toLowerCase();
const sameQuizText = (a: Pick<Quiz, 'kind' | 'prompt' | 'answer'>, b: typeof a) => a.kind === b.kind && a.prompt === b.prompt && a.answer === b.answer;

export function starterActions(core: WikiCore, deps: StarterDeps) {
  const { get, set, log } = core;
  const repo = () => core.currentRepository();
  const lang = (): StarterLanguage => {
    const l = deps.language();
    return isStarterLanguage(l) ? l : 'en';
  };
  const stored = () => {
    try {
      return core.storage?.getItem(STARTER_KEY) ?? null;
    } catch {
      return null;
    }
  };

  /** The starter item to add to the inbox list, or null. */
  function offeredStarterItem() {
    const s = get();
    const pages = s.nodes;
    const [item] = starterItemsToOffer({
      lang: lang(), stored: stored(), createdAt: deps.startedAt,
      titles: pages.map((n) => n.title), ids: pages.map((n) => n.id),
      accountWikiDecides: s.user != null && s.cloudSyncSettled && s.nodes.length > 0,
    });
    return item ?? null;
  }

  async function pinStarter(candidates: FilingCandidate[]): Promise<FilingCandidate[]> {
    let tombstones: Awaited<ReturnType<ReturnType<WikiCore['currentRepository']>['loadTombstones']>> = [];
    try {
      tombstones = await repo().loadTombstones();
    } catch (e) {
      log.warn('[wiki] deletions could not be read; the starter pages keep their pinned time', e);
    }
    return pinStarterCandidates(candidates, tombstones);
  }

  async function relanguageOnboarding(next: string): Promise<void> {
    if (!isStarterLanguage(next) || !get().hydrated) return;
    const target = starterVolume(next);
    const targetPage = new Map(target.nodes.map((n) => [n.id, n]));
    const targetQuiz = new Map(target.quizzes.map((q) => [q.id, q]));
    const idx = starterIndex();
    const isCandidate = (n: Node) => idx.bodies.has(n.id) || idx.byTitle.has(lowerTitle(n.title));
    const ids = get().nodes.filter(isCandidate).map((n) => n.id);
    if (ids.length === 0) return;
    await core.ensureBodies(ids);
    await core.ensurePageRecords(ids);

    const s = get();
    const now = core.stampNow();
    const changed: Node[] = [];
    const quizWrites: [string, Quiz[]][] = [];
    for (const page of s.nodes.filter((n) => ids.includes(n.id))) {
      const body = page.bodyMd.trim();
      // Which starter page this is, and the language it is written in.
      let match: { id: string; from: StarterLanguage; byTitle: boolean } | null = null;
      if (page.id.startsWith(STARTER_ID_PREFIX)) {
        const from = STARTER_LANGUAGES.find((l) => idx.bodies.get(page.id)?.get(l)?.trim() === body);
        if (from) match = { id: page.id, from, byTitle: false };
      }
      if (!match && volumeOf(page) === s.activeTreeId) {
        const hit = (idx.byTitle.get(lowerTitle(page.title)) ?? []).find((h) => idx.bodies.get(h.id)?.get(h.lang)?.trim() === body);
        if (hit) match = { id: hit.id, from: hit.lang, byTitle: true };
      }
      if (!match) continue;
      const fresh = targetPage.get(match.id)!;
      if (page.locked || page.provenance === 'user_edited' || page.provenance === 'user_locked') continue;
      if (page.title === fresh.title && body === fresh.bodyMd) continue;
      const next: Node = {
        ...page, title: fresh.title, summary: fresh.summary, bodyMd: fresh.bodyMd, links: [...fresh.links],
        categoryPath: STARTER_CHAPTERS.includes(page.categoryPath) ? fresh.categoryPath : page.categoryPath,
        updatedAt: page.updatedAt === STARTER_PINNED_TIME ? STARTER_PINNED_TIME : now,
      };
      changed.push(next);

      const own = s.quizzes.filter((q) => q.nodeId === page.id);
      const shape = STARTER_SHAPE.find((p) => p.id === match.id)!;
      const fromQuizzes = shape.quizzes.map((q) => idx.quizzes.get(q.id)!.get(match.from)!);
      const byPosition = match.byTitle && own.length === fromQuizzes.length && own.every((q, i) => sameQuizText(q, fromQuizzes[i]!));
      let quizChanged = false;
      const quizzes = own.map((q, i) => {
        let id: string | null = null;
        const versions = idx.quizzes.get(q.id);
        if (versions && [...versions.values()].some((v) => sameQuizText(q, v))) id = q.id;
        else if (byPosition) id = shape.quizzes[i]!.id;
        const fresh = id ? targetQuiz.get(id) : undefined;
        if (!fresh) return q;
        quizChanged = true;
        const { options: _o, explanation: _e, ...rest } = q;
        return { ...rest, prompt: fresh.prompt, answer: fresh.answer, ...(fresh.options ? { options: [...fresh.options] } : {}), ...(fresh.explanation ? { explanation: fresh.explanation } : {}) };
      });
      if (quizChanged) quizWrites.push([page.id, quizzes]);
    }
    if (changed.length === 0) return;

    const byId = new Map(changed.map((n) => [n.id, n]));
    const quizById = new Map(quizWrites);
    set((cur) => {
      const nodes = cur.nodes.map((n) => byId.get(n.id) ?? n);
      return {
        nodes, edges: volumeEdges(nodes, cur.activeTreeId),
        quizzes: quizById.size === 0 ? cur.quizzes : [...cur.quizzes.filter((q) => !quizById.has(q.nodeId)), ...[...quizById.values()].flat()],
      };
    });
    for (const n of changed) await repo().upsertNode(n).catch((e) => core.reportPersistFailure('relanguageOnboarding', e));
    for (const [id, list] of quizWrites) await repo().replaceNodeQuizzes(id, list).catch((e) => core.reportPersistFailure('relanguageOnboarding', e));
  }

  /** Every second-level section of each filed starter page starts collapsed. */
  function collapseStarterSections(pages: readonly Node[]): void {
    for (const p of pages) {
      if (!isStarterPage(p)) continue;
      const ids = parseSections(p.bodyMd).sections.filter((x) => x.level === 2).map((x) => x.id);
      writeCollapsed(core.storage, p.id, ids);
    }
  }

  return { offeredStarterItem, pinStarter, relanguageOnboarding, collapseStarterSections };
}
