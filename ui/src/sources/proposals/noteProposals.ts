// Agents' proposed edits of Markdown notes: one window's store, the two window operations that
// create and report proposals, rebasing onto the user's own edits and the user's decisions.
import { applyDecisions, decisionIds, reviewUnits } from '../../shared/diff';
import { createStore, type Store } from '../../shared/store';
import { isAtOrUnder } from '../files/names';
import { merge3 } from '../../shared/diff/merge3';

export type ProposalStatus = 'pending' | 'accepted' | 'rejected' | 'partial' | 'replaced' | 'outdated' | 'withdrawn';

export type NoteProposal = {
  id: string;
  path: string;
  agent: string;
  summary: string;
  base: string;
  proposed: string;
  at: number;
  status: ProposalStatus;
  taken: number;
  declined: number;
  dropped: number;
};

export type NoteChange = { find?: unknown; replace?: unknown; insert_after?: unknown };

export type ProposeArgs = { path?: unknown; summary?: unknown; text?: unknown; changes?: unknown; panel?: unknown; source?: unknown };
export type ProposeAnswer =
  | { ok: true; id: string; changes: number; replaced: string | null; before: number; after: number }
  | { ok: false; why: string; busy?: boolean };
export type StatusAnswer =
  | { found: false }
  | { found: true; id: string; path: string; status: ProposalStatus; taken: number; declined: number; left: number; dropped: number };

/** What the note pane offers of an open note: the text the user sees and the saved text. */
export type NoteAccess = { text(): string; saved(): string };

export type ProposalDeps = {
  /** Opens the note in this window's Sources view; answers why not, or null. */
  open(path: string): Promise<string | null>;
  /** Reads the note from disk. */
  read(path: string): Promise<string>;
  /** The open note pane's texts of a path, if one is open. */
  note(path: string): NoteAccess | null;
  now?: () => number;
  /** waits between looks for the note pane (50 ms) */
  sleep?: (ms: number) => Promise<void>;
};

export const MAX_CHANGES = 50;
const PANE_WAIT_MS = 3000;
const PANE_POLL_MS = 50;

const PANELS: Record<string, string> = { claude: 'Claude Code', codex: 'Codex', deepseek: 'DeepSeek', opencode: 'OpenCode' };
const SOURCES: Record<string, string> = { claude: 'Claude', chatgpt: 'ChatGPT' };

export function agentName(panel: unknown, source: unknown): string {
  if (typeof panel === 'string' && PANELS[panel]) return PANELS[panel];
  if (typeof source === 'string' && SOURCES[source]) return SOURCES[source];
  return 'AI Agent';
}

const lf = (s: string) => s.replace(/\r\n/g, '\n');

/** The decisions still open between the note's text and a proposal. */
export const openChanges = (current: string, proposed: string): string[] => decisionIds(reviewUnits(current, proposed).units);

/** The status once nothing is left to decide. */
export function finalStatus(p: Pick<NoteProposal, 'taken' | 'declined' | 'dropped'>): ProposalStatus {
  if (p.taken > 0) return p.declined > 0 || p.dropped > 0 ? 'partial' : 'accepted';
  if (p.declined > 0) return 'rejected';
  return p.dropped > 0 ? 'outdated' : 'accepted';
}

function quoted(find: string): string {
  const shown = find.length > 60 ? find.slice(0, 57) + '...' : find;
  return shown.replace(/\n/g, '\\n');
}

/** Applies an agent's `changes` to the note, or answers why they cannot be applied. */
export function applyChanges(note: string, changes: unknown): { text: string } | { why: string } {
  if (!Array.isArray(changes) || changes.length === 0) return { why: '`changes` is empty.' };
  if (changes.length > MAX_CHANGES) return { why: 'At most 50 changes per call; for a bigger rewrite give the whole new note as `text`.' };
  type Edit = { n: number; start: number; end: number; text: string; insert: boolean };
  const edits: Edit[] = [];
  for (const [k, raw] of changes.entries()) {
    const n = k + 1;
    const c = (raw ?? {}) as NoteChange;
    if (typeof c.find !== 'string' || c.find === '') return { why: `Change ${n} has no \`find\`: give the exact text to change, copied from the note.` };
    const hasReplace = typeof c.replace === 'string';
    const hasInsert = typeof c.insert_after === 'string';
    if (hasReplace === hasInsert) return { why: `Change ${n}: give either \`replace\` or \`insert_after\`, not both and not neither.` };
    const find = lf(c.find);
    const at = note.indexOf(find);
    if (at < 0) return { why: `Change ${n}: "${quoted(find)}" is not in the note. Read the note again (varzo_read_file) and copy the text exactly.` };
    if (note.indexOf(find, at + 1) >= 0) return { why: `Change ${n}: "${quoted(find)}" appears more than once in the note. Include more of the text around it so it appears only once.` };
    if (hasReplace) {
      const replace = lf(c.replace as string);
      if (replace === find) return { why: `Change ${n} changes nothing: \`replace\` is the same as \`find\`.` };
      edits.push({ n, start: at, end: at + find.length, text: replace, insert: false });
    } else {
      const insert = lf(c.insert_after as string);
      if (insert === '') return { why: `Change ${n}: \`insert_after\` is empty.` };
      edits.push({ n, start: at + find.length, end: at + find.length, text: insert, insert: true });
    }
  }
  const ordered = [...edits].sort((a, b) => a.start - b.start || a.end - b.end);
  for (let k = 1; k < ordered.length; k++) {
    const a = ordered[k - 1]!;
    const b = ordered[k]!;
    const overlap = b.start < a.end || (a.insert && b.insert && a.start === b.start) || (b.insert && b.start > a.start && b.start < a.end);
    if (overlap) {
      const [first, second] = a.n < b.n ? [a.n, b.n] : [b.n, a.n];
      return { why: `Changes ${first} and ${second} touch the same text. Make them one change.` };
    }
  }
  let text = note;
  for (const e of [...ordered].reverse()) text = text.slice(0, e.start) + e.text + text.slice(e.end);
  return { text };
}

