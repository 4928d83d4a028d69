// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { page } from './fixtures';
import { changesetOutline, type OutlineChapter } from './outline';

const pages = [
  page('n_1', 'One', { categoryPath: 'Algo/Sort', sortOrder: 1 }),
  page('n_2', 'Two', { categoryPath: 'Algo/Sort', sortOrder: 2 }),
  page('n_3', 'Three', { categoryPath: 'Algo/Sort', sortOrder: 3 }),
  page('n_4', 'Four', { categoryPath: 'Data', sortOrder: 1 }),
  page('n_5', 'Five', { categoryPath: 'Other', sortOrder: 1 }),
];
const at = (ops: Record<string, unknown>[]) => ops.map((op, index) => ({ index, op }));
const brief = (o: OutlineChapter[]) =>
  o.map((c) => [c.path, c.depth, c.before.map((e) => `${e.title}:${e.mark}`).join(' '), c.after.map((e) => `${e.title}:${e.mark}${e.rewrite !== undefined ? '✎' : ''}${e.quiz !== undefined ? '?' : ''}`).join(' ')]);

describe('changeset outline', () => {
  it('shows the touched chapters with their parents, in chapter order, with moves, deletions, additions and rewrites', () => {
    const ops = at([
      { kind: 'move', target: { title: 'Three' }, to_category_path: 'Data', position: { before: 'Four' } },
      { kind: 'delete', target: { title: 'One' } },
      { kind: 'add_page', node: { title: 'Six', category_path: 'Algo/Sort' } },
      { kind: 'update_page', target: { title: 'Two' }, body_md: 'new' },
      { kind: 'edit_quizzes', target: { title: 'Four' }, add: [] },
    ]);
    expect(brief(changesetOutline(ops, pages))).toEqual([
      ['Algo', 0, '', ''],
      ['Algo/Sort', 1, 'One:deleted Two:same Three:moved', 'One:deleted Two:same✎ Six:added'],
      ['Data', 0, 'Four:same', 'Three:moved Four:same?'],
    ]);
  });

  it('keeps the chapter order of the volume and lists a new destination chapter', () => {
    const ops = at([{ kind: 'rename', target: { title: 'Five' }, new_title: 'Fifth', new_category_path: 'New' }, { kind: 'merge', from: { title: 'Four' }, into: { title: 'Two' } }]);
    const order = { categoryOrder: { Other: 0, Data: 1, Algo: 2 } };
    expect(brief(changesetOutline(ops, pages, order))).toEqual([
      ['Other', 0, 'Five:moved', ''],
      ['Data', 0, 'Four:deleted', 'Four:deleted'],
      ['Algo', 0, '', ''],
      ['Algo/Sort', 1, 'One:same Two:same Three:same', 'One:same Two:same✎ Three:same'],
      ['New', 0, '', 'Fifth:moved'],
    ]);
  });

  it('a later operation sees the pages as the earlier ones left them; unknown pages change nothing', () => {
    const ops = at([
      { kind: 'rename', target: { title: 'One' }, new_title: 'Uno' },
      { kind: 'move', target: { title: 'Uno' }, to_category_path: 'Algo/Sort', position: { slot: 3 } },
      { kind: 'delete', target: { title: 'Nowhere' } },
    ]);
    expect(brief(changesetOutline(ops, pages))).toEqual([
      ['Algo', 0, '', ''],
      ['Algo/Sort', 1, 'One:moved Two:same Three:same', 'Two:same Three:same Uno:moved'],
    ]);
  });
});
