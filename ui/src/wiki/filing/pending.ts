// Page-level changes waiting in the inbox, read per page, and the pending-version text the agents' read tool returns.
import { applyDecisions, decisionIds, lineDiff, reviewUnits } from '../../shared/diff';
import type { Node, Quiz } from '../records';
import { sameQuiz, nextQuizNumber } from './commit';
import { changesetOps, envelopeType, hasStructuralOps, readPageRef, resolvePageRef } from './envelopes';
import type { InboxItem } from './inboxCore';
import { chapterKey, chapterMatchKey, titleKey } from './match';
import { normaliseCandidate, normaliseQuizzes, numberQuizzes, type QuizDraft } from './reader';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

export interface PendingPageChange {
  itemId: string;
  opIndex: number;
  op: Obj;
  createdAt: string;
}

/** Page-level operations of changesets without structural ones, by the page they resolve to. */
export function pendingPageChanges(items: readonly InboxItem[], active: readonly Pick<Node, 'id' | 'title' | 'categoryPath'>[]): Map<string, PendingPageChange[]> {
  const out = new Map<string, PendingPageChange[]>();
  for (const item of items) {
    if (envelopeType(item.payload) !== 'changeset' || hasStructuralOps(item.payload)) continue;
    const ops = (item.payload as { ops: unknown[] }).ops;
    ops.forEach((op, opIndex) => {
      if (!isObject(op) || (op.kind !== 'update_page' && op.kind !== 'edit_quizzes')) return;
      const ref = readPageRef(op.target);
      if (ref?.id && !active.some((p) => p.id === ref.id)) return;
      const id = resolvePageRef(active, op.target);
      if (!id) return;
      out.set(id, [...(out.get(id) ?? []), { itemId: item.id, opIndex, op, createdAt: item.createdAt }]);
    });
  }
  for (const list of out.values()) {
    list.sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : a.itemId < b.itemId ? -1 : a.itemId > b.itemId ? 1 : a.opIndex - b.opIndex));
  }
  return out;
}

/** The body of the last "update_page" with one, else the current body. */
export function proposedBody(changes: readonly PendingPageChange[], current: string): string {
  for (let i = changes.length - 1; i >= 0; i--) {
    const op = changes[i]!.op;
    if (op.kind === 'update_page' && typeof op.body_md === 'string') return op.body_md;
  }
  return current;
}

/**
 * One press of a body review: the body to save and the proposal left to offer. Applying a change
 * saves it and offers the rest; keeping the current text saves nothing and drops it from the proposal.
 */
export function decideOne(base: string, proposal: string, id: string, accept: boolean): { body: string; proposal: string } {
  if (accept) return { body: applyDecisions(base, proposal, { [id]: 'accept' }), proposal };
  const rest = decisionIds(reviewUnits(base, proposal).units).filter((x) => x !== id);
  return { body: base, proposal: applyDecisions(base, proposal, Object.fromEntries(rest.map((x) => [x, 'accept']))) };
}

/** Sentences of a text for the before/after view: split after ".", "?" or "!" and a blank, and at line breaks. */
const reviewSentences = (text: string) => text.split('\n').flatMap((line) => line.split(/(?<=[.?!])\s+/)).map((s) => s.trim()).filter((s) => s !== '');

/** The sentence-level before/after: each run of removed and added sentences between unchanged ones. */
export function sentenceRuns(before: string, after: string): { removed: string; added: string }[] {
  const out: { removed: string; added: string }[] = [];
  let run: { removed: string[]; added: string[] } | null = null;
  const close = () => {
    if (run) out.push({ removed: run.removed.join(' '), added: run.added.join(' ') });
    run = null;
  };
  for (const op of lineDiff(reviewSentences(before), reviewSentences(after))) {
    if (op.type === 'equal') {
      close();
      continue;
    }
    run ??= { removed: [], added: [] };
    (op.type === 'remove' ? run.removed : run.added).push(op.text);
  }
  close();
  return out;
}

function takeOut(list: Quiz[], q: Pick<Quiz, 'kind' | 'prompt' | 'answer' | 'options' | 'explanation'>): boolean {
  const i = list.findIndex((x) => sameQuiz(x, q));
  if (i < 0) return false;
  list.splice(i, 1);
  return true;
}

/** The quizzes the waiting changes would add and remove, as multisets against the current set. */
export function pendingQuizChanges(changes: readonly PendingPageChange[], pageId: string, current: readonly Quiz[]): { added: Quiz[]; removed: Quiz[] } {
  let set: Quiz[] = [...current];
  for (const c of changes) {
    if (c.op.kind !== 'edit_quizzes') continue;
    if (Array.isArray(c.op.replace)) set = numberQuizzes(normaliseQuizzes(c.op.replace), pageId, 0);
    else {
      const remove = new Set(Array.isArray(c.op.remove) ? c.op.remove : []);
      set = [...set.filter((q) => !remove.has(q.id)), ...numberQuizzes(normaliseQuizzes(c.op.add ?? []), pageId, nextQuizNumber(pageId, set, []))];
    }
  }
  const removed = [...current];
  const added: Quiz[] = [];
  for (const q of set) if (!takeOut(removed, q)) added.push(q);
  return { added, removed };
}

