// The read-only copy of a volume that the community shelf keeps: its format, the chatbot
// footnotes left out of it, the slug of a new community volume and the size limit.
import type { Node, Quiz, Translation, Tree } from '../records';
import { normalizeCategoryPath } from '../pages/chapters';

export const publishSizeLimit = 20 * 1024 * 1024;

/** The chatbot hosts whose footnotes are left out (two of ChatGPT, Claude, Gemini, Poe). */
export const CHATBOT_HOSTS: readonly string[] = ['chatgpt.com', 'chat.openai.com', 'claude.ai', 'gemini.google.com', 'poe.com'];

export interface SnapshotQuiz {
  kind: string;
  prompt: string;
  answer: string;
  options?: string[];
  explanation?: string;
  source?: { categoryPath: string; title?: string };
}

export interface SnapshotPage {
  title: string;
  categoryPath: string;
  summary: string;
  bodyMd: string;
  order: number;
  links: string[];
  tags: string[];
  quizzes: SnapshotQuiz[];
  translations?: { lang: string; summary: string; bodyMd: string }[];
}

export interface VolumeSnapshot {
  schema: 1;
  title: string;
  description: string;
  language: string;
  tags: string[];
  categories: { path: string; order?: number }[];
  nodes: SnapshotPage[];
}

export class VolumeTooLargeError extends Error {
  constructor() {
    super('Volume snapshot exceeds the publish size limit');
    this.name = 'VolumeTooLargeError';
  }
}

const DEFINITION = /^\[\^([^\]\s]+)\]:(.*)$/;
const HOST = /(?:[a-z][a-z0-9+.-]*:\/\/)?((?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,})/gi;
const LINK_TARGET = /\]\(\s*<?([^)\s>]+)/g;

function hostsOf(line: string): string[] {
  const targets = [...line.matchAll(LINK_TARGET)].map((m) => m[1]!);
  const texts = targets.length > 0 ? targets : [line];
  return texts.flatMap((t) => [...t.matchAll(HOST)].map((m) => m[1]!.toLowerCase()));
}

const isChatbotHost = (host: string, hosts: readonly string[]) => hosts.some((h) => host === h || host.endsWith('.' + h));

/** Removes footnote definitions that cite a chatbot host, and every reference to them. */
export function stripChatbotFootnotes(body: string, hosts: readonly string[] = CHATBOT_HOSTS): string {
  const labels = new Set<string>();
  const kept: string[] = [];
  for (const line of body.split('\n')) {
    const m = DEFINITION.exec(line);
    if (m && m[2]!.trim() !== '' && hostsOf(line).some((h) => isChatbotHost(h, hosts))) labels.add(m[1]!);
    else kept.push(line);
  }
  if (labels.size === 0) return body;
  let out = kept.join('\n');
  for (const label of labels) out = out.split(`[^${label}]`).join('');
  return out;
}

/** The slug of a new community volume's title (the random suffix is added by the caller). */
export function volumeSlug(title: string): string {
  const s = title
    .toLowerCase()
    .normalize('NFKD')
    .replace(/[^\p{L}\p{N}]+/gu, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 60);
  return s === '' ? 'volume' : s;
}

export interface SnapshotInput {
  tree: Pick<Tree, 'emptyCategories' | 'categoryOrder'>;
  /** Live pages with bodies, in page-list order. */
  pages: readonly Node[];
  quizzes: readonly (Quiz & { source?: { categoryPath: string; title?: string } })[];
  translations: readonly Translation[];
  details: { title: string; description: string; language: string; tags: string[] };
  hosts?: readonly string[];
}

export function buildVolumeSnapshot(input: SnapshotInput): VolumeSnapshot {
  const strip = (t: string) => stripChatbotFootnotes(t, input.hosts);
  const order = input.tree.categoryOrder ?? {};
  const paths: string[] = [];
  for (const p of input.pages) if (!paths.includes(p.categoryPath)) paths.push(p.categoryPath);
  for (const e of input.tree.emptyCategories ?? []) if (!paths.includes(e)) paths.push(e);
  const categories = paths.map((path) => (typeof order[path] === 'number' ? { path, order: order[path]! } : { path }));
  const nodes = input.pages.map((p, i): SnapshotPage => {
    const quizzes = input.quizzes.filter((q) => q.nodeId === p.id).map((q): SnapshotQuiz => ({
      kind: q.kind, prompt: q.prompt, answer: q.answer,
      ...(q.options && q.options.length > 0 ? { options: [...q.options] } : {}),
      ...(q.explanation ? { explanation: q.explanation } : {}),
      ...(q.source ? { source: { categoryPath: q.source.categoryPath, ...(q.source.title ? { title: q.source.title } : {}) } } : {}),
    }));
    const translations = input.translations
      .filter((t) => t.nodeId === p.id && t.bodyMd.trim() !== '')
      .map((t) => ({ lang: t.lang, summary: strip(t.summary), bodyMd: strip(t.bodyMd) }));
    return {
      title: p.title, categoryPath: p.categoryPath, summary: p.summary, bodyMd: strip(p.bodyMd),
      order: typeof p.sortOrder === 'number' ? p.sortOrder : i, links: [...p.links], tags: [...p.tags], quizzes,
      ...(translations.length > 0 ? { translations } : {}),
    };
  });
  return { schema: 1, ...input.details, tags: [...input.details.tags], categories, nodes };
}

// ---- reading a downloaded snapshot: another user's upload ----

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const text = (v: unknown) => (typeof v === 'string' ? v : '');

export interface CheckedPage {
  title: string;
  categoryPath: string;
  summary: string;
  bodyMd: string;
  order: number | null;
  /** Its place in the snapshot's list. */
  position: number;
  links: string[];
  tags: string[];
  quizzes: unknown[];
  translations: { lang: string; summary: string; bodyMd: string }[];
}

/**
 * The pages of a downloaded snapshot, each checked before anything is written: a page without a
 * text title is skipped; summary and body must be texts (else empty), tags and links only texts,
 * `order` only a finite number.
 */
export function checkedSnapshotPages(nodes: readonly unknown[]): CheckedPage[] {
  const out: CheckedPage[] = [];
  for (const [position, n] of nodes.entries()) {
    if (!isObject(n) || typeof n.title !== 'string' || n.title.trim() === '') continue;
    out.push({
      title: n.title.trim(),
      categoryPath: normalizeCategoryPath(text(n.categoryPath)),
      summary: text(n.summary).trim(),
      bodyMd: text(n.bodyMd).trim(),
      order: typeof n.order === 'number' && Number.isFinite(n.order) ? n.order : null,
      position,
      links: texts(n.links),
      tags: texts(n.tags),
      quizzes: Array.isArray(n.quizzes) ? n.quizzes : [],
      translations: (Array.isArray(n.translations) ? n.translations : []).flatMap((t) =>
        isObject(t) && typeof t.lang === 'string' && typeof t.bodyMd === 'string' ? [{ lang: t.lang, summary: text(t.summary), bodyMd: t.bodyMd }] : []),
    });
  }
  return out;
}

export function snapshotCategories(v: unknown): { path: string; order: number | null }[] {
  return (Array.isArray(v) ? v : []).flatMap((c) =>
    isObject(c) && typeof c.path === 'string' ? [{ path: normalizeCategoryPath(c.path), order: typeof c.order === 'number' && Number.isFinite(c.order) ? c.order : null }] : []);
}
