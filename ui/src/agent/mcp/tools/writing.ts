// The tools that write to the agent inbox: save_notes (a page batch), translate_page (a
// translation) and suggest_edits (a changeset). Nothing here changes the wiki itself.
import type { Node } from '../../../wiki/records';
import {
  InboxPayloadError, PAYLOAD_LIMIT, draftRefusalText, fitIngestPayload, payloadBytes, refuseDraftEdits, validateChangesetPayload,
  validateIngestPayload, validateTranslationPayload,
} from '../../../wiki/filing/envelopes';
import { normaliseCandidate, normaliseConversation, parseFilingReply, type FilingCandidate, type QuizDraft } from '../../../wiki/filing/reader';
import { chapterKey, chapterMatchKey, titleKey } from '../../../wiki/filing/match';
import { dedupeQueuedDrafts, queuedDraftNodes, remapDraftsToWiki } from '../../../wiki/contents/drafts';
import { ngramSimilarity } from '../../../wiki/contents/textKeys';
import { canonicalJson } from '../../../wiki/filing/inboxCore';
import { languageDisplayName, normaliseLanguageCode } from '../../../wiki/pages/languages';
import { resolvePage } from '../../../wiki/contents/search';
import { MAX_CATEGORY_DEPTH } from '../../../wiki/pages/chapters';
import { draftKey } from '../../inbox/writing';
import { toolText, type ToolResult } from '../server';
import { applyFigureRule, onceReader } from './figures';
import { textArg, type ToolRoutine } from './env';
import { activePages, distinctChapters, plural, quoted } from './wikiData';
import { wikiView } from './reading';

type Draft = Omit<FilingCandidate, 'disposition' | 'target_id'> & Record<string, unknown>;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const CONFIRM_LINE = 'The user confirms them in the inbox of the Varzo app on this computer.';
const SHOW_LINE =
  'Show the list above to the user exactly as written: same grouping, same order, one page per line. You may translate the fixed labels into the user\'s language, but keep every page title and chapter path verbatim.';
const chapterParts = (path: string) => (path.trim() ? path.split('/').map((p) => p.trim()).filter(Boolean).join(' › ') : '(uncategorized)');

function draftOf(raw: unknown): Draft | null {
  const c = normaliseCandidate(raw);
  if (!c) return null;
  const { disposition: _d, target_id: _t, ...rest } = c;
  return rest;
}

/** The drafts of `nodes`: a list, a JSON text of a list or object, or a filing reply. */
function readDrafts(nodes: unknown): Draft[] {
  let list: unknown[] = [];
  if (Array.isArray(nodes)) list = nodes;
  else if (typeof nodes === 'string') {
    try {
      const v: unknown = JSON.parse(nodes);
      list = Array.isArray(v) ? v : isObject(v) ? (Array.isArray(v.nodes) ? v.nodes : [v]) : [];
    } catch {
      list = parseFilingReply(nodes).nodes;
    }
  } else if (isObject(nodes)) list = [nodes];
  return list.map(draftOf).filter((d): d is Draft => d !== null && d.body_md.trim() !== '');
}

const foldPrompt = (s: string) => s.toLowerCase().replace(/\s+/g, ' ').trim();
const samePrompt = (a: string, b: string) => foldPrompt(a) === foldPrompt(b) || ngramSimilarity(a, b) >= 0.6;

function conversationOf(value: unknown) {
  if (typeof value === 'string') return value.trim() ? normaliseConversation({ summary: value }) : null;
  return normaliseConversation(value);
}

function refusedFigure(verb: 'saved' | 'queued', title: string, problem: string): ToolResult {
  return toolText(`Nothing was ${verb}. ${title ? quoted(title) : 'A page'}: ${problem} Fix the page and call again, and tell the user why if it cannot be fixed.`, true, { saved: false, problem });
}

