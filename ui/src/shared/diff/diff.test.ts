// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  applyDecisions,
  blockDiff,
  decisionIds,
  keptWordShare,
  lineDiff,
  mergeLines,
  mergeWords,
  reviewUnits,
  sentences,
  sideBySide,
  splitBlocks,
  wordDiff,
  wordTokens,
} from './index';

const ops = (list: { type: string; text: string }[]) => list.map((o) => `${o.type[0]}:${o.text}`);

describe('lineDiff', () => {
  it('walks the common subsequence, removals before additions', () => {
    expect(ops(lineDiff(['a', 'b', 'c'], ['a', 'x', 'c', 'd']))).toEqual(['e:a', 'r:b', 'a:x', 'e:c', 'a:d']);
    expect(ops(lineDiff([], ['x']))).toEqual(['a:x']);
    expect(ops(lineDiff(['x', 'x'], ['x']))).toEqual(['e:x', 'r:x']);
  });

  it('beyond 1,500,000 cells everything old is removed and everything new added', () => {
    const a = Array.from({ length: 1300 }, (_, i) => `p${i}`);
    const b = [...a];
    const small = lineDiff(a.slice(0, 1000), b.slice(0, 1000));
    expect(small.every((o) => o.type === 'equal')).toBe(true);
    const big = lineDiff(a, b);
    expect(big.slice(0, 1300).every((o) => o.type === 'remove')).toBe(true);
    expect(big.slice(1300).every((o) => o.type === 'add')).toBe(true);
    expect(big).toHaveLength(2600);
  });

  it('pairs a removed run with the added run after it in side-by-side rows', () => {
    const rows = sideBySide('a\nb\nc\nd', 'a\nB\nc\nd\ne');
    expect(rows.map((r) => [r.kind, r.left?.no ?? null, r.left?.text ?? null, r.right?.no ?? null, r.right?.text ?? null])).toEqual([
      ['equal', 1, 'a', 1, 'a'],
      ['change', 2, 'b', 2, 'B'],
      ['equal', 3, 'c', 3, 'c'],
      ['equal', 4, 'd', 4, 'd'],
      ['change', null, null, 5, 'e'],
    ]);
    const longer = sideBySide('x\n1\n2\n3', 'x\nA');
    expect(longer.map((r) => [r.left?.text ?? null, r.right?.text ?? null])).toEqual([
      ['x', 'x'],
      ['1', 'A'],
      ['2', null],
      ['3', null],
    ]);
  });
});

describe('splitBlocks', () => {
  it.each([
    ['paragraphs at blank lines, CR line ends read as LF', 'a\r\nb\r\n\r\n\r\nc\n', ['a\nb', 'c']],
    ['a list with a lazy line, a blank and an indented continuation', '- one\nlazy\n\n  more\n- two\n\nafter', ['- one\nlazy\n\n  more\n- two', 'after']],
    ['an unindented line after a blank ends the list', '1. a\n\nnext', ['1. a', 'next']],
    ['a fence inside a list is skipped whole', '- item\n  ```\n\n  code\n  ```\n\npara', ['- item\n  ```\n\n  code\n  ```', 'para']],
    ['a fence ends a paragraph and keeps its blank lines', 'text\n```js\nx\n\ny\n```\nafter', ['text', '```js\nx\n\ny\n```', 'after']],
    ['a backtick fence whose rest holds a backtick is no fence', 'a\n``` x`y\nb', ['a\n``` x`y\nb']],
    ['an unclosed fence runs to the end', '~~~\na\n\nb', ['~~~\na\n\nb']],
    ['indented code runs over blank lines followed by indented lines', '    a\n\n    b\n\nc', ['    a\n\n    b', 'c']],
    ['indented lines continue an open paragraph', 'p\n    q', ['p\n    q']],
    ['display math through the next $$ line', 'p\n$$\nx\n\ny\n $$ \nq', ['p', '$$\nx\n\ny\n $$ ', 'q']],
    ['\\[ joins following lines through \\], blank ones too', 'see \\[\na\n\nb \\]\nrest\n\nz', ['see \\[\na\n\nb \\]\nrest', 'z']],
  ])('%s', (_name, text, blocks) => {
    expect(splitBlocks(text)).toEqual(blocks);
  });
});

describe('blockDiff', () => {
  it('ignores trailing blanks but keeps a hard break', () => {
    expect(ops(blockDiff('a  \nb\n\nc ', 'a   \nb\n\nc'))).toEqual(['e:a   \nb', 'e:c']);
    expect(ops(blockDiff('a  \nb', 'a\nb'))).toEqual(['r:a  \nb', 'a:a\nb']);
  });

  it('slides an inserted duplicate towards the start', () => {
    // the inserted "x" matches as the later one, so the new block comes first
    expect(ops(blockDiff('x\n\ny', 'x\n\nx\n\ny'))).toEqual(['a:x', 'e:x', 'e:y']);
    expect(ops(blockDiff('x\n\nx\n\ny', 'x\n\ny'))).toEqual(['r:x', 'e:x', 'e:y']);
  });

  it('1,300 blocks against 1,300 exceed the bound: all removed, then all added', () => {
    const body = Array.from({ length: 1300 }, (_, i) => `para ${i}`).join('\n\n');
    const d = blockDiff(body, body);
    expect(d.filter((o) => o.type === 'remove')).toHaveLength(1300);
    expect(d.filter((o) => o.type === 'add')).toHaveLength(1300);
    expect(d[1299]!.type).toBe('remove');
  });
});

