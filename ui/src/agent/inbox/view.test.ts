// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { inboxView, locateItems } from './view';

const pages = [
  { id: 'p1', title: 'Mitosis', categoryPath: 'Bio' },
  { id: 'p2', title: 'Atoms', categoryPath: 'Chem' },
];
const row = (id: string, payload: unknown, status = 'pending') => ({ id, payload, status });
const update = (title: string) => ({ type: 'changeset', ops: [{ kind: 'update_page', target: { title }, body_md: 'x' }] });

describe('where inbox items can be seen', () => {
  it.each([
    ['one page changed twice', [row('a', update('Mitosis')), row('b', { type: 'changeset', ops: [{ kind: 'edit_quizzes', target: { id: 'p1' } }] })], false, { where: 'page', pageId: 'p1', title: 'Mitosis' }],
    ['a save of an existing page', [row('a', { nodes: [{ title: 'Atoms', category_path: 'Chem', body_md: 'y' }] })], false, { where: 'page', pageId: 'p2', title: 'Atoms' }],
    ['two pages', [row('a', update('Mitosis')), row('b', update('Atoms'))], false, { where: 'inbox' }],
    ['a new page', [row('a', { nodes: [{ title: 'Ions', body_md: 'z' }] })], false, { where: 'inbox' }],
    ['review before import off', [row('a', update('Mitosis'))], true, { where: 'imported' }],
    ['a translation with import on', [row('a', { type: 'translation', title: 'Atoms', lang: 'de', body_md: 'x' })], true, { where: 'inbox' }],
  ])('%s', (_n, rows, autoImport, where) => {
    expect(locateItems(rows, rows.map((r) => r.id), { autoImport, pages })).toEqual(where);
  });

  it('reads pending ids from the list in the main window and from the last refresh elsewhere', async () => {
    const list = [row('a', {}), row('b', {}, 'merged')];
    expect(inboxView({ main: true, rows: () => list }, () => ({ autoImport: false, pages })).pendingIds()).toEqual(['a']);
    const other = inboxView({ main: false, repository: { loadAgentInbox: async () => [{ id: 'c', source: 's', createdAt: '', payload: {}, status: 'pending' }] } }, () => ({ autoImport: false, pages }));
    expect(other.pendingIds()).toEqual([]);
    await other.refresh();
    expect(other.pendingIds()).toEqual(['c']);
  });
});
