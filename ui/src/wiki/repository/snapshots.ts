/**
 * Safety snapshots: the export text kept in the web view's indexed storage before anything
 * replaces the knowledge base. The program writes them and never reads them back; the newest
 * two stay. The adapter over `idb`, loaded on first use.
 */
export const SNAPSHOT_DB = 'varzo_restore_snapshots';
export const SNAPSHOT_STORE = 'snapshots';
export const SNAPSHOTS_KEPT = 2;

export interface SafetySnapshot {
  /** ISO 8601 time of the snapshot */
  id: string;
  fileName: string;
  bytes: number;
  json: string;
}

/** "varzo-before-restore-YYYYMMDD-HHMMSS.json" in local time. */
export function snapshotFileName(at: Date): string {
  const p = (n: number, w = 2) => String(n).padStart(w, '0');
  return `varzo-before-restore-${p(at.getFullYear(), 4)}${p(at.getMonth() + 1)}${p(at.getDate())}-${p(at.getHours())}${p(at.getMinutes())}${p(at.getSeconds())}.json`;
}

function openSnapshots() {
  return import('idb').then(({ openDB }) =>
    openDB(SNAPSHOT_DB, 1, {
      upgrade(db) {
        db.createObjectStore(SNAPSHOT_STORE, { keyPath: 'id' });
      },
    }),
  );
}

/** Stores the export text as a snapshot and keeps the newest two; answers the snapshot's file name. */
export async function keepSafetySnapshot(exportText: string, now: () => number = Date.now): Promise<string> {
  const at = new Date(now());
  const record: SafetySnapshot = { id: at.toISOString(), fileName: snapshotFileName(at), bytes: exportText.length, json: exportText };
  const db = await openSnapshots();
  try {
    const tx = db.transaction(SNAPSHOT_STORE, 'readwrite');
    await tx.store.put(record);
    const keys = (await tx.store.getAllKeys()).map(String).sort();
    for (const k of keys.slice(0, Math.max(0, keys.length - SNAPSHOTS_KEPT))) await tx.store.delete(k);
    await tx.done;
  } finally {
    db.close();
  }
  return record.fileName;
}
