// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildOutline } from './outline';
import { page, volume } from '../testing/syncFixtures';

describe('outline for connected chatbots', () => {
  it('takes the first active volume that has live pages, without starter pages, in contents order', () => {
    const trees = [volume('t_0001'), volume('t_0002'), volume('t_0003', { status: 'archived' })];
    const nodes = [
      page('n_0001_aaaa', { treeId: 't_0001', deletedAt: '2026-07-14T10:00:00.000Z' }),
      page('n_0002_bbbb', { treeId: 't_0002', categoryPath: 'B', title: 'Second B', sortOrder: 2, summary: '  kept  ', aliases: [' old ', ''] }),
      page('n_0003_cccc', { treeId: 't_0002', categoryPath: 'A', title: 'Only A', sortOrder: 9 }),
      page('n_0004_dddd', { treeId: 't_0002', categoryPath: 'B', title: 'First B', sortOrder: 1 }),
      page('n_ob_0001_x', { treeId: 't_0002', categoryPath: 'A', title: 'Starter' }),
      page('n_0005_eeee', { treeId: 't_0003', title: 'Shelved' }),
    ];
    const withOrder = [trees[0]!, { ...trees[1]!, categoryOrder: { B: 1, A: 2 } }, trees[2]!];
    expect(buildOutline({ trees: withOrder, nodes })).toEqual([
      { title: 'First B', categoryPath: 'B' },
      { title: 'Second B', categoryPath: 'B', summary: 'kept', aliases: ['old'] },
      { title: 'Only A', categoryPath: 'A' },
    ]);
  });

  it('falls back to the first active volume, then to t_0001', () => {
    expect(buildOutline({ trees: [volume('t_0002')], nodes: [page('n_0001_aaaa', { treeId: 't_0009' })] })).toEqual([]);
    expect(buildOutline({ trees: [], nodes: [page('n_0001_aaaa', { treeId: '', title: 'Loose' })] })).toEqual([{ title: 'Loose', categoryPath: 'Ch' }]);
  });
});
