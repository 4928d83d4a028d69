import 'fake-indexeddb/auto';
import { openDB } from 'idb';
import { describe, expect, it } from 'vitest';
import { keepSafetySnapshot, SNAPSHOT_DB, SNAPSHOT_STORE, snapshotFileName, type SafetySnapshot } from './snapshots';

async function stored(): Promise<SafetySnapshot[]> {
  const db = await openDB(SNAPSHOT_DB, 1);
  try {
    return (await db.getAll(SNAPSHOT_STORE)) as SafetySnapshot[];
  } finally {
    db.close();
  }
}

describe('safety snapshots', () => {
  it('keeps the text with its local file name; a third snapshot removes the oldest', async () => {
    const at = (s: number) => () => new Date(2026, 0, 2, 3, 4, s).getTime();
    expect(await keepSafetySnapshot('{"a":1}', at(5))).toBe('varzo-before-restore-20260102-030405.json');
    await keepSafetySnapshot('{"b":2}', at(6));
    await keepSafetySnapshot('{"c":3}', at(7));
    const all = await stored();
    expect(all.map((r) => [r.fileName, r.json, r.bytes])).toEqual([
      ['varzo-before-restore-20260102-030406.json', '{"b":2}', 7],
      ['varzo-before-restore-20260102-030407.json', '{"c":3}', 7],
    ]);
    expect(all[1]!.id).toBe(new Date(at(7)()).toISOString());
  });

  it('names pad every part', () => {
    expect(snapshotFileName(new Date(987, 8, 7, 6, 5, 4))).toBe('varzo-before-restore-09870907-060504.json');
  });
});
