// Adding the demo content to the active volume ("Sample knowledge"): its sources, pages and
// quizzes renumbered after the wiki's own numbers, so a second run adds a second copy.
import type { Node, Quiz, Source } from '../records';
import type { WikiCore } from '../store/wikiStore';
import { exceedsActiveVolumeCap } from '../contents/volumeCap';
import { FilingError } from '../filing/commit';
import { cryptoBytes, largestNumber, newId, type RandomBytes } from '../pages/ids';
import { volumeEdges } from '../store/links';
import { demoVolume } from './demo';

/** "x_k" becomes prefix + "_" + (k + offset, four digits) + "_" + four random characters, none of `taken`. */
function renumber(id: string, prefix: 'n' | 's', offset: number, taken: ReadonlySet<string>, random: RandomBytes): string {
  const m = new RegExp(`^${prefix}_(\\d+)$`).exec(id);
  if (!m) return id;
  return newId(prefix, [`${prefix}_${Number(m[1]) + offset - 1}`], taken, random);
}

export function demoActions(core: WikiCore, random: RandomBytes = cryptoBytes) {
  const { get, set } = core;
  const repo = () => core.currentRepository();

  async function importDemoSeed(): Promise<void> {
    await core.ensureActiveVolumeLoaded();
    const s = get();
    const demo = demoVolume();
    if (exceedsActiveVolumeCap(core.activeNodes().length, demo.nodes.length)) throw new FilingError('active_volume_cap_exceeded');
    const pagesInUse = [...s.nodes, ...s.trashedNodes].map((n) => n.id);
    const N = largestNumber('n', pagesInUse);
    const M = largestNumber('s', s.sources.map((x) => x.id));
    const taken = new Set([...pagesInUse, ...s.sources.map((x) => x.id)]);
    const ids = new Map<string, string>();
    const take = (id: string, prefix: 'n' | 's', offset: number) => {
      const next = renumber(id, prefix, offset, taken, random);
      taken.add(next);
      ids.set(id, next);
      return next;
    };
    const sources: Source[] = demo.sources.map((x) => ({ ...x, id: take(x.id, 's', M) }));
    const pages: Node[] = demo.nodes.map((n) => ({
      ...n, id: take(n.id, 'n', N), treeId: s.activeTreeId, links: [], sourceIds: n.sourceIds.map((id) => ids.get(id) ?? id),
    }));
    const quizzes: Quiz[] = demo.quizzes.map((q) => {
      const nodeId = ids.get(q.nodeId)!;
      return { ...q, nodeId, id: nodeId + q.id.slice(q.nodeId.length) };
    });

    set((cur) => {
      const nodes = [...cur.nodes, ...pages];
      return { nodes, edges: volumeEdges(nodes, cur.activeTreeId), sources: [...cur.sources, ...sources], quizzes: [...cur.quizzes, ...quizzes] };
    });
    const quizSets = pages.map((p) => ({ nodeId: p.id, quizzes: quizzes.filter((q) => q.nodeId === p.id) })).filter((x) => x.quizzes.length > 0);
    try {
      const { failed } = await repo().writeBatch({ sources, nodes: pages, quizSets });
      for (const f of failed) core.reportPersistFailure('importDemoSeed', f.error);
    } catch (e) {
      core.reportPersistFailure('importDemoSeed', e);
    }
  }

  return { importDemoSeed };
}
