// Change envelopes: the payloads of inbox items, their checks and size bound, page references,
// the volume an item was written for, move placement, outcomes, and the draft checks.
import type { Node, SourceTrace, Tree } from '../records';
import type { Placement } from '../pages/actions';
import { normalizeCategoryPath } from '../pages/chapters';
import { chapterKey, chapterMatchKey, titleKey } from './match';
import { cleanModelText, normaliseCandidate } from './reader';

export const PAYLOAD_LIMIT = 262_144;
export const STARTER_ITEM_ID = 'local_starter';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

export type PayloadErrorCode = 'not_object' | 'no_nodes' | 'too_large' | 'invalid';

export class InboxPayloadError extends Error {
  constructor(readonly code: PayloadErrorCode, message: string) {
    super(message);
    this.name = 'InboxPayloadError';
  }
}

export const payloadBytes = (value: unknown): number => new TextEncoder().encode(JSON.stringify(value)).length;

export interface PageRef {
  id?: string;
  title?: string;
  category_path?: string;
}

export type ChangeOp =
  | { kind: 'move'; target: PageRef; to_category_path?: string; position?: { slot?: unknown; after?: string; before?: string } }
  | { kind: 'update_page'; target: PageRef; body_md?: string; summary?: string; tags?: string[]; links?: string[]; verified?: boolean }
  | { kind: 'edit_quizzes'; target: PageRef; add?: unknown[]; remove?: string[]; replace?: unknown[] }
  | { kind: 'merge'; from: PageRef; into: PageRef }
  | { kind: 'delete'; target: PageRef }
  | { kind: 'rename'; target: PageRef; new_title?: string; new_category_path?: string }
  | { kind: 'add_page'; node: Obj; from?: PageRef }
  | { kind: string; [key: string]: unknown };

export const STRUCTURAL_KINDS = new Set(['move', 'merge', 'delete', 'rename', 'add_page']);

export interface InboxItemLike {
  id: string;
  source?: string;
  createdAt?: string;
  payload: unknown;
}

export const envelopeType = (payload: unknown): string =>
  isObject(payload) && typeof payload.type === 'string' ? payload.type : 'ingest';

export const changesetOps = (payload: unknown): Obj[] =>
  isObject(payload) && payload.type === 'changeset' && Array.isArray(payload.ops) ? payload.ops.filter(isObject) : [];

export const hasStructuralOps = (payload: unknown): boolean =>
  changesetOps(payload).some((op) => typeof op.kind === 'string' && STRUCTURAL_KINDS.has(op.kind));

// ---- ingest payloads ----

