import { describe, expect, it } from 'vitest';
import { healMarkdown } from './heal';

describe('healMarkdown', () => {
  it('converts TeX delimiters outside code only', () => {
    const cases: [string, string, string][] = [
      ['inline', 'Let \\( x^2 \\) be.', 'Let $x^2$ be.'],
      ['display', 'A\n\\[ a+b \\]\nB', 'A\n\n\n$$\na+b\n$$\n\n\nB'],
      ['fenced code', '```js\nconst re = /\\(a\\)/;\n```\n', '```js\nconst re = /\\(a\\)/;\n```\n'],
      ['tilde fence with LaTeX', '~~~tex\n\\[ x \\]\n~~~', '~~~tex\n\\[ x \\]\n~~~'],
      ['code span', 'Use `\\(x\\)` and \\(y\\)', 'Use `\\(x\\)` and $y$'],
      ['double-backtick span', '``a ` \\(b\\)`` \\(c\\)', '``a ` \\(b\\)`` $c$'],
      ['unclosed fence stays code', '```\n\\(x\\)', '```\n\\(x\\)'],
      ['a lone backtick is text', 'a ` \\(x\\)', 'a ` $x$'],
    ];
    for (const [name, body, healed] of cases) expect(healMarkdown(body), name).toBe(healed);
  });

  it('unescapes escaped fences when two lines start with them, and keeps their content as code', () => {
    const body = 'Text\n\\`\\`\\`py\nprint("\\(1\\)")\n\\`\\`\\`\nafter \\(z\\)';
    expect(healMarkdown(body)).toBe('Text\n```py\nprint("\\(1\\)")\n```\nafter $z$');
    const once = 'one \\`\\`\\` only';
    expect(healMarkdown('\\`\\`\\`x\nbody')).toBe('\\`\\`\\`x\nbody');
    expect(healMarkdown(once)).toBe(once);
  });
});