export type ProposalStore = ReturnType<typeof createProposalStore>;

export function createProposalStore(now: () => number = () => Date.now()) {
  const state: Store<{ byId: Record<string, NoteProposal>; pending: Record<string, string> }> = createStore({ byId: {}, pending: {} });
  let counter = 0;
  const update = (id: string, fields: Partial<NoteProposal>) =>
    state.set((s) => {
      const old = s.byId[id];
      if (!old) return s;
      const next = { ...old, ...fields };
      const pending = { ...s.pending };
      if (next.status !== 'pending' && pending[next.path] === id) delete pending[next.path];
      return { byId: { ...s.byId, [id]: next }, pending };
    });
  return {
    state,
    get: (id: string) => state.get().byId[id] ?? null,
    pendingFor: (path: string) => {
      const id = state.get().pending[path];
      return id ? (state.get().byId[id] ?? null) : null;
    },
    /** The pending proposal of a path, else its newest. */
    latestFor(path: string): NoteProposal | null {
      const pending = this.pendingFor(path);
      if (pending) return pending;
      const all = Object.values(state.get().byId).filter((p) => p.path === path);
      return all.sort((a, b) => b.at - a.at || Number(b.id > a.id) - Number(b.id < a.id))[0] ?? null;
    },
    add(p: Omit<NoteProposal, 'id' | 'at' | 'status' | 'taken' | 'declined' | 'dropped'>): { proposal: NoteProposal; replaced: string | null } {
      const at = now();
      const proposal: NoteProposal = { ...p, id: `np-${at.toString(36)}-${++counter}`, at, status: 'pending', taken: 0, declined: 0, dropped: 0 };
      const replaced = state.get().pending[p.path] ?? null;
      if (replaced) update(replaced, { status: 'replaced' });
      state.set((s) => ({ byId: { ...s.byId, [proposal.id]: proposal }, pending: { ...s.pending, [p.path]: proposal.id } }));
      return { proposal, replaced };
    },
    update,
    /** Pending proposals follow a moved or renamed note or folder. */
    move(from: string, to: string) {
      state.set((s) => {
        const byId = { ...s.byId };
        const pending: Record<string, string> = {};
        for (const [path, id] of Object.entries(s.pending)) {
          const next = isAtOrUnder(path, from) ? to + path.slice(from.length) : path;
          pending[next] = id;
          if (next !== path) byId[id] = { ...byId[id]!, path: next };
        }
        return { byId, pending };
      });
    },
    /** Pending proposals of deleted notes are withdrawn. */
    withdraw(path: string) {
      for (const [p, id] of Object.entries(state.get().pending)) if (isAtOrUnder(p, path)) update(id, { status: 'withdrawn' });
    },
  };
}

/** The note's current and saved text: through the open pane, else from disk. */
async function noteTexts(deps: ProposalDeps, access: NoteAccess | null, path: string) {
  if (access) return { current: lf(access.text()), saved: lf(access.saved()) };
  const current = lf(await deps.read(path));
  return { current, saved: current };
}

export type NoteProposals = ReturnType<typeof createNoteProposals>;