export interface FieldChange {
  field: 'summary' | 'tags' | 'links' | 'verified';
  before: string;
  after: string;
}

/** The last given summary, tags and links and any "verified", each where it differs. */
export function pendingFieldChanges(changes: readonly PendingPageChange[], page: Pick<Node, 'summary' | 'tags' | 'links' | 'lastVerifiedAt'>): FieldChange[] {
  let summary: string | undefined;
  let tags: string[] | undefined;
  let links: string[] | undefined;
  let verified = false;
  for (const c of changes) {
    if (c.op.kind !== 'update_page') continue;
    if (typeof c.op.summary === 'string') summary = c.op.summary;
    if (Array.isArray(c.op.tags)) tags = c.op.tags.filter((x): x is string => typeof x === 'string');
    if (Array.isArray(c.op.links)) links = c.op.links.filter((x): x is string => typeof x === 'string');
    if (c.op.verified === true) verified = true;
  }
  const out: FieldChange[] = [];
  if (summary !== undefined && summary !== page.summary) out.push({ field: 'summary', before: page.summary, after: summary });
  const list = (l: readonly string[]) => l.join(', ');
  if (tags && list(tags) !== list(page.tags)) out.push({ field: 'tags', before: list(page.tags), after: list(tags) });
  if (links && list(links) !== list(page.links)) out.push({ field: 'links', before: list(page.links), after: list(links) });
  if (verified) out.push({ field: 'verified', before: page.lastVerifiedAt ?? '', after: 'true' });
  return out;
}

// ---- the pending-version text ----

interface PendingDraft {
  title: string;
  categoryPath: string | null;
  summary: string;
  body: string;
  quizzes: QuizDraft[];
  createdAt?: string;
}

export interface PendingVersion {
  draft: PendingDraft | null;
  older: number;
  notes: string[];
}

const quoted = (s: string) => `"${s}"`;

/** The drafts and other waiting changes of one page, newest first. */
export function pendingVersionFor(
  payloads: readonly unknown[],
  page: Pick<Node, 'id' | 'title' | 'categoryPath'>,
  allPages: readonly Pick<Node, 'id' | 'title'>[] = [],
  createdAt: readonly (string | undefined)[] = [],
): PendingVersion | null {
  const key = titleKey(page.title);
  const unique = allPages.filter((p) => titleKey(p.title) === key).length <= 1;
  const targets = (ref: unknown) => {
    const r = readPageRef(ref);
    if (!r) return false;
    if (r.id) return r.id === page.id;
    if (!r.title || titleKey(r.title) !== key) return false;
    if (unique || !r.category_path) return true;
    return chapterMatchKey(r.category_path) === chapterMatchKey(page.categoryPath);
  };
  const drafts: PendingDraft[] = [];
  const notes: string[] = [];
  const nodeDraft = (raw: unknown, at?: string) => {
    const c = normaliseCandidate(raw);
    if (!c || titleKey(c.title) !== key || c.body_md.trim() === '') return;
    if (page.categoryPath && chapterKey(c.category_path) !== chapterKey(page.categoryPath)) return;
    drafts.push({ title: c.title, categoryPath: c.category_path, summary: c.summary, body: c.body_md, quizzes: c.quizzes, ...(at ? { createdAt: at } : {}) });
  };
  for (let p = payloads.length - 1; p >= 0; p--) {
    const payload = payloads[p];
    const at = createdAt[p];
    if (!isObject(payload)) continue;
    const type = envelopeType(payload);
    if (type === 'ingest' && Array.isArray(payload.nodes)) {
      for (let i = payload.nodes.length - 1; i >= 0; i--) nodeDraft(payload.nodes[i], at);
      continue;
    }
    if (type !== 'changeset') continue;
    const ops = changesetOps(payload);
    for (let i = ops.length - 1; i >= 0; i--) {
      const op = ops[i]!;
      if (op.kind === 'add_page') nodeDraft(op.node, at);
      else if (op.kind === 'update_page' && targets(op.target)) {
        if (typeof op.body_md === 'string') drafts.push({ title: page.title, categoryPath: null, summary: typeof op.summary === 'string' ? op.summary : '', body: op.body_md, quizzes: [], ...(at ? { createdAt: at } : {}) });
        else if (typeof op.summary === 'string') notes.push('summary change');
      } else if (op.kind === 'edit_quizzes' && targets(op.target)) {
        const parts = [
          [normaliseQuizzes(op.add ?? []).length, ' added'],
          [Array.isArray(op.replace) ? normaliseQuizzes(op.replace).length : 0, ' replaced'],
          [Array.isArray(op.remove) ? op.remove.length : 0, ' removed'],
        ].filter(([n]) => (n as number) > 0).map(([n, w]) => `${n}${w}`);
        notes.push(`quiz changes (${parts.join(', ')})`);
      } else if (op.kind === 'move' && targets(op.target)) {
        notes.push(typeof op.to_category_path === 'string' ? `move to chapter ${quoted(op.to_category_path)}` : 'reorder within its chapter');
      } else if (op.kind === 'rename' && targets(op.target)) {
        const t = typeof op.new_title === 'string' && op.new_title.trim() ? op.new_title : undefined;
        const c = typeof op.new_category_path === 'string' ? op.new_category_path : undefined;
        notes.push(t && c !== undefined ? `rename to ${quoted(t)} in chapter ${quoted(c)}` : c !== undefined ? `move to chapter ${quoted(c)}` : `rename to ${quoted(t ?? page.title)}`);
      } else if (op.kind === 'delete' && targets(op.target)) notes.push('delete this page');
      else if (op.kind === 'merge') {
        if (targets(op.from)) {
          const into = readPageRef(op.into)?.title;
          notes.push(into ? `merge this page into ${quoted(into)}` : 'merge this page into another page');
        } else if (targets(op.into)) {
          const from = readPageRef(op.from)?.title;
          notes.push(from ? `merge ${quoted(from)} into this page` : 'merge another page into this page');
        }
      }
    }
  }
  if (drafts.length === 0 && notes.length === 0) return null;
  const newest = drafts[0] ?? null;
  if (newest && newest.categoryPath === null) newest.categoryPath = drafts.find((d) => d.categoryPath !== null)?.categoryPath ?? null;
  return { draft: newest, older: Math.max(0, drafts.length - 1), notes };
}

