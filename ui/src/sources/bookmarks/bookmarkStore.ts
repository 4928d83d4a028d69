// The interface's store of file bookmarks: the bookmarks of the open workspace, added, renamed,
// removed, moved and deleted with their files, with each change stored through the rows of the
// shared database and rolled back when storing fails.
import { createStore, type Store } from '../../shared/store';
import { findAnchor } from '../../shared/textAnchor';
import type { FileBookmark } from './bookmarks';

export type BookmarkRowsApi = {
  listBookmarksUnder(folder: string): Promise<FileBookmark[]>;
  putBookmark(b: FileBookmark): Promise<void>;
  deleteBookmark(id: string): Promise<void>;
  moveBookmarks(from: string, to: string): Promise<void>;
  deleteBookmarksUnder(path: string): Promise<void>;
};

export type BookmarkState = { all: FileBookmark[]; loadedFor: string | null; drifted: ReadonlySet<string> };

export type TextLocator = { offset: number; quote: string; prefix: string; suffix: string; heading?: string };
export type PdfLocator = { page: number; offset: number };

const norm = (p: string) => p.replace(/\\/g, '/').replace(/\/+$/, '');

/** The path key: separators "/", no trailing "/", lower-cased except on Linux. */
export function pathKey(path: string, linux = true): string {
  const n = norm(path);
  return linux ? n : n.toLowerCase();
}

const isUnder = (key: string, folderKey: string) => key === folderKey || key.startsWith(folderKey + '/');

export class BookmarkStore {
  readonly state: Store<BookmarkState> = createStore<BookmarkState>({ all: [], loadedFor: null, drifted: new Set() });
  private loads = 0;

  constructor(
    private readonly rows: BookmarkRowsApi,
    private readonly o: { linux?: boolean; now?: () => Date; uuid?: () => string } = {},
  ) {}

  private key(p: string) {
    return pathKey(p, this.o.linux ?? true);
  }
  private now() {
    return (this.o.now?.() ?? new Date()).toISOString();
  }

  get all(): FileBookmark[] {
    return this.state.get().all;
  }

  /** Loads the bookmarks below a workspace; an answer for an older request is dropped. */
  async load(workspace: string): Promise<void> {
    const ticket = ++this.loads;
    const before = new Set(this.all.map((b) => b.id));
    let got: FileBookmark[];
    try {
      got = await this.rows.listBookmarksUnder(workspace);
    } catch (e) {
      console.warn('[sources] bookmarks not loaded', e);
      return;
    }
    if (ticket !== this.loads) return;
    const wsKey = this.key(workspace);
    // Bookmarks added while the answer was on its way are kept.
    const added = this.all.filter((b) => !before.has(b.id) && isUnder(this.key(b.absPath), wsKey) && !got.some((g) => g.id === b.id));
    this.state.set((s) => ({ ...s, all: [...got, ...added], loadedFor: workspace }));
  }

  inWorkspace(workspace: string): FileBookmark[] {
    const wsKey = this.key(workspace);
    return this.all.filter((b) => this.key(b.absPath).startsWith(wsKey + '/'));
  }

  forFile(absPath: string): FileBookmark[] {
    const k = this.key(absPath);
    return this.all.filter((b) => this.key(b.absPath) === k);
  }

  async add(b: Omit<FileBookmark, 'id' | 'createdAt' | 'updatedAt'>): Promise<FileBookmark | null> {
    const at = this.now();
    const mark: FileBookmark = { ...b, absPath: norm(b.absPath), id: this.o.uuid?.() ?? crypto.randomUUID(), createdAt: at, updatedAt: at };
    this.state.set((s) => ({ ...s, all: [...s.all, mark] }));
    try {
      await this.rows.putBookmark(mark);
      return mark;
    } catch (e) {
      console.warn('[sources] bookmark not stored', e);
      this.state.set((s) => ({ ...s, all: s.all.filter((x) => x.id !== mark.id) }));
      return null;
    }
  }

  private async change(update: (all: FileBookmark[]) => FileBookmark[], store: () => Promise<void>, what: string): Promise<boolean> {
    const before = this.all;
    this.state.set((s) => ({ ...s, all: update(s.all) }));
    try {
      await store();
      return true;
    } catch (e) {
      console.warn(`[sources] bookmark ${what} not stored`, e);
      this.state.set((s) => ({ ...s, all: before }));
      return false;
    }
  }

  rename(id: string, label: string): Promise<boolean> {
    const b = this.all.find((x) => x.id === id);
    const name = label.trim();
    if (!b || !name || name === b.label) return Promise.resolve(false);
    const next = { ...b, label: name, updatedAt: this.now() };
    return this.change((all) => all.map((x) => (x.id === id ? next : x)), () => this.rows.putBookmark(next), 'rename');
  }

