// The demo volume: an English sample wiki of 88 pages in 22 chapters, with its filed
// conversations, page links, quizzes and a seeded review history. It fills the in-memory
// repository and can be added to the active volume as "Sample knowledge".
import type { Edge, Node, Quiz, ReviewEntry, Source, Tree } from '../records';
import type { MemorySeed } from '../repository/memoryRepository';
import { NEW_PAGE_MEMORY } from '../memory/model';
import { SORT_STEP } from '../pages/chapters';
import { CHAPTER_SOURCE, DEMO_CHAPTERS, DEMO_SOURCES } from './content';

export const DEMO_CREATED_AT = '2026-06-12T09:00:00.000Z';

const pad = (n: number) => String(n).padStart(4, '0');
const pageId = (n: number) => `n_${pad(n)}`;
const sourceId = (n: number) => `s_${pad(n)}`;

/** Pages with six quizzes, pages citing a second source, flagged pages. */
const SIX_QUIZZES = new Set([4, 24, 44, 64]);
const TWO_SOURCES = new Set([10, 30, 50, 70]);
const MERGEABLE = new Set([15, 16]);
const NO_QUIZZES = 88;
/** 52 reviewed pages: the first 54 except two of the six-quiz pages. */
const REVIEWED = new Set(Array.from({ length: 54 }, (_, i) => i + 1).filter((n) => n !== 24 && n !== 44));

export interface DemoVolume {
  tree: Tree;
  nodes: Node[];
  sources: Source[];
  edges: Edge[];
  quizzes: Quiz[];
  reviewLog: ReviewEntry[];
}

interface Flat {
  n: number;
  chapter: number;
  slot: number;
  title: string;
  idea: string;
  word: string;
}

const FLAT: readonly Flat[] = DEMO_CHAPTERS.flatMap((c, chapter) =>
  c.pages.map(([title, idea, word], slot) => ({ n: chapter * 4 + slot + 1, chapter, slot, title, idea, word })),
);
const at = (chapter: number, slot: number) => FLAT[chapter * 4 + slot]!;

/** The 155 related links: chains inside each chapter and a few threads across chapters. */
function demoLinks(): [number, number][] {
  const out: [number, number][] = [];
  const C = DEMO_CHAPTERS.length;
  for (let c = 0; c < C; c++) {
    out.push([at(c, 0).n, at(c, 1).n], [at(c, 1).n, at(c, 2).n], [at(c, 2).n, at(c, 3).n], [at(c, 0).n, at(c, 3).n]);
  }
  for (let c = 0; c + 1 < C; c++) out.push([at(c, 0).n, at(c + 1, 0).n]);
  for (let c = 0; c + 2 < C; c++) out.push([at(c, 1).n, at(c + 2, 2).n]);
  for (let c = 0; c + 3 < C; c++) out.push([at(c, 3).n, at(c + 3, 1).n]);
  for (let c = 0; c < 7; c++) out.push([at(c, 2).n, at(c + 5, 0).n]);
  return out;
}

function body(p: Flat, related: readonly string[]): string {
  const chapter = DEMO_CHAPTERS[p.chapter]!.path.split('/');
  const lines = [
    `${p.idea}`,
    '',
    '## Why it matters',
    '',
    `In ${chapter[0]} work, ${p.title.toLowerCase()} is one of the ideas that comes back in almost every design discussion about ${chapter[1]!.toLowerCase()}.`,
    '',
    '## In practice',
    '',
    `- Start from the key idea: ${p.idea.charAt(0).toLowerCase() + p.idea.slice(1)}`,
    '- Write down the decision and the reason for it, so that the next person can follow it.',
    '- Revisit it when the load, the team or the budget changes.',
  ];
  if (related.length > 0) lines.push('', '## Related', '', ...related.map((t) => `- ${t}`));
  return lines.join('\n');
}