export const saveNotes: ToolRoutine = async (args, ctx, env) => {
  const nodes = args.nodes;
  if (nodes === undefined || nodes === null || (Array.isArray(nodes) && nodes.length === 0) || (typeof nodes === 'string' && nodes.trim() === '')) {
    return toolText(
      "No pages to save — nothing in this conversation was worth keeping. Tell the user there's nothing to save; do not call this tool again for this conversation unless they add new material.",
      false,
      { nothing: true },
    );
  }
  let drafts = readDrafts(nodes);
  if (drafts.length === 0) {
    return toolText(
      "Nothing usable to queue: each page needs a title AND a real body_md. Redraft the pages with a body and call varzo_save_notes again; but if this conversation has nothing worth keeping, do NOT retry — tell the user there's nothing to save.",
      true,
      { saved: false },
    );
  }
  const { pages } = await wikiView(env);
  const saves = env.inbox.pendingSaves();
  const waitingByKey = new Map<string, Draft>();
  for (const save of saves) {
    for (const raw of save.payload.nodes) {
      const key = draftKey(raw);
      const d = draftOf(raw);
      if (key && d && !waitingByKey.has(key)) waitingByKey.set(key, d);
    }
  }
  // Placement into existing chapters; drafts of pages already waiting keep their own title and chapter.
  const keyOf = (d: Draft) => draftKey(d) ?? '';
  const free = drafts.filter((d) => !waitingByKey.has(keyOf(d)));
  const placed = remapDraftsToWiki(free, pages.map((p) => ({ title: p.title, categoryPath: p.categoryPath })));
  const refiled = placed.remapped.map((r) => ({ ...r, from: free.find((d) => d.title === r.from)!, to: placed.nodes.find((n) => n.title === r.to) }));
  const placedOf = new Map(free.map((d, i) => [d, placed.nodes[i]!]));
  drafts = drafts.map((d) => placedOf.get(d) ?? d);

  // Quizzes of the waiting version are carried over unless already there.
  drafts = drafts.map((d) => {
    const w = waitingByKey.get(keyOf(d));
    if (!w) return d;
    const extra = w.quizzes.filter((q) => !d.quizzes.some((own) => samePrompt(own.prompt, q.prompt)));
    return extra.length ? { ...d, quizzes: [...d.quizzes, ...extra] } : d;
  });
  if (env.quizless(ctx)) drafts = drafts.map((d) => ({ ...d, quizzes: [] as QuizDraft[] }));

  const dedupe = dedupeQueuedDrafts(drafts, queuedDraftNodes(env.inbox.pendingPayloads()));
  drafts = dedupe.kept;
  if (drafts.length === 0) {
    return toolText(
      'This content is already queued for your review in Varzo (saved earlier in this conversation). Nothing new to save - tell the user it is already in the inbox; do not re-save.',
      false,
      { saved: true, savedCount: 0, remaining: 0 },
    );
  }

  const read = onceReader(env.readWorkspaceFile);
  for (let i = 0; i < drafts.length; i++) {
    const r = await applyFigureRule(drafts[i]!.body_md, read, env.drawSvg);
    if ('problem' in r) return refusedFigure('saved', drafts[i]!.title, r.problem);
    if (r.body !== drafts[i]!.body_md) drafts[i] = { ...drafts[i]!, body_md: r.body };
  }

  const conversation = conversationOf(args.conversation) ?? undefined;
  const conv = conversation ? { ...(conversation.title ? { title: conversation.title } : {}), ...(conversation.date ? { date: conversation.date } : {}), summary: conversation.summary } : undefined;
  let payload: Record<string, unknown>;
  let count: number;
  try {
    const fit = fitIngestPayload(drafts, conv);
    count = fit.count;
    const valid = validateIngestPayload({ nodes: drafts.slice(0, count), ...(fit.withConversation && conv ? { conversation: conv } : {}) });
    payload = { type: 'ingest', ...valid };
    if (payloadBytes(payload) > PAYLOAD_LIMIT) throw new InboxPayloadError('too_large', 'payload exceeds 256KB');
  } catch (error) {
    return toolText(`Could not queue: ${error instanceof Error && error.message ? error.message : 'invalid payload'}`, true, { saved: false });
  }
  const trace = env.trace ? await env.trace(ctx).catch(() => null) : null;
  if (trace) {
    const full = { ...payload, trace };
    if (payloadBytes(full) <= PAYLOAD_LIMIT) payload = full;
    else if (trace.chatId) payload = { ...payload, trace: { chatId: trace.chatId, ...(trace.workspaceKey ? { workspaceKey: trace.workspaceKey } : {}), files: [] } };
  }
  const saved = drafts.slice(0, count);
  const keys = new Set(saved.map(keyOf).filter((k) => k !== ''));
  await env.inbox.queueAgentItem(payload, ctx.source, (id) => env.inbox.supersede(id, keys));

  const existing = new Set(pages.map((p) => `${titleKey(p.title)}\u0000${chapterKey(p.categoryPath)}`));
  const placement = saved.map((d) => ({
    kind: existing.has(`${titleKey(d.title)}\u0000${chapterKey(d.category_path)}`) ? 'update' : 'new',
    title: d.title,
    path: d.category_path.split('/').map((p) => p.trim()).filter(Boolean),
  }));
  const remaining = drafts.length - count;
  const lines = [`**Saved to your Varzo inbox · ${saved.length} ${plural(saved.length, 'page')}**`];
  const group = (label: string, kind: string) => {
    const list = placement.filter((p) => p.kind === kind);
    if (!list.length) return;
    lines.push('', `${label} (${list.length})`, ...list.map((p) => `- ${p.title}  ·  ${chapterParts(p.path.join('/'))}`));
  };
  group('New pages', 'new');
  group('Update existing', 'update');
  const moved = refiled.filter((r) => r.to && chapterKey(r.from.category_path) !== chapterKey(r.to.category_path) && saved.includes(r.to));
  if (moved.length) {
    lines.push('', 'Filed into chapters that already exist:', ...moved.map((r) => `- ${r.to!.title}  ·  ${chapterParts(r.from.category_path)} -> ${chapterParts(r.to!.category_path)}`));
  }
  if (remaining > 0) {
    const w = plural(remaining, 'page');
    lines.push('', `${remaining} more ${w} did not fit this batch. Call varzo_save_notes again with the remaining ${w} to save ${remaining === 1 ? 'it' : 'them'}.`);
  }
  if (dedupe.droppedTitles.length) lines.push('', `Already in your inbox (not saved again): ${dedupe.droppedTitles.join(', ')}`);
  lines.push('', CONFIRM_LINE, '', SHOW_LINE);
  const known = new Set(pages.map((p) => chapterKey(p.categoryPath)));
  const newChapters = distinctChapters(saved.map((d) => d.category_path).filter((c) => c.trim() && !known.has(chapterKey(c))));
  if (newChapters.length && pages.length) {
    lines.push(
      '',
      `Note for you (not for the user): ${newChapters.map(quoted).join(', ')} ${newChapters.length === 1 ? 'is a new chapter' : 'are new chapters'}; the wiki already has ${distinctChapters(pages.map((p) => p.categoryPath)).slice(0, 20).map(quoted).join(', ')}. If a page belongs in one of those, offer the user a move with varzo_suggest_edits instead of saving again.`,
    );
  }
  return toolText(lines.join('\n'), false, { saved: true, placement, remaining, skipped: dedupe.droppedTitles });
};