describe('word tokens and diffs', () => {
  it('splits trailing punctuation, keeps CJK characters apart', () => {
    const t = (s: string) => wordTokens(s).map((x) => x.key);
    expect(t('Hello, world!) ...')).toEqual(['Hello', ',', 'world', '!)', '...']);
    expect(t('我们go到了')).toEqual(['我', '们', 'go', '到', '了']);
    expect(wordTokens('  ab cd', 3)).toEqual([{ start: 3, end: 4, key: 'b' }, { start: 5, end: 7, key: 'cd' }]);
  });

  it('CJK text changes only the differing characters', () => {
    const d = wordDiff('我们今天去公园散步。', '我们今天去公园跑步。');
    expect(d.filter((o) => o.type !== 'keep').map((o) => `${o.type}:${o.text}`)).toEqual(['del:散', 'ins:跑']);
    const m = mergeWords('今天很好。', '今天不好。');
    expect(m.merged).toBe('今天很不好。');
  });

  it('keptWordShare counts kept word characters over the larger side', () => {
    expect(keptWordShare('a b c', 'a b c')).toBe(1);
    expect(keptWordShare('alpha beta', 'alpha gamma')).toBeCloseTo(5 / 10);
    expect(keptWordShare('', '')).toBe(0);
    expect(keptWordShare('. ,', '. ,')).toBe(0);
  });

  it('sentences end at stops followed by blanks or the line end', () => {
    expect(sentences('One. Two!" Three\nv1.2 ok？ 好。')).toEqual([
      { text: 'One.', key: 'One.' },
      { text: 'Two!"', key: 'Two!"' },
      { text: 'Three', key: 'Three' },
      { text: 'v1.2 ok？', key: 'v1.2 ok？' },
      { text: '好。', key: '好。' },
    ]);
  });
});

describe('mergeWords and mergeLines', () => {
  it('shows old and new words side by side, with edits joined within a sentence', () => {
    const m = mergeWords('The cat sat on the mat.', 'The dog sat on a mat.');
    expect(m.merged).toBe('The cat dog sat on the a mat.');
    expect(m.del.map(([a, b]) => m.merged.slice(a, b))).toEqual(['cat', 'the']);
    expect(m.ins.map(([a, b]) => m.merged.slice(a, b))).toEqual(['dog', 'a']);
    // no sentence break between the two groups: one edit
    expect(m.edits).toHaveLength(1);
    const e = m.edits[0]!;
    expect('The dog sat on a mat.'.slice(e.newStart, e.newEnd)).toBe(' dog sat on a');
    expect(e.oldText).toBe(' cat sat on the');
    const two = mergeWords('A cat. A dog.', 'A cow. A dog!');
    expect(two.edits.map((x) => x.oldText)).toEqual([' cat', '.']);
  });

  it('refuses tables and changed headings; pairs lines and keeps their prefixes', () => {
    expect(mergeLines('| a |\n| --- |\n| b |', '| a |\n| --- |\n| c |')).toBeNull();
    expect(mergeLines('# Title', '# Other')).toBeNull();
    expect(mergeLines('same', 'same')).toBeNull();
    const m = mergeLines('- one apple\n- two pears', '- one apple\n- two plums')!;
    expect(m.merged).toBe('- one apple\n- two pears plums');
    expect(m.perEdit).toBe(true);
    expect(m.edits).toEqual([expect.objectContaining({ newStart: 17, newEnd: 23, oldText: ' pears' })]);
    expect(mergeLines('- a b', '* a c')!.perEdit).toBe(false);
  });

  it('an unpaired run becomes one edit', () => {
    const block = 'keep\nnew line here';
    const m = mergeLines('keep', block)!;
    expect(m.edits).toHaveLength(1);
    expect(block.slice(m.edits[0]!.newStart, m.edits[0]!.newEnd)).toBe('\nnew line here');
    expect(m.edits[0]!.oldText).toBe('');
    const replaced = mergeLines('keep\nzzz', block)!;
    expect(replaced.merged).toBe('keep\nzzz\nnew line here');
    expect(replaced.edits).toEqual([expect.objectContaining({ newStart: 5, newEnd: 18, oldText: 'zzz' })]);
    const del = mergeLines('a\nb\nc', 'a\nc')!;
    expect(del.edits).toEqual([expect.objectContaining({ newStart: 2, newEnd: 2, oldText: 'b\n' })]);
  });
});

