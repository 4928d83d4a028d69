// The wiki reading tools: browse, search, resolve, read and review, over the current volume and
// the pages waiting in the agent inbox.
import type { Node } from '../../../wiki/records';
import { chapterKey, chapterMatchKey, titleKey } from '../../../wiki/filing/match';
import { isInternalized, knowledgeStateForPage, triagePages, type KnowledgeState } from '../../../wiki/memory/knowledge';
import { algorithmParams } from '../../../wiki/memory/operations';
import { isUnderPath } from '../../../wiki/pages/chapters';
import { toolText, type ToolResult } from '../server';
import { matchConcepts } from './matching';
import { textArg, truthy, type ToolEnv, type ToolRoutine } from './env';
import {
  WAITING_MARK, chapterOf, distinctChapters, plural, quoted, readLimit, volumeView, waitingPages, type Waiting,
} from './wikiData';

type Outline = { id: string; title: string; categoryPath: string; summary: string; aliases: string[] };
const outlineOf = (p: Node): Outline => ({ id: p.id, title: p.title, categoryPath: p.categoryPath, summary: p.summary, aliases: p.aliases ?? [] });
const waitingOutline = (w: Waiting): Outline => ({ id: '', title: w.title, categoryPath: w.category_path, summary: w.summary, aliases: [] });

/** The current volume's pages with bodies, and the waiting drafts beside them. */
export async function wikiView(env: ToolEnv) {
  let view = volumeView(env.wiki.get());
  if (!view.bodiesLoaded) {
    await env.wiki.ensureBodies(view.pages.map((p) => p.id));
    view = volumeView(env.wiki.get());
  }
  const s = env.wiki.get();
  const waiting = waitingPages(env.inbox.pendingSaves(), view.pages);
  return { s, view, pages: view.pages, waiting, waitingOnly: waiting.filter((w) => !w.newerVersion) };
}

const inScope = (path: string, chapter: string | null) => chapter === null || chapterKey(path) === chapterKey(chapter) || isUnderPath(chapterKey(path), chapterKey(chapter));

function waitingLine(list: readonly Waiting[]): string {
  if (list.length === 0) return '';
  const shown = list.slice(0, 10).map((w) => `${quoted(w.title)} [category: ${w.category_path || 'none'}]`).join('; ');
  const more = list.length > 10 ? ` (+${list.length - 10} more)` : '';
  return `\n\nWaiting in the review inbox (saved, not accepted yet): ${shown}${more}. Read one with varzo_read_page before changing it.`;
}

export const browseWiki: ToolRoutine = async (args, _ctx, env) => {
  const { pages, waitingOnly } = await wikiView(env);
  const chapter = textArg(args, 'category_path').trim().replace(/\/+$/, '') || null;
  const lines: string[] = [];
  if (chapter === null) {
    if (pages.length === 0) lines.push('(your wiki is empty — every page will be new)');
    else if (pages.length > 100) {
      const tops = new Map<string, { count: number; subs: Map<string, number> }>();
      for (const p of pages) {
        const parts = p.categoryPath.split('/').map((x) => x.trim()).filter(Boolean);
        const top = parts[0] ?? '(uncategorized)';
        const entry = tops.get(top) ?? { count: 0, subs: new Map() };
        entry.count++;
        if (parts[1]) entry.subs.set(parts[1], (entry.subs.get(parts[1]) ?? 0) + 1);
        tops.set(top, entry);
      }
      lines.push(
        `Your wiki is large (${pages.length} pages across ${tops.size} top-level categories), so this is a TIERED overview. To find exact pages, call varzo_search_wiki with the concept, or varzo_browse_wiki with a category_path to see its pages.`,
        '',
      );
      for (const [name, e] of tops) {
        const subs = [...e.subs].map(([n, c]) => `${n} (${c})`).join(', ');
        lines.push(`${quoted(name)}: ${e.count} ${plural(e.count, 'page')}${subs ? `; subcategories: ${subs}` : ''}`);
      }
    } else {
      lines.push('The wiki\'s table of contents. Reuse a category name exactly as written here, and a page title exactly to update that page.', '');
      let current: string | null = null;
      let n = 0;
      for (const p of pages) {
        if (p.categoryPath !== current) {
          if (current !== null) lines.push('');
          current = p.categoryPath;
          n = 0;
          lines.push(`CATEGORY ${quoted(chapterOf(p.categoryPath))}:`);
        }
        lines.push(`${++n}. ${quoted(p.title)}${p.summary ? ` (${p.summary})` : ''}`);
      }
    }
  } else {
    const key = chapterKey(chapter);
    const direct = pages.filter((p) => chapterMatchKey(p.categoryPath) === chapterMatchKey(chapter));
    const subs = new Map<string, number>();
    for (const p of pages) {
      const k = chapterKey(p.categoryPath);
      if (!k.startsWith(key + '/')) continue;
      const next = p.categoryPath.split('/').map((x) => x.trim()).filter(Boolean)[key.split('/').length]!;
      subs.set(next, (subs.get(next) ?? 0) + 1);
    }
    if (direct.length === 0 && subs.size === 0) {
      lines.push(`No category ${quoted(chapter)} in the wiki. Call varzo_browse_wiki with no argument to see the top-level categories.`);
    } else {
      lines.push(`CATEGORY ${quoted(chapter)}:`);
      direct.forEach((p, i) => lines.push(`${i + 1}. ${quoted(p.title)}${p.summary ? ` (${p.summary})` : ''}`));
      if (subs.size) lines.push('', 'Subcategories:', ...[...subs].map(([n, c]) => `- ${quoted(`${chapter}/${n}`)} (${c} ${plural(c, 'page')})`));
    }
  }
  const text = readLimit(lines.join('\n') + waitingLine(waitingOnly.filter((w) => inScope(w.category_path, chapter))));
  return toolText(text, false, { formatted: text });
};