const MAX_QUIZZES = 20;

export function pendingVersionText(v: PendingVersion | null, accepted: boolean, lastChanged?: string): string {
  if (!v || (!accepted && !v.draft)) return '';
  const lines: string[] = [];
  const framed = (body: string) => ['----- BEGIN PENDING VERSION -----', body, '----- END PENDING VERSION -----'];
  const quizBlock = (header: string, quizzes: readonly QuizDraft[]) => {
    if (quizzes.length === 0) return [];
    const left = quizzes.length - MAX_QUIZZES;
    return [
      header,
      ...quizzes.slice(0, MAX_QUIZZES).map((q) => JSON.stringify(q)),
      ...(left > 0 ? [`(${left} more pending ${left === 1 ? 'quiz is' : 'quizzes are'} not shown.)`] : []),
      '',
    ];
  };
  const olderLine = v.older > 0 ? [`(${v.older} older pending ${v.older === 1 ? 'version is' : 'versions are'} also waiting; the newest is shown.)`] : [];
  const notesLine = v.notes.length > 0 ? [`Other pending changes to this page: ${v.notes.join('; ')}.`] : [];
  if (!accepted) {
    const d = v.draft!;
    const quizzes = quizBlock('Quizzes in this pending draft (NOT YET ACCEPTED; include them, edited as needed, in the quizzes of your varzo_save_notes call or they are lost):', d.quizzes);
    lines.push(
      "No accepted Varzo page matches this title yet, but a draft of it is waiting in the user's Varzo review inbox (NOT YET ACCEPTED). It is the same page, not a new concept:",
      '',
      `# ${d.title}  (category: ${d.categoryPath || '(no chapter; leave category_path empty)'}, pending review)`,
      `summary: ${d.summary || '(none)'}`,
      '',
      ...framed(d.body),
      '',
      ...quizzes,
      ...olderLine,
      ...notesLine,
      `To change this page, send the complete revised page${quizzes.length > 0 ? ', including its quizzes,' : ''} with varzo_save_notes, under this title and category; the user reviews it in the same inbox.`,
    );
    return lines.join('\n');
  }
  lines.push("PENDING, NOT YET ACCEPTED: the user's Varzo review inbox holds changes to this page that they have not accepted yet.");
  if (v.draft) {
    const d = v.draft;
    lines.push(
      '',
      `Newest pending version of this page (summary: ${d.summary || 'unchanged'}):`,
      '',
      ...framed(d.body),
      '',
      ...quizBlock('Quizzes in this pending version (NOT YET ACCEPTED; they are part of the version waiting for review):', d.quizzes),
    );
    if (d.createdAt && lastChanged && d.createdAt < lastChanged) {
      lines.push('This pending version was proposed BEFORE the page above was last changed, so the page above may already include it. Compare them: if the page above already contains this content, start from the page above.');
    }
    lines.push(...olderLine);
  }
  lines.push(...notesLine);
  if (v.draft) lines.push('An edit to this page made now should start from the newest pending version unless the page above already contains its content, so the content waiting for review is kept.');
  return lines.join('\n');
}