describe('reviewUnits and applyDecisions', () => {
  const accept = (ids: string[]) => Object.fromEntries(ids.map((id) => [id, 'accept']));

  it('a moved paragraph shares one "m" id; accepting moves it, keeping leaves it', () => {
    const old = 'A\n\nMoved one.\n\nB\n\nC';
    const proposed = 'A\n\nB\n\nNew one.\n\nC\n\nMoved one.';
    const { units } = reviewUnits(old, proposed);
    const moved = units.filter((u) => u.kind !== 'equal' && 'moved' in u && u.moved);
    expect(moved.map((u) => [u.kind, (u as { id: string }).id])).toEqual([
      ['remove', 'm1'],
      ['add', 'm1'],
    ]);
    const ids = decisionIds(units);
    expect(ids).toContain('m1');
    expect(applyDecisions(old, proposed, accept(ids))).toBe(proposed);
    expect(applyDecisions(old, proposed, accept(ids.filter((i) => i !== 'm1')))).toBe('A\n\nMoved one.\n\nB\n\nNew one.\n\nC');
    expect(applyDecisions(old, proposed, {})).toBe(old);
  });

  it('three new paragraphs in a row are one decision', () => {
    const { units } = reviewUnits('A\n\nZ', 'A\n\nx\n\ny\n\nz\n\nZ');
    expect(decisionIds(units)).toEqual(['h0w0']);
    expect(applyDecisions('A\n\nZ', 'A\n\nx\n\ny\n\nz\n\nZ', {})).toBe('A\n\nZ');
  });

  it('two changed sentences of one paragraph are two edits; keeping one restores its old text', () => {
    const old = 'Intro.\n\nThe sky is blue today. Many words stay here unchanged in the middle. The grass is green now.\n\nEnd.';
    const proposed = 'Intro.\n\nThe sky is grey today. Many words stay here unchanged in the middle. The grass is brown now.\n\nEnd.';
    const { units } = reviewUnits(old, proposed);
    const ids = decisionIds(units);
    expect(ids).toEqual(['h0u0e0', 'h0u0e1']);
    const saved = applyDecisions(old, proposed, { h0u0e0: 'accept' });
    expect(saved).toBe('Intro.\n\nThe sky is grey today. Many words stay here unchanged in the middle. The grass is green now.\n\nEnd.');
  });

  it('rejecting an added last paragraph removes it with the blank line before it', () => {
    expect(applyDecisions('A\n\nB\n', 'A\n\nB\n\nC\n', {})).toBe('A\n\nB\n');
    expect(applyDecisions('A', 'A\n\nC', {})).toBe('A');
    // several rejected blocks at the end leave no blank lines behind
    const tail = reviewUnits('A\n\nB one two', 'A\n\nB one three\n\n## C\n\nD\n\nE').units;
    const pair = tail.find((u) => u.kind === 'pair')!;
    expect(tail.filter((u) => u.kind === 'add').map((u) => u.kind === 'add' && u.id)).toEqual(['h0w1', 'h0w1', 'h0w1']);
    expect(applyDecisions('A\n\nB one two', 'A\n\nB one three\n\n## C\n\nD\n\nE', { [pair.kind === 'pair' ? pair.id : '']: 'accept' })).toBe('A\n\nB one three');
    expect(applyDecisions('A', 'A\n\nC\n\nD', {})).toBe('A');
  });

  it('a changed table or heading is one decision for the whole block', () => {
    const table = reviewUnits('| a | b |\n| --- | --- |\n| 1 | 2 |', '| a | b |\n| --- | --- |\n| 1 | 3 |');
    expect(decisionIds(table.units)).toEqual(['h0u0']);
    const heading = reviewUnits('# Old title here\n\ntext', '# New title here\n\ntext');
    expect(decisionIds(heading.units)).toEqual(['h0u0']);
    expect(applyDecisions('# Old title here\n\ntext', '# New title here\n\ntext', {})).toBe('# Old title here\n\ntext');
  });

  it('a rejected removal rebuilds its hunk; a deletion-only hunk anchors after the previous block', () => {
    const old = 'A\n\nGone para.\n\nB';
    const proposed = 'A\n\nB';
    const { units, hunks } = reviewUnits(old, proposed);
    expect(hunks).toEqual([{ index: 0, span: null, anchor: 1, oldBlocks: ['Gone para.'] }]);
    expect(units[1]).toMatchObject({ kind: 'remove', id: 'h0u0', anchor: 1 });
    expect(applyDecisions(old, proposed, {})).toBe(old);
    expect(applyDecisions(old, proposed, { h0u0: 'accept' })).toBe(proposed);
    expect(applyDecisions('Only.', '', {})).toBe('Only.');
  });

  it('a proposed body with CR line ends is read with LF', () => {
    expect(applyDecisions('a\n\nb', 'a\r\n\r\nc', {})).toBe('a\n\nb');
    expect(applyDecisions('a\n\nb', 'a\r\n\r\nc', { h0u0: 'accept', h0u1: 'accept' })).toBe('a\n\nc');
    expect(applyDecisions('a\n\nb', 'a\r\n\r\nc', { h0u0: 'accept' })).toBe('a');
  });
});