export const searchWiki: ToolRoutine = async (args, _ctx, env) => {
  const query = textArg(args, 'query').trim();
  const category = textArg(args, 'category_path').trim() || null;
  if (query === '') return toolText('Give a `query`: the concept or keywords to look for.', true, { hits: [] });
  const { view, pages, waiting, waitingOnly } = await wikiView(env);
  const hits = matchConcepts(query, pages.map(outlineOf), { category, limit: 15 }).map((h) => h.entry);
  const waitingHits = matchConcepts(query, waitingOnly.map(waitingOutline), { category, limit: 5 }).map((h) => h.entry);
  const where = category ? ` in ${quoted(category)}` : '';
  const line = (e: Outline) => `  · ${quoted(e.title)}  [category: ${chapterOf(e.categoryPath)}]${e.summary ? ` (${e.summary})` : ''}`;
  const out: string[] = [];
  if (hits.length === 0 && waitingHits.length === 0) out.push(`No existing page matches ${quoted(query)}${where}. Treat these concepts as NEW pages.`);
  if (hits.length) out.push('Existing pages that match (to update one, reuse its title and category exactly):', ...hits.map(line));
  if (waitingHits.length) {
    if (hits.length === 0) out.push(`No accepted page matches ${quoted(query)}${where}, but ${waitingHits.length === 1 ? 'this page is' : 'these pages are'} waiting in the user's Varzo review inbox (saved, not accepted yet):`);
    else out.push('Also waiting in the user\'s Varzo review inbox (saved, not accepted yet):');
    out.push(...waitingHits.map(line), 'Read a waiting page with varzo_read_page, then save the complete page again under the same title and category; that replaces the waiting draft.');
  }
  for (const h of hits) {
    if (waiting.some((w) => w.newerVersion && titleKey(w.title) === titleKey(h.title) && chapterKey(w.category_path) === chapterKey(h.categoryPath))) {
      out.push(`A newer version of ${quoted(h.title)} is waiting for review; varzo_read_page shows it.`);
    }
  }
  const chapters = view.chaptersLine();
  if (chapters) out.push('', chapters);
  return toolText(readLimit(out.join('\n')), false, {
    hits: [
      ...hits.map((h) => ({ title: h.title, category_path: h.categoryPath, summary: h.summary })),
      ...waitingHits.map((h) => ({ title: h.title, category_path: h.categoryPath, summary: `${WAITING_MARK} ${h.summary}`.trim() })),
    ],
  });
};

function draftsOf(value: unknown): { title: string; summary: string; aka: string[] }[] {
  const list = Array.isArray(value) ? value : value === undefined || value === null ? [] : [value];
  const out: { title: string; summary: string; aka: string[] }[] = [];
  for (const d of list) {
    if (typeof d === 'string') {
      if (d.trim()) out.push({ title: d.trim(), summary: '', aka: [] });
      continue;
    }
    if (typeof d !== 'object' || d === null) continue;
    const r = d as Record<string, unknown>;
    const title = typeof r.title === 'string' ? r.title.trim() : '';
    if (!title) continue;
    const aka = typeof r.aka === 'string' ? [r.aka] : Array.isArray(r.aka) ? r.aka.filter((x): x is string => typeof x === 'string') : [];
    out.push({ title, summary: typeof r.summary === 'string' ? r.summary : '', aka: aka.filter((a) => a.trim() !== '') });
  }
  return out;
}

