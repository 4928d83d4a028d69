/** The bench's knowledge base: 5,000 pages in 10 volumes, written through the program's own write path. */
import type { Home } from '../../ui/src/wiki/testing/syncHome';
import { page, volume } from '../../ui/src/wiki/testing/syncFixtures';
import { ScriptBatch, executeScript } from '../../ui/src/wiki/data/scriptBatch';
import { TREE_STATEMENT, treeValues } from '../../ui/src/wiki/repository/rows';
import { copyNode } from '../../ui/src/wiki/repository/repository';

export const VOLUMES = 10;
export const PER_VOLUME = 500;
export const volumeId = (v: number) => `t_${String(v + 1).padStart(4, '0')}`;

export async function seed(h: Home): Promise<void> {
  const db = await h.repo.db();
  const batch = new ScriptBatch().add('BEGIN IMMEDIATE');
  const trees = Array.from({ length: VOLUMES }, (_, v) => volume(volumeId(v), v === 0 ? {} : { status: 'archived', name: `Shelf ${v}` }));
  batch.addRows(TREE_STATEMENT.template, trees.map(treeValues));
  batch.add('COMMIT');
  await executeScript(db, batch);
  const nodes = Array.from({ length: VOLUMES * PER_VOLUME }, (_, k) => {
    const v = Math.floor(k / PER_VOLUME);
    return page(`n_${String(k + 1).padStart(4, '0')}_ab${String(k % 100).padStart(2, '0')}`, {
      treeId: volumeId(v), title: `Page ${k}`, bodyMd: `# Page ${k}\n\n${'Lorem ipsum dolor sit amet, consectetur. '.repeat(25)}${k}`,
    });
  });
  // Through the program's own write path, so that every page file has its stat record as after
  // any write of the program (a page file without one reads as edited outside).
  const { failed } = await h.repo.writeBatch({ nodes });
  if (failed.length > 0) throw new Error(`seeding failed for ${failed.length} pages`);
  await h.wiki.hydrate();
}

/** One page of the first volume edited (a line added, a minute ahead), so that one shard changes. */
export async function changeOnePage(h: Home): Promise<void> {
  const one = (await h.repo.loadNodeIndex()).find((n) => n.treeId === volumeId(0))!;
  const body = (await h.repo.loadBodies([one.id])).get(one.id)!;
  await h.writePage({ ...copyNode(one, `${body}\nChanged.`), updatedAt: new Date(Date.now() + 60_000).toISOString() });
}
