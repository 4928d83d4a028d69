import { describe, expect, it } from 'vitest';
import { currentHeading, mainLevel, noteHeadings, pillShown, plainHeading } from './outline';
import { NOTE_RESUME_KEY, readPosition, writePosition } from './readingPosition';

describe('outline', () => {
  it('takes "#" to "###" headings outside front matter and fenced code', () => {
    const text = '---\ntitle: x\n# not\n---\n# One\n```\n## Hidden\n```\n#### Four\n## Two ##\n###\tThree\n#NoSpace';
    expect(noteHeadings(text)).toEqual([
      { level: 1, text: 'One', offset: text.indexOf('# One') },
      { level: 2, text: 'Two', offset: text.indexOf('## Two') },
      { level: 3, text: 'Three', offset: text.indexOf('###\tThree') },
    ]);
  });

  it('reads CRLF text, front matter closed by "...", tilde fences and an unclosed fence', () => {
    const text = '---\r\na: 1\r\n...\r\n# One\r\n~~~\r\n# In tilde\r\n```\r\n~~~\r\n## Two\r\n````\r\n# Never closed';
    expect(noteHeadings(text)).toEqual([
      { level: 1, text: 'One', offset: text.indexOf('# One') },
      { level: 2, text: 'Two', offset: text.indexOf('## Two') },
    ]);
  });

  it('strips images, wiki links, links, marks, code and tags from heading text', () => {
    expect(plainHeading('![i](a.png) **Big** [[Plan|plan]] and [site](u) `x` #tag ==hi==')).toBe('Big plan and site x hi');
  });

  it.each([
    [[1, 2, 2, 2], 2],
    [[1, 1, 2], 1],
    [[2, 3, 3], 3],
    [[2], 2],
    [[], null],
  ])('counts level %j of headings %j', (levels, main) => {
    expect(mainLevel(levels.map((level, i) => ({ level, text: 't', offset: i })))).toBe(main);
  });

  it('shows the pill for three headings in a long note only', () => {
    expect(pillShown(2, 10_000, 500)).toBe(false);
    expect(pillShown(3, 1_251, 500)).toBe(true);
    expect(pillShown(3, 1_250, 500)).toBe(false);
  });

  it('takes the last heading at or above the probe line, the last one at the bottom', () => {
    expect(currentHeading([0, 300, 900], 56, false)).toBe(0);
    expect(currentHeading([-200, 40, 900], 56, false)).toBe(1);
    expect(currentHeading([-900, -300, 700], 56, true)).toBe(2);
  });
});

describe('reading position', () => {
  function memory() {
    const m = new Map<string, string>();
    return { m, getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) };
  }

  it('keeps at most 300 entries, dropping the oldest, and removes one at the very top', () => {
    const s = memory();
    for (let i = 0; i < 305; i++) writePosition(`ws|n${i}.md`, { offset: i + 1, dy: 4 }, s);
    const all = JSON.parse(s.m.get(NOTE_RESUME_KEY)!) as Record<string, unknown>;
    expect(Object.keys(all)).toHaveLength(300);
    expect(readPosition('ws|n4.md', s)).toBeNull();
    expect(readPosition('ws|n5.md', s)).toEqual({ offset: 6, dy: 4 });
    writePosition('ws|n5.md', { offset: 0, dy: 0 }, s);
    expect(readPosition('ws|n5.md', s)).toBeNull();
  });

  it('reads damaged storage as empty', () => {
    const s = memory();
    s.setItem(NOTE_RESUME_KEY, '[1,2');
    expect(readPosition('x', s)).toBeNull();
    writePosition('x', { offset: 3, dy: 1, caret: 9 }, s);
    expect(readPosition('x', s)).toEqual({ offset: 3, dy: 1, caret: 9 });
  });
});