const chapterList = (list: readonly Node[]) => list.map((p) => quoted(p.categoryPath || '(uncategorized)')).join(' and ');

export const translatePage: ToolRoutine = async (args, ctx, env) => {
  const title = textArg(args, 'page').trim();
  const chapter = textArg(args, 'category_path').trim();
  const pages = activePages(env.wiki.get());
  const again = 'Call this again with the title spelled EXACTLY as the wiki has it, or ask the user which page they meant.';
  if (!title) return toolText('Give the exact title of the page to translate as `page`.', true, { queued: false });
  const matches = pages.filter((p) => titleKey(p.title) === titleKey(title));
  if (matches.length === 0) {
    const lines = [`No page in the user's Varzo wiki is titled ${quoted(title)}.`];
    const res = resolvePage(pages, env.wiki.get().activeTreeId, { title });
    const near = res.kind === 'none' ? res.near : res.kind === 'ambiguous' ? res.candidates : [res.page];
    const similar = near.length ? near.slice(0, 3) : pages.filter((p) => ngramSimilarity(title, p.title) >= 0.3).slice(0, 3);
    if (similar.length) lines.push(`Did you mean: ${similar.map((p) => `${quoted(p.title)} [chapter: ${p.categoryPath || '(uncategorized)'}]`).join(', ')}?`);
    else if (pages.length === 0) lines.push('The wiki is empty, so there is nothing to translate.');
    else lines.push(`Its pages include ${pages.slice(0, 10).map((p) => quoted(p.title)).join(', ')}${pages.length > 10 ? ` and ${pages.length - 10} more` : ''}.`);
    lines.push(again);
    return toolText(lines.join(' '), true, { queued: false });
  }
  let page: Node;
  if (chapter) {
    const inChapter = matches.filter((p) => chapterMatchKey(p.categoryPath) === chapterMatchKey(chapter));
    if (inChapter.length !== 1) {
      return toolText(
        inChapter.length === 0
          ? `${quoted(title)} is not in chapter ${quoted(chapter)}; it is in ${chapterList(matches)}. ${again}`
          : `${quoted(title)} exists more than once in chapter ${quoted(chapter)}. I will not guess which one to translate. Ask the user which page they meant.`,
        true,
        { queued: false },
      );
    }
    page = inChapter[0]!;
  } else if (matches.length > 1) {
    return toolText(
      `${quoted(title)} exists in ${matches.length} chapters: ${chapterList(matches)}. I will not guess which one to translate. Call this again with \`category_path\` set to one of them, or ask the user which page they meant.`,
      true,
      { queued: false, chapters: matches.map((p) => p.categoryPath) },
    );
  } else page = matches[0]!;
  const lang = normaliseLanguageCode(textArg(args, 'lang'));
  if (!lang) return toolText('Give `lang` as an English language name (e.g. "German") or a BCP-47 code (e.g. "de").', true, { queued: false });
  const normal = (s: string) => s.replace(/\r\n?/g, '\n');
  let payload: Record<string, unknown>;
  try {
    const summary = normal(textArg(args, 'summary'));
    payload = validateTranslationPayload({
      type: 'translation', title: page.title, lang, body_md: normal(textArg(args, 'body_md')),
      ...(page.categoryPath ? { category_path: page.categoryPath } : {}), ...(summary.trim() ? { summary } : {}),
    });
  } catch (error) {
    return toolText(`Could not queue this translation: ${error instanceof Error ? error.message : String(error)}`, true, { queued: false });
  }
  const name = languageDisplayName(lang, 'en');
  if (env.inbox.pendingPayloads().some((p) => canonicalJson(p) === canonicalJson(payload))) {
    return toolText(`This ${name} translation of ${quoted(page.title)} is already waiting in the user's Varzo inbox. Nothing new was queued; tell them it is waiting there.`, false, { queued: true, already_queued: true });
  }
  await env.inbox.queueAgentItem(payload, ctx.source);
  return toolText(
    `Queued the ${name} translation of ${quoted(page.title)} for review in Varzo. The page is unchanged until the user accepts it in their Varzo inbox; tell them it is waiting there.`,
    false,
    { queued: true, lang, title: page.title },
  );
};