  remove(id: string): Promise<boolean> {
    return this.change((all) => all.filter((x) => x.id !== id), () => this.rows.deleteBookmark(id), 'delete');
  }

  /** Rewrites every bookmark at or below a moved path. */
  moved(from: string, to: string): Promise<boolean> {
    const fk = this.key(from);
    const target = norm(to);
    const depth = norm(from).split('/').length;
    return this.change(
      (all) =>
        all.map((b) => {
          if (!isUnder(this.key(b.absPath), fk)) return b;
          const rest = norm(b.absPath).split('/').slice(depth).join('/');
          return { ...b, absPath: rest ? `${target}/${rest}` : target };
        }),
      () => this.rows.moveBookmarks(from, to),
      'move',
    );
  }

  deleted(path: string): Promise<boolean> {
    const k = this.key(path);
    return this.change((all) => all.filter((b) => !isUnder(this.key(b.absPath), k)), () => this.rows.deleteBookmarksUnder(path), 'removal');
  }

  /** A PDF without bookmarks takes those of the same fingerprint whose files no longer exist. */
  async relinkPdf(fingerprint: string, absPath: string, exists: (absPath: string) => Promise<boolean>): Promise<void> {
    if (this.forFile(absPath).length) return;
    const orphans: FileBookmark[] = [];
    for (const b of this.all) if (b.fingerprint === fingerprint && b.kind === 'pdf' && !(await exists(b.absPath))) orphans.push(b);
    for (const b of orphans) {
      const next = { ...b, absPath: norm(absPath), updatedAt: this.now() };
      await this.change((all) => all.map((x) => (x.id === b.id ? next : x)), () => this.rows.putBookmark(next), 'relink');
    }
  }

  markDrift(id: string, drifted: boolean): void {
    const has = this.state.get().drifted.has(id);
    if (has === drifted) return;
    this.state.set((s) => {
      const next = new Set(s.drifted);
      if (drifted) next.add(id);
      else next.delete(id);
      return { ...s, drifted: next };
    });
  }
}

/* ---------- text spots ---------- */

const QUOTE = 40;
const CONTEXT = 30;

/** The label of a place: the text there, white space collapsed, cut at a word to 40 characters with "…", trailing punctuation removed. */
export function spotLabel(text: string): string {
  const flat = text.replace(/\s+/g, ' ').trim();
  let label = flat;
  if (flat.length > QUOTE) {
    const cut = flat.slice(0, QUOTE);
    const space = cut.lastIndexOf(' ');
    label = (space > 10 ? cut.slice(0, space) : cut).replace(/[\s\p{P}]+$/u, '') + '…';
  }
  return label.replace(/[\s.,;:!?、。，；：！？]+$/u, '');
}

/** The spot of a text file at an offset: the quote from there and 30 characters around it. */
export function textSpot(text: string, offset: number): { locator: TextLocator; label: string } | null {
  let at = Math.max(0, Math.min(offset, text.length));
  while (at < text.length && /\s/.test(text[at]!)) at++;
  const quote = text.slice(at, at + QUOTE);
  if (!quote.trim()) return null;
  const locator = { offset: at, quote, prefix: text.slice(Math.max(0, at - CONTEXT), at), suffix: text.slice(at + quote.length, at + quote.length + CONTEXT) };
  const label = spotLabel(text.slice(at, at + 200).split('\n')[0]!);
  return label ? { locator, label } : null;
}

export function sameTextSpot(a: TextLocator, b: TextLocator): boolean {
  return a.quote === b.quote && a.prefix === b.prefix && a.suffix === b.suffix;
}

export function samePdfSpot(a: PdfLocator, b: PdfLocator): boolean {
  return a.page === b.page && Math.abs(a.offset - b.offset) < 0.05;
}

/** Where a text bookmark points in the text now, and whether its anchor matched exactly. */
export function followTextSpot(text: string, l: TextLocator): { offset: number; exact: boolean } {
  const found = l.quote ? findAnchor(text, l) : null;
  if (found) return { offset: found.from, exact: found.exact };
  return { offset: Math.max(0, Math.min(l.offset, text.length)), exact: false };
}

/** Bookmarks of one file in the order of their places (PDF: page and offset; else ratio, else offset). */
export function byPosition(marks: readonly FileBookmark[]): FileBookmark[] {
  const pos = (b: FileBookmark) => {
    const l = (b.locator ?? {}) as Record<string, unknown>;
    if (b.kind === 'pdf') return Number(l.page ?? 0) + Number(l.offset ?? 0);
    if (typeof l.ratio === 'number') return l.ratio;
    return Number(l.offset ?? 0);
  };
  return [...marks].sort((a, b) => pos(a) - pos(b));
}
