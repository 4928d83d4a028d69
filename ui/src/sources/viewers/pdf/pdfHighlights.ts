// PDF highlights of the window, per document fingerprint: loaded once (concurrent loads share one
// answer), changed at once in the views and stored after; a change that cannot be stored is undone.
import type { HighlightColor } from '../../../shared/annotations/colors';
import { createStore, type Store } from '../../../shared/store';
import type { PdfAnnotation } from '../../annotations/highlights';

export type PdfHighlightRows = {
  listPdfAnnotations(fingerprint: string): Promise<PdfAnnotation[]>;
  putPdfAnnotation(a: PdfAnnotation): Promise<void>;
  deletePdfAnnotation(id: string): Promise<void>;
};

const order = (a: PdfAnnotation, b: PdfAnnotation) =>
  a.page - b.page || (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

export class PdfHighlights {
  /** Highlights by fingerprint, each list in page, creation and id order. */
  readonly state: Store<ReadonlyMap<string, readonly PdfAnnotation[]>> = createStore<ReadonlyMap<string, readonly PdfAnnotation[]>>(new Map());
  private loads = new Map<string, Promise<void>>();

  constructor(
    private rows: PdfHighlightRows,
    private readonly o: { now?: () => Date; uuid?: () => string } = {},
  ) {}

  connect(rows: PdfHighlightRows): void {
    this.rows = rows;
    this.loads.clear();
  }

  of(fingerprint: string): readonly PdfAnnotation[] {
    return this.state.get().get(fingerprint) ?? [];
  }

  private put(fingerprint: string, list: readonly PdfAnnotation[]) {
    this.state.set((m) => new Map(m).set(fingerprint, [...list].sort(order)));
  }

  load(fingerprint: string): Promise<void> {
    let p = this.loads.get(fingerprint);
    if (!p) {
      p = this.rows.listPdfAnnotations(fingerprint).then(
        (got) => {
          // Highlights added while the answer was on its way stay.
          const added = this.of(fingerprint).filter((a) => !got.some((g) => g.id === a.id));
          this.put(fingerprint, [...got, ...added]);
        },
        (e: unknown) => {
          this.loads.delete(fingerprint);
          console.warn('[sources] PDF highlights not loaded', e);
        },
      );
      this.loads.set(fingerprint, p);
    }
    return p;
  }

  /** Puts `next` (or removes `id` when null) at once; when storing fails, only this change is undone. */
  private async change(fingerprint: string, id: string, next: PdfAnnotation | null, store: () => Promise<void>, what: string): Promise<boolean> {
    const before = this.of(fingerprint).find((a) => a.id === id) ?? null;
    const set = (item: PdfAnnotation | null) => {
      const rest = this.of(fingerprint).filter((a) => a.id !== id);
      this.put(fingerprint, item ? [...rest, item] : rest);
    };
    set(next);
    try {
      await store();
      return true;
    } catch (e) {
      console.warn(`[sources] PDF highlight not ${what}`, e);
      set(before);
      return false;
    }
  }

  /** Adds one highlight per page piece; answers those stored. */
  async add(
    fingerprint: string,
    path: string,
    color: HighlightColor,
    pieces: readonly { page: number; rects: number[][]; quote: string }[],
  ): Promise<PdfAnnotation[]> {
    const at = (this.o.now?.() ?? new Date()).toISOString();
    const made = pieces.map<PdfAnnotation>((p) => ({
      id: this.o.uuid?.() ?? crypto.randomUUID(),
      fingerprint,
      page: p.page,
      rects: p.rects,
      quote: p.quote,
      color,
      note: '',
      path,
      createdAt: at,
      updatedAt: at,
    }));
    const stored: PdfAnnotation[] = [];
    for (const a of made) {
      const ok = await this.change(fingerprint, a.id, a, () => this.rows.putPdfAnnotation(a), 'saved');
      if (ok) stored.push(a);
    }
    return stored;
  }

  update(fingerprint: string, id: string, patch: Partial<Pick<PdfAnnotation, 'note' | 'color'>>): Promise<boolean> {
    const old = this.of(fingerprint).find((a) => a.id === id);
    if (!old) return Promise.resolve(false);
    const next = { ...old, ...patch, updatedAt: (this.o.now?.() ?? new Date()).toISOString() };
    return this.change(fingerprint, id, next, () => this.rows.putPdfAnnotation(next), 'saved');
  }

  remove(fingerprint: string, id: string): Promise<boolean> {
    if (!this.of(fingerprint).some((a) => a.id === id)) return Promise.resolve(false);
    return this.change(fingerprint, id, null, () => this.rows.deletePdfAnnotation(id), 'deleted');
  }
}
