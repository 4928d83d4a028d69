import { describe, expect, it } from 'vitest';
import { buildIndex, linkText, pickerRows, resolveLink, shortestLink } from './linkPicker';

const index = buildIndex(['work/Plan.md', 'Plan.md', 'work/a.md', 'other/b.md', 'deep/x/Plan.md', 'docs/Report.pdf', 'Case.md', 'case.md', 'a#b.md']);

describe('resolving link targets', () => {
  it.each([
    ['Plan', 'work/a.md', 'work/Plan.md'],
    ['Plan', 'other/b.md', 'Plan.md'],
    ['/work/Plan', 'other/b.md', 'work/Plan.md'],
    ['/work/Plan', 'work/a.md', 'work/Plan.md'],
    ['x/Plan', 'work/a.md', 'deep/x/Plan.md'],
    ['work\\Plan.MD', 'other/b.md', 'work/Plan.md'],
    ['  plan  ', 'other/b.md', 'Plan.md'],
    ['Report.pdf', 'other/b.md', 'docs/Report.pdf'],
    ['Case', 'other/b.md', 'Case.md'],
    ['case', 'other/b.md', 'case.md'],
    ['Idea', 'work/a.md', null],
    ['', 'work/a.md', null],
    ['/', 'work/a.md', null],
  ])('%j from %s is %j', (target, note, path) => {
    expect(resolveLink(index, target, note)).toBe(path);
  });

  it('takes NFC forms as the same name', () => {
    const i = buildIndex(['Cafe\u0301.md']);
    expect(resolveLink(i, 'Café', 'x.md')).toBe('Cafe\u0301.md');
  });
});

describe('shortest link text', () => {
  it.each([
    ['Plan.md', 'other/b.md', 'Plan'],
    ['work/Plan.md', 'work/a.md', 'Plan'],
    ['work/Plan.md', 'other/b.md', 'work/Plan'],
    ['deep/x/Plan.md', 'other/b.md', 'deep/x/Plan'],
    ['docs/Report.pdf', 'other/b.md', 'Report.pdf'],
    ['a#b.md', 'other/b.md', null],
  ])('for %s from %s is %j', (path, note, text) => {
    expect(shortestLink(index, path, note)).toBe(text);
  });

  it('writes a label only when it differs from the target', () => {
    expect([linkText('Plan'), linkText('Plan', 'Plan'), linkText('Plan', ' the [big] | plan\n ')]).toEqual([
      '[[Plan]]',
      '[[Plan]]',
      '[[Plan|the big plan]]',
    ]);
  });
});

describe('picker rows', () => {
  const opts = { web: false, isFileName: (n: string) => /\.(pdf|png)$/i.test(n) };
  const files = (rows: ReturnType<typeof pickerRows>) => rows.flatMap((r) => (r.kind === 'file' ? [r.path] : []));

  it('lists names starting with the query first, notes before other files, the current note last of its group', () => {
    const i = buildIndex(['plans/x.md', 'Plan.pdf', 'Plan.md', 'work/Plan.md', 'my plan.md', 'zz/planet.md']);
    expect(files(pickerRows(i, 'plan', 'Plan.md', opts))).toEqual(['work/Plan.md', 'zz/planet.md', 'Plan.pdf', 'Plan.md', 'my plan.md', 'plans/x.md']);
  });

  it('shows a name with "#" as unlinkable and offers a new note unless one exists', () => {
    const rows = pickerRows(index, 'a#b', 'work/a.md', opts);
    expect(rows.find((r) => r.kind === 'file' && r.path === 'a#b.md')).toMatchObject({ link: null });
    expect(pickerRows(index, 'Idea', 'work/a.md', opts).at(-1)).toEqual({ kind: 'new', name: 'Idea', refusal: null });
    expect(pickerRows(index, 'Plan', 'work/a.md', opts).some((r) => r.kind === 'new')).toBe(false);
  });

  it.each([
    ['Bad|Name', 'unlinkable'],
    ['Bad#Name', 'unlinkable'],
    ['Bad?Name', 'badName'],
    ['Bad:Name', 'badName'],
  ])('refuses the new note %j as %s', (name, refusal) => {
    expect(pickerRows(index, name, 'work/a.md', opts).at(-1)).toEqual({ kind: 'new', name, refusal });
  });

  it('offers no new note for a file name, and a web address first when allowed', () => {
    expect(pickerRows(index, 'scan.png', 'work/a.md', opts).some((r) => r.kind === 'new')).toBe(false);
    const rows = pickerRows(index, 'https://e.com/page', 'work/a.md', { ...opts, web: true });
    expect(rows[0]).toEqual({ kind: 'web', url: 'https://e.com/page' });
    expect(rows.some((r) => r.kind === 'new')).toBe(false);
  });

  it('stops at 200 rows', () => {
    const many = buildIndex(Array.from({ length: 300 }, (_, n) => `n${n}.md`));
    expect(files(pickerRows(many, 'n', 'x.md', opts))).toHaveLength(200);
  });
});