export function createNoteProposals(deps: ProposalDeps, store: ProposalStore = createProposalStore(deps.now)) {
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));

  /** A pending proposal as rebased onto the note's current text, its conflicts counted as dropped; stores nothing. */
  function rebased(p: NoteProposal, current: string): NoteProposal {
    if (p.status !== 'pending' || p.base === current) return p;
    const m = merge3(p.base, current, p.proposed);
    return { ...p, base: current, proposed: m.text, dropped: p.dropped + m.conflicts.length };
  }

  /** Rebases a pending proposal onto the note's current text and keeps the result. */
  function rebase(p: NoteProposal, current: string): NoteProposal {
    const next = rebased(p, current);
    if (next === p) return p;
    store.update(p.id, { base: next.base, proposed: next.proposed, dropped: next.dropped });
    return store.get(p.id)!;
  }

  /** Closes a proposal with no change left by the status rule. */
  function settle(p: NoteProposal, current: string): NoteProposal {
    if (p.status === 'pending' && openChanges(current, p.proposed).length === 0) store.update(p.id, { status: finalStatus(p) });
    return store.get(p.id)!;
  }

  return {
    store,

    async proposeNote(args: ProposeArgs): Promise<ProposeAnswer> {
      const path = typeof args.path === 'string' ? args.path : '';
      if (!path) return { ok: false, why: '`path` is missing.' };
      const refused = await deps.open(path);
      if (refused) return { ok: false, why: refused, busy: true };
      for (let waited = 0; !deps.note(path) && waited < PANE_WAIT_MS; waited += PANE_POLL_MS) await sleep(PANE_POLL_MS);
      let texts: { current: string; saved: string };
      try {
        texts = await noteTexts(deps, deps.note(path), path);
      } catch {
        return { ok: false, why: `${path} could not be read. Try again in a moment.` };
      }
      let base: string;
      let proposed: string;
      if (typeof args.text === 'string') {
        base = texts.saved;
        proposed = lf(args.text);
      } else {
        const applied = applyChanges(texts.current, args.changes);
        if ('why' in applied) return { ok: false, why: applied.why };
        base = texts.current;
        proposed = applied.text;
      }
      const merged = base === texts.current ? { text: proposed, conflicts: [] } : merge3(base, texts.current, proposed);
      if (merged.text === texts.current) return { ok: false, why: 'This would leave the note as it is: nothing was proposed.' };
      const changes = openChanges(texts.current, merged.text).length;
      if (changes === 0) {
        return { ok: false, why: 'This changes only blank lines or spaces at line ends, which Varzo does not show as a change: nothing was proposed.' };
      }
      const summary = typeof args.summary === 'string' ? args.summary.trim() : '';
      const { proposal, replaced } = store.add({ path, agent: agentName(args.panel, args.source), summary, base: texts.current, proposed: merged.text });
      if (merged.conflicts.length) store.update(proposal.id, { dropped: merged.conflicts.length });
      return { ok: true, id: proposal.id, changes, replaced, before: texts.current.length, after: merged.text.length };
    },

    async noteStatus(args: { id?: unknown; path?: unknown }): Promise<StatusAnswer> {
      let p = typeof args.id === 'string' ? store.get(args.id) : typeof args.path === 'string' ? store.latestFor(args.path) : null;
      if (!p) return { found: false };
      let left = 0;
      if (p.status === 'pending') {
        try {
          const { current } = await noteTexts(deps, deps.note(p.path), p.path);
          p = settle(rebase(p, current), current);
          left = p.status === 'pending' ? openChanges(current, p.proposed).length : 0;
        } catch {
          left = openChanges(p.base, p.proposed).length;
        }
      }
      return { found: true, id: p.id, path: p.path, status: p.status, taken: p.taken, declined: p.declined, left, dropped: p.dropped };
    },

    /** The proposal as the review shows it against the note's current text, without storing the rebase. */
    preview(id: string, current: string): NoteProposal | null {
      const p = store.get(id);
      return p ? rebased(p, lf(current)) : null;
    },

    /** The proposal rebased onto the note's current text and kept, closed when nothing is left to decide. */
    review(id: string, current: string): NoteProposal | null {
      const p = store.get(id);
      return p ? settle(rebase(p, lf(current)), lf(current)) : null;
    },

    /**
     * Decides changes of a pending proposal against the note's current text: "accept" or
     * "reject" for the given ids, or for every open change when none are given. Answers the
     * note's new text (equal to `current` when nothing was taken).
     */
    decide(id: string, current: string, verdict: 'accept' | 'reject', ids?: readonly string[]): string {
      const now = lf(current);
      const p = this.review(id, now);
      if (!p || p.status !== 'pending') return now;
      const open = openChanges(now, p.proposed);
      const chosen = ids ? open.filter((x) => ids.includes(x)) : open;
      if (chosen.length === 0) return now;
      let text = now;
      if (verdict === 'accept') {
        text = ids ? applyDecisions(now, p.proposed, Object.fromEntries(chosen.map((x) => [x, 'accept']))) : p.proposed;
        store.update(id, { base: text, taken: p.taken + chosen.length });
      } else {
        const kept = open.filter((x) => !chosen.includes(x));
        const proposed = applyDecisions(now, p.proposed, Object.fromEntries(kept.map((x) => [x, 'accept'])));
        store.update(id, { proposed, declined: p.declined + chosen.length });
      }
      settle(store.get(id)!, text);
      return text;
    },
  };
}
