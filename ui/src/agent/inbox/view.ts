// The agent inbox as the agent panel of a window sees it: the ids of the pending items, and where
// the items of given ids can be seen (imported, on one page, or in the inbox).
import type { Node } from '../../wiki/records';
import { changesetOps, envelopeType, opRefs, resolvePageRef } from '../../wiki/filing/envelopes';
import type { AgentInboxRows } from './agentInbox';

export type Located = { where: 'imported' } | { where: 'page'; pageId: string; title: string } | { where: 'inbox' };

type Row = { id: string; payload: unknown; status?: string };
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The ids of the existing pages an item's changes concern; null when one of them names no existing page. */
function pagesOf(payload: unknown, pages: readonly Pick<Node, 'id' | 'title' | 'categoryPath'>[]): string[] | null {
  const refs = envelopeType(payload) === 'changeset'
    ? changesetOps(payload).flatMap((op) => (op.kind === 'add_page' ? [null] : opRefs(op)))
    : isObject(payload) && Array.isArray(payload.nodes) ? payload.nodes : [];
  if (refs.length === 0) return null;
  const ids: string[] = [];
  for (const ref of refs) {
    const id = ref === null ? null : resolvePageRef(pages, ref);
    if (id === null) return null;
    ids.push(id);
  }
  return ids;
}

/** Where the items of `ids` can be seen. */
export function locateItems(
  rows: readonly Row[],
  ids: readonly string[],
  wiki: { autoImport: boolean; pages: readonly Pick<Node, 'id' | 'title' | 'categoryPath'>[] },
): Located {
  const items = rows.filter((r) => ids.includes(r.id));
  if (items.length > 0 && wiki.autoImport && items.every((r) => envelopeType(r.payload) !== 'translation')) return { where: 'imported' };
  const touched = new Set<string>();
  for (const r of items) {
    const pages = pagesOf(r.payload, wiki.pages);
    if (pages === null) return { where: 'inbox' };
    for (const p of pages) touched.add(p);
  }
  if (touched.size === 1) {
    const page = wiki.pages.find((p) => p.id === [...touched][0])!;
    return { where: 'page', pageId: page.id, title: page.title };
  }
  return { where: 'inbox' };
}

/** The inbox view of one window: the main window reads the in-memory list, others the rows last refreshed. */
export function inboxView(source: { main: true; rows(): readonly Row[] } | { main: false; repository: Pick<AgentInboxRows, 'loadAgentInbox'> }, wiki: () => { autoImport: boolean; pages: readonly Pick<Node, 'id' | 'title' | 'categoryPath'>[] }) {
  let read: readonly Row[] = [];
  const rows = () => (source.main ? source.rows() : read);
  return {
    pendingIds: () => rows().filter((r) => (r.status ?? 'pending') === 'pending').map((r) => r.id),
    async refresh(): Promise<void> {
      if (!source.main) read = await source.repository.loadAgentInbox();
    },
    locate: (ids: readonly string[]) => locateItems(rows(), ids, wiki()),
  };
}
