// Open PDF documents by path and stamp: views of the same unchanged file share one document; at
// most two documents without a view stay open (the oldest unused closes first); a document whose
// file changed while in use closes when its last view lets go.

export type Stamp = { size: number; modified: number };

type Closable = { close(): Promise<void> | void };

type Entry<D> = { path: string; stamp: string; doc: Promise<D>; users: number; stale: boolean; idleSince: number };

export type PdfCacheDeps<D> = {
  stamp(path: string): Promise<Stamp>;
  open(path: string): Promise<D>;
};

export const IDLE_KEPT = 2;

export function createPdfCache<D extends Closable>(deps: PdfCacheDeps<D>) {
  const entries: Entry<D>[] = [];
  let clock = 0;

  const close = (e: Entry<D>) => {
    entries.splice(entries.indexOf(e), 1);
    void e.doc.then((d) => d.close()).catch(() => {});
  };

  const trim = () => {
    for (const e of entries.filter((x) => x.users === 0 && x.stale)) close(e);
    const idle = entries.filter((x) => x.users === 0).sort((a, b) => a.idleSince - b.idleSince);
    while (idle.length > IDLE_KEPT) close(idle.shift()!);
  };

  return {
    /** One use of the path's document; `release` gives it back. */
    async acquire(path: string): Promise<{ doc: D; release: () => void }> {
      const s = await deps.stamp(path);
      const stamp = `${s.size}:${s.modified}`;
      for (const e of entries) if (e.path === path && e.stamp !== stamp) e.stale = true;
      let entry = entries.find((e) => e.path === path && !e.stale);
      if (!entry) {
        entry = { path, stamp, doc: deps.open(path), users: 0, stale: false, idleSince: 0 };
        entries.push(entry);
        const failed = entry;
        failed.doc.catch(() => entries.includes(failed) && entries.splice(entries.indexOf(failed), 1));
      }
      entry.users++;
      trim();
      const taken = entry;
      try {
        const doc = await taken.doc;
        let released = false;
        return {
          doc,
          release() {
            if (released) return;
            released = true;
            taken.users--;
            taken.idleSince = ++clock;
            if (entries.includes(taken)) trim();
          },
        };
      } catch (e) {
        taken.users--;
        throw e;
      }
    },
    /** Open documents (for tests and the bench). */
    size: () => entries.length,
  };
}

export type PdfCache<D extends Closable> = ReturnType<typeof createPdfCache<D>>;
