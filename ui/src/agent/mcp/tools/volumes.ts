// The volume and page-opening tools: list the volumes, search the shelf, open a page in the
// request's window, and switch, shelve or rename a volume (switching and shelving confirmed by
// the user in the main window).
import i18next from 'i18next';
import type { Node } from '../../../wiki/records';
import { ACTIVE_VOLUME_CAP } from '../../../wiki/contents/volumes';
import { findVolumes, resolvePage, searchShelf, summarizeVolumes, UNCATEGORIZED_CHAPTER, type VolumeSummary } from '../../../wiki/contents/search';
import { volumeOf } from '../../../wiki/store/volumes';
import { NO_ANSWER } from '../../windowOps';
import { toolText, type ToolContext, type ToolResult } from '../server';
import { STILL_OPENING, textArg, textListArg, truthy, type ToolEnv, type ToolRoutine } from './env';
import { chapterOf, plural, quoted, readLimit } from './wikiData';

type PageSummary = { id: string; title: string; category_path: string; volume_id: string; volume: string; in_current_volume: boolean; read_only: boolean };
type Screen = { view: 'page'; page: PageSummary } | { view: 'table_of_contents' } | { view: 'other'; path: string } | { view: 'unknown'; note: string };

const notLoaded = (key: 'ready' | 'opened' | 'changed'): ToolResult => toolText(STILL_OPENING, true, { [key]: false });
const loaded = (env: ToolEnv) => env.wiki.get().hydrated;

function pageSummary(env: ToolEnv, p: Node): PageSummary {
  const s = env.wiki.get();
  const v = volumeOf(p);
  const tree = s.trees.find((t) => t.id === v);
  return { id: p.id, title: p.title, category_path: p.categoryPath, volume_id: v, volume: tree?.name ?? '', in_current_volume: v === s.activeTreeId, read_only: v !== s.activeTreeId };
}