const KIND_SYNONYMS: Record<string, string> = {
  move: 'move', move_page: 'move', move_pages: 'move', reorder: 'move',
  merge: 'merge', merge_pages: 'merge', merge_page: 'merge',
  delete: 'delete', delete_page: 'delete', remove: 'delete', remove_page: 'delete',
  rename: 'rename', rename_page: 'rename', rename_chapter: 'rename', retitle: 'rename',
  update_page: 'update_page', update: 'update_page', edit: 'update_page', edit_page: 'update_page', rewrite: 'update_page',
  edit_quizzes: 'edit_quizzes', add_quizzes: 'edit_quizzes', quizzes: 'edit_quizzes', edit_quiz: 'edit_quizzes',
  add_page: 'add_page', create_page: 'add_page', new_page: 'add_page', add: 'add_page', create: 'add_page',
};

/** The kind of each operation from `kind`, `op`, `action`, `operation` or `type`; unknown ones are dropped. */
export function normaliseOps(value: unknown): Record<string, unknown>[] {
  const list = Array.isArray(value) ? value : isObject(value) ? [value] : [];
  const out: Record<string, unknown>[] = [];
  for (const raw of list) {
    if (!isObject(raw)) continue;
    const named = ['kind', 'op', 'action', 'operation', 'type'].map((k) => raw[k]).find((v) => typeof v === 'string') as string | undefined;
    const kind = named ? KIND_SYNONYMS[named.trim().toLowerCase().replace(/[\s-]+/g, '_')] : undefined;
    if (!kind) continue;
    const op: Record<string, unknown> = { ...raw, kind };
    for (const k of ['op', 'action', 'operation', 'type']) delete op[k];
    if (kind === 'add_page' && !isObject(op.node)) {
      const { kind: _k, ...node } = op;
      out.push({ kind, node });
      continue;
    }
    if (kind !== 'merge' && kind !== 'add_page' && op.target === undefined && (typeof op.title === 'string' || typeof op.id === 'string')) {
      op.target = { ...(typeof op.id === 'string' ? { id: op.id } : {}), ...(typeof op.title === 'string' ? { title: op.title } : {}), ...(typeof op.category_path === 'string' ? { category_path: op.category_path } : {}) };
    }
    out.push(op);
  }
  return out;
}

