/** The outline of a knowledge base that connected chatbots read: one volume's pages, in contents order. */
import type { Node } from '../records';
import { FIRST_VOLUME_ID } from '../data/schema';
import { buildChapterTree, compareSortOrder, contentsOrder } from '../pages/chapters';
import type { KnowledgeBaseExport } from './normalForm';

export interface OutlineEntry { title: string; categoryPath: string; summary?: string; aliases?: string[] }

const STARTER_PREFIX = 'n_ob_';
const volumeOf = (n: Pick<Node, 'treeId'>) => n.treeId || FIRST_VOLUME_ID;

export function buildOutline(doc: Pick<KnowledgeBaseExport, 'nodes' | 'trees'>): OutlineEntry[] {
  const live = doc.nodes.filter((n) => !n.deletedAt);
  const active = doc.trees.filter((t) => t.status === 'active');
  const volume = active.find((t) => live.some((n) => volumeOf(n) === t.id))?.id ?? active[0]?.id ?? FIRST_VOLUME_ID;
  const tree = doc.trees.find((t) => t.id === volume);
  const pages = live.filter((n) => volumeOf(n) === volume && !n.id.startsWith(STARTER_PREFIX));
  const ordered = contentsOrder(buildChapterTree(pages, [], tree?.categoryOrder ?? {}));
  const groups = new Map<string, Node[]>();
  for (const p of ordered) groups.set(p.categoryPath, [...(groups.get(p.categoryPath) ?? []), p]);
  return [...groups.values()].flatMap((g) => [...g].sort(compareSortOrder)).map((p) => {
    const entry: OutlineEntry = { title: p.title, categoryPath: p.categoryPath };
    const summary = (p.summary ?? '').trim();
    if (summary) entry.summary = summary;
    const aliases = (p.aliases ?? []).map((a) => (typeof a === 'string' ? a.trim() : '')).filter(Boolean);
    if (aliases.length > 0) entry.aliases = aliases;
    return entry;
  });
}