export const resolvePages: ToolRoutine = async (args, _ctx, env) => {
  const { view, pages, waiting } = await wikiView(env);
  const drafts = draftsOf(args.drafts);
  const allChapters = view.chapters();
  if (drafts.length === 0) {
    return toolText('Send the pages you drafted as `drafts`, each with at least a title.', true, { chapters: allChapters.slice(0, 40), resolved: [] });
  }
  const outline = pages.map(outlineOf);
  const resolved = drafts.map((d) => {
    const names = [d.title, ...d.aka];
    const best = new Map<string, { page: Outline; score: number }>();
    for (const name of names) {
      for (const h of matchConcepts(name, outline, { limit: outline.length || 1 })) {
        if (!h.nameHit) continue;
        const prev = best.get(h.entry.id);
        if (!prev || prev.score < h.score) best.set(h.entry.id, { page: h.entry, score: h.score });
      }
    }
    if (best.size === 0 && d.summary.trim()) for (const h of matchConcepts(d.summary, outline, { limit: 3 })) best.set(h.entry.id, { page: h.entry, score: h.score });
    const keys = new Set(names.map(titleKey));
    const candidates = [...best.values()].sort((a, b) => b.score - a.score).slice(0, 3).map(({ page }) => ({
      title: page.title, category_path: page.categoryPath, summary: page.summary,
      same_title: [page.title, ...page.aliases].some((t) => keys.has(titleKey(t))),
    }));
    const pending = waiting.find((w) => keys.has(titleKey(w.title)));
    return { draft: d, candidates, pending };
  });
  const first = distinctChapters([...resolved.flatMap((r) => r.candidates.map((c) => c.category_path)), ...allChapters]);
  const chapters = first.slice(0, 40);
  const lines: string[] = [];
  resolved.forEach((r, i) => {
    lines.push(`Draft ${i + 1}: ${quoted(r.draft.title)}`);
    if (r.candidates.length === 0) lines.push('  No saved page resembles it: it is a NEW page (a draft saved earlier in this conversation that is still waiting counts as the same page).');
    for (const c of r.candidates) {
      const warn = c.same_title ? ' SAME TITLE: saving under this title and exact category replaces this page; under any other category it creates a duplicate.' : '';
      lines.push(`  - ${quoted(c.title)} [category: ${chapterOf(c.category_path)}]${c.summary ? ` (${c.summary})` : ''}${warn}`);
    }
    if (r.pending) {
      lines.push(
        r.pending.newerVersion
          ? `  A newer version of ${quoted(r.pending.title)} is also waiting in the review inbox; read it with varzo_read_page before saving.`
          : `  ${quoted(r.pending.title)} [category: ${r.pending.category_path || 'none'}] is waiting in the review inbox: it is the same page. Read it with varzo_read_page and save the complete page again under that title and category.`,
      );
    }
  });
  lines.push(
    '',
    'A candidate that is the same concept means an UPDATE: read that page with varzo_read_page first, then save it under its exact title and category with the old content and the new together.',
    view.chaptersLine(),
  );
  const pendingFound = resolved.filter((r) => r.pending).map((r) => ({ draft: r.draft.title, title: r.pending!.title, category_path: r.pending!.category_path }));
  return toolText(readLimit(lines.join('\n').trimEnd()), false, {
    chapters,
    ...(first.length > 40 ? { chaptersTruncatedFrom: first.length } : {}),
    resolved: resolved.map((r) => ({ draft: r.draft.title, candidates: r.candidates })),
    ...(pendingFound.length ? { pending: pendingFound } : {}),
  });
};

const CHAPTER_PAGES = 30;
const CHAPTER_CHARS = 120_000;