const CHAPTER_PAGES_MAX = 200;

const namesOnlyChapter = (ref: unknown): string | null =>
  isObject(ref) && typeof ref.id !== 'string' && typeof ref.title !== 'string' && typeof ref.category_path === 'string' && ref.category_path.trim() !== ''
    ? ref.category_path.trim()
    : null;

/** Moves and renames of a whole chapter become one move per page; a whole-chapter delete is refused. */
export function expandChapterOps(ops: readonly Record<string, unknown>[], pages: readonly Node[]): { ops: Record<string, unknown>[]; notes: string[] } {
  const out: Record<string, unknown>[] = [];
  const notes: string[] = [];
  for (const op of ops) {
    const chapter = op.kind === 'move' || op.kind === 'rename' || op.kind === 'delete' ? namesOnlyChapter(op.target) : null;
    if (chapter === null) {
      out.push(op);
      continue;
    }
    if (op.kind === 'delete') {
      notes.push(`Not queued: deleting the whole chapter ${quoted(chapter)} is not done here. Delete its pages one by one, or move them first.`);
      continue;
    }
    const to = op.kind === 'move' ? op.to_category_path : op.new_category_path;
    if (typeof to !== 'string' || to.trim() === '') {
      notes.push(`Not queued: the ${op.kind} of chapter ${quoted(chapter)} names no destination. Give \`${op.kind === 'move' ? 'to_category_path' : 'new_category_path'}\`.`);
      continue;
    }
    const key = chapterKey(chapter);
    const inside = pages.filter((p) => chapterKey(p.categoryPath) === key || chapterKey(p.categoryPath).startsWith(key + '/'));
    if (inside.length === 0) {
      notes.push(`Not queued: there is no chapter ${quoted(chapter)} in the wiki. Check it with varzo_browse_wiki.`);
      continue;
    }
    if (inside.length > CHAPTER_PAGES_MAX) notes.push(`The chapter ${quoted(chapter)} has ${inside.length} pages; only the first ${CHAPTER_PAGES_MAX} were included. Send the rest in another call.`);
    const base = to.split('/').map((x) => x.trim()).filter(Boolean);
    let shortened = 0;
    let moved = 0;
    for (const p of inside.slice(0, CHAPTER_PAGES_MAX)) {
      const below = p.categoryPath.split('/').map((x) => x.trim()).filter(Boolean).slice(key.split('/').length);
      let parts = [...base, ...below];
      if (parts.length > MAX_CATEGORY_DEPTH) {
        parts = parts.slice(0, MAX_CATEGORY_DEPTH);
        shortened++;
      }
      const dest = parts.join('/');
      if (chapterKey(dest) === chapterKey(p.categoryPath)) continue;
      out.push({ kind: 'move', target: { id: p.id, title: p.title, category_path: p.categoryPath }, to_category_path: dest });
      moved++;
    }
    if (shortened) notes.push(`${shortened} ${plural(shortened, 'page')} of ${quoted(chapter)} ${shortened === 1 ? 'was' : 'were'} filed at a shortened path: chapters go ${MAX_CATEGORY_DEPTH} levels deep at most.`);
    if (moved === 0) notes.push(`Every page of ${quoted(chapter)} is already at ${quoted(to)}: nothing moves.`);
  }
  return { ops: out, notes };
}

const ABSORBED_FIELDS = new Set(['kind', 'target', 'body_md', 'summary', 'tags', 'links', 'verified']);

