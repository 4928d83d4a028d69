// @vitest-environment node
import { readdirSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';
import type { SqlDatabase } from '../../shared/sqlDatabase';
import { useStandin } from '../testing/accountStandin';
import { createHome, type Home, type HomeOptions } from '../testing/syncHome';
import { page, T } from '../testing/syncFixtures';
import { headPaths, readHeadRow, shardOf } from './parts';
import { wholeDownload } from './shardSync';

vi.setConfig({ testTimeout: 600_000, hookTimeout: 60_000 });

const box = useStandin();
const P1 = 'n_0001_aaaa';
const P2 = 'n_0002_bbbb';
/** made on b while a is offline: a's pull writes its file ahead of the apply */
const P3 = 'n_0003_cccc';

/** Counts a device's requests and SQL calls once armed, and kills the device at one of them. */
class Killer {
  armed = false;
  dead = false;
  requests = 0;
  sql = 0;
  constructor(private readonly at: { kind: 'request' | 'sql'; index: number } | null) {}

  options(): HomeOptions {
    return {
      fetch: async (input, init) => {
        if (this.dead) throw new TypeError('fetch failed');
        const i = this.armed ? this.requests++ : -1;
        const res = await fetch(input, init);
        // the request took effect; its answer is lost with the device
        if (this.at?.kind === 'request' && i === this.at.index) {
          this.dead = true;
          throw new TypeError('fetch failed');
        }
        return res;
      },
      wrapDb: (db) => {
        const gate = () => {
          if (this.dead) throw new Error('SQL: the device is gone');
          if (!this.armed) return;
          if (this.at?.kind === 'sql' && this.sql === this.at.index) {
            this.dead = true;
            throw new Error('SQL: disk I/O error');
          }
          this.sql++;
        };
        const wrapped: SqlDatabase = {
          handle: db.handle,
          execute: async (q, v) => (gate(), db.execute(q, v)),
          select: async (q, v) => (gate(), db.select(q, v)),
          close: () => db.close(),
        };
        return wrapped;
      },
    };
  }
}

/** A synced pair; b has pushed an edit, a holds an offline edit; a's next sync is the one killed. */
async function scenario(email: string, killer: Killer): Promise<{ a: Home; b: Home }> {
  const a = await createHome(box.s, email, killer.options());
  const b = await createHome(box.s, email);
  await a.writePage(page(P1));
  await a.writePage(page(P2));
  expect(await a.sync.sync()).toBe('done');
  expect(await b.sync.sync()).toBe('done');
  await b.writePage(page(P2, { bodyMd: 'edited on b', updatedAt: T('10:00', '2030-01-01') }));
  await b.writePage(page(P3, { bodyMd: 'new on b', updatedAt: T('10:00', '2030-01-01') }));
  expect(await b.sync.sync()).toBe('done');
  await a.writePage(page(P1, { bodyMd: 'edited on a', updatedAt: T('10:00', '2030-01-01') }));
  return { a, b };
}

async function cloudHeadIsStored(h: Home): Promise<void> {
  const row = await h.cloud.readHead(h.uid);
  if (!row) return;
  const stored = new Set(box.s.admin.objects(h.uid).map((o) => o.path));
  for (const p of headPaths(h.uid, readHeadRow(h.uid, row).parts)) expect(stored.has(p), `${p} is stored`).toBe(true);
}

describe('a sync killed at every step', () => {
  it('leaves a head of stored parts, never raises the watermark past an unpushed edit, and converges after reopening', async () => {
    const dry = new Killer(null);
    const { a: da, b: db } = await scenario('dry@example.test', dry);
    dry.armed = true;
    expect(await da.sync.sync()).toBe('done');
    const counts = { request: dry.requests, sql: dry.sql };
    await da.dispose();
    await db.dispose();
    expect(counts.request).toBeGreaterThan(5);
    expect(counts.sql).toBeGreaterThan(5);

    let run = 0;
    for (const kind of ['request', 'sql'] as const) {
      for (let index = 0; index < counts[kind]; index++) {
        const killer = new Killer({ kind, index });
        const { a, b } = await scenario(`kill-${run++}@example.test`, killer);
        try {
          const editMark = Math.max(...(await a.repo.loadSyncMarks(0)).marks.map((m) => m.seq));
          killer.armed = true;
          await a.sync.sync().catch(() => undefined);
          const where = `${kind} ${index}`;
          expect(killer.dead, `${where}: the device was killed`).toBe(true);
          await cloudHeadIsStored(b);
          // the watermark passes the offline edit only when the cloud or the repush list carries it
          const { pushedThrough } = await a.h.window('probe').loadSyncMarks(Number.MAX_SAFE_INTEGER);
          if (pushedThrough >= editMark) {
            const cloud = await wholeDownload({ uid: b.uid, cloud: b.cloud, cache: b.sync.cache });
            const inCloud = cloud.kind === 'kb' && cloud.backup.nodes.some((n) => n.bodyMd === 'edited on a');
            const carried = a.sync.ctx.repush().includes(`shard:t_0001/${shardOf(P1, 6)}`);
            expect(inCloud || carried, `${where}: the watermark passed an unpushed edit`).toBe(true);
          }
          const a2 = await a.reopen({});
          for (const h of [a2, b, a2, b]) expect(await h.sync.sync(), where).toBe('done');
          await cloudHeadIsStored(b);
          const [ta, tb] = [await a2.document(), await b.document()];
          expect(JSON.stringify(ta), `${where}: both homes hold one copy`).toBe(JSON.stringify(tb));
          const bodies = ta.nodes.map((n) => n.bodyMd);
          expect(bodies, where).toContain('edited on a');
          expect(bodies, where).toContain('edited on b');
          expect(bodies, where).toContain('new on b');
          // every page file of a's wiki folder is a page's, once
          const files = readdirSync(a.h.vault.wikiRoot, { recursive: true, encoding: 'utf8' }).filter((f) => f.endsWith('.md')).sort();
          expect(files, where).toEqual(ta.nodes.map((n) => `${n.treeId}/${n.id}.md`).sort());
        } finally {
          await a.dispose();
          await b.dispose();
        }
      }
    }
  });
});