export const readPage: ToolRoutine = async (args, _ctx, env) => {
  const { s, view, pages, waiting } = await wikiView(env);
  const title = textArg(args, 'title').trim();
  const chapter = textArg(args, 'category_path').trim();
  const chapters = view.chaptersLine();
  const finish = (text: string, structured: Record<string, unknown>, isError = false): ToolResult =>
    toolText(readLimit(chapters ? `${text}\n\n${chapters}` : text), isError, structured);

  if (!title && !chapter) {
    return finish('Give a page `title` to read one page, or a `category_path` (with no title) to read a whole chapter.', { found: false }, true);
  }
  if (!title) {
    const want = chapterMatchKey(chapter);
    const inChapter = pages.filter((p) => chapterMatchKey(p.categoryPath) === want);
    if (inChapter.length === 0) {
      return finish(`No pages found directly in chapter ${quoted(chapter)}. Check the category_path against varzo_browse_wiki, or read a specific page by title.`, { found: false }, true);
    }
    const brief = truthy(args.brief, ['true', 'yes', '1']) || args.brief === 1;
    const shown: Node[] = [];
    let size = 0;
    for (const p of inChapter) {
      if (shown.length >= CHAPTER_PAGES) break;
      const cost = p.title.length + p.summary.length + (brief ? 0 : p.bodyMd.length);
      if (shown.length > 0 && size + cost > CHAPTER_CHARS) break;
      shown.push(p);
      size += cost;
    }
    const head = shown.length < inChapter.length
      ? `Chapter ${quoted(chapter)} has ${inChapter.length} pages; this shows the first ${shown.length}. Read the others by title.`
      : `Chapter ${quoted(chapter)} — ${inChapter.length} ${plural(inChapter.length, 'page')}.`;
    const parts = shown.map((p) => [`# ${p.title} [id: ${p.id}]`, `summary: ${p.summary}`, ...(brief ? [] : ['', p.bodyMd])].join('\n'));
    return finish([head, ...parts].join('\n\n'), { found: true, category_path: chapter, count: inChapter.length, shown: shown.map((p) => ({ id: p.id, title: p.title })) });
  }

  const keys = titleKey(title);
  const match = view.titled(keys).find((p) => !chapter || chapterMatchKey(p.categoryPath) === chapterMatchKey(chapter));
  const draftOf = (t: string, c: string | null) =>
    waiting.find((w) => titleKey(w.title) === titleKey(t) && (c === null || chapterMatchKey(w.category_path) === chapterMatchKey(c)));
  const draftText = (w: Waiting, newer: boolean) =>
    [
      newer
        ? '----- A NEWER VERSION OF THIS PAGE IS WAITING IN THE REVIEW INBOX (saved, not accepted yet). Build on it, not on the accepted text above. -----'
        : '----- WAITING IN THE REVIEW INBOX (saved, not accepted yet) -----',
      `# ${w.title}  (category: ${chapterOf(w.category_path)})`,
      `summary: ${w.summary}`,
      `quizzes: ${w.quizzes.length}`,
      '',
      w.body_md,
      '----- END OF THE WAITING VERSION -----',
    ].join('\n');
  const pendingOf = (w: Waiting) => ({ title: w.title, category_path: w.category_path, summary: w.summary, body_md: w.body_md, quiz_count: w.quizzes.length });

  if (!match) {
    const w = draftOf(title, chapter || null);
    if (w) return finish(`${quoted(w.title)} is not an accepted page yet; it is a draft waiting in the user's review inbox.\n\n${draftText(w, false)}`, { found: false, pending: pendingOf(w) });
    const under = chapter ? ` under ${quoted(chapter)}` : '';
    return finish(`No existing Varzo page matches ${quoted(title)}${under}. Treat this concept as a NEW page (do not merge).`, { found: false });
  }
  const quizzes = s.quizzes.filter((q) => q.nodeId === match.id);
  const source = s.sources.find((x) => x.id === match.sourceIds?.[0]);
  const lines = [
    `# ${match.title}  (category: ${chapterOf(match.categoryPath)})`,
    `id: ${match.id}${source?.title ? `  source: ${source.title}` : ''}`,
    `summary: ${match.summary}`,
    quizzes.length ? ['quizzes on this page (id — prompt):', ...quizzes.map((q) => `- ${q.id} — ${q.prompt}`)].join('\n') : `quizzes on this page: ${quizzes.length}`,
    '',
    match.bodyMd,
  ];
  const w = draftOf(match.title, match.categoryPath);
  if (w) lines.push('', draftText(w, true));
  return finish(lines.join('\n'), {
    found: true, id: match.id, title: match.title, category_path: match.categoryPath, summary: match.summary, body_md: match.bodyMd,
    tags: match.tags, quiz_count: quizzes.length, quizzes: quizzes.map((q) => ({ id: q.id, prompt: q.prompt })), source_title: source?.title ?? null,
    ...(w ? { pending: pendingOf(w) } : {}),
  });
};

