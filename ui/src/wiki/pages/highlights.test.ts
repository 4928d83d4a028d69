// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { highlightHomes, isOrphanIn, proseAndCode } from './highlights';

const h = (id: string, quote: string, prefix = '', suffix = '') => ({ id, quote, prefix, suffix });

describe('highlights on a page', () => {
  const blocks = [
    'Lead about gradients.',
    'Setup:\n\n```py\nrun(step)\n```\n\nThen step back.',
    'The learning rate matters; run(step) is shown above.',
  ];

  it('splits fenced code from prose with the line breaks kept', () => {
    const { prose, code } = proseAndCode(blocks[1]!);
    expect(prose.length).toBe(blocks[1]!.length);
    expect(prose).not.toContain('run');
    expect(code.trim().split('\n')[1]).toBe('run(step)');
    expect(prose.split('\n').length).toBe(blocks[1]!.split('\n').length);
  });

  it('homes each highlight in the block whose prose matches best; code-only words are not drawn', () => {
    const homes = highlightHomes(blocks, [
      h('lead', 'gradients'),
      h('step', 'step', 'Then', 'back'),
      h('codeOnly', 'step)\n```', '', ''),
      h('both', 'run(step)', 'matters;', 'is shown'),
      h('codeContext', 'run(step)', '```py', '```'),
      h('missing', 'nowhere'),
    ]);
    expect(Object.fromEntries(homes)).toEqual({ lead: 0, step: 1, codeOnly: null, both: 2, codeContext: null, missing: 0 });
  });

  it.each([
    ['a quote only inside fenced code', 'Intro\n\n```\nsecret sauce\n```\n', 'secret sauce', true],
    ['words deleted from the page', 'The cat sat.', 'big dog', true],
    ['the same words typed back', 'The big dog sat.', 'big dog', false],
  ])('%s: orphan %j', (_name, body, quote, orphan) => {
    expect(isOrphanIn(body, h('x', quote))).toBe(orphan);
  });
});