function quizzesOf(p: Flat): Quiz[] {
  if (p.n === NO_QUIZZES) return [];
  const id = pageId(p.n);
  const others = [FLAT[(p.n + 6) % FLAT.length]!, FLAT[(p.n + 29) % FLAT.length]!];
  const chapters = DEMO_CHAPTERS.map((c) => c.path);
  const own = DEMO_CHAPTERS[p.chapter]!.path;
  const otherChapters = [chapters[(p.chapter + 3) % chapters.length]!, chapters[(p.chapter + 11) % chapters.length]!];
  const rotate = <T,>(list: T[], k: number) => list.map((_, i) => list[(i + k) % list.length]!);
  const list: Omit<Quiz, 'id' | 'nodeId'>[] = [
    {
      kind: 'mcq', prompt: `What is the key idea of “${p.title}”?`, answer: p.idea,
      options: rotate([p.idea, others[0]!.idea, others[1]!.idea], p.n % 3), explanation: p.idea,
    },
    p.n % 2 === 0
      ? { kind: 'truefalse', prompt: `${p.title}: ${p.idea}`, answer: 'true', explanation: p.idea }
      : { kind: 'truefalse', prompt: `${p.title}: ${others[0]!.idea}`, answer: 'false', explanation: `That describes ${others[0]!.title}. ${p.idea}` },
    {
      kind: 'cloze', prompt: p.idea.replace(new RegExp(`\\b${p.word}\\b`), '____'), answer: p.word,
      options: rotate([p.word, others[0]!.word, others[1]!.word], p.n % 3), explanation: p.idea,
    },
  ];
  if (SIX_QUIZZES.has(p.n)) {
    list.push(
      { kind: 'mcq', prompt: `Which chapter holds “${p.title}”?`, answer: own, options: rotate([own, ...otherChapters], 1), explanation: `It is filed under ${own}.` },
      { kind: 'truefalse', prompt: `“${p.title}” is filed under ${otherChapters[0]}.`, answer: 'false', explanation: `It is filed under ${own}.` },
      { kind: 'cloze', prompt: `“${p.title}” is filed under ____.`, answer: own, options: rotate([own, ...otherChapters], 2), explanation: `It is filed under ${own}.` },
    );
  }
  return list.map((q, i) => ({ id: `${id}_q${i}`, nodeId: id, ...q }));
}

/** The review day of a reviewed page, in the weeks after the demo was filed. */
const reviewedAt = (n: number) => new Date(Date.parse('2026-06-14T08:00:00.000Z') + (n % 17) * 86_400_000 + n * 60_000).toISOString();

export function demoVolume(): DemoVolume {
  const links = demoLinks();
  const titleOf = (n: number) => FLAT[n - 1]!.title;
  const sources: Source[] = DEMO_SOURCES.map(([title, day, summary], i) => {
    const time = `${day}T10:00:00.000Z`;
    return { id: sourceId(i + 1), importedAt: time, title, summaryMd: summary, updatedAt: time };
  });
  const nodes: Node[] = FLAT.map((p) => {
    const related = links.filter(([a]) => a === p.n).map(([, b]) => titleOf(b));
    const first = CHAPTER_SOURCE[p.chapter]!;
    const sourceIds = [sourceId(first + 1), ...(TWO_SOURCES.has(p.n) ? [sourceId(((first + 1) % DEMO_SOURCES.length) + 1)] : [])];
    const reviewed = REVIEWED.has(p.n);
    const last = reviewed ? reviewedAt(p.n) : null;
    return {
      id: pageId(p.n), title: p.title, categoryPath: DEMO_CHAPTERS[p.chapter]!.path, summary: p.idea, tags: [], links: related,
      aliases: [], sourceIds, treeId: 't_0001', provenance: 'llm_unverified', locked: false, flag: MERGEABLE.has(p.n) ? 'mergeable' : 'none',
      ...(reviewed ? { R: 0.9, S: 4 + (p.n % 5) * 3, D: 4 + (p.n % 3) } : { R: NEW_PAGE_MEMORY.R, S: NEW_PAGE_MEMORY.S, D: NEW_PAGE_MEMORY.D }),
      viewCount: reviewed ? 2 : 0, lastReviewedAt: last, lastViewedAt: last, lastVerifiedAt: null,
      sortOrder: (p.slot + 1) * SORT_STEP, createdAt: DEMO_CREATED_AT, updatedAt: DEMO_CREATED_AT, bodyMd: body(p, related),
    };
  });
  const quizzes = FLAT.flatMap(quizzesOf);
  const reviewLog: ReviewEntry[] = nodes.flatMap((n) =>
    n.lastReviewedAt ? quizzes.filter((q) => q.nodeId === n.id).map((q) => ({ nodeId: n.id, quizId: q.id, reviewedAt: n.lastReviewedAt!, correct: true })) : [],
  );
  return {
    tree: { id: 't_0001', name: '', status: 'active', createdAt: DEMO_CREATED_AT, updatedAt: DEMO_CREATED_AT },
    nodes, sources, quizzes, reviewLog,
    edges: links.map(([a, b]) => ({ srcId: pageId(a), dstId: pageId(b), type: 'related' })),
  };
}

/** The in-memory repository's content until the program installs its own. */
export function demoSeed(): MemorySeed {
  const v = demoVolume();
  return { nodes: v.nodes, edges: v.edges, quizzes: v.quizzes, sources: v.sources, trees: [v.tree], reviewLog: v.reviewLog };
}