export const suggestEdits: ToolRoutine = async (args, ctx, env) => {
  const nothing = 'No valid changes to review — nothing to queue. Tell the user there is nothing to change; do not call this tool again for this task unless they ask for a different change.';
  let ops = normaliseOps(args.ops);
  if (env.quizless(ctx)) {
    ops = ops.filter((op) => op.kind !== 'edit_quizzes').map((op) => (op.kind === 'add_page' && isObject(op.node) ? { ...op, node: { ...op.node, quizzes: [] } } : op));
  }
  if (ops.length === 0) return toolText(nothing, false, { nothing: true });
  const { pages } = await wikiView(env);
  const expanded = expandChapterOps(ops, pages);
  ops = expanded.ops;
  const notes: string[] = [...expanded.notes];
  const payloads = env.inbox.pendingPayloads();
  const refused = refuseDraftEdits(ops, pages, payloads);
  // Updates and added quizzes aimed at a waiting draft change that draft instead.
  const absorbed: { saveId: string; key: string; op: Record<string, unknown> }[] = [];
  const kept: Record<string, unknown>[] = [];
  const saves = env.inbox.pendingSaves();
  for (const op of ops) {
    const target = isObject(op.target) ? op.target : null;
    const title = typeof target?.title === 'string' ? target.title : '';
    const onlyFields = Object.keys(op).every((k) => ABSORBED_FIELDS.has(k) || (op.kind === 'edit_quizzes' && k === 'add'));
    const absorbable = (op.kind === 'update_page' || op.kind === 'edit_quizzes') && onlyFields && title && !(typeof target?.id === 'string' && pages.some((p) => p.id === target.id));
    const save = absorbable
      ? saves.find((s) => s.payload.nodes.some((n) => {
        const d = normaliseCandidate(n);
        return d && titleKey(d.title) === titleKey(title) && (typeof target?.category_path !== 'string' || chapterMatchKey(d.category_path) === chapterMatchKey(target.category_path));
      }))
      : undefined;
    if (save) absorbed.push({ saveId: save.id, key: titleKey(title), op });
    else if (refused.kept.includes(op)) kept.push(op);
  }
  const notAbsorbed = refused.refused.filter((d) => !absorbed.some((a) => a.key === titleKey(d.title)));
  if (notAbsorbed.length) notes.push(draftRefusalText(notAbsorbed));
  if (kept.length === 0 && absorbed.length === 0) return toolText(notes.length ? notes.join('\n') : nothing, false, { nothing: true });

  const read = onceReader(env.readWorkspaceFile);
  for (const op of kept) {
    const body = op.kind === 'add_page' && isObject(op.node) ? op.node.body_md : op.body_md;
    if (typeof body !== 'string') continue;
    const r = await applyFigureRule(body, read, env.drawSvg);
    const name = op.kind === 'add_page' && isObject(op.node) ? String(op.node.title ?? '') : String((op.target as { title?: string } | undefined)?.title ?? '');
    if ('problem' in r) return refusedFigure('queued', name, r.problem);
    if (op.kind === 'add_page' && isObject(op.node)) op.node = { ...op.node, body_md: r.body };
    else op.body_md = r.body;
  }
  for (const a of absorbed) {
    if (typeof a.op.body_md !== 'string') continue;
    const r = await applyFigureRule(a.op.body_md, read, env.drawSvg);
    if ('problem' in r) return refusedFigure('queued', String((a.op.target as { title?: string }).title ?? ''), r.problem);
    a.op.body_md = r.body;
  }

  let payload: Record<string, unknown> | null = null;
  if (kept.length) {
    try {
      const intent = textArg(args, 'intent').trim();
      const report = textArg(args, 'report').trim();
      payload = validateChangesetPayload({ type: 'changeset', ops: kept, ...(intent ? { intent } : {}), source: ctx.source, ...(report ? { report } : {}) });
    } catch (error) {
      return toolText(`Could not prepare changes: ${error instanceof Error ? error.message : String(error)}`, true, { queued: false });
    }
  }

  const rows: { kind: string; title: string; detail?: string }[] = [];
  for (const a of absorbed) {
    await env.inbox.rewritePendingSave(a.saveId, (nodes) => nodes.map((n) => {
      const d = normaliseCandidate(n);
      if (!d || titleKey(d.title) !== a.key || !isObject(n)) return n;
      const next: Record<string, unknown> = { ...n };
      for (const k of ['body_md', 'summary', 'tags', 'links', 'verified']) if (a.op[k] !== undefined) next[k] = a.op[k];
      if (a.op.kind === 'edit_quizzes' && Array.isArray(a.op.add)) {
        const have = d.quizzes.map((q) => q.prompt);
        const add = a.op.add.filter((q) => isObject(q) && typeof q.prompt === 'string' && !have.some((p) => samePrompt(p, q.prompt as string)));
        next.quizzes = [...(Array.isArray(n.quizzes) ? n.quizzes : []), ...add];
      }
      return next;
    }));
    rows.push({ kind: a.op.kind === 'edit_quizzes' ? 'Quizzes' : 'Updated', title: String((a.op.target as { title?: string }).title ?? ''), detail: 'the waiting draft in the inbox' });
  }
  if (!payload) {
    return toolText([`**Changed ${absorbed.length} waiting ${plural(absorbed.length, 'draft')} in your Varzo inbox**`, ...rows.map((r) => `- ${r.title}  ·  ${r.detail}`), ...notes, '', CONFIRM_LINE].join('\n'), false, { rows, queued: false, absorbed: absorbed.length });
  }
  if (payloads.some((p) => canonicalJson(p) === canonicalJson(payload))) {
    return toolText([...rows.map((r) => `- ${r.title}  ·  ${r.detail}`), 'These changes are already waiting in the user\'s Varzo inbox. Nothing new was queued.'].join('\n'), false, { queued: true, already_queued: true });
  }
  try {
    await env.inbox.queueAgentItem(payload, ctx.source);
  } catch (error) {
    if (absorbed.length) return toolText([...rows.map((r) => `- ${r.title}  ·  ${r.detail}`), 'Not queued: they could not be stored. Try them again.'].join('\n'), true, { queued: false, rows });
    throw error;
  }
  const labelOf: Record<string, string> = { add_page: 'New pages', update_page: 'Updated', edit_quizzes: 'Quizzes', move: 'Moved', rename: 'Renamed', merge: 'Merged', delete: 'Deleted' };
  const titleOf = (op: Record<string, unknown>) => {
    const ref = op.kind === 'add_page' ? op.node : op.kind === 'merge' ? op.from : op.target;
    return isObject(ref) && typeof ref.title === 'string' ? ref.title : isObject(ref) && typeof ref.id === 'string' ? (pages.find((p) => p.id === ref.id)?.title ?? ref.id) : '';
  };
  const detailOf = (op: Record<string, unknown>): string | undefined => {
    if (op.kind === 'edit_quizzes') return `+${(Array.isArray(op.add) ? op.add.length : 0) + (Array.isArray(op.replace) ? op.replace.length : 0)}`;
    if (op.kind === 'move' && typeof op.to_category_path === 'string') return op.to_category_path;
    if (op.kind === 'rename') return typeof op.new_title === 'string' ? op.new_title : typeof op.new_category_path === 'string' ? op.new_category_path : undefined;
    if (op.kind === 'merge' && isObject(op.into) && typeof op.into.title === 'string') return op.into.title;
    return undefined;
  };
  const lines = [`**Queued for your review in Varzo · ${kept.length} ${plural(kept.length, 'change')}**`];
  for (const kind of ['add_page', 'update_page', 'edit_quizzes', 'move', 'rename', 'merge', 'delete']) {
    const list = kept.filter((op) => op.kind === kind);
    if (!list.length) continue;
    lines.push('', `${labelOf[kind]} (${list.length})`, ...list.map((op) => {
      const d = detailOf(op);
      return `- ${titleOf(op)}${d ? `  ·  ${d}` : ''}`;
    }));
  }
  if (rows.length) lines.push('', 'Changed in waiting drafts:', ...rows.map((r) => `- ${r.title}  ·  ${r.detail}`));
  if (notes.length) lines.push('', ...notes);
  const titles = new Set(kept.map(titleOf));
  const one = titles.size === 1 && kept.every((op) => op.kind !== 'add_page') ? pages.find((p) => p.title === [...titles][0]) : undefined;
  lines.push('', one ? `Open the page ${quoted(one.title)} in the Varzo app on this computer and accept it there.` : CONFIRM_LINE, '', SHOW_LINE);
  return toolText(lines.join('\n'), false, { rows: kept.map((op) => ({ kind: op.kind, title: titleOf(op), detail: detailOf(op) ?? null })), intent: textArg(args, 'intent'), queued: true });
};


