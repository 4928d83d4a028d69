// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ensureSchema } from './ensureSchema';
import { loadSyncMarks, loadSyncWatermark, markSync, markSyncPushed, clearStaleSuspend } from './syncMarks';
import type { SqlDatabase } from '../../shared/sqlDatabase';
import { createSqlTarget, openWindowDb, type SqlTarget } from '../../shared/testing/sqlTarget';

let target: SqlTarget;
let db: SqlDatabase;
beforeEach(async () => {
  target = await createSqlTarget();
  db = await openWindowDb(target);
  await ensureSchema(db);
  await markSyncPushed(db, 1); // acknowledge the first-installation mark
});
afterEach(async () => target.dispose());

const T = '2026-07-14T09:30:00.000Z';
async function page(id: string, tree = 't_0001') {
  await db.execute(
    'INSERT INTO nodes (id, title, category_path, tree_id, md_path, created_at, updated_at) VALUES ($1, $1, $3, $2, $2 || $1, $4, $4)',
    [id, tree, '', T],
  );
}
async function seq(): Promise<number> {
  return (await db.select<{ value: number }>("SELECT value FROM sync_meta WHERE key = 'seq'"))[0]!.value;
}
/** marks newer than `after`, as "kind tree node" texts, sorted */
async function marksAfter(after: number): Promise<string[]> {
  const { marks } = await loadSyncMarks(db, after);
  return marks.map((m) => `${m.kind}|${m.treeId}|${m.nodeId}`).sort();
}
const quiz = (id: string, node: string) =>
  db.execute("INSERT INTO quiz (id, node_id, kind, prompt, answer, created_at) VALUES ($1, $2, 'mcq', 'p', 'a', $3)", [id, node, T]);

