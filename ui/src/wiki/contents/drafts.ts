// Drafted pages checked against the wiki and against drafts already waiting in the inbox.
import { bareTitleKey, bodySimilarity, chapterKey, editSimilarity, isNearTitle, isSameTitle } from './textKeys';

/** A page draft in the filing reply format. */
export interface PageDraft {
  title: string;
  body_md: string;
  summary?: unknown;
  category_path?: unknown;
  quizzes?: unknown;
  links?: unknown;
  tags?: unknown;
}

export interface Rename {
  from: string;
  to: string;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** Links that name a renamed draft take its new title. */
function relink<D extends PageDraft>(drafts: D[], renames: readonly Rename[]): D[] {
  if (renames.length === 0) return drafts;
  const to = new Map(renames.map((r) => [bareTitleKey(r.from), r.to]));
  return drafts.map((d) => {
    if (!Array.isArray(d.links)) return d;
    let changed = false;
    const links = d.links.map((l) => {
      const next = typeof l === 'string' ? to.get(bareTitleKey(l)) : undefined;
      if (next === undefined) return l;
      changed = true;
      return next;
    });
    return changed ? { ...d, links } : d;
  });
}

export interface ExistingPage {
  title: string;
  categoryPath: string;
}

/** Drafts whose titles nearly name an existing page take that page's title and chapter. */
export function remapDraftsToWiki<D extends PageDraft>(
  drafts: readonly D[],
  existing: readonly ExistingPage[],
): { nodes: D[]; remapped: (Rename & { reason: 'exact' | 'near' })[] } {
  const remapped: (Rename & { reason: 'exact' | 'near' })[] = [];
  const nodes = drafts.map((d) => {
    if (text(d.title).trim() === '') return d;
    const key = bareTitleKey(d.title);
    const chapter = text(d.category_path).trim() === '' ? null : chapterKey(text(d.category_path));
    const near = existing.filter((e) => isNearTitle(d.title, e.title) && (chapter === null || chapterKey(e.categoryPath) === chapter));
    let found: ExistingPage | undefined = near.find((e) => bareTitleKey(e.title) === key);
    let reason: 'exact' | 'near' = 'exact';
    if (!found) {
      reason = 'near';
      let best = -1;
      for (const e of near) {
        const sim = editSimilarity(d.title, e.title);
        if (sim > best) {
          best = sim;
          found = e;
        }
      }
    }
    if (!found) return d;
    if (bareTitleKey(found.title) === key && chapterKey(found.categoryPath) === chapterKey(text(d.category_path))) return d;
    remapped.push({ from: d.title, to: found.title, reason });
    return { ...d, title: found.title, category_path: found.categoryPath };
  });
  return { nodes: relink(nodes, remapped), remapped };
}

const collapse = (s: string) => s.replace(/\s+/gu, ' ').trim();

function canonical(value: unknown): unknown {
  if (typeof value === 'string') {
    const s = collapse(value);
    return s === '' ? undefined : s;
  }
  if (Array.isArray(value)) {
    const list = value.map(canonical).filter((x) => x !== undefined);
    return list.length === 0 ? undefined : list;
  }
  if (value !== null && typeof value === 'object') {
    const out: Record<string, unknown> = {};
    for (const k of Object.keys(value).sort()) {
      const v = canonical((value as Record<string, unknown>)[k]);
      if (v !== undefined) out[k] = v;
    }
    return Object.keys(out).length === 0 ? undefined : out;
  }
  return value ?? undefined;
}

const canonicalJson = (v: unknown) => JSON.stringify(canonical(v)) ?? '';

export function sameDraftContent(a: PageDraft, b: PageDraft): boolean {
  return (
    collapse(text(a.title)) === collapse(text(b.title)) &&
    collapse(text(a.body_md)) === collapse(text(b.body_md)) &&
    collapse(text(a.summary)) === collapse(text(b.summary)) &&
    collapse(text(a.category_path)) === collapse(text(b.category_path)) &&
    canonicalJson(a.quizzes) === canonicalJson(b.quizzes) &&
    canonicalJson(a.links) === canonicalJson(b.links) &&
    canonicalJson(a.tags) === canonicalJson(b.tags)
  );
}

/** Drafts already queued are dropped; near titles take the queued draft's title whose body is closest. */
export function dedupeQueuedDrafts<D extends PageDraft>(
  drafts: readonly D[],
  queued: readonly PageDraft[],
): { kept: D[]; droppedTitles: string[]; canonicalized: Rename[] } {
  const kept: D[] = [];
  const droppedTitles: string[] = [];
  const canonicalized: Rename[] = [];
  for (const d of drafts) {
    const similar = queued.filter((q) => isSameTitle(d.title, q.title) || isNearTitle(d.title, q.title));
    if (similar.some((q) => sameDraftContent(d, q))) {
      droppedTitles.push(d.title);
      continue;
    }
    let best: PageDraft | undefined;
    let bestSim = -1;
    for (const q of queued) {
      if (!isNearTitle(d.title, q.title)) continue;
      const sim = bodySimilarity(text(d.body_md), text(q.body_md));
      if (sim > bestSim) {
        bestSim = sim;
        best = q;
      }
    }
    if (best && bareTitleKey(best.title) !== bareTitleKey(d.title)) {
      canonicalized.push({ from: d.title, to: best.title });
      kept.push({ ...d, title: best.title });
    } else kept.push(d);
  }
  return { kept: relink(kept, canonicalized), droppedTitles, canonicalized };
}

/** The page drafts of inbox payloads. */
export function queuedDraftNodes(payloads: readonly unknown[]): PageDraft[] {
  const out: PageDraft[] = [];
  for (const p of payloads) {
    const nodes = p !== null && typeof p === 'object' ? (p as { nodes?: unknown }).nodes : undefined;
    if (!Array.isArray(nodes)) continue;
    for (const n of nodes) {
      if (n === null || typeof n !== 'object') continue;
      const r = n as Record<string, unknown>;
      const title = text(r.title).trim();
      if (title === '') continue;
      const draft: PageDraft = { title, body_md: text(r.body_md) };
      for (const k of ['summary', 'category_path', 'quizzes', 'links', 'tags'] as const) if (k in r) draft[k] = r[k];
      out.push(draft);
    }
  }
  return out;
}
