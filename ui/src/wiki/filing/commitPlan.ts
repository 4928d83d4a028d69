// The commit plan of a filing: which pages are written, which stay held behind a lock.
import type { Node, Source, SourceTrace } from '../records';
import { NEW_PAGE_MEMORY } from '../memory/model';
import { SORT_STEP, effectiveSortOrder } from '../pages/chapters';
import { newId, type RandomBytes, cryptoBytes } from '../pages/ids';
import { volumeOf } from '../store/volumes';
import { matchCandidate } from './match';
import type { ConversationRecord, FilingCandidate, QuizDraft } from './reader';

/** "\[ … \]" becomes a "$$" display block on its own lines, "\( … \)" inline "$ … $". */
export function convertMathDelimiters(text: string): string {
  return text
    .replace(/\s*\\\[([\s\S]*?)\\\]\s*/g, (_m, body: string) => `\n\n$$\n${body.trim()}\n$$\n\n`)
    .replace(/\\\(([\s\S]*?)\\\)/g, (_m, body: string) => `$${body.trim()}$`);
}

const SUMMARY_LIMIT = 160;
const CLAUSE_MIN = 40;

/** A summary from the body's first paragraph: its first sentence, a clause, or a cut at 160 characters. */
export function derivedSummary(body: string): string {
  const paragraph = body.replace(/\r\n?/g, '\n').trim().split(/\n[ \t]*\n/)[0] ?? '';
  const plain = paragraph
    .replace(/^[ \t]*#{1,6}[ \t]*/gm, '')
    .replace(/[*_`>#]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
  const sentence = /^.*?[.!?。！？](?=\s|$)/u.exec(plain)?.[0] ?? plain;
  if (sentence.length <= SUMMARY_LIMIT) return sentence;
  const clause = new RegExp(`^.{${CLAUSE_MIN},}?(?=[,;:，；：、—–]| - | — )`, 'u').exec(plain)?.[0];
  if (clause !== undefined && clause.length <= SUMMARY_LIMIT) return clause;
  let cut = plain.slice(0, SUMMARY_LIMIT);
  const blank = cut.lastIndexOf(' ');
  if (blank > CLAUSE_MIN) cut = cut.slice(0, blank);
  return cut.trim() + '…';
}

export interface PersistedEntry {
  page: Node;
  isNew: boolean;
  quizzes: QuizDraft[];
}

export interface CommitPlanInput {
  candidates: readonly FilingCandidate[];
  /** The active volume's live pages, bodies loaded. */
  livePages: readonly Node[];
  at: string;
  conversation: ConversationRecord | null;
  trace?: SourceTrace;
  sources: readonly Source[];
  activeVolumeId: string;
  /** Every page of every volume, trash included: no new identifier repeats one. */
  allPages: readonly Node[];
  random?: RandomBytes;
}

export interface CommitPlan {
  persisted: PersistedEntry[];
  lockedPages: string[];
  lockedCandidates: FilingCandidate[];
  pool: Node[];
  source: Source | null;
  sources: Source[];
}

const trimmedList = (l: readonly string[]) => l.map((x) => x.trim()).filter((x) => x !== '');

export function planCommit(input: CommitPlanInput): CommitPlan {
  const { at, activeVolumeId } = input;
  const random = input.random ?? cryptoBytes;
  const candidates = input.candidates.map((c) => ({ ...c, body_md: convertMathDelimiters(c.body_md) }));
  const pool: Node[] = [...input.livePages];
  const usedIds = new Set(input.allPages.map((p) => p.id));
  let source: Source | null = null;
  if (input.conversation) {
    const c = input.conversation;
    source = {
      id: newId('s', input.sources.map((s) => s.id), new Set(), random),
      importedAt: c.date || at,
      updatedAt: at,
      ...(c.title ? { title: c.title } : {}),
      summaryMd: c.summary,
      ...(input.trace ? { trace: input.trace } : {}),
    };
  }
  const entries = new Map<string, PersistedEntry>();
  const lockedPages: string[] = [];
  const lockedCandidates: FilingCandidate[] = [];
  const replace = (page: Node) => {
    const i = pool.findIndex((p) => p.id === page.id);
    pool[i] = page;
  };

  for (const c of candidates) {
    const plan = matchCandidate(c, pool);
    if (plan.action === 'skip') continue;
    const target = plan.action === 'update' ? pool.find((p) => p.id === plan.targetId) : undefined;
    if (target) {
      if (target.locked) {
        if (!lockedPages.includes(target.title)) lockedPages.push(target.title);
        lockedCandidates.push({ ...c, disposition: 'update', target_id: target.id });
        continue;
      }
      if (c.body_md.trim() === '') continue;
      const page: Node = {
        ...target,
        bodyMd: c.body_md.trim(),
        summary: c.summary.trim() || target.summary,
        tags: c.tags.length > 0 ? [...c.tags] : target.tags,
        links: c.links.length > 0 ? [...c.links] : target.links,
        sourceIds: source && !target.sourceIds.includes(source.id) ? [...target.sourceIds, source.id] : target.sourceIds,
        updatedAt: at,
      };
      replace(page);
      const earlier = entries.get(page.id);
      entries.set(page.id, { page, isNew: earlier?.isNew ?? false, quizzes: [...(earlier?.quizzes ?? []), ...c.quizzes] });
      continue;
    }
    const pinned = c.pinned_id && !usedIds.has(c.pinned_id) ? c.pinned_id : undefined;
    const id = pinned ?? newId('n', usedIds, new Set(), random);
    usedIds.add(id);
    const siblings = pool.filter((p) => volumeOf(p) === activeVolumeId && p.categoryPath === c.category_path);
    const top = siblings.reduce((m, p) => Math.max(m, effectiveSortOrder(p)), 0);
    const page: Node = {
      id,
      title: c.title,
      categoryPath: c.category_path,
      summary: c.summary.trim() || derivedSummary(c.body_md),
      tags: trimmedList(c.tags),
      links: trimmedList(c.links),
      aliases: [],
      sourceIds: source ? [source.id] : [],
      treeId: activeVolumeId,
      ...(c.source_ref !== undefined ? { sourceRef: c.source_ref } : {}),
      provenance: 'llm_unverified',
      locked: false,
      flag: plan.action === 'flag-new' ? 'unclassified' : 'none',
      R: NEW_PAGE_MEMORY.R,
      S: NEW_PAGE_MEMORY.S,
      D: NEW_PAGE_MEMORY.D,
      viewCount: 0,
      lastReviewedAt: null,
      lastViewedAt: null,
      lastVerifiedAt: null,
      sortOrder: top + SORT_STEP,
      createdAt: at,
      updatedAt: pinned && c.pinned_at ? c.pinned_at : at,
      bodyMd: c.body_md.trim(),
    };
    pool.push(page);
    entries.set(id, { page, isNew: true, quizzes: [...c.quizzes] });
  }

  const persisted = [...entries.values()];
  const written = source !== null && persisted.length > 0 ? source : null;
  return {
    persisted,
    lockedPages,
    lockedCandidates,
    pool,
    source: written,
    sources: written ? [...input.sources, written] : [...input.sources],
  };
}