async function screenOf(env: ToolEnv, ctx: ToolContext): Promise<Screen> {
  const route = await env.perform(ctx.window ?? null, 'path', null);
  if (typeof route !== 'string') return { view: 'unknown', note: NO_ANSWER };
  if (route === '/toc') return { view: 'table_of_contents' };
  const m = /^\/node\/([^/?#]+)/.exec(route);
  if (m) {
    let id = m[1]!;
    try {
      id = decodeURIComponent(id);
    } catch {
      // kept as written
    }
    const page = env.wiki.get().nodes.find((n) => n.id === id && !n.deletedAt);
    if (page) return { view: 'page', page: pageSummary(env, page) };
  }
  return { view: 'other', path: route };
}

function screenSentence(screen: Screen): string {
  switch (screen.view) {
    case 'page':
      return `The user has the page ${quoted(screen.page.title)} [id: ${screen.page.id}] open${screen.page.read_only ? ' (a shelved, read-only page)' : ''}.`;
    case 'table_of_contents':
      return 'The user has the table of contents open.';
    case 'unknown':
      return screen.note;
    default:
      return 'The user is not on a wiki page.';
  }
}

const shelvedDate = (v: VolumeSummary) => (v.archivedAt ?? '').slice(0, 10);

/** The volume's description: CURRENT "name", or Shelved "name", shelved 2026-01-01. */
function describe(v: VolumeSummary): string {
  return v.active ? `CURRENT${v.name.trim() ? ` ${quoted(v.name)}` : ''}` : `Shelved ${quoted(v.name.trim() || 'unnamed')}, shelved ${shelvedDate(v)}`;
}

export function volumeLine(v: VolumeSummary, chapters = true): string {
  const free = v.active ? `, ${Math.max(0, ACTIVE_VOLUME_CAP - v.pageCount)} of ${ACTIVE_VOLUME_CAP} left` : '';
  const head = `- ${describe(v)} [id: ${v.id}] ${v.pageCount} pages${free}`;
  if (!chapters) return head;
  const list = v.topChapters.length ? v.topChapters.map((c) => `${c.chapter} (${c.pages})`).join(', ') : 'no pages';
  return `${head}. Chapters: ${list}`;
}

function summaries(env: ToolEnv, top: number): VolumeSummary[] {
  const s = env.wiki.get();
  return summarizeVolumes(s.trees, s.nodes, s.activeTreeId, top);
}

function findVolume(env: ToolEnv, text: string): { found: VolumeSummary } | { refusal: ToolResult } {
  const all = summaries(env, 5);
  const matches = findVolumes(all, text);
  if (matches.length === 1) return { found: matches[0]! };
  const lines = [`${matches.length === 0 ? 'No volume' : 'Several volumes'} match ${quoted(text)}. The volumes:`, ...all.map((v) => volumeLine(v))];
  return { refusal: toolText(lines.join('\n'), true, { volumes: all }) };
}

export const listVolumes: ToolRoutine = async (args, ctx, env) => {
  if (!loaded(env)) return notLoaded('ready');
  const screen = await screenOf(env, ctx);
  const wanted = textArg(args, 'volume').trim();
  if (!wanted) {
    const all = summaries(env, 5);
    const text = [
      "The user's volumes on this computer. New pages and edits only ever go into the current volume; shelved volumes are read-only until the user brings one back (varzo_manage_volume).",
      ...all.map((v) => volumeLine(v)),
      '',
      screenSentence(screen),
    ].join('\n');
    return toolText(text, false, { volumes: all, cap: ACTIVE_VOLUME_CAP, screen });
  }
  const found = findVolume(env, wanted);
  if ('refusal' in found) return found.refusal;
  const v = found.found;
  const counts = new Map<string, number>();
  for (const p of env.wiki.get().nodes) {
    if (volumeOf(p) !== v.id || p.deletedAt) continue;
    const c = chapterOf(p.categoryPath);
    counts.set(c, (counts.get(c) ?? 0) + 1);
  }
  const text = [volumeLine(v, false), 'All chapters:', ...[...counts].map(([c, n]) => `  ${c} (${n})`), '', screenSentence(screen)].join('\n');
  return toolText(readLimit(text), false, { volume: v, chapters: [...counts].map(([path, pages]) => ({ path, pages })), screen });
};

const FILE_HINT =
  'If the user means something they wrote down or keep as a file (a draft, a list, meeting notes, a paper), look for it with varzo_search_files before saying it is not there.';

export const searchShelfTool: ToolRoutine = async (args, _ctx, env) => {
  if (!loaded(env)) return notLoaded('ready');
  const query = textArg(args, 'query').trim();
  if (!query) return toolText('Give a `query`: the concept, title or keywords to look for on the shelf.', true, { hits: [] });
  const s = env.wiki.get();
  const shelved = summaries(env, 8).filter((v) => !v.active);
  const hits = searchShelf(s.nodes, s.activeTreeId, query, textListArg(args, 'aka'), 10);
  if (hits.length === 0) {
    if (shelved.length === 0) return toolText(`The user has no shelved volumes. (The current volume is searched with varzo_search_wiki.) ${FILE_HINT}`, false, { hits: [], shelved: 0 });
    const text = [
      `Nothing in the ${shelved.length} shelved ${plural(shelved.length, 'volume')} matches ${quoted(query)}. Call this again with \`aka\`: the concept's names in the wiki's language. varzo_search_wiki does not look on the shelf. ${FILE_HINT}`,
      ...shelved.map((v) => volumeLine(v)),
    ].join('\n');
    return toolText(text, false, { hits: [], shelved: shelved.length, volumes: shelved });
  }
  const byId = new Map(summaries(env, 0).map((v) => [v.id, v]));
  const lines = [`On the user's shelf (read-only) for ${quoted(query)}:`];
  for (const { page } of hits) {
    const v = byId.get(volumeOf(page));
    lines.push(`- ${quoted(page.title)} [id: ${page.id}] chapter ${page.categoryPath ? quoted(page.categoryPath) : UNCATEGORIZED_CHAPTER}, shelved, ${v ? describe(v) : 'a shelved volume'}, read-only${page.summary ? `: ${page.summary}` : ''}`);
  }
  if (truthy(args.include_body)) {
    const first = hits.slice(0, 3).map((h) => h.page);
    await env.wiki.ensureBodies(first.map((p) => p.id));
    const now = env.wiki.get().nodes;
    for (const p of first) {
      const body = now.find((n) => n.id === p.id)?.bodyMd ?? '';
      lines.push('', `# ${p.title}  (chapter: ${chapterOf(p.categoryPath)}, shelved, read-only)`, '', body);
    }
  }
  return toolText(readLimit(lines.join('\n')), false, { hits: hits.map((h) => pageSummary(env, h.page)) });
};

const FILE_NAME = /\.[\p{L}\p{N}]{1,5}$/u;

export const openPage: ToolRoutine = async (args, ctx, env) => {
  if (!loaded(env)) return notLoaded('opened');
  const target = ctx.window ?? null;
  if (truthy(args.table_of_contents)) {
    const r = (await env.perform(target, 'open', { to: '/toc' })) as { status?: string; why?: string } | null;
    if (r?.status === 'opened') return toolText('Opened the table of contents of the current volume.', false, { opened: true });
    return toolText(`Nothing was opened. ${r?.status === 'busy' ? 'The user is in the middle of an edit or a quiz.' : r?.why ?? NO_ANSWER}`, true, { opened: false });
  }
  const s = env.wiki.get();
  const id = textArg(args, 'id').trim();
  const title = textArg(args, 'title').trim();
  let page: Node | undefined = id ? s.nodes.find((n) => n.id === id && !n.deletedAt) : undefined;
  let alsoOnShelf: Node[] = [];
  if (!page) {
    if (id && !title) return toolText(`No page has the id ${quoted(id)}. Look it up by title instead.`, true, { opened: false });
    if (!title) return toolText('Give the page\'s `id` or `title`, or table_of_contents: true.', true, { opened: false });
    const found = resolvePage(s.nodes, s.activeTreeId, { title, aka: textListArg(args, 'aka'), categoryPath: textArg(args, 'category_path') || null });
    if (found.kind === 'ambiguous') {
      const candidates = found.candidates.map((p) => pageSummary(env, p));
      const text = [`Several pages match ${quoted(title)}; nothing was opened. Ask the user which one they mean:`, ...candidates.map((c) => `- ${quoted(c.title)} [id: ${c.id}] chapter ${quoted(chapterOf(c.category_path))}${c.read_only ? ' (shelved)' : ''}`)].join('\n');
      return toolText(text, false, { opened: false, candidates });
    }
    if (found.kind === 'none') {
      if (found.near.length) {
        const text = [`No page is titled ${quoted(title)}. The closest titles:`, ...found.near.map((p) => `- ${quoted(p.title)} [id: ${p.id}]`), 'Nothing was opened; call again with one of these.'].join('\n');
        return toolText(text, true, { opened: false, near: found.near.map((p) => pageSummary(env, p)) });
      }
      if (FILE_NAME.test(title)) return toolText(`${quoted(title)} is a file name, not a wiki page. Open a file of the workspace with varzo_open_file.`, true, { opened: false });
      return toolText(`No page in any volume comes close to ${quoted(title)}. Nothing was opened. Try again with \`aka\`: its names in the wiki's language.`, true, { opened: false });
    }
    page = found.page;
    alsoOnShelf = found.alsoOnShelf;
  }
  const summary = pageSummary(env, page);
  const result = (await env.perform(target, 'open', { to: `/node/${encodeURIComponent(page.id)}` })) as { status?: string; why?: string } | null;
  const screen = await screenOf(env, ctx);
  const facts = { page: summary, screen, also_on_shelf: alsoOnShelf.map((p) => pageSummary(env, p)) };
  if (result?.status === 'busy') {
    return toolText(`${screenSentence(screen)} They are in the middle of an edit or a quiz there, and leaving the page would lose it. Nothing was opened. Ask them to finish first, or to open it themselves.`, true, { opened: false, ...facts });
  }
  if (result?.status !== 'opened') return toolText(`Nothing was opened. ${result?.why ?? NO_ANSWER}`, true, { opened: false, ...facts });
  const lines = [`Opened ${quoted(page.title)} [id: ${page.id}] for the user.`];
  if (summary.read_only) lines.push('It is on the shelf and read-only: to change it, its volume must be brought back as the current one (varzo_manage_volume, with the user\'s consent).');
  if (alsoOnShelf.length) lines.push(`A page of the same title is also on the shelf: ${alsoOnShelf.map((p) => `[id: ${p.id}]`).join(', ')}.`);
  return toolText(lines.join(' '), false, { opened: true, ...facts });
};

const t = (key: string, options?: Record<string, unknown>) => i18next.t(key, options) as string;

export const manageVolume: ToolRoutine = async (args, _ctx, env) => {
  if (!loaded(env)) return notLoaded('changed');
  const action = textArg(args, 'action').trim();
  const wanted = textArg(args, 'volume').trim();
  const wiki = env.wiki;
  if (action !== 'activate' && action !== 'shelve_current' && action !== 'rename') {
    return toolText('Set `action` to "activate", "shelve_current" or "rename".', true, { changed: false });
  }
  if (action === 'rename') {
    const current = summaries(env, 0).find((v) => v.active);
    const found = wanted ? findVolume(env, wanted) : current ? { found: current } : null;
    if (!found) return toolText('Give `volume` as its id or name.', true, { changed: false });
    if ('refusal' in found) return found.refusal;
    const name = textArg(args, 'name').trim();
    if (!name) return toolText('Give the new name as `name`.', true, { changed: false });
    await wiki.renameTree(found.found.id, name);
    return toolText(`Renamed ${found.found.active ? 'the current volume' : 'the volume'} to ${quoted(name)}.`, false, { changed: true, volume_id: found.found.id, name });
  }

  let question: { description: string; title: string; body: string; note: string; confirmLabel: string; change(): Promise<boolean> };
  let shelfName = '';
  if (action === 'activate') {
    if (!wanted) {
      const all = summaries(env, 5);
      return toolText(['Give `volume` as its id or name. The volumes:', ...all.map((v) => volumeLine(v))].join('\n'), true, { changed: false, volumes: all });
    }
    const found = findVolume(env, wanted);
    if ('refusal' in found) return found.refusal;
    const v = found.found;
    if (v.active) return toolText(`${describe(v)} is already the current volume. Nothing to do.`, false, { changed: false, volume_id: v.id });
    const current = summaries(env, 0).find((x) => x.active);
    const over = v.pageCount > ACTIVE_VOLUME_CAP;
    const description = [
      `bring back ${describe(v)} (${v.pageCount} ${plural(v.pageCount, 'page')}) as the current volume`,
      current && current.pageCount > 0 ? '; the current volume goes to the shelf with all its pages and review history' : '; the current volume is empty and is removed',
      over ? `; it holds more than ${ACTIVE_VOLUME_CAP} pages, which blocks new notes until it is shelved again` : '',
    ].join('');
    question = {
      description,
      title: t('toc.trees.reloadConfirmTitle'),
      body: t('toc.trees.reloadConfirmBody'),
      note: t('desktop.agent.confirm.activateNote', { name: v.name.trim() || v.id, count: v.pageCount }),
      confirmLabel: t('toc.trees.reload'),
      change: async () => {
        await wiki.reloadTree(v.id);
        return wiki.get().activeTreeId === v.id;
      },
    };
  } else {
    const s = wiki.get();
    const current = summaries(env, 0).find((x) => x.active);
    if (!current) return toolText('There is no current volume to shelve.', true, { changed: false });
    if (current.pageCount === 0) return toolText('The current volume is empty: there is nothing to shelve.', false, { changed: false });
    shelfName = textArg(args, 'name').trim() || wiki.archiveDefaultName();
    const before = s.activeTreeId;
    question = {
      description: `shelve the current volume (${current.pageCount} ${plural(current.pageCount, 'page')}) as ${quoted(shelfName)} and start a new empty one`,
      title: t('toc.trees.archiveConfirmTitle'),
      body: t('toc.trees.archiveConfirmBody', { count: current.pageCount }),
      note: t('desktop.agent.confirm.shelveNote', { name: shelfName, count: current.pageCount }),
      confirmLabel: t('toc.trees.archiveBtn'),
      change: async () => {
        const fresh = await wiki.archiveActiveTree(shelfName);
        return fresh !== null && wiki.get().activeTreeId !== before;
      },
    };
  }
  const outcome = await env.confirm(question);
  switch (outcome) {
    case 'done': {
      const volumes = summaries(env, 3);
      if (action === 'activate') {
        const v = volumes.find((x) => x.active)!;
        const over = v.pageCount > ACTIVE_VOLUME_CAP ? ` It holds more than ${ACTIVE_VOLUME_CAP} pages: new notes are blocked until it is shelved again.` : '';
        return toolText(`Done: the user confirmed in Varzo, and ${describe(v)} is now the current volume. The previous one is on the shelf.${over}`, false, { changed: true, volumes });
      }
      return toolText(`Done: the user confirmed in Varzo; the current volume is on the shelf as ${quoted(shelfName)}, and a new empty volume is now current.`, false, { changed: true, volumes });
    }
    case 'declined':
      return toolText(`The user said no in Varzo's window. Nothing changed. (Asked: ${question.description})`, false, { changed: false, declined: true });
    case 'waiting':
      return toolText(
        "Varzo's window is asking the user to confirm. Nothing has changed yet; it happens if they confirm there. Tell them to look at the Varzo window; varzo_list_volumes shows which volume is current.",
        false,
        { changed: false, waiting: true },
      );
    case 'busy':
      return toolText("Varzo's window is already asking the user about another volume change. Nothing changed; wait for their answer there.", true, { changed: false, busy: true });
    case 'unavailable':
      return toolText("Varzo's window cannot ask the user right now. Nothing changed. Tell the user they can do it from the table of contents.", true, { changed: false });
    default:
      return toolText('The user confirmed, but Varzo did not make the change. Tell the user it did not work and that they can do it from the table of contents.', true, { changed: false });
  }
};
