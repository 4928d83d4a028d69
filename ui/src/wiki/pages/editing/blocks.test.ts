// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { renderMarkdown } from '../../../shared/markdown/renderer';
import { markEditableBlocks, tableCellRanges, taskBoxRange } from './blocks';

describe('table cell ranges', () => {
  it.each([
    ['| a | b |', ['a', 'b']],
    ['a | b', ['a', 'b']],
    ['|  spaced  |x|', ['spaced', 'x']],
    ['| a\\|b | `c|d` |', ['a\\|b', '`c|d`']],
    ['| | empty |', ['', 'empty']],
  ])('%s', (line, cells) => {
    const body = `before\n${line}\nafter`;
    expect(tableCellRanges(body, 7).map((r) => body.slice(r.start, r.end))).toEqual(cells);
  });
});

describe('editable blocks of a rendered text', () => {
  it('marks blocks by their source: the enclosing list or quote rather than its paragraphs, task items, cells, one-line headings only', async () => {
    const body = 'x\n\nPara one\nstill one.\n\n> quoted\n> more\n\n- item\n\n  second para\n- [ ] task\n\n| h | i |\n|---|---|\n| c | d |\n\n#### One line\n\nSetext\nover two\n---\n\n```\ncode\n```';
    const root = document.createElement('div');
    root.innerHTML = await renderMarkdown(body);
    markEditableBlocks(root, body, 'Edit the source');
    const ranges = [...root.querySelectorAll<HTMLElement>('[data-edit-range]')].map((e) => [e.tagName, body.slice(...(e.dataset.editRange!.split(':').map(Number) as [number, number]))]);
    expect(ranges).toEqual([
      ['P', 'x'],
      ['P', 'Para one\nstill one.'],
      ['BLOCKQUOTE', '> quoted\n> more'],
      ['UL', '- item\n\n  second para\n- [ ] task'],
      ['LI', '- [ ] task'],
      ['TABLE', '| h | i |\n|---|---|\n| c | d |'],
      ['TH', 'h'], ['TH', 'i'], ['TD', 'c'], ['TD', 'd'],
      ['H4', '#### One line'],
      ['PRE', '```\ncode\n```'],
    ]);
    const box = root.querySelector<HTMLInputElement>('input.md-task-box')!;
    expect(box.disabled).toBe(false);
    expect(box.classList.contains('varzo-task-box')).toBe(true);
  });

  it('gives each figure one "Edit the source" button over its whole fence, and code blocks none', async () => {
    const fences = ['```mermaid\ngraph TD; A-->B\n```', '```animation\n<p>hi</p>\n```', '```svg\n<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="5" height="5"/></svg>\n```', '```js\nlet a;\n```'];
    const body = fences.join('\n\n');
    const root = document.createElement('div');
    root.innerHTML = await renderMarkdown(body);
    markEditableBlocks(root, body, 'Edit the source');
    markEditableBlocks(root, body, 'Edit the source'); // a block drawn again is marked again
    const buttons = [...root.querySelectorAll<HTMLButtonElement>('button.varzo-edit-source')];
    expect(buttons.map((b) => [b.textContent, b.hasAttribute('data-varzo-nosource')])).toEqual([['Edit the source', true], ['Edit the source', true], ['Edit the source', true]]);
    expect(buttons.map((b) => body.slice(...(b.parentElement!.dataset.editRange!.split(':').map(Number) as [number, number])))).toEqual(fences.slice(0, 3));
  });

  it('finds the task box of an item after its marker', () => {
    const body = 'a\n  1. [x] done\n- [ ] open';
    expect(taskBoxRange(body, 2)).toEqual({ start: 7, end: 10, text: '[x]' });
    expect(taskBoxRange(body, 16)).toEqual({ start: 18, end: 21, text: '[ ]' });
    expect(taskBoxRange('- plain', 0)).toBeNull();
  });
});
