// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import fc from 'fast-check';
import type { Node } from '../records';
import { useStandin } from '../testing/accountStandin';
import { createHome, type Home } from '../testing/syncHome';
import { page, volume } from '../testing/syncFixtures';
import { canonicalDocument } from './normalForm';
import { wholeDownload } from './shardSync';

// Two real homes and the stand-in per run.
vi.setConfig({ testTimeout: 300_000, hookTimeout: 60_000 });

const box = useStandin();
const homes: Home[] = [];
afterEach(async () => {
  for (const h of homes.splice(0)) await h.dispose();
});

const IDS = ['n_0001_aaaa', 'n_0002_bbbb', 'n_0003_cccc'];
type Op =
  | { kind: 'body'; page: number; text: string }
  | { kind: 'title'; page: number; text: string }
  | { kind: 'move'; page: number }
  | { kind: 'trash'; page: number }
  | { kind: 'answer'; page: number; correct: boolean }
  | { kind: 'reset'; page: number };

const opArb: fc.Arbitrary<Op> = fc.oneof(
  { arbitrary: fc.record({ kind: fc.constant('body' as const), page: fc.nat(2), text: fc.constantFrom('alpha', 'beta', 'gamma', 'delta') }), weight: 4 },
  fc.record({ kind: fc.constant('title' as const), page: fc.nat(2), text: fc.constantFrom('One', 'Two') }),
  fc.record({ kind: fc.constant('move' as const), page: fc.nat(2) }),
  fc.record({ kind: fc.constant('trash' as const), page: fc.nat(2) }),
  fc.record({ kind: fc.constant('answer' as const), page: fc.nat(2), correct: fc.boolean() }),
  fc.record({ kind: fc.constant('reset' as const), page: fc.nat(2) }),
);

async function apply(h: Home, op: Op, at: string): Promise<void> {
  const id = IDS[op.page]!;
  const cur = (await h.repo.loadNodes()).find((n) => n.id === id);
  if (!cur) return;
  const bodies = await h.repo.loadBodies([id]);
  const n: Node = { ...cur, bodyMd: bodies.get(id) ?? cur.bodyMd };
  switch (op.kind) {
    case 'body': await h.repo.upsertNode({ ...n, bodyMd: `${op.text} (${at})`, updatedAt: at }); break;
    case 'title': await h.repo.upsertNode({ ...n, title: op.text, updatedAt: at }); break;
    case 'move':
      await h.repo.upsertNode({ ...n, treeId: n.treeId === 't_0002' ? 't_0001' : 't_0002', moved: { at, prev: n.updatedAt }, updatedAt: at });
      break;
    case 'trash': await h.repo.upsertNode({ ...n, deletedAt: at, updatedAt: at }); break;
    case 'answer':
      await h.repo.appendReviewLog({ nodeId: id, quizId: '', reviewedAt: at, correct: op.correct });
      await h.repo.upsertNode({ ...n, lastReviewedAt: at, R: n.R + 1 });
      break;
    case 'reset':
      await h.repo.deleteReviewLogForNode(id);
      await h.repo.putTombstone({ id, kind: 'reviewLog', deletedAt: at });
      await h.repo.upsertNode({ ...n, R: 0, S: 1, D: 5, lastReviewedAt: null, viewCount: 0, updatedAt: at });
      break;
  }
  await h.wiki.hydrate();
}

describe('two homes editing offline', () => {
  it('end with one canonical text on both and in the cloud, keeping every last edit as winner or conflict copy', async () => {
    let run = 0;
    await fc.assert(fc.asyncProperty(
      fc.array(fc.tuple(fc.constantFrom('a', 'b'), opArb), { minLength: 2, maxLength: 8 }),
      fc.boolean(),
      async (ops, bFirst) => {
        const email = `two-${run++}@example.test`;
        const a = await createHome(box.s, email);
        const b = await createHome(box.s, email);
        homes.push(a, b);
        try {
          await a.repo.upsertTree(volume('t_0002', { status: 'archived', name: 'Shelf' }));
          for (const id of IDS) await a.repo.upsertNode(page(id, { bodyMd: `start ${id}` }));
          await a.wiki.hydrate();
          expect(await a.sync.sync()).toBe('done');
          expect(await b.sync.sync()).toBe('done');
          // edits after both homes' last sync, in a time order shared by both
          let clock = Date.now() + 60_000;
          const lastBody = new Map<string, string>();
          for (const [who, op] of ops) {
            const at = new Date((clock += 1000)).toISOString();
            await apply(who === 'a' ? a : b, op, at);
            if (op.kind === 'body') lastBody.set(`${who}:${IDS[op.page]}`, `${op.text} (${at})`);
          }
          const order = bFirst ? [b, a, b, a] : [a, b, a, b];
          for (const h of order) expect(await h.sync.sync()).toBe('done');
          const [da, db] = [await a.document(), await b.document()];
          const cloud = await wholeDownload({ uid: a.uid, cloud: a.cloud, cache: a.sync.cache });
          expect(cloud.kind).toBe('kb');
          const ta = JSON.stringify(da);
          expect(JSON.stringify(db)).toBe(ta);
          expect(JSON.stringify(canonicalDocument(cloud.kind === 'kb' ? cloud.backup : da))).toBe(ta);
          const bodies = new Set(da.nodes.map((n) => n.bodyMd));
          for (const [key, body] of lastBody) expect(bodies.has(body), `${key} kept "${body}"`).toBe(true);
        } finally {
          homes.splice(0);
          await a.dispose();
          await b.dispose();
        }
      },
    ), { numRuns: 16 });
  });
});
