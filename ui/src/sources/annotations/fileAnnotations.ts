// The window's highlights in workspace text files, by workspace and path, each list oldest
// first. Every change shows in memory first and is stored after; when storing fails the memory
// change is undone and the operation fails. Highlights follow their files when they are moved
// or deleted, and those of files gone from the workspace are pruned.
import { createStore, type Store } from '../../shared/store';
import { isAtOrUnder } from '../files/names';
import type { FileAnnotation, HighlightColor } from './highlights';

export type FileAnnotationRows = {
  listFileAnnotations(workspace: string, path: string): Promise<FileAnnotation[]>;
  putFileAnnotation(a: FileAnnotation): Promise<void>;
  deleteFileAnnotation(id: string): Promise<void>;
  deleteFileAnnotations(workspace: string, path: string): Promise<void>;
  moveFileAnnotations(workspace: string, from: string, to: string): Promise<void>;
  annotatedFiles(workspace: string): Promise<string[]>;
};

export type NewFileAnnotation = Pick<FileAnnotation, 'workspace' | 'path' | 'quote' | 'prefix' | 'suffix' | 'color'> & { offset?: number };

export const annotationKey = (workspace: string, path: string) => `${workspace}|${path}`;

const oldestFirst = (a: FileAnnotation, b: FileAnnotation) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

export class FileAnnotations {
  readonly state: Store<ReadonlyMap<string, readonly FileAnnotation[]>> = createStore<ReadonlyMap<string, readonly FileAnnotation[]>>(new Map());
  private loads = new Map<string, Promise<void>>();

  constructor(
    private rows: FileAnnotationRows,
    private readonly o: { now?: () => Date; uuid?: () => string } = {},
  ) {}

  connect(rows: FileAnnotationRows): void {
    this.rows = rows;
    this.loads.clear();
  }

  of(workspace: string, path: string): readonly FileAnnotation[] {
    return this.state.get().get(annotationKey(workspace, path)) ?? [];
  }

  private now() {
    return (this.o.now?.() ?? new Date()).toISOString();
  }

  private replaceAll(update: (all: FileAnnotation[]) => FileAnnotation[]) {
    this.state.set((m) => {
      const all = update([...m.values()].flat());
      const next = new Map<string, FileAnnotation[]>();
      for (const a of all) {
        const k = annotationKey(a.workspace, a.path);
        next.set(k, [...(next.get(k) ?? []), a]);
      }
      for (const list of next.values()) list.sort(oldestFirst);
      // Keys loaded but now empty stay, so they are not loaded again.
      for (const k of m.keys()) if (!next.has(k)) next.set(k, []);
      return next;
    });
  }

  /** Loads a file's highlights once per key; concurrent loads share one read; rows merge with what is in memory. */
  load(workspace: string, path: string): Promise<void> {
    const key = annotationKey(workspace, path);
    let p = this.loads.get(key);
    if (!p) {
      p = this.rows.listFileAnnotations(workspace, path).then(
        (got) =>
          this.replaceAll((all) => {
            const ids = new Set(all.map((a) => a.id));
            return [...all, ...got.filter((g) => !ids.has(g.id))];
          }),
        (e: unknown) => {
          this.loads.delete(key);
          console.warn('[notes] highlights not loaded', e);
        },
      );
      this.loads.set(key, p);
    }
    return p;
  }

  private async change(update: (all: FileAnnotation[]) => FileAnnotation[], store: () => Promise<void>): Promise<void> {
    const before = [...this.state.get().values()].flat();
    this.replaceAll(update);
    try {
      await store();
    } catch (e) {
      this.replaceAll(() => before);
      throw e;
    }
  }

  async add(fields: NewFileAnnotation): Promise<FileAnnotation> {
    const at = this.now();
    const a: FileAnnotation = { ...fields, id: this.o.uuid?.() ?? crypto.randomUUID(), note: '', createdAt: at, updatedAt: at };
    if (fields.offset === undefined) delete a.offset;
    await this.change((all) => [...all, a], () => this.rows.putFileAnnotation(a));
    return a;
  }

  async update(id: string, fields: Partial<{ note: string; color: HighlightColor }>): Promise<void> {
    const old = [...this.state.get().values()].flat().find((a) => a.id === id);
    if (!old) return;
    const next = { ...old, ...fields, updatedAt: this.now() };
    await this.change((all) => all.map((a) => (a.id === id ? next : a)), () => this.rows.putFileAnnotation(next));
  }

  async remove(id: string): Promise<void> {
    await this.change((all) => all.filter((a) => a.id !== id), () => this.rows.deleteFileAnnotation(id));
  }

  /** The highlights of a path and everything under it follow it to `to`. */
  async moved(workspace: string, from: string, to: string): Promise<void> {
    const follow = (p: string) => (p === from ? to : `${to}${p.slice(from.length)}`);
    this.loads.clear();
    await this.change(
      (all) => all.map((a) => (a.workspace === workspace && isAtOrUnder(a.path, from) ? { ...a, path: follow(a.path) } : a)),
      () => this.rows.moveFileAnnotations(workspace, from, to),
    ).catch((e: unknown) => console.warn('[notes] not moved', e));
  }

  /** The highlights of a path and everything under it go. */
  async deleted(workspace: string, path: string): Promise<void> {
    await this.change(
      (all) => all.filter((a) => !(a.workspace === workspace && isAtOrUnder(a.path, path))),
      () => this.rows.deleteFileAnnotations(workspace, path),
    ).catch((e: unknown) => console.warn('[notes] not deleted', e));
  }

  /** Every annotated file of the workspace that `gone` says no longer exists loses its highlights. */
  async prune(workspace: string, gone: (path: string) => Promise<boolean>): Promise<void> {
    try {
      for (const path of await this.rows.annotatedFiles(workspace)) if (await gone(path)) await this.deleted(workspace, path);
    } catch (e) {
      console.warn('[notes] not pruned', e);
    }
  }
}