describe('change marks per table', () => {
  it('a page insert: "n" with its volume; an empty tree_id counts as t_0001', async () => {
    const s0 = await seq();
    await page('n_0001_aaaa', 't_0002');
    await page('n_0002_aaaa', '');
    expect(await marksAfter(s0)).toEqual(['n|t_0001|n_0002_aaaa', 'n|t_0002|n_0001_aaaa']);
    expect(await seq()).toBe(s0 + 2);
  });

  it('a quiz of an existing page marks "n"; of a missing page marks "o"', async () => {
    await page('P', 'V');
    const s0 = await seq();
    await quiz('q1', 'P');
    expect(await marksAfter(s0)).toEqual(['n|V|P']);
    const s1 = await seq();
    // orphan records exist in real files: insert one with enforcement off for this one call
    await db.execute("PRAGMA foreign_keys = OFF;\nINSERT INTO quiz (id, node_id, kind, prompt, answer, created_at) VALUES ('q2', 'GONE', 'mcq', 'p', 'a', 't');\nPRAGMA foreign_keys = ON");
    expect(await marksAfter(s1)).toEqual(['o||GONE']);
  });

  it('moving a page from A to B with one UPDATE marks both with the same seq', async () => {
    await page('P', 'A');
    const s0 = await seq();
    await db.execute("UPDATE nodes SET tree_id = 'B' WHERE id = 'P'");
    const { marks } = await loadSyncMarks(db, s0);
    expect(marks.map((m) => `${m.kind}|${m.treeId}|${m.nodeId}|${m.seq}`).sort()).toEqual([`n|A|P|${s0 + 1}`, `n|B|P|${s0 + 1}`]);
  });

  it('inserting a page while review entries of it exist marks "n" and "o"', async () => {
    await db.execute("PRAGMA foreign_keys = OFF;\nINSERT INTO review_log (node_id, quiz_id, reviewed_at, correct) VALUES ('P', 'q', 't', 1);\nPRAGMA foreign_keys = ON");
    const s0 = await seq();
    await page('P', 'V');
    expect(await marksAfter(s0)).toEqual(['n|V|P', 'o||P']);
  });

  it('deleting a page marks "n" with its old volume; "o" only while records remain', async () => {
    await page('P', 'V');
    await page('Q', 'V');
    await quiz('q1', 'Q');
    const s0 = await seq();
    await db.execute("DELETE FROM nodes WHERE id = 'P'");
    expect(await marksAfter(s0)).toEqual(['n|V|P']);
    const s1 = await seq();
    await db.execute("PRAGMA foreign_keys = OFF;\nDELETE FROM nodes WHERE id = 'Q';\nPRAGMA foreign_keys = ON");
    expect(await marksAfter(s1)).toEqual(['n|V|Q', 'o||Q']);
  });

  it('rewriting a page row with identical values still leaves a mark', async () => {
    await page('P', 'V');
    const s0 = await seq();
    await db.execute("UPDATE nodes SET title = title WHERE id = 'P'");
    expect(await marksAfter(s0)).toEqual(['n|V|P']);
  });

  it('an INSERT OR REPLACE of an existing trees row fires the insert trigger only: one "g" mark, seq +1', async () => {
    await db.execute("INSERT INTO trees (id, created_at) VALUES ('t_0001', 'x')");
    const s0 = await seq();
    await db.execute("INSERT OR REPLACE INTO trees (id, created_at) VALUES ('t_0001', 'y')");
    expect(await marksAfter(s0)).toEqual(['g||']);
    expect(await seq()).toBe(s0 + 1);
  });

  it.each([
    ['sources', "INSERT INTO sources (id, imported_at, summary_md_path, created_at) VALUES ('s', 't', '', 't')"],
    ['tombstones', "INSERT INTO tombstones (id, kind, deleted_at) VALUES ('x', 'node', 't')"],
  ])('%s marks "g"', async (_t, sql) => {
    const s0 = await seq();
    await db.execute(sql);
    expect(await marksAfter(s0)).toEqual(['g||']);
  });

  it('statistics rows mark "m" with the JSON treeId, or an empty volume', async () => {
    const s0 = await seq();
    await db.execute(`INSERT INTO internalize_history (id, kind, json) VALUES ('d1', 'dailyStat', '{"treeId":"t_0003"}'), ('d2', 'dailyStat', '{"x":1}'), ('d3', 'event', '[')`);
    expect(await marksAfter(s0)).toEqual(['m|t_0003|', 'm||']);
  });

  it.each(['node_translations', 'annotations', 'review_log'])('%s marks its page', async (table) => {
    await page('P', 'V');
    const s0 = await seq();
    const sql = {
      node_translations: "INSERT INTO node_translations (id, node_id, lang, body_md, created_at, updated_at) VALUES ('P:de', 'P', 'de', 'b', 't', 't')",
      annotations: "INSERT INTO annotations (id, node_id, quote, created_at, updated_at) VALUES ('a', 'P', 'q', 't', 't')",
      review_log: "INSERT INTO review_log (node_id, quiz_id, reviewed_at, correct) VALUES ('P', 'q', 't', 1)",
    }[table]!;
    await db.execute(sql);
    expect(await marksAfter(s0)).toEqual(['n|V|P']);
  });

  it('a statement that updates 100 quiz rows raises seq by 100', async () => {
    await page('P', 'V');
    for (let i = 0; i < 100; i++) await quiz(`q${i}`, 'P');
    const s0 = await seq();
    await db.execute("UPDATE quiz SET prompt = 'x'");
    expect(await seq()).toBe(s0 + 100);
  });

  it('with suspend at 1 a page insert leaves no mark; an explicit markSync still does', async () => {
    await db.execute("UPDATE sync_meta SET value = 1 WHERE key = 'suspend'");
    const s0 = await seq();
    await page('P', 'V');
    expect(await seq()).toBe(s0);
    expect(await marksAfter(s0)).toEqual([]);
    await markSync(db, [{ kind: 'n', treeId: 'V', nodeId: 'P' }, { kind: 'g', treeId: '', nodeId: '' }]);
    expect(await seq()).toBe(s0 + 1);
    const { marks } = await loadSyncMarks(db, s0);
    expect(marks.every((m) => m.seq === s0 + 1)).toBe(true);
    expect(marks).toHaveLength(2);
    await clearStaleSuspend(db);
    expect(await db.select("SELECT value FROM sync_meta WHERE key = 'suspend'")).toEqual([{ value: 0 }]);
  });

  it('markSync of an empty list sends nothing', async () => {
    const before = target.standIn!.calls.length;
    await markSync(db, []);
    expect(target.standIn!.calls.length).toBe(before);
  });

  it('loadSyncMarks without a bound answers the marks after the pushed watermark, with it', async () => {
    const none = await loadSyncMarks(db, Number.MAX_SAFE_INTEGER);
    expect(await loadSyncMarks(db)).toEqual(await loadSyncMarks(db, none.pushedThrough));
    const s0 = await seq();
    await page('P1', 'A');
    await page('P2', 'B');
    const all = await loadSyncMarks(db, none.pushedThrough);
    expect(all.marks.length).toBeGreaterThan(1);
    const sorted = (r: { marks: { seq: number; kind: string; nodeId: string }[]; pushedThrough: number }) => ({
      ...r, marks: [...r.marks].sort((a, b) => a.seq - b.seq || a.kind.localeCompare(b.kind) || a.nodeId.localeCompare(b.nodeId)),
    });
    expect(sorted(await loadSyncMarks(db))).toEqual(sorted(all));
    // past the first page's marks: only the second page's are left, and nothing once all are pushed
    await markSyncPushed(db, s0 + 1);
    expect(sorted(await loadSyncMarks(db))).toEqual(sorted(await loadSyncMarks(db, s0 + 1)));
    expect((await loadSyncMarks(db)).marks.every((m) => m.seq > s0 + 1)).toBe(true);
    await markSyncPushed(db, await seq());
    expect(await loadSyncMarks(db)).toEqual({ marks: [], pushedThrough: await seq() });
  });

  it('loadSyncWatermark answers the watermark of the marks read with loadSyncMarks at every step', async () => {
    const watermarkOfMarks = async () => {
      const { marks, pushedThrough } = await loadSyncMarks(db);
      return marks.reduce((w, m) => Math.max(w, m.seq), pushedThrough);
    };
    const steps: [string, () => Promise<unknown>][] = [
      ['nothing after the pushed mark', async () => undefined],
      ['two pages', async () => { await page('P1', 'A'); await page('P2', 'B'); }],
      ['pushed through the first', async () => markSyncPushed(db, (await seq()) - 1)],
      ['pushed through all', async () => markSyncPushed(db, await seq())],
      ['a page after the push', async () => page('P3', 'A')],
      ['pushed past the greatest mark', async () => markSyncPushed(db, (await seq()) + 5)],
      ['a mark below the pushed one', async () => markSync(db, [{ kind: 'g', treeId: '', nodeId: '' }])],
    ];
    for (const [step, run] of steps) {
      await run();
      expect({ step, watermark: await loadSyncWatermark(db) }).toEqual({ step, watermark: await watermarkOfMarks() });
    }
    expect(await loadSyncWatermark(db)).toBe((await seq()) + 4);
  });

  it('markSyncPushed never lowers the watermark; loadSyncMarks of the largest integer answers none', async () => {
    await markSyncPushed(db, 9);
    await markSyncPushed(db, 5);
    const r = await loadSyncMarks(db, Number.MAX_SAFE_INTEGER);
    expect(r).toEqual({ marks: [], pushedThrough: 9 });
  });

  it('a change that rolls back takes its marks and seq increase with it', async () => {
    const s0 = await seq();
    await expect(
      db.execute("BEGIN IMMEDIATE;\nINSERT INTO tombstones (id, kind, deleted_at) VALUES ('x', 'node', 't');\nINSERT INTO nope VALUES (1)"),
    ).rejects.toThrow();
    for (let i = 0; i < 4; i++) await db.execute('ROLLBACK').catch(() => undefined);
    expect(await seq()).toBe(s0);
    expect(await marksAfter(s0)).toEqual([]);
  });

  it('a page upsert that updates in place fires the UPDATE trigger (n for old and new volume)', async () => {
    await page('P', 'A');
    const s0 = await seq();
    await db.execute(
      "INSERT INTO nodes (id, title, category_path, tree_id, md_path, created_at, updated_at) VALUES ('P', 'x', '', 'A', 'm', 't', 't') ON CONFLICT(id) DO UPDATE SET title = excluded.title",
    );
    expect(await marksAfter(s0)).toEqual(['n|A|P']);
    expect(await seq()).toBe(s0 + 1);
  });
});