const BUCKET = 30;
const SHOWN = 10;

export const listPagesToReview: ToolRoutine = async (args, _ctx, env) => {
  const s = env.wiki.get();
  const chapter = textArg(args, 'category_path').trim() || null;
  const pages = volumeView(s).pages.filter((p) => inScope(p.categoryPath, chapter));
  const now = env.now();
  const volume = s.trees.find((t) => t.id === s.activeTreeId) ?? null;
  const params = algorithmParams(s);
  const states = new Map<string, KnowledgeState>();
  for (const p of pages) states.set(p.id, knowledgeStateForPage(p, s.quizzes, s.reviewLog, volume, now, params));
  const tri = triagePages(pages, (id) => states.get(id), now);
  const lastReviewed = (p: Node) => Date.parse(p.lastReviewedAt ?? p.createdAt) || 0;
  const toRead = [...tri.toRead].sort((a, b) => Date.parse(b.createdAt) - Date.parse(a.createdAt)).slice(0, BUCKET);
  const toTest = tri.toTest.slice(0, BUCKET);
  const fading = [...tri.fading].sort((a, b) => lastReviewed(a) - lastReviewed(b)).slice(0, BUCKET);
  const pct = (list: readonly Node[]) => (list.length === 0 ? 0 : Math.round((100 * list.reduce((t, p) => t + (states.get(p.id)?.stateScore ?? 0), 0)) / list.length));
  const byChapter = new Map<string, Node[]>();
  for (const p of pages) {
    const c = chapterOf(p.categoryPath);
    byChapter.set(c, [...(byChapter.get(c) ?? []), p]);
  }
  const chapters = [...byChapter].map(([path, list], i) => ({ path, pages: list.length, mean_pct: pct(list), i }))
    .sort((a, b) => b.pages - a.pages || a.i - b.i).slice(0, 20).map(({ i: _i, ...c }) => c);
  const gold = pages.filter((p) => isInternalized(states.get(p.id))).length;
  const mastery = pct(pages);
  const backlog = tri.toRead.length > 8;
  const name = volume?.name.trim() ? quoted(volume.name) : 'your active volume';
  const reason = (p: Node) => (states.get(p.id)?.reviewReason === 'failed' ? 'failed' : 'decayed');
  const lines = [
    `Memory state for ${name}${chapter ? `, category ${quoted(chapter)}` : ''}: ${pages.length} ${plural(pages.length, 'page')}, mean state ${mastery}%, ${gold} fully internalised.`,
  ];
  if (chapters.length) lines.push('Chapters:', ...chapters.slice(0, 8).map((c) => `  ${quoted(c.path)}: ${c.pages} ${plural(c.pages, 'page')}, mean state ${c.mean_pct}%`));
  const bucket = (heading: string, all: readonly Node[], shown: readonly Node[], detail: (p: Node) => string = () => '') => {
    lines.push('', `${heading} (${all.length}):`);
    for (const p of shown.slice(0, SHOWN)) lines.push(`  - ${quoted(p.title)} [category: ${chapterOf(p.categoryPath)}]${detail(p)}`);
    if (all.length > SHOWN) lines.push(`  ...and ${all.length - SHOWN} more`);
  };
  bucket('To read (never opened)', tri.toRead, toRead);
  bucket('To test (read, not yet quizzed)', tri.toTest, toTest);
  bucket('Fading (being forgotten)', tri.fading, fading, (p) => ` (${reason(p) === 'failed' ? 'answered wrong' : 'decayed over time'})`);
  if (backlog) lines.push('', `The unread backlog is large (${tri.toRead.length} pages never opened): suggest reading before adding many new pages.`);
  const item = (p: Node) => ({ id: p.id, title: p.title, category_path: p.categoryPath });
  return toolText(readLimit(lines.join('\n')), false, {
    tree: volume?.name ?? '', lang: env.lang?.() ?? 'en', total: pages.length, mastery_pct: mastery, gold_count: gold, backlog, chapters, chapter_count: byChapter.size,
    counts: { to_read: tri.toRead.length, to_test: tri.toTest.length, fading: tri.fading.length },
    to_read: toRead.map(item), to_test: toTest.map(item), fading: fading.map((p) => ({ ...item(p), reason: reason(p) })),
  });
};

