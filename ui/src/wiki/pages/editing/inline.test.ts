// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { applyInlineDraft, blocksEditable, caretInSource, tableCellSource, type InlineEdit } from './inline';

const snap = (body: string) => ({ title: 'Title', body, summary: 'Sum' });
const after = (anchorEnd: number): InlineEdit => ({ kind: 'insert', anchorStart: 0, anchorEnd });

describe('saving an inline draft', () => {
  it.each([
    ['between blocks', 'A\n\nB', 1, ' new ', 'A\n\nnew\n\nB'],
    ['before blank lines', 'A\n\n\n\nB\n', 1, 'new', 'A\n\nnew\n\nB\n'],
    ['after the last block with a line break', 'A\n', 1, 'new', 'A\n\nnew\n'],
    ['after the last block without one', 'A', 1, 'new', 'A\n\nnew'],
    ['after the last block with blank lines after it', 'A\n\n  \n', 1, 'new', 'A\n\nnew\n'],
  ])('inserts %s', (_name, body, end, draft, expected) => {
    expect(applyInlineDraft(snap(body), after(end), body.slice(0, end), draft)).toEqual(snap(expected));
  });

  it('changes nothing for a blank insert, a blank title or an unchanged range', () => {
    const s = snap('A\n\nB');
    expect(applyInlineDraft(s, after(1), 'A', '  \n ')).toBe(s);
    expect(applyInlineDraft(s, { kind: 'title' }, 'Title', '   ')).toBe(s);
    expect(applyInlineDraft(s, { kind: 'body', start: 3, end: 4 }, 'B', 'B')).toEqual(s);
  });

  it('replaces a range as typed, trims title and summary, and refuses when the covered text changed', () => {
    const s = snap('A\n\nB b');
    expect(applyInlineDraft(s, { kind: 'body', start: 3, end: 6 }, 'B b', ' C ')).toEqual(snap('A\n\n C '));
    expect(applyInlineDraft(s, { kind: 'title' }, 'Title', ' New ')).toMatchObject({ title: 'New' });
    expect(applyInlineDraft(s, { kind: 'summary' }, 'Sum', '  ')).toMatchObject({ summary: '' });
    expect(applyInlineDraft(s, { kind: 'body', start: 3, end: 6 }, 'B', 'x')).toBe('stale');
    expect(applyInlineDraft(s, { kind: 'summary' }, 'Old summary', 'x')).toBe('stale');
  });

  it.each([
    ['a|b', 'a\\|b'],
    ['a\\|b', 'a\\|b'],
    ['a\\\\|b', 'a\\\\\\|b'],
    ['two\nlines', 'two lines'],
  ])('writes the table cell %j as %j', (draft, source) => {
    expect(tableCellSource(draft)).toBe(source);
  });

  it.each([
    ['a body with a backslash-bracket formula', 'Text \\[x^2\\] more', false],
    ['a body with a backslash-paren formula', 'Text \\(x\\) more', false],
    ['dollar formulas', 'Text $x$ and $$y$$', true],
    ['a backslash formula inside fenced code', '```\n\\[x\\]\n```\n', true],
  ])('%s: blocks editable %j', (_name, body, editable) => {
    expect(blocksEditable(body)).toBe(editable);
  });
});

describe('caret from a click', () => {
  it.each([
    ['inside a bold word', 'Some **bold** text', 'Some bold text', 6, 8],
    ['after markup', 'A [link](x) b', 'A link b', 8, 13],
    ['across a soft line break', 'one\ntwo', 'one two', 5, 5],
    ['in a heading', '## Heading', 'Heading', 3, 6],
    ['before the first character', '- item', 'item', 0, 2],
    ['with leading whitespace in the rendered text', '> quoted', '\n quoted', 4, 4],
  ])('%s', (_name, source, rendered, offset, expected) => {
    expect(caretInSource(rendered, source, offset)).toBe(expected);
  });
});