/** Lines that start with three or more backslash-escaped backticks, outside real fences, lose the backslashes when there are two or more. */
export function unescapeCodeFences(text: string): string {
  const lines = text.split('\n');
  const escaped: number[] = [];
  let fence: string | null = null;
  lines.forEach((line, i) => {
    const real = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (real) {
      const mark = real[1]!;
      if (fence === null) fence = mark;
      else if (mark[0] === fence[0] && mark.length >= fence.length && line.trim() === mark) fence = null;
      return;
    }
    if (fence === null && /^\s*(?:\\`){3,}/.test(line)) escaped.push(i);
  });
  if (escaped.length < 2) return text;
  for (const i of escaped) lines[i] = lines[i]!.replace(/^(\s*)((?:\\`){3,})/, (_m, lead: string, ticks: string) => lead + ticks.replace(/\\/g, ''));
  return lines.join('\n');
}

export interface IngestPayload {
  nodes: unknown[];
  conversation?: { title?: string; date?: string; summary?: string };
}

function conversationTexts(value: unknown): IngestPayload['conversation'] | undefined {
  if (!isObject(value)) return undefined;
  const out: Record<string, string> = {};
  for (const k of ['title', 'date', 'summary'] as const) {
    const v = value[k];
    if (typeof v === 'string' && v.trim() !== '') out[k] = v;
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

export function validateIngestPayload(value: unknown): IngestPayload {
  if (!isObject(value)) throw new InboxPayloadError('not_object', 'payload must be an object');
  if (!Array.isArray(value.nodes)) throw new InboxPayloadError('no_nodes', 'payload.nodes must be an array');
  const nodes = value.nodes.map((n: unknown) => {
    if (!isObject(n)) return n;
    const copy: Obj = { ...n };
    if (typeof copy.body_md === 'string') copy.body_md = cleanModelText(unescapeCodeFences(copy.body_md), true);
    if (typeof copy.summary === 'string') copy.summary = cleanModelText(copy.summary);
    if (typeof copy.category_path === 'string') copy.category_path = normalizeCategoryPath(copy.category_path);
    return copy;
  });
  const conversation = conversationTexts(value.conversation);
  const out: IngestPayload = conversation ? { nodes, conversation } : { nodes };
  if (payloadBytes(out) > PAYLOAD_LIMIT) throw new InboxPayloadError('too_large', 'payload exceeds 256KB');
  return out;
}

/** How many leading nodes fit into one payload, and whether the conversation still goes along. */
export function fitIngestPayload(
  nodes: readonly unknown[],
  conversation: IngestPayload['conversation'] | undefined,
  limit = PAYLOAD_LIMIT,
): { count: number; withConversation: boolean } {
  if (nodes.length === 0) return { count: 0, withConversation: conversation !== undefined };
  const size = (n: number, conv: boolean) => payloadBytes(conv && conversation ? { nodes: nodes.slice(0, n), conversation } : { nodes: nodes.slice(0, n) });
  let count = 0;
  while (count < nodes.length && size(count + 1, true) <= limit) count++;
  if (count > 0) return { count, withConversation: conversation !== undefined };
  if (size(1, false) <= limit) return { count: 1, withConversation: false };
  throw new InboxPayloadError('too_large', 'a single page exceeds 256KB and cannot be saved on its own');
}

/** A changeset envelope as the agent tools store it. */
export function validateChangesetPayload(value: unknown): Obj {
  if (!isObject(value)) throw new InboxPayloadError('not_object', 'payload must be an object');
  const out: Obj = { ...value, type: 'changeset', ops: Array.isArray(value.ops) ? value.ops : [] };
  if (payloadBytes(out) > PAYLOAD_LIMIT) throw new InboxPayloadError('too_large', 'changeset exceeds 256KB');
  return out;
}

/** A translation envelope as the agent tools store it. */
export function validateTranslationPayload(value: unknown): Obj {
  if (!isObject(value)) throw new InboxPayloadError('not_object', 'payload must be an object');
  const text = (k: string) => (typeof value[k] === 'string' ? (value[k] as string).trim() : '');
  if (!text('title')) throw new InboxPayloadError('invalid', 'translation requires a title');
  if (!text('lang')) throw new InboxPayloadError('invalid', 'translation requires a lang');
  if (!text('body_md')) throw new InboxPayloadError('invalid', 'translation requires body_md');
  const out: Obj = { ...value, type: 'translation' };
  if (payloadBytes(out) > PAYLOAD_LIMIT) throw new InboxPayloadError('too_large', 'translation exceeds 256KB');
  return out;
}

// ---- traces ----

const TRACE_TEXT_MAX = 1000;
const TRACE_LIST_MAX = 50;

const traceText = (v: unknown): string | undefined =>
  typeof v === 'string' && v.trim() !== '' && v.length <= TRACE_TEXT_MAX ? v : undefined;

function relativePath(v: unknown): string | undefined {
  const text = traceText(v);
  if (text === undefined) return undefined;
  const path = text.replace(/\\/g, '/');
  if (path.startsWith('/') || /^[a-zA-Z]:/.test(path) || path.split('/').includes('..')) return undefined;
  return path;
}

/** The trace of an agent item, or null when it names neither a chat nor a file. */
export function readSourceTrace(value: unknown): SourceTrace | null {
  if (!isObject(value)) return null;
  const files: SourceTrace['files'] = [];
  for (const f of Array.isArray(value.files) ? value.files : []) {
    if (files.length >= TRACE_LIST_MAX) break;
    const path = isObject(f) ? relativePath(f.path) : undefined;
    if (path === undefined) continue;
    const pages = isObject(f) && Array.isArray(f.pages)
      ? f.pages.filter((p: unknown): p is number => typeof p === 'number' && Number.isInteger(p) && p > 0).slice(0, TRACE_LIST_MAX)
      : [];
    files.push(pages.length > 0 ? { path, pages } : { path });
  }
  const chatId = traceText(value.chatId);
  const workspaceKey = traceText(value.workspaceKey);
  if (chatId === undefined && files.length === 0) return null;
  return { ...(chatId ? { chatId } : {}), ...(workspaceKey ? { workspaceKey } : {}), files };
}

// ---- page references ----

export function readPageRef(value: unknown): PageRef | null {
  if (typeof value === 'string') return value.trim() ? { title: value } : null;
  if (!isObject(value)) return null;
  const ref: PageRef = {};
  if (typeof value.id === 'string' && value.id !== '') ref.id = value.id;
  if (typeof value.title === 'string' && value.title.trim() !== '') ref.title = value.title;
  if (typeof value.category_path === 'string') ref.category_path = value.category_path;
  return ref.id || ref.title ? ref : null;
}

type RefPage = Pick<Node, 'id' | 'title' | 'categoryPath'>;

export function resolvePageRef(pages: readonly RefPage[], value: unknown): string | null {
  const ref = readPageRef(value);
  if (!ref) return null;
  if (ref.id) {
    const byId = pages.find((p) => p.id === ref.id);
    if (byId) return byId.id;
  }
  if (!ref.title) return null;
  const key = titleKey(ref.title);
  const sameTitle = pages.filter((p) => titleKey(p.title) === key);
  const chapter = ref.category_path === undefined ? null : chapterMatchKey(ref.category_path);
  const first = sameTitle.find((p) => chapter === null || chapterMatchKey(p.categoryPath) === chapter);
  if (first) return first.id;
  return sameTitle.length === 1 ? sameTitle[0]!.id : null;
}

// ---- the volume an item was written for ----

const ms = (t: string | undefined) => (t ? Date.parse(t) : NaN);

/** When the active volume became current. */
export function activatedTime(volumes: readonly Tree[], activeId: string): number {
  const active = volumes.find((t) => t.id === activeId);
  if (!active) return NaN;
  const at = ms(active.activatedAt);
  if (Number.isFinite(at)) return at;
  let latest = ms(active.createdAt);
  for (const v of volumes) {
    if (v.id === activeId) continue;
    const archived = ms(v.archivedAt);
    if (Number.isFinite(archived) && !(archived <= latest)) latest = archived;
  }
  return latest;
}

export function fromOtherVolume(item: Pick<InboxItemLike, 'id' | 'createdAt'>, volumes: readonly Tree[], activeId: string): boolean {
  if (!item.createdAt || item.id === STARTER_ITEM_ID) return false;
  const created = ms(item.createdAt);
  const since = activatedTime(volumes, activeId);
  return Number.isFinite(created) && Number.isFinite(since) && created < since;
}

/** The volume that was current when an item was written: the first one shelved after it among those active by then. */
export function volumeWhenWritten(volumes: readonly Tree[], activeId: string, createdAt: string): Tree | null {
  const created = ms(createdAt);
  let best: Tree | null = null;
  for (const v of volumes) {
    if (v.id === activeId) continue;
    const archived = ms(v.archivedAt);
    const began = Number.isFinite(ms(v.activatedAt)) ? ms(v.activatedAt) : ms(v.createdAt);
    if (!(archived > created) || began > created) continue;
    if (!best || archived < ms(best.archivedAt)) best = v;
  }
  return best;
}

// ---- outcomes ----

export type ChangeOutcome = 'applied' | 'partial' | 'blocked' | 'nothing' | 'failed';
export type ChangeIssue = 'lockedPages' | 'saveFailed' | 'applyFault' | 'discardFault' | 'pendingPages' | 'missingPages';

export interface ChangeResult {
  lockedBodyPages: string[];
  lockedBodyRetryable: boolean;
  outcome: ChangeOutcome;
  failedPages: string[];
  issues: ChangeIssue[];
  pendingPages?: string[];
  missingPages?: string[];
  heldInInbox?: boolean;
  pageIds: string[];
  undoable?: boolean;
}

export function outcomeFromCounts(applied: number, locked: number, failed: number, pending: number, missing: number): { outcome: ChangeOutcome; issues: ChangeIssue[] } {
  if (locked + failed + pending === 0) {
    return { outcome: applied > 0 ? 'applied' : 'nothing', issues: missing > 0 ? ['missingPages'] : [] };
  }
  const issues: ChangeIssue[] = [];
  if (locked > 0) issues.push('lockedPages');
  if (failed > 0) issues.push('saveFailed');
  if (pending > 0) issues.push('pendingPages');
  if (missing > 0) issues.push('missingPages');
  return { outcome: applied > 0 ? 'partial' : 'blocked', issues };
}

export const emptyChangeResult = (): ChangeResult => ({
  lockedBodyPages: [], lockedBodyRetryable: false, outcome: 'nothing', failedPages: [], issues: [], pageIds: [],
});

// ---- move placement ----

export interface SiblingPlacement {
  placement: Placement;
  /** Insertion index among the siblings. */
  index: number;
  slot: number;
  total: number;
  after?: string;
  before?: string;
  anchorMissing: boolean;
}

/** Where a moved page lands among its new siblings (in order, without the page). */
export function placeAmongSiblings(
  siblings: readonly Pick<Node, 'id' | 'title'>[],
  position: { slot?: unknown; after?: unknown; before?: unknown } | undefined,
): SiblingPlacement {
  const n = siblings.length;
  let index = n;
  let anchorMissing = false;
  if (position && position.slot !== undefined) {
    const s = typeof position.slot === 'number' && Number.isFinite(position.slot) ? position.slot : n + 1;
    index = Math.min(Math.max(Math.round(s) - 2, -1), n - 1) + 1;
  } else if (position && (typeof position.after === 'string' || typeof position.before === 'string')) {
    const after = typeof position.after === 'string';
    const key = titleKey(String(after ? position.after : position.before));
    const at = siblings.findIndex((p) => titleKey(p.title) === key);
    if (at < 0) anchorMissing = true;
    else index = after ? at + 1 : at;
  }
  const placement: Placement = index === 0 && n > 0 ? { kind: 'start' } : index >= n ? { kind: 'end' } : { kind: 'after', afterId: siblings[index - 1]!.id };
  return {
    placement, index, slot: index + 1, total: n + 1, anchorMissing,
    ...(index > 0 ? { after: siblings[index - 1]!.title } : {}),
    ...(index < n ? { before: siblings[index]!.title } : {}),
  };
}

// ---- drafts waiting in the inbox ----

export interface Draft {
  title: string;
  category_path: string;
}

function draftOf(raw: unknown): Draft | null {
  const c = normaliseCandidate(raw);
  return c ? { title: c.title, category_path: c.category_path } : null;
}

/** The pages waiting items would create, unique by title and chapter. */
export function pendingDrafts(payloads: readonly unknown[]): Draft[] {
  const out: Draft[] = [];
  const seen = new Set<string>();
  const add = (d: Draft | null) => {
    if (!d) return;
    const k = titleKey(d.title) + '\u0000' + chapterKey(d.category_path);
    if (seen.has(k)) return;
    seen.add(k);
    out.push(d);
  };
  for (const p of payloads) {
    if (!isObject(p)) continue;
    const type = envelopeType(p);
    if (type === 'ingest' && Array.isArray(p.nodes)) p.nodes.forEach((n: unknown) => add(draftOf(n)));
    if (type === 'changeset') for (const op of changesetOps(p)) if (op.kind === 'add_page') add(draftOf(op.node));
  }
  return out;
}

/** The page references of an operation. */
export function opRefs(op: Obj): unknown[] {
  if (op.kind === 'merge') return [op.from, op.into];
  if (op.kind === 'add_page') return [op.node];
  return [op.target];
}

function matchingDraft(ref: PageRef, drafts: readonly Draft[]): Draft | undefined {
  if (!ref.title) return undefined;
  const key = titleKey(ref.title);
  const sameTitle = drafts.filter((d) => titleKey(d.title) === key);
  if (ref.category_path && chapterMatchKey(ref.category_path) !== '') {
    const chapter = chapterMatchKey(ref.category_path);
    return sameTitle.find((d) => chapterMatchKey(d.category_path) === chapter);
  }
  return sameTitle.length === 1 ? sameTitle[0] : undefined;
}

const refOf = (op: Obj, raw: unknown): PageRef | null => {
  if (op.kind !== 'add_page') return readPageRef(raw);
  const d = draftOf(raw);
  return d ? { title: d.title, category_path: d.category_path } : null;
};

/** The title of the waiting draft an operation names, or null. */
export function draftFor(op: Obj, payloads: readonly unknown[]): string | null {
  const drafts = pendingDrafts(payloads);
  for (const raw of opRefs(op)) {
    const ref = refOf(op, raw);
    const d = ref ? matchingDraft(ref, drafts) : undefined;
    if (d) return d.title;
  }
  return null;
}

/** Drops the operations of an agent's edit that name drafts still waiting for review. */
export function refuseDraftEdits(
  ops: readonly Obj[],
  activePages: readonly RefPage[],
  payloads: readonly unknown[],
): { kept: Obj[]; refused: Draft[] } {
  const drafts = pendingDrafts(payloads);
  if (drafts.length === 0) return { kept: [...ops], refused: [] };
  const refused: Draft[] = [];
  const kept = ops.filter((op) => {
    let refuse = false;
    for (const raw of opRefs(op)) {
      const ref = refOf(op, raw);
      if (!ref?.title || (ref.id && op.kind !== 'add_page')) continue;
      const key = titleKey(ref.title);
      const chapter = chapterMatchKey(ref.category_path);
      let draft: Draft | undefined;
      if (chapter !== '') {
        draft = drafts.find((d) => titleKey(d.title) === key && chapterMatchKey(d.category_path) === chapter);
        const onPage = activePages.some((p) => titleKey(p.title) === key && chapterMatchKey(p.categoryPath) === chapter);
        if (draft && (op.kind === 'add_page' || !onPage)) refuse = true;
      } else {
        const sameTitle = drafts.filter((d) => titleKey(d.title) === key);
        const onPage = activePages.some((p) => titleKey(p.title) === key);
        if (sameTitle.length === 1 && (op.kind === 'add_page' || !onPage)) {
          draft = sameTitle[0];
          refuse = true;
        }
      }
      if (refuse && draft && !refused.includes(draft)) refused.push(draft);
      if (refuse) break;
    }
    return !refuse;
  });
  return { kept, refused };
}

export function draftRefusalText(refused: readonly Draft[]): string {
  const list = refused
    .map((d) => `"${d.title}" (chapter: ${d.category_path || 'none; leave category_path empty'})`)
    .join(', ');
  const one = refused.length === 1;
  const explanation = one
    ? 'This page is a draft still waiting in the user\'s review inbox, so varzo_suggest_edits cannot change it. Send the complete revised page, with its quizzes, with varzo_save_notes under the same title and chapter (this replaces the waiting draft), starting from its newest text or after reading it with varzo_read_page. Do not call varzo_suggest_edits again for it.'
    : 'These pages are drafts still waiting in the user\'s review inbox, so varzo_suggest_edits cannot change them. Send each complete revised page, with its quizzes, with varzo_save_notes under the same title and chapter (this replaces the waiting draft), starting from its newest text or after reading it with varzo_read_page. Do not call varzo_suggest_edits again for them.';
  return `Not queued: ${list}. ${explanation}`;
}
